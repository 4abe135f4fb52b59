// A printer target whose code lies in a module (platform/module.h): the
// module is opened and the real target made at the first status query or
// byte, so a run that never prints never maps the module's libraries. While
// the module cannot be opened the printer is not ready, and says why.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/printer_target.h"

namespace quentaro::platform {

class ModulePrinter : public PrinterTarget {
 public:
  // Opens the module and makes the target; nullptr, and why in error, when
  // it cannot.
  using Opener = std::function<std::unique_ptr<PrinterTarget>(std::string& error)>;
  explicit ModulePrinter(Opener opener);

  // Off line (0x00) while the module cannot be opened: it is tried again at
  // every status query, so the user may mend it and continue.
  PrinterStatus Status() override;
  // A byte the target is not there to take: I/O error (0x08).
  PrinterStatus Send(std::uint8_t byte) override;
  void Finish(Ending ending) override;

  // Why the module could not be opened at the last try; empty once it was,
  // and before it was needed.
  const std::string& problem() const { return problem_; }

 private:
  PrinterTarget* Target();

  Opener opener_;
  std::unique_ptr<PrinterTarget> target_;
  std::string problem_;
};

}  // namespace quentaro::platform
