// The cups module (quentaro-cups.so): the CUPS printer and libcups.
#include <new>

#include "platform/linux/cups_printer.h"

namespace quentaro::platform {

QUENTARO_MODULE_ENTRY int QuentaroOpenCupsPrinter(const std::string& queue,
                                                  ModuleTargetCalls& calls) {
  try {
    calls = ModuleCallsFor(std::make_unique<CupsPrinter>(queue));
    return 0;
  } catch (const std::bad_alloc&) {
    return kModuleOutOfMemory;
  }
}

}  // namespace quentaro::platform
