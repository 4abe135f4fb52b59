// Loadable modules: code that needs heavy libraries (cairo, libcups, ...)
// is built as quentaro-NAME.so and opened only when a run needs it, so a run
// that does not never maps those libraries. Modules are found relative to
// the running program, never by an absolute path: in the build tree and in
// an installed tree alike they lie in QUENTARO_MODULE_DIR (../lib/quentaro
// unless the build says otherwise) beside the program's own folder.
//
// Writing a module: build it with quentaro_module() (top CMakeLists.txt) and
// mark its entry points QUENTARO_MODULE_ENTRY. quentaro links the C++
// runtime statically and a module uses the shared one (or, like the
// containers module, a static copy of its own), so the two are separate
// copies: no exception may leave an entry point or a function the
// program calls through one (catch std::bad_alloc inside and answer a number,
// as ModuleTargetCalls does), and no runtime state is shared (std::cout,
// std::set_terminate, locales). Standard containers and strings may cross by
// reference: both copies are built from the same headers and allocate with
// the same malloc.
#pragma once

#include <string>

// Marks a module's entry point: a C name, the one symbol the module exports.
#define QUENTARO_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

namespace quentaro::host {

// A module may hold its own copy of the C++ runtime (the program links it
// statically), and an exception cannot pass from one copy to the other, so
// nothing throws across: a module's entry points answer plain numbers, and
// running out of memory inside the module comes back as kModuleOutOfMemory,
// to be thrown again on the program's side.
inline constexpr int kModuleOutOfMemory = -1;

// An entry point's answer as it is, once kModuleOutOfMemory has been thrown
// again as std::bad_alloc.
int CheckModuleResult(int result);

// The file module NAME is looked for at (quentaro-NAME.so in the module
// folder of the running program); empty, with the reason in error, when the
// program cannot tell where it runs from.
std::string ModulePath(const char* name, std::string& error);

// True when module NAME's file is there to be opened; else false with the
// reason in error. Does not open it.
bool ModuleInstalled(const char* name, std::string& error);

// Opens module NAME (once; later calls reuse it, and it stays open until the
// process ends) and returns the address of its extern "C" function symbol,
// or nullptr with the reason in error.
void* LoadModuleFunction(const char* name, const char* symbol, std::string& error);

}  // namespace quentaro::host
