// The records module's entry point: the SQLite catalogue behind
// QuentaroRecordDiskette (records_module.h). Nothing throws out of it.
#include <memory>
#include <new>

#include "catalogue/catalogue_location.h"
#include "catalogue/records_module.h"

namespace {

// The catalogue the last call opened, kept for the next diskette of the run.
struct OpenCatalogueFile {
  std::string path;
  std::unique_ptr<quentaro::catalogue::Catalogue> catalogue;
};

OpenCatalogueFile& Kept() {
  static OpenCatalogueFile kept;
  return kept;
}

}  // namespace

QUENTARO_MODULE_ENTRY int QuentaroRecordDiskette(
    const std::string& path, int make_folder, const quentaro::catalogue::DisketteRecord& diskette,
    const quentaro::catalogue::Printing& printing, std::string& error) {
  using namespace quentaro::catalogue;
  try {
    OpenCatalogueFile& kept = Kept();
    if (!kept.catalogue || kept.path != path) {
      kept.catalogue.reset();
      if (make_folder != 0 && !MakeCatalogueFolder(path, error)) return 1;
      Opened opened = OpenCatalogue(path, OpenMode::kReadWrite);
      if (!opened.catalogue) {
        error = opened.error;
        return 1;
      }
      kept = {path, std::move(opened.catalogue)};
    }
    const Catalogue::Recorded recorded = kept.catalogue->Record(diskette, printing);
    if (!recorded.error.empty()) {
      error = path + ": " + recorded.error;
      return 1;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return quentaro::host::kModuleOutOfMemory;
  }
}
