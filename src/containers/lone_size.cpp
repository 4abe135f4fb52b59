#include "containers/lone_size.h"

#include <lzma.h>

#include <array>
#include <vector>

#include "containers/limits.h"
#include "dos/little_endian.h"

namespace quentaro::containers {

namespace {

constexpr std::uint64_t kXzFooterBytes = LZMA_STREAM_HEADER_SIZE;

// The xz streams from the end back to the start, each by its footer and
// index, with the padding between them: the sum of their unpacked sizes.
std::optional<std::uint64_t> XzSize(SourceBytes& source) {
  std::uint64_t end = source.Size();
  std::uint64_t total = 0;
  // No more streams than a file of this size can hold, each at least a
  // header and a footer.
  for (std::uint64_t streams = 0; end > 0; ++streams) {
    if (streams > source.Size() / (2 * kXzFooterBytes)) return std::nullopt;
    std::array<std::uint8_t, 4> padding{};
    while (end >= 4 && source.ReadAt(end - 4, padding) &&
           padding == std::array<std::uint8_t, 4>{}) {
      end -= 4;
    }
    if (end < 2 * kXzFooterBytes) return std::nullopt;
    std::array<std::uint8_t, kXzFooterBytes> footer{};
    if (!source.ReadAt(end - kXzFooterBytes, footer)) return std::nullopt;
    lzma_stream_flags flags{};
    if (lzma_stream_footer_decode(&flags, footer.data()) != LZMA_OK) return std::nullopt;
    const std::uint64_t index_bytes = flags.backward_size;
    if (index_bytes > end - 2 * kXzFooterBytes || index_bytes > kMaxImageBytes) {
      return std::nullopt;
    }
    std::vector<std::uint8_t> index_data(index_bytes);
    if (!source.ReadAt(end - kXzFooterBytes - index_bytes, index_data)) return std::nullopt;
    lzma_index* index = nullptr;
    std::uint64_t memory = 16u << 20;
    std::size_t at = 0;
    if (lzma_index_buffer_decode(&index, &memory, nullptr, index_data.data(), &at,
                                 index_data.size()) != LZMA_OK) {
      return std::nullopt;
    }
    const std::uint64_t unpacked = lzma_index_uncompressed_size(index);
    const std::uint64_t stream_bytes = lzma_index_file_size(index);
    lzma_index_end(index, nullptr);
    if (stream_bytes > end || unpacked > kMaxImageBytes - total) return std::nullopt;
    total += unpacked;
    end -= stream_bytes;
  }
  return total;
}

}  // namespace

std::optional<std::uint64_t> LoneFileSize(SourceBytes& source, const std::string& form) {
  if (form == "xz file") return XzSize(source);
  if (form == "gzip file" && source.Size() >= 18) {
    std::array<std::uint8_t, 4> size{};
    if (!source.ReadAt(source.Size() - 4, size)) return std::nullopt;
    return dos::Le32(size, 0);
  }
  return std::nullopt;
}

}  // namespace quentaro::containers
