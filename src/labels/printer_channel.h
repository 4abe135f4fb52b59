// The printer channel: every byte of a label goes through INT 17h function
// 00h, in runs the platform may write at once, and the status that comes
// back for each byte is checked. A
// failure ends the step under way as a run-time error (27 out of paper, 57
// I/O error, 24 time-out); the rest of the stream is not sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/run_time_error.h"
#include "platform/platform.h"

namespace quentaro::labels {

// The run-time error a status after a byte means, if any: out of paper wins
// over an I/O error, which wins over a time-out.
std::optional<dos::ErrorNumber> SendFailure(platform::PrinterStatus status);

// Sends one byte and raises the error its status means, at place.
void SendPrinterByte(platform::Platform& platform, std::uint8_t byte, dos::ErrorPlace place);

// Sends the bytes in order, each checked as above.
void SendPrinterBytes(platform::Platform& platform, std::string_view bytes, dos::ErrorPlace place);

// The bytes of a label on their way: each statement's bytes are kept with
// its place and go out as one run at Flush, which the job calls wherever it
// next asks the platform anything or counts a label done. What reaches the
// printer, in which order among the other calls, and where a failed byte's
// error is raised are those of sending every byte at once; only the
// statements between the failed byte and the Flush have run, and they only
// keep bytes. Bytes still kept when the channel goes are dropped.
class PrinterChannel {
 public:
  explicit PrinterChannel(platform::Platform& platform) : platform_(platform) {}

  void Send(std::string_view bytes, dos::ErrorPlace place);
  // Sends what is kept; a byte that fails raises its error at the place of
  // the statement that sent it, and the bytes after it are not sent.
  void Flush();

 private:
  struct Piece {
    std::size_t end;  // offset in pending_ after the piece's last byte
    dos::ErrorPlace place;
  };
  platform::Platform& platform_;
  std::string pending_;
  std::vector<Piece> pieces_;
};

}  // namespace quentaro::labels
