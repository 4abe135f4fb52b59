// The memory libarchive may take, bounded. libarchive sizes its tables
// from what an archive's header says (a 7z header of a few megabytes can
// ask for hundreds of millions of entries) and lets liblzma allocate the
// dictionary a header names (up to 4 GiB), so a small hostile file could
// exhaust memory. The build renames libarchive's calls to malloc, calloc,
// realloc, free and liblzma's decoders (objcopy --redefine-sym, see
// CMakeLists.txt) to the functions here: an allocation that would take
// libarchive past kMaxLibarchiveBytes fails, as malloc does when memory is
// short, and a decoder that needs more than kMaxLzmaMemoryBytes is refused,
// so that libarchive reports the archive as one it cannot read. The program
// has one thread: the count needs no lock.
#include "containers/libarchive_memory.h"

#include <lzma.h>
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "containers/limits.h"

namespace {

using quentaro::containers::kMaxLibarchiveBytes;
using quentaro::containers::kMaxLzmaMemoryBytes;
using quentaro::containers::MemoryRefusal;

MemoryRefusal g_refusal;

// What libarchive holds now, as malloc_usable_size counts it. A block it
// frees that another library allocated (strdup's) is taken off as well, so
// the count may fall short of the truth but never runs away.
std::size_t g_held = 0;

void Held(void* block) {
  if (block != nullptr) g_held += malloc_usable_size(block);
}

void Released(void* block) {
  if (block != nullptr) g_held -= std::min(g_held, malloc_usable_size(block));
}

bool Fits(std::uint64_t bytes) {
  if (bytes <= kMaxLibarchiveBytes - std::min(g_held, kMaxLibarchiveBytes)) return true;
  g_refusal = {.asked = g_held + bytes, .limit = kMaxLibarchiveBytes};
  errno = ENOMEM;
  return false;
}

}  // namespace

namespace quentaro::containers {

MemoryRefusal LastMemoryRefusal() { return g_refusal; }
void ForgetMemoryRefusal() { g_refusal = {}; }

}  // namespace quentaro::containers

extern "C" {

void* QuentaroArchiveMalloc(std::size_t bytes) {
  if (!Fits(bytes)) return nullptr;
  void* block = std::malloc(bytes);
  Held(block);
  return block;
}

void* QuentaroArchiveCalloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > kMaxLibarchiveBytes / size) {
    g_refusal = {.asked = count > UINT64_MAX / size ? UINT64_MAX : std::uint64_t{count} * size,
                 .limit = kMaxLibarchiveBytes};
    errno = ENOMEM;
    return nullptr;
  }
  if (!Fits(count * size)) return nullptr;
  void* block = std::calloc(count, size);
  Held(block);
  return block;
}

void* QuentaroArchiveRealloc(void* block, std::size_t bytes) {
  const std::size_t before = block != nullptr ? malloc_usable_size(block) : 0;
  if (bytes > before && !Fits(bytes - before)) return nullptr;
  void* moved = std::realloc(block, bytes);
  if (moved == nullptr && bytes != 0) return nullptr;
  g_held -= std::min(g_held, before);
  Held(moved);
  return moved;
}

void QuentaroArchiveFree(void* block) {
  Released(block);
  std::free(block);
}

// The 7z reader's LZMA and LZMA2 decoders take no memory limit: the
// filters' own need is measured first.
lzma_ret QuentaroArchiveLzmaRawDecoder(lzma_stream* stream, const lzma_filter* filters) {
  const std::uint64_t needed = lzma_raw_decoder_memusage(filters);
  if (needed == UINT64_MAX) return LZMA_OPTIONS_ERROR;
  if (needed > kMaxLzmaMemoryBytes) {
    g_refusal = {.asked = needed, .limit = kMaxLzmaMemoryBytes};
    return LZMA_MEMLIMIT_ERROR;
  }
  return lzma_raw_decoder(stream, filters);
}

// The zip reader's LZMA and xz methods ask for no limit.
lzma_ret QuentaroArchiveLzmaAloneDecoder(lzma_stream* stream, std::uint64_t memlimit) {
  return lzma_alone_decoder(stream, std::min(memlimit, kMaxLzmaMemoryBytes));
}

lzma_ret QuentaroArchiveLzmaStreamDecoder(lzma_stream* stream, std::uint64_t memlimit,
                                          std::uint32_t flags) {
  return lzma_stream_decoder(stream, std::min(memlimit, kMaxLzmaMemoryBytes), flags);
}

}  // extern "C"
