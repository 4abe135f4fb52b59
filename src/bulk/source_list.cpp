/*
 * Turns the user's sources into single diskettes and finds out what each one holds. A source
 * becomes several diskettes only when the container reader names more than one image in it; one
 * that cannot be read stays in the list, and its error comes out when it is described. Describing
 * picks a drive source by kind, checks that its directory reads, then sets it as drive A of a
 * BatchPlatform, from which the volume label and file count are taken.
 */
#include "bulk/source_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bulk/batch_labeller.h"
#include "bulk/label_name.h"
#include "dos/run_time_error.h"
#include "host/drives/fat_image_source.h"

namespace quentaro::bulk {

namespace {

// Decided by content, not by file name: the path counts as raw when a FAT directory can be read
// straight from it.
bool IsRawImage(const std::string& path) {
  return host::FatImageSource(path).ReadDirectory().has_value();
}

}  // namespace

std::vector<Diskette> ExpandSources(const std::vector<std::string>& sources) {
  std::vector<Diskette> diskettes;
  for (const std::string& source : sources) {
    struct stat st {};
    std::string ignored;
    const host::ContainerReader* reader = host::GetContainerReader(ignored);
    // The tests run from left to right, so a missing path, a folder or a device is never handed to
    // Read, and neither is a raw image.
    if (reader != nullptr && ::stat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        !IsRawImage(source)) {
      const host::ContainerRead names =
          reader->Read(source, {.index = std::nullopt, .names_only = true});
      if (names.error.empty() && names.images.size() > 1) {
        for (std::size_t i = 0; i < names.images.size(); ++i) {
          diskettes.push_back({source, i, names.images[i].member});
        }
        continue;
      }
    }
    // Also reached when the reader reports an error or finds a single image. Without an index,
    // DescribeDiskette tries a file as a raw image first.
    diskettes.push_back({source, std::nullopt, {}});
  }
  return diskettes;
}

DisketteFacts DescribeDiskette(const Diskette& diskette) {
  DisketteFacts facts;
  const std::string& path = diskette.source;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), R_OK) != 0) {
    // The || stops at the first call that fails, so errno is that call's own.
    facts.error = std::strerror(errno);
    return facts;
  }
  std::unique_ptr<host::DriveSource> source;
  if (S_ISDIR(st.st_mode)) {
    facts.kind = "folder";
    source = host::OpenDriveSource(path);
  } else if (!diskette.member_index && IsRawImage(path)) {
    facts.kind = S_ISBLK(st.st_mode) ? "floppy device" : "raw image";
    facts.geometry = host::RawImageGeometry(path);
    source = host::OpenDriveSource(path);
  } else {
    std::string why;
    const host::ContainerReader* reader = host::GetContainerReader(why);
    if (reader == nullptr) {
      facts.error = why;
      return facts;
    }
    host::ContainerRead read =
        reader->Read(path, {.index = diskette.member_index, .names_only = false});
    if (!read.error.empty() || read.images.size() != 1) {
      facts.error = read.error.empty() ? "no diskette image in it" : read.error;
      return facts;
    }
    const host::DisketteImage& image = read.images.front();
    // "in an xz file", "in a zip archive".
    const char* article = !read.form.empty() && read.form[0] == 'x' ? " in an " : " in a ";
    facts.kind = image.kind + (read.form.empty() ? "" : article + read.form);
    facts.geometry = image.geometry;
    source = std::make_unique<host::ContainerSource>(path, diskette.member_index);
  }
  // This must come before the move below, while source still owns the drive and can say what went
  // wrong.
  if (!source->ReadDirectory()) {
    facts.error = !source->LastProblem().empty() ? source->LastProblem()
                                                 : "no readable FAT12 or FAT16 diskette in it";
    return facts;
  }

  BatchPlatform platform(nullptr);
  platform.SetDriveA(std::move(source));
  facts.volume = VolumeLabel(platform);
  labels::FileTable files;
  try {
    BuildPrintList(platform, {}, files);
    facts.files = files.PrintCount;
  } catch (const dos::RunTimeError&) {
    facts.error = "more files than one label job can hold";
  }
  return facts;
}

std::string FactsLine(const DisketteFacts& facts) {
  std::string line = facts.kind;
  // A sector count of 0 is taken as geometry not known, and the line leaves it out.
  if (facts.geometry && facts.geometry->sectors != 0) {
    const host::DisketteGeometry& g = *facts.geometry;
    line += ", " + std::to_string(g.cylinders) + " cylinders, " + std::to_string(g.heads) +
            " heads, " + std::to_string(g.sectors) + " sectors of " +
            std::to_string(g.sector_bytes) + " bytes";
  }
  line += facts.volume ? ", volume " + *facts.volume : ", no volume label";
  line += ", " + std::to_string(facts.files) + (facts.files == 1 ? " file" : " files");
  return line;
}

}  // namespace quentaro::bulk
