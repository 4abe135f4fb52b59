// The cups module (quentaro-cups.so): the CUPS printer and libcups.
#include <new>

#include "host/printers/cups_printer.h"

namespace quentaro::host {

QUENTARO_MODULE_ENTRY int QuentaroOpenCupsPrinter(const std::string& queue,
                                                  ModuleTargetCalls& calls) {
  try {
    calls = ModuleCallsFor(std::make_unique<CupsPrinter>(queue));
    return 0;
  } catch (const std::bad_alloc&) {
    return kModuleOutOfMemory;
  }
}

}  // namespace quentaro::host
