// Diskettes kept in other forms than a raw image: sector containers
// (ImageDisk, TeleDisk, CopyQM, ...) and archives or compressed files that
// hold images. The platform only states what a reader of them answers; the
// reader itself lives in a library of its own that is mapped the first time
// a source needs it, so a run on folders and raw images never loads it.
#pragma once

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
};

// Which image of a file a read asks for.
struct ImageChoice {
  // Nothing: the one image the file holds (several are an error that names
  // them); else the image with this index among the archive's images, in
  // the archive's order.
  std::optional<std::size_t> index;
  // Only the names and kinds of every image, without their sectors.
  bool names_only = false;
  // Called once, from the reading thread, as soon as the leading part of a
  // raw image in an archive or compressed file is unpacked, before the rest
  // of it is unpacked and checked, with the size the archive records: a
  // first look that need not wait for the whole. It must not throw.
  void (*leading_part)(void* context, const DisketteImage& image) noexcept = nullptr;
  void* context = nullptr;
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

// Starts reading the containers among these paths (files that are no raw
// image) in the background, so that the first reading of their drive finds
// them unpacked: the title screen takes longer to show than most diskettes
// take to unpack. It reads only what that reading would read, and leaves
// nothing but the reader's memory of the files' bytes (a file changed since
// is read again). A reading of such a drive waits for its file's turn to
// end; the listing of its files waits only for the image's leading part.
void PrefetchContainers(const std::vector<std::string>& paths);

// Waits for the background reading to end.
void WaitForPrefetch();

// Whether the background reading is still going on.
bool ReadingAhead();

// A diskette image in a container file, or one image of an archive. Read
// afresh at every call; a failed read says why in LastProblem().
class ContainerSource final : public DriveSource {
 public:
  explicit ContainerSource(std::string path, std::optional<std::size_t> index = std::nullopt)
      : path_(std::move(path)), index_(index) {}
  std::optional<std::vector<dos::DirEntry>> ReadDirectory() override;
  std::optional<std::uint64_t> FreeBytes() override;
  std::string LastProblem() const override { return problem_; }

  // The image itself, for a caller that wants its kind and geometry too.
  // first_look: while the file is being read ahead (PrefetchContainers),
  // the image as soon as its leading part is unpacked, unchecked beyond it.
  std::optional<DisketteImage> ReadImage(bool first_look = false);

 private:
  std::string path_;
  std::optional<std::size_t> index_;
  std::string problem_;
};

}  // namespace quentaro::host
