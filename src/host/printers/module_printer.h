// A printer target whose code lies in a module (platform/module.h): the
// module is opened and the real target made at the first status query or
// byte, so a run that never prints never maps the module's libraries. While
// the module cannot be opened the printer is not ready, and says why.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/printers/printer_target.h"

namespace quentaro::host {

// How a module's printer target is called from the program: plain numbers
// both ways, and kModuleOutOfMemory (host/process/module.h) for running out
// of memory inside the module.
struct ModuleTargetCalls {
  void* target = nullptr;
  int (*status)(void* target) = nullptr;                   // the status bits, or kModuleOutOfMemory
  int (*send)(void* target, std::uint8_t byte) = nullptr;  // likewise
  int (*finish)(void* target, platform::Ending ending) = nullptr;  // 0 or kModuleOutOfMemory
  void (*destroy)(void* target) = nullptr;
  // The target's Problem() into problem; 0 or kModuleOutOfMemory.
  int (*problem)(void* target, std::string& problem) = nullptr;
};

// In a module: the calls of target, which they own from now on.
ModuleTargetCalls ModuleCallsFor(std::unique_ptr<PrinterTarget> target);

// In the program: a target answering through calls, which it owns; a call's
// kModuleOutOfMemory is thrown as std::bad_alloc.
std::unique_ptr<PrinterTarget> TargetFromModule(const ModuleTargetCalls& calls);

class ModulePrinter : public PrinterTarget {
 public:
  // Opens the module and makes the target; nullptr, and why in error, when
  // it cannot.
  using Opener = std::function<std::unique_ptr<PrinterTarget>(std::string& error)>;
  explicit ModulePrinter(Opener opener);

  // Off line (0x00) while the module cannot be opened: it is tried again at
  // every status query, so the user may mend it and continue.
  platform::PrinterStatus Status() override;
  // A byte the target is not there to take: I/O error (0x08).
  platform::PrinterStatus Send(std::uint8_t byte) override;
  void Finish(platform::Ending ending) override;
  // Why the module could not be opened, else the target's own problem.
  std::string Problem() const override;

  // Opens the module and makes the target now, ahead of the first status
  // query or byte, which then find them ready; a module that cannot be
  // opened is tried again then, as before.
  void Prepare() { Target(); }

  // Why the module could not be opened at the last try; empty once it was,
  // and before it was needed.
  const std::string& problem() const { return problem_; }

 private:
  PrinterTarget* Target();

  Opener opener_;
  std::unique_ptr<PrinterTarget> target_;
  std::string problem_;
};

}  // namespace quentaro::host
