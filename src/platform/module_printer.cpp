#include "platform/module_printer.h"

#include <utility>

namespace quentaro::platform {

namespace {

// Not selected: what a printer that is switched off line answers.
constexpr PrinterStatus kOffLine{0};
constexpr PrinterStatus kIoError{PrinterStatus::kIoError};

}  // namespace

ModulePrinter::ModulePrinter(Opener opener) : opener_(std::move(opener)) {}

PrinterTarget* ModulePrinter::Target() {
  if (!target_) {
    std::string error;
    target_ = opener_(error);
    problem_ = target_ ? std::string() : std::move(error);
  }
  return target_.get();
}

PrinterStatus ModulePrinter::Status() {
  PrinterTarget* target = Target();
  return target ? target->Status() : kOffLine;
}

PrinterStatus ModulePrinter::Send(std::uint8_t byte) {
  PrinterTarget* target = Target();
  return target ? target->Send(byte) : kIoError;
}

void ModulePrinter::Finish(Ending ending) {
  // A target never made has taken no byte: there is nothing to deliver.
  if (target_) target_->Finish(ending);
}

}  // namespace quentaro::platform
