// The device printer: raw bytes to a character device (/dev/usb/lp0,
// /dev/lp0, any other). Where the device answers LPGETSTATUS, its status is
// turned into the PC status byte for the ready test and after every byte; a
// device that does not (ENOTTY) is treated like a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "host/output/stall.h"
#include "host/printers/printer_target.h"
#include "host/process/signals.h"

namespace quentaro::host {

// Which driver's LPGETSTATUS value a device answers.
enum class LpStatusKind {
  kParallel,  // lp: the raw status register of the port
  kUsb,       // usblp: the USB printer-class port status byte
};

// An LPGETSTATUS value in the PC layout of INT 17h.
platform::PrinterStatus PcStatusFromLp(int raw, LpStatusKind kind);

class DevicePrinter : public PrinterTarget {
 public:
  // A write that makes no progress for stall_limit is a time-out.
  explicit DevicePrinter(std::string path, std::chrono::milliseconds stall_limit = StallLimit())
      : path_(std::move(path)), stall_limit_(stall_limit) {}
  ~DevicePrinter() override;

  platform::PrinterStatus Status() override;
  platform::PrinterStatus Send(std::uint8_t byte) override;
  platform::PrinterRun SendBytes(std::span<const std::uint8_t> bytes) override;
  void Finish(platform::Ending ending) override;
  std::string Problem() const override { return problem_; }

  // stop_signal answers a signal that ends the program, or 0; once it
  // answers one, a byte the device will not take gives up at once (an I/O
  // error) instead of waiting out the stall limit. The program's own
  // pending signal unless told otherwise.
  void StopOnSignal(int (*stop_signal)()) { stop_signal_ = stop_signal; }

 private:
  bool Open();
  void Close();
  // The device's own status, or nothing when it cannot tell.
  std::optional<platform::PrinterStatus> DeviceStatus();
  // Notes why the device stopped: error_number's text, or what failed.
  void NoteProblem(int error_number);
  void NoteProblem(const std::string& why) { problem_ = path_ + ": " + why; }

  std::string path_;
  std::chrono::milliseconds stall_limit_;
  int fd_ = -1;
  LpStatusKind kind_ = LpStatusKind::kParallel;
  int (*stop_signal_)() = &PendingSignal;
  std::string problem_;
};

}  // namespace quentaro::host
