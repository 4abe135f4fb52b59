#include "containers/library_readers.h"

#include <string>

#include "host/process/module.h"

namespace quentaro::containers {

SectorRead ReadWithLibdsk(std::span<const std::uint8_t> file, const char* driver,
                          const char* kind) {
  SectorRead result;
  // Opened at the first need; a module that cannot be opened says why
  // every time it is asked for.
  std::string error;
  void* function = host::LoadModuleFunction(kLibraryModule, kLibdskEntryPoint, error);
  const auto entry = reinterpret_cast<LibdskEntryPoint>(function);
  if (entry == nullptr) {
    result.error = "libdsk cannot be had (" + error + ")";
    return result;
  }
  host::CheckModuleResult(entry(file, driver, kind, result));
  return result;
}

}  // namespace quentaro::containers
