#include "containers/library_readers.h"

#include "host/process/module.h"

namespace quentaro::containers {

namespace {

// An entry point of the module, opened at the first need; a module that
// cannot be opened says why every time it is asked for.
template <typename Function>
Function Entry(const char* symbol, std::string& error) {
  void* function = host::LoadModuleFunction(kLibraryModule, symbol, error);
  return reinterpret_cast<Function>(function);
}

}  // namespace

SectorRead ReadWithLibdsk(std::span<const std::uint8_t> file, const char* driver,
                          const char* kind) {
  SectorRead result;
  std::string error;
  const auto entry = Entry<LibdskEntryPoint>(kLibdskEntryPoint, error);
  if (entry == nullptr) {
    result.error = "libdsk cannot be had (" + error + ")";
    return result;
  }
  host::CheckModuleResult(entry(file, driver, kind, result));
  return result;
}

std::unique_ptr<ArchiveMembers> OpenWithLibarchive(SourceBytes& source, std::string& error) {
  std::string why;
  const auto entry = Entry<LibarchiveEntryPoint>(kLibarchiveEntryPoint, why);
  if (entry == nullptr) {
    error = "libarchive cannot be had (" + why + ")";
    return nullptr;
  }
  std::unique_ptr<ArchiveMembers> members;
  host::CheckModuleResult(entry(source, members, error));
  return members;
}

}  // namespace quentaro::containers
