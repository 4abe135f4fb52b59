// quentaro-container-libraries.so's entry point. Nothing may throw out of
// it: its callers are built with the program's copy of the C++ runtime.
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
