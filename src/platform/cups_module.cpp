// The cups module (quentaro-cups.so): the CUPS printer and libcups.
#include "platform/cups_printer.h"

namespace quentaro::platform {

QUENTARO_MODULE_ENTRY PrinterTarget* QuentaroOpenCupsPrinter(const std::string& queue) {
  return new CupsPrinter(queue);
}

}  // namespace quentaro::platform
