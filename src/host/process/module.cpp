#include "host/process/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#ifndef QUENTARO_MODULE_DIR
#define QUENTARO_MODULE_DIR "../lib/quentaro"
#endif

namespace quentaro::host {

namespace {

// The folder of the running program, from the kernel's own link (argv[0]
// may be a bare name found on PATH, or a relative path).
bool ProgramFolder(std::string& folder, std::string& error) {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) {
    error = std::string("cannot tell where the program lies (/proc/self/exe: ") +
            (length < 0 ? std::strerror(errno) : "name too long") + ")";
    return false;
  }
  folder.assign(path, static_cast<std::size_t>(length));
  folder.erase(folder.rfind('/') + 1);
  return true;
}

}  // namespace

std::string ModulePath(const char* name, std::string& error) {
  std::string folder;
  if (!ProgramFolder(folder, error)) return {};
  return folder + QUENTARO_MODULE_DIR "/quentaro-" + name + ".so";
}

bool ModuleInstalled(const char* name, std::string& error) {
  const std::string path = ModulePath(name, error);
  if (path.empty()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + ": not a file";
    return false;
  }
  return true;
}

void* LoadModuleFunction(const char* name, const char* symbol, std::string& error) {
  const std::string path = ModulePath(name, error);
  if (path.empty()) return nullptr;
  // Every symbol now, so a module with a missing library fails here, where
  // the caller can say so, not at some later call. Local, so no module's
  // copy of shared code stands in for another's.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    error = why ? why : path + ": cannot be opened";
    return nullptr;
  }
  ::dlerror();
  void* function = ::dlsym(handle, symbol);
  if (!function) {
    const char* why = ::dlerror();
    error = why ? why : path + ": no " + symbol;
    // The module stays open: another of its entry points may be asked for.
    return nullptr;
  }
  return function;
}

int CheckModuleResult(int result) {
  if (result == kModuleOutOfMemory) throw std::bad_alloc();
  return result;
}

}  // namespace quentaro::host
