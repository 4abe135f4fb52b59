// quentaro-container-libraries.so's entry points. Nothing may throw out of
// them, nor out of the archive reader they hand back, whose calls come from
// the program's copy of the C++ runtime.
#include <new>

#include "containers/libraries/library_backends.h"
#include "containers/library_readers.h"
#include "host/process/module.h"

QUENTARO_MODULE_ENTRY int QuentaroReadWithLibdsk(std::span<const std::uint8_t> file,
                                                 const char* driver, const char* kind,
                                                 quentaro::containers::SectorRead& result) {
  try {
    result = quentaro::containers::ReadLibdsk(file, driver, kind);
    return 0;
  } catch (const std::bad_alloc&) {
    return quentaro::host::kModuleOutOfMemory;
  }
}

QUENTARO_MODULE_ENTRY int QuentaroOpenWithLibarchive(
    quentaro::containers::SourceBytes& source,
    std::unique_ptr<quentaro::containers::ArchiveMembers>& members, std::string& error) {
  try {
    members = quentaro::containers::OpenLibarchive(source, error);
    return 0;
  } catch (const std::bad_alloc&) {
    return quentaro::host::kModuleOutOfMemory;
  }
}
