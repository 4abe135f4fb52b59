// The platform a label job runs on without a terminal: display memory that
// nobody sees, no keyboard and no mouse, a clock that moves whenever it is
// waited for, drive A: one diskette source at a time (B: stays empty) and
// printer 0 the chosen target. Nothing can answer a prompt here, so a wait
// for a key ends the step under way instead (see WaitForInput).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/drives/dos_drives.h"
#include "host/drives/drive_source.h"
#include "host/printers/printer_target.h"
#include "platform/platform.h"

namespace quentaro::bulk {

class BatchPlatform final : public platform::Platform {
 public:
  explicit BatchPlatform(std::unique_ptr<host::PrinterTarget> printer);

  // Puts source in drive A: (nullptr: no diskette) and forgets any earlier
  // wait for a key.
  void SetDriveA(std::unique_ptr<host::DriveSource> source);

  // The printer status that sent a job to the printer prompt since the last
  // SetDriveA, if one did.
  std::optional<platform::PrinterStatus> prompted_status() const { return prompted_status_; }
  // Why the printer was last found not ready or failed (PrinterTarget::Problem).
  std::string PrinterProblem() const { return printer_->Problem(); }

  std::span<std::uint8_t, platform::kDisplayBytes> DisplayMemory() override { return memory_; }
  std::uint8_t BiosVideoMode() override { return kColourTextMode; }
  std::uint8_t BiosColumns() override { return platform::kScreenColumns; }
  void SetHardwareCursor(int, int) override {}
  void SetCursorVisible(bool) override {}
  platform::Registers VideoBios(platform::Registers in) override { return in; }
  bool KeystrokeWaiting() override { return false; }
  platform::Registers TakeKeystroke() override { return {}; }
  // Only the printer prompt waits for a key in a label job. Nobody is there
  // to make the printer ready and type C, so the wait ends the job as a
  // device time-out (run-time error 24); prompted_status() says why.
  void WaitForInput() override;
  std::uint16_t MouseReset() override { return 0; }
  platform::MouseReport MouseRead() override { return {}; }
  void MouseMoveTo(std::uint16_t, std::uint16_t) override {}
  std::uint32_t TimerTicks() override { return ticks_; }
  void WaitForTick() override { ++ticks_; }
  void SpeakerBeep(int) override {}
  platform::PrinterStatus PrinterSend(std::uint8_t byte) override { return printer_->Send(byte); }
  platform::PrinterRun PrinterSendBytes(std::span<const std::uint8_t> bytes) override {
    return printer_->SendBytes(bytes);
  }
  platform::PrinterStatus PrinterGetStatus() override;
  int FindFirst(std::string_view pattern, std::uint8_t attribute) override {
    return drives_.FindFirst(pattern, attribute);
  }
  int FindNext() override { return drives_.FindNext(); }
  const dos::SearchRecord& DiskTransferArea() override { return drives_.DiskTransferArea(); }
  std::optional<std::uint64_t> DiskFreeBytes(int drive) override {
    return drives_.DiskFreeBytes(drive);
  }
  void Shutdown(platform::Ending ending) override;

 private:
  static constexpr std::uint8_t kColourTextMode = 3;

  std::unique_ptr<host::PrinterTarget> printer_;
  host::DosDrives drives_{std::unique_ptr<host::DriveSource>(),
                          std::unique_ptr<host::DriveSource>()};
  std::array<std::uint8_t, platform::kDisplayBytes> memory_{};
  std::uint32_t ticks_ = 0;
  platform::PrinterStatus last_status_{};
  std::optional<platform::PrinterStatus> prompted_status_;
  bool shut_down_ = false;
};

}  // namespace quentaro::bulk
