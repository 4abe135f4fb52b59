/*
 * Gets hold of one container reader for the whole process and turns its answers into directory
 * listings and free space. GetContainerReader hands out g_reader, which is either set from outside
 * or filled by loading the module. ReadDirectory and FreeBytes each go through ReadImage, then lay
 * a MemoryVolume over the bytes for the FAT functions. A failure comes back as an empty optional
 * with its reason in problem_.
 */
#include "host/drives/diskette_container.h"

#include "host/drives/fat_image_source.h"
#include "host/process/module.h"

namespace quentaro::host {

namespace {

// The module's reader: its entry point called with plain values.
class ModuleReader final : public ContainerReader {
 public:
  explicit ModuleReader(ContainerEntryPoint entry) : entry_(entry) {}
  ContainerRead Read(const std::string& path, const ImageChoice& choice) const override {
    ContainerRead result;
    CheckModuleResult(entry_(path, choice, result));
    return result;
  }

 private:
  ContainerEntryPoint entry_;
};

const ContainerReader* g_reader = nullptr;
bool g_load_tried = false;
// Kept because later calls do not load again, yet still have to report why the one attempt failed.
std::string g_load_error;

}  // namespace

// Only the pointer is stored, so the reader must outlive every use of it.
void UseContainerReader(const ContainerReader* reader) { g_reader = reader; }

const ContainerReader* GetContainerReader(std::string& error) {
  // The module is tried once: a missing one stays missing for the run.
  if (g_reader == nullptr && !g_load_tried) {
    g_load_tried = true;
    void* entry = LoadModuleFunction(kContainerModule, kContainerEntryPoint, g_load_error);
    if (entry != nullptr) {
      // Static, so the object g_reader points to outlives this call.
      static const ModuleReader kModuleReader(reinterpret_cast<ContainerEntryPoint>(entry));
      g_reader = &kModuleReader;
    }
  }
  if (g_reader == nullptr) {
    error = "diskette containers and archives cannot be read (" + g_load_error + ")";
  }
  return g_reader;
}

std::optional<DisketteImage> ContainerSource::ReadImage() {
  problem_.clear();
  const ContainerReader* reader = GetContainerReader(problem_);
  if (reader == nullptr) return std::nullopt;
  ContainerRead read = reader->Read(path_, ImageChoice{.index = index_, .names_only = false});
  // front() below needs an element, so an answer without an error must also hold exactly one
  // image.
  if (!read.error.empty() || read.images.size() != 1) {
    problem_ = read.error.empty() ? "no diskette image in it" : read.error;
    return std::nullopt;
  }
  return std::move(read.images.front());
}

std::optional<std::vector<dos::DirEntry>> ContainerSource::ReadDirectory() {
  std::optional<DisketteImage> image = ReadImage();
  if (!image) return std::nullopt;
  // Both lengths are passed because bytes may hold just the start of an image whose full length is
  // size.
  dos::MemoryVolume volume(image->bytes, image->size);
  auto entries = dos::ReadFatRoot(volume);
  if (!entries) problem_ = "no readable FAT12 or FAT16 diskette in the " + image->kind;
  return entries;
}

std::optional<std::uint64_t> ContainerSource::FreeBytes() {
  std::optional<DisketteImage> image = ReadImage();
  if (!image) return std::nullopt;
  dos::MemoryVolume volume(image->bytes, image->size);
  auto bytes = dos::ReadFatFreeBytes(volume);
  if (!bytes) problem_ = "no readable FAT12 or FAT16 diskette in the " + image->kind;
  return bytes;
}

}  // namespace quentaro::host
