// The container module's one entry point: quentaro opens
// quentaro-containers.so only when a source is neither a folder nor a raw
// image, and reads it through here.
#include <new>

#include "containers/container_reader.h"
#include "host/process/module.h"

QUENTARO_MODULE_ENTRY int QuentaroReadContainer(const std::string& path,
                                                const quentaro::host::ImageChoice& choice,
                                                quentaro::host::ContainerRead& result) {
  try {
    result = quentaro::containers::ReadContainer(path, choice);
    return 0;
  } catch (const std::bad_alloc&) {
    return quentaro::host::kModuleOutOfMemory;
  }
}
