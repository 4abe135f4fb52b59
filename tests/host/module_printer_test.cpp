// The printer target made by a module at its first use.
#include "host/printers/module_printer.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/process/module.h"

namespace quentaro::host {
namespace {

// Records what reaches it.
struct Recorder {
  std::vector<std::uint8_t> bytes;
  std::vector<platform::Ending> endings;
};

class RecordingTarget : public PrinterTarget {
 public:
  // Keeps a reference, so the recorder must outlive the target. The records live outside because
  // the printer owns the target and the test has no pointer to it.
  explicit RecordingTarget(Recorder& recorder) : recorder_(recorder) {}
  platform::PrinterStatus Status() override { return {platform::PrinterStatus::kReady}; }
  platform::PrinterStatus Send(std::uint8_t byte) override {
    recorder_.bytes.push_back(byte);
    return {platform::PrinterStatus::kReady};
  }
  void Finish(platform::Ending ending) override { recorder_.endings.push_back(ending); }

 private:
  Recorder& recorder_;
};

// The factory counts its calls in tries and fails until module_there is set. Both are captured by
// reference, so the test can let the module appear halfway through.
TEST(ModulePrinter, IsMadeAtFirstUseAndNotReadyUntilItCanBe) {
  Recorder recorder;
  int tries = 0;
  bool module_there = false;
  ModulePrinter printer([&](std::string& error) -> std::unique_ptr<PrinterTarget> {
    ++tries;
    if (!module_there) {
      error = "quentaro-x.so: cannot open shared object file";
      return nullptr;
    }
    return std::make_unique<RecordingTarget>(recorder);
  });
  EXPECT_EQ(tries, 0);
  EXPECT_TRUE(printer.problem().empty());

  // Off line while the module cannot be opened, tried again at each use; a
  // byte sent all the same is an I/O error, never taken as printed.
  EXPECT_EQ(printer.Status().bits, 0x00);
  EXPECT_EQ(printer.problem(), "quentaro-x.so: cannot open shared object file");
  EXPECT_EQ(printer.Send('A').bits, platform::PrinterStatus::kIoError);
  // One try for Status and one for Send; reading problem() makes none.
  EXPECT_EQ(tries, 2);

  module_there = true;
  EXPECT_TRUE(printer.Status().Ready());
  EXPECT_TRUE(printer.problem().empty());
  EXPECT_TRUE(printer.Send('B').Ready());
  printer.Finish(platform::Ending::kAfterError);
  // Only the Status call after the module appeared ran the factory again. The target it made is
  // kept, and Send and Finish went to that same one.
  EXPECT_EQ(tries, 3);
  EXPECT_EQ(recorder.bytes, std::vector<std::uint8_t>{'B'});
  EXPECT_EQ(recorder.endings, std::vector<platform::Ending>{platform::Ending::kAfterError});
}

// The inner block makes the printer's destructor run before the count is checked, so neither
// Finish nor destruction may call the factory.
TEST(ModulePrinter, ARunThatNeverPrintsNeverOpensTheModule) {
  int tries = 0;
  {
    ModulePrinter printer([&](std::string&) -> std::unique_ptr<PrinterTarget> {
      ++tries;
      return nullptr;
    });
    printer.Finish(platform::Ending::kNormal);
  }
  EXPECT_EQ(tries, 0);
}

// Runs out of memory at the second byte.
class GreedyTarget : public PrinterTarget {
 public:
  explicit GreedyTarget(bool& destroyed) : destroyed_(destroyed) {}
  // Sets a flag outside the object, which the test can still read once the target is gone.
  ~GreedyTarget() override { destroyed_ = true; }
  platform::PrinterStatus Status() override { return {platform::PrinterStatus::kReady}; }
  platform::PrinterStatus Send(std::uint8_t) override {
    // Counts before comparing, so the first byte passes and the second throws.
    if (++sent_ == 2) throw std::bad_alloc();
    // Differs from what Status returns, so a mix-up of the two calls would show in the test.
    return {platform::PrinterStatus::kNotBusy};
  }
  void Finish(platform::Ending) override { throw std::bad_alloc(); }

 private:
  bool& destroyed_;
  int sent_ = 0;
};

TEST(ModuleTargetCalls, CarryStatusAndOutOfMemoryAcrossAsPlainNumbers) {
  bool destroyed = false;
  // The calls struct works on a bare target pointer and does not end the target by itself; destroy
  // has to be called, as happens further down.
  const ModuleTargetCalls calls = ModuleCallsFor(std::make_unique<GreedyTarget>(destroyed));
  EXPECT_EQ(calls.status(calls.target), platform::PrinterStatus::kReady);
  EXPECT_EQ(calls.send(calls.target, 'A'), platform::PrinterStatus::kNotBusy);
  // The second byte throws inside the target, and the caller gets a number instead of the
  // exception.
  EXPECT_EQ(calls.send(calls.target, 'B'), kModuleOutOfMemory);
  EXPECT_EQ(calls.finish(calls.target, platform::Ending::kNormal), kModuleOutOfMemory);

  // The program's side throws it again, and ends the target with itself.
  {
    const auto target = TargetFromModule(ModuleCallsFor(std::make_unique<GreedyTarget>(destroyed)));
    // Ends the first target, whose flag the second one shares. The flag is then set back to false,
    // so that from here on it speaks for the second target alone.
    calls.destroy(calls.target);
    EXPECT_TRUE(destroyed);
    destroyed = false;
    EXPECT_EQ(target->Send('A').bits, platform::PrinterStatus::kNotBusy);
    EXPECT_THROW(target->Send('B'), std::bad_alloc);
    EXPECT_THROW(target->Finish(platform::Ending::kNormal), std::bad_alloc);
    // Neither exception ended the target; that happens only when the wrapper goes at the end of
    // the block.
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace quentaro::host
