// The cups module (quentaro-cups.so): the CUPS printer and libcups.
#include <cups/cups.h>
#include <sys/socket.h>

#include <new>

#include "host/printers/cups_printer.h"

namespace quentaro::host {

QUENTARO_MODULE_ENTRY int QuentaroOpenCupsPrinter(const CupsOptions& options,
                                                  ModuleTargetCalls& calls) {
  try {
    calls = ModuleCallsFor(std::make_unique<CupsPrinter>(options));
    return 0;
  } catch (const std::bad_alloc&) {
    return kModuleOutOfMemory;
  }
}

QUENTARO_MODULE_ENTRY int QuentaroCheckCupsQueue(const std::string& queue, int timeout_ms,
                                                 int& found, std::string& why) {
  try {
    // -1 stands until the scheduler has answered; then 1 is for a queue that is there and 0 for
    // one that is not. Both 0 and -1 come with a reason in why, and the function itself returns 0
    // in all three cases.
    found = -1;
    int cancel = 0;
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                timeout_ms, &cancel);
    if (http == nullptr) {
      why = std::string("the CUPS scheduler at ") + cupsServer() +
            " cannot be reached: " + cupsLastErrorString();
      return 0;
    }
    // One bounded wait: the answer, or the scheduler is taken as not there
    // now (a printer not ready when the labels come).
    httpSetTimeout(
        http, timeout_ms / 1000.0, [](http_t*, void*) { return 0; }, nullptr);
    // A null name asks for the default destination, which an empty queue stands for.
    cups_dest_t* dest = cupsGetNamedDest(http, queue.empty() ? nullptr : queue.c_str(), nullptr);
    // Status and text are taken before httpClose, since libcups keeps them only until a later call
    // replaces them.
    const ipp_status_t status = cupsLastError();
    const std::string error = cupsLastErrorString();
    httpClose(http);
    if (dest != nullptr) {
      cupsFreeDests(1, dest);
      found = 1;
      return 0;
    }
    // No destination with an OK status still counts as an answer, namely that there is no such
    // queue; other statuses leave found at -1.
    if (status == IPP_STATUS_ERROR_NOT_FOUND || status == IPP_STATUS_OK) {
      found = 0;
      why = queue.empty() ? "there is no default CUPS destination"
                          : "the CUPS queue " + queue + " does not exist";
      why += " (" + error + "); lpstat -e lists the queues";
      return 0;
    }
    why = "the CUPS scheduler did not answer: " + error;
    return 0;
  } catch (const std::bad_alloc&) {
    return kModuleOutOfMemory;
  }
}

}  // namespace quentaro::host
