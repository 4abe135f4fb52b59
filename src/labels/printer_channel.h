// The printer channel: every byte of a label goes through INT 17h function
// 00h one at a time, and the status that comes back with it is checked. A
// failure ends the step under way as a run-time error (27 out of paper, 57
// I/O error, 24 time-out); the rest of the stream is not sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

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

}  // namespace quentaro::labels
