#include "containers/sector_container.h"

#include <array>
#include <cstring>
#include <string_view>

#include "containers/library_readers.h"

namespace quentaro::containers {

namespace {

struct Signature {
  std::string_view bytes;
  SectorContainerKind kind;
};

// The first bytes each container starts with. TeleDisk's lower-case "td"
// marks its advanced compression.
// clang-format off
constexpr std::array<Signature, 6> kSignatures = {{
    {{"IMD ", 4},              {"ImageDisk", "imd", &ReadImageDisk}},
    {{"TD", 2},                {"TeleDisk", "tele", &ReadTeleDisk}},
    {{"td", 2},                {"TeleDisk (advanced compression)", "tele", &ReadTeleDisk}},
    {{"CQ\x14", 3},            {"CopyQM", "copyqm", &ReadCopyQm}},
    {{"MV - CPC", 8},          {"CPCEMU disk image", "dsk", nullptr}},
    {{"EXTENDED CPC DSK", 16}, {"extended CPCEMU disk image", "edsk", nullptr}},
}};
// clang-format on

}  // namespace

std::optional<SectorContainerKind> SectorContainerOf(std::span<const std::uint8_t> bytes) {
  for (const Signature& s : kSignatures) {
    if (bytes.size() >= s.bytes.size() &&
        std::memcmp(bytes.data(), s.bytes.data(), s.bytes.size()) == 0) {
      return s.kind;
    }
  }
  return std::nullopt;
}

SectorRead ReadSectorContainer(std::span<const std::uint8_t> file,
                               const SectorContainerKind& kind) {
  if (kind.decode != nullptr) {
    SectorRead read = kind.decode(file);
    if (!read.unsupported) {
      if (!read.image) read.error = std::string("damaged ") + kind.name + " image: " + read.error;
      return read;
    }
  }
  return ReadWithLibdsk(file, kind.driver, kind.name);
}

}  // namespace quentaro::containers
