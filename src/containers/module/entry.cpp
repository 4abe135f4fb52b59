// The container module's one entry point: quentaro opens quentaro-containers.so
// only when a source is neither a folder nor a raw image, and asks it here
// for the reader.
#include "containers/container_reader.h"
#include "platform/module.h"

QUENTARO_MODULE_ENTRY const quentaro::platform::ContainerReader* quentaro_container_reader() {
  return &quentaro::containers::Reader();
}
