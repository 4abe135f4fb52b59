/*
 * Carries a printer target across the boundary between a module and the program, and puts off
 * opening the module until it is needed. ModuleCallsFor turns a target into plain function
 * pointers, and TargetFromModule wraps those as a PrinterTarget again on the program's side.
 * ModulePrinter gets its target from the opener, keeps it and forwards to it, answering for itself
 * while there is none.
 */
#include "host/printers/module_printer.h"

#include <new>
#include <utility>

#include "host/process/module.h"

namespace quentaro::host {

namespace {

// Not selected: what a printer that is switched off line answers.
constexpr platform::PrinterStatus kOffLine{0};
constexpr platform::PrinterStatus kIoError{platform::PrinterStatus::kIoError};

// Runs a call of the module's target; std::bad_alloc stays on this side.
template <typename Call>
int Guarded(Call call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return kModuleOutOfMemory;
  }
}

// The cast back from void* holds because ModuleCallsFor stores a PrinterTarget*, not a pointer to
// a derived class.
PrinterTarget* TargetOf(void* target) { return static_cast<PrinterTarget*>(target); }

// The program's side of a module's target.
class ModuleTarget : public PrinterTarget {
 public:
  explicit ModuleTarget(const ModuleTargetCalls& calls) : calls_(calls) {}
  ~ModuleTarget() override { calls_.destroy(calls_.target); }
  // A copy would call destroy a second time on the same target.
  ModuleTarget(const ModuleTarget&) = delete;
  ModuleTarget& operator=(const ModuleTarget&) = delete;

  platform::PrinterStatus Status() override { return Bits(calls_.status(calls_.target)); }
  platform::PrinterStatus Send(std::uint8_t byte) override {
    return Bits(calls_.send(calls_.target, byte));
  }
  void Finish(platform::Ending ending) override {
    CheckModuleResult(calls_.finish(calls_.target, ending));
  }
  std::string Problem() const override {
    std::string problem;
    // Without a problem call the answer stays empty.
    if (calls_.problem != nullptr) CheckModuleResult(calls_.problem(calls_.target, problem));
    return problem;
  }

 private:
  static platform::PrinterStatus Bits(int result) {
    // The check must come before the narrowing: -1 cut to a byte would pass as the status 0xFF.
    return platform::PrinterStatus{static_cast<std::uint8_t>(CheckModuleResult(result))};
  }

  ModuleTargetCalls calls_;
};

}  // namespace

ModuleTargetCalls ModuleCallsFor(std::unique_ptr<PrinterTarget> target) {
  ModuleTargetCalls calls;
  calls.target = target.release();
  // Status bits widen to 0 to 255, so 0x90 crosses as 144 and no status can equal
  // kModuleOutOfMemory, -1.
  calls.status = [](void* t) { return Guarded([t] { return int{TargetOf(t)->Status().bits}; }); };
  calls.send = [](void* t, std::uint8_t byte) {
    return Guarded([t, byte] { return int{TargetOf(t)->Send(byte).bits}; });
  };
  calls.finish = [](void* t, platform::Ending ending) {
    return Guarded([t, ending] {
      TargetOf(t)->Finish(ending);
      return 0;
    });
  };
  calls.destroy = [](void* t) { delete TargetOf(t); };
  calls.problem = [](void* t, std::string& problem) {
    return Guarded([t, &problem] {
      problem = TargetOf(t)->Problem();
      return 0;
    });
  };
  return calls;
}

std::unique_ptr<PrinterTarget> TargetFromModule(const ModuleTargetCalls& calls) {
  return std::make_unique<ModuleTarget>(calls);
}

ModulePrinter::ModulePrinter(Opener opener) : opener_(std::move(opener)) {}

PrinterTarget* ModulePrinter::Target() {
  // A failed opening leaves target_ null, so the next query or byte tries again; a target once
  // made is kept.
  if (!target_) {
    std::string error;
    target_ = opener_(error);
    problem_ = target_ ? std::string() : std::move(error);
  }
  return target_.get();
}

platform::PrinterStatus ModulePrinter::Status() {
  PrinterTarget* target = Target();
  return target ? target->Status() : kOffLine;
}

platform::PrinterStatus ModulePrinter::Send(std::uint8_t byte) {
  PrinterTarget* target = Target();
  return target ? target->Send(byte) : kIoError;
}

std::string ModulePrinter::Problem() const {
  // Before the first try both are unset, and the answer is empty.
  if (!problem_.empty() || !target_) return problem_;
  return target_->Problem();
}

void ModulePrinter::Finish(platform::Ending ending) {
  // A target never made has taken no byte: there is nothing to deliver.
  if (target_) target_->Finish(ending);
}

}  // namespace quentaro::host
