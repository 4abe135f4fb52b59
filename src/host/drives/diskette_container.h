// Diskettes kept in other forms than a raw image: sector containers
// (ImageDisk, TeleDisk, CopyQM, ...) and archives or compressed files that
// hold images. The platform only states what a reader of them answers; the
// reader itself lives in a library of its own that is mapped the first time
// a source needs it, so a run on folders and raw images never loads it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/drives/drive_source.h"

namespace quentaro::host {

// The physical layout a container records: what its tracks hold.
struct DisketteGeometry {
  std::uint32_t cylinders = 0;
  std::uint32_t heads = 0;
  std::uint32_t sectors = 0;  // a track
  std::uint32_t sector_bytes = 0;
};

// One diskette image, its sectors in logical order as a raw image holds
// them. Only its leading bytes are held: everything a FAT reader reads
// (boot sector, FATs, root directory), or the whole of an image without a
// parameter block.
struct DisketteImage {
  std::string kind;    // "raw image", "ImageDisk", "TeleDisk", "CopyQM", ...
  std::string member;  // its name in the archive; empty for a file of its own
  DisketteGeometry geometry;
  std::vector<std::uint8_t> bytes;  // the leading bytes
  std::uint64_t size = 0;           // the whole image's bytes
  // The SHA-256 of the whole image, made as it was unpacked, where the read
  // asked for it (ImageChoice::digest) and its bytes could be had in order.
  std::optional<std::array<std::uint8_t, 32>> sha256;
};

// Which image of a file a read asks for.
struct ImageChoice {
  // Nothing: the one image the file holds (several are an error that names
  // them); else the image with this index among the archive's images, in
  // the archive's order.
  std::optional<std::size_t> index;
  // Only the names and kinds of every image, without their sectors.
  bool names_only = false;
  // Each image's SHA-256 as well (DisketteImage::sha256). A reader once
  // asked for them goes on making them: the images it reads next are asked
  // for again with them, by a program that records what it labels.
  bool digest = false;
};

struct ContainerRead {
  std::string form;  // "zip archive", "gzip file", ... or empty for a container of its own
  std::vector<DisketteImage> images;
  std::string error;  // why nothing was read; empty on success
};

class ContainerReader {
 public:
  virtual ~ContainerReader() = default;
  // Reads the file at path afresh, never writing to it.
  virtual ContainerRead Read(const std::string& path, const ImageChoice& choice) const = 0;
};

// The container module's entry point: it fills result as a reader's Read
// answers and returns 0, or kModuleOutOfMemory (host/process/module.h), since no
// exception may pass from the module's C++ runtime to the program's.
inline constexpr const char* kContainerModule = "containers";
inline constexpr const char* kContainerEntryPoint = "QuentaroReadContainer";
using ContainerEntryPoint = int (*)(const std::string& path, const ImageChoice& choice,
                                    ContainerRead& result);

// Makes reader the one every drive source uses (a program or test that
// links the reader in); without it the module is loaded on first need.
void UseContainerReader(const ContainerReader* reader);

// The reader, loaded on the first call when none was given; nothing, and
// why in error, when it cannot be had.
const ContainerReader* GetContainerReader(std::string& error);

// A diskette image in a container file, or one image of an archive. Every
// call reads the file afresh, when it is made, and checks it whole (the
// reader keeps what it unpacked of the same bytes); a failed read says why
// in LastProblem().
class ContainerSource final : public DriveSource {
 public:
  explicit ContainerSource(std::string path, std::optional<std::size_t> index = std::nullopt)
      : path_(std::move(path)), index_(index) {}
  std::optional<std::vector<dos::DirEntry>> ReadDirectory() override;
  std::optional<std::uint64_t> FreeBytes() override;
  std::string LastProblem() const override { return problem_; }

  // The image itself, for a caller that wants its kind and geometry too.
  std::optional<DisketteImage> ReadImage();

 private:
  std::string path_;
  std::optional<std::size_t> index_;
  std::string problem_;
};

}  // namespace quentaro::host
