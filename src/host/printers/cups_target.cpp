/*
 * Recognises cups: targets and reaches their printer and queue check through entry points looked
 * up by name in the cups module, so nothing here calls libcups itself.
 */
#include "host/printers/cups_target.h"

#include "host/printers/cups_printer.h"
#include "host/printers/module_printer.h"

namespace quentaro::host {

namespace {

constexpr std::string_view kCupsScheme = "cups:";

}  // namespace

std::optional<CupsForm> ParseCupsForm(const std::string& word) {
  if (word == "auto") return CupsForm::kAuto;
  if (word == "raw") return CupsForm::kRaw;
  if (word == "rendered") return CupsForm::kRendered;
  return std::nullopt;
}

bool IsCupsSpec(const std::string& spec, std::string* queue) {
  if (!spec.starts_with(kCupsScheme)) return false;
  // "cups:office" gives "office" and a bare "cups:" gives an empty name, the default destination;
  // a spec without the scheme leaves *queue as it was.
  if (queue != nullptr) *queue = spec.substr(kCupsScheme.size());
  return true;
}

std::unique_ptr<PrinterTarget> OpenCupsTarget(CupsOptions options) {
  return std::make_unique<ModulePrinter>([options = std::move(options)](std::string& error) {
    auto open = reinterpret_cast<decltype(&QuentaroOpenCupsPrinter)>(
        LoadModuleFunction(kCupsModule, kOpenCupsPrinterEntry, error));
    if (!open) {
      error = "cannot open its module: " + error;
      return std::unique_ptr<PrinterTarget>();
    }
    ModuleTargetCalls calls;
    // Checked before calls is used, since the entry reports running out of memory only through its
    // return value.
    CheckModuleResult(open(options, calls));
    return TargetFromModule(calls);
  });
}

std::optional<std::string> CheckCupsQueue(const std::string& queue, int timeout_ms) {
  std::string error;
  auto check = reinterpret_cast<decltype(&QuentaroCheckCupsQueue)>(
      LoadModuleFunction(kCupsModule, kCheckCupsQueueEntry, error));
  // A module that cannot be opened is a printer not ready, said when it is
  // used.
  if (!check) return std::nullopt;
  int found = -1;
  std::string why;
  CheckModuleResult(check(queue, timeout_ms, found, why));
  // Both 1 and -1 fall through to nothing, so the reason in why is dropped when the scheduler
  // could not be asked.
  if (found == 0) return why;
  return std::nullopt;
}

}  // namespace quentaro::host
