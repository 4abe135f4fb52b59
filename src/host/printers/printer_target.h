// Where printer 0's bytes go on Linux: a file, a character device, standard
// output ("-", for the tools), a CUPS queue or a rendered document. Each
// target answers the PC printer status byte (0x90 ready) for the readiness
// test and after every byte.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/platform.h"

namespace quentaro::host {

class PrinterTarget {
 public:
  virtual ~PrinterTarget() = default;
  // INT 17h function 02h. Bytes sent before reach the target first, so a
  // label is out before the readiness test of the next one.
  virtual platform::PrinterStatus Status() = 0;
  // INT 17h function 00h: sends one byte; the status after it. A target may
  // buffer, but must report a failure for the byte at which it happened or
  // at the latest at the next Status().
  virtual platform::PrinterStatus Send(std::uint8_t byte) = 0;
  // Send for each byte in turn, up to the first that fails (the run's
  // taken says how many went before it). Files and streams write the run
  // at once; the rest send byte by byte.
  virtual platform::PrinterRun SendBytes(std::span<const std::uint8_t> bytes) {
    platform::PrinterStatus status{platform::PrinterStatus::kReady};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      status = Send(bytes[i]);
      if (status.Failed()) return {i, status};
    }
    return {bytes.size(), status};
  }
  // The program ends: deliver what is pending (Normal) or abandon an open
  // job (AfterError).
  virtual void Finish(platform::Ending ending) = 0;
  // Why the last status query found the target not ready, or the last byte
  // failed, in the system's words where it has them ("labels.prn: Permission
  // denied", "no byte taken for 30 s"), for a message once the screen is
  // gone; empty once the target answers ready, and where it cannot tell.
  virtual std::string Problem() const { return {}; }
};

// Checks the form of a -p TARGET without touching it. Nothing when the form
// is fine; else why not, for the start-up error message.
std::optional<std::string> CheckPrinterSpec(const std::string& spec);

// The module whose code prints to a -p TARGET that passed CheckPrinterSpec
// ("cups" for cups:), or nullptr when the program's own code does.
const char* PrinterModuleOf(const std::string& spec);

// The target for a -p TARGET that passed CheckPrinterSpec. A cups: target
// is a ModulePrinter: libcups is mapped only once the queue is first asked
// for its status, from the cups module.
std::unique_ptr<PrinterTarget> OpenPrinterTarget(const std::string& spec);

}  // namespace quentaro::host
