// When a target that can stall (a FIFO, a pipe, a character device,
// standard output) counts as stalled: it has taken no byte for 30 seconds,
// the time-out of a printer port. One rule for the document streams and the
// printer devices, and the one wait for room they use, which a signal that
// ends the program cuts short. What a stall means (run-time error 24, a
// tool's message) is left to the callers.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace quentaro::host {

// 30 s. Tests shorten it with QUENTARO_TEST_STALL_MS (milliseconds), read
// at every call, so that a stall costs them no half minute.
std::chrono::milliseconds StallLimit();

// "no byte taken for 30 s": a stall of limit, for a message.
std::string StallText(std::chrono::milliseconds limit);

enum class RoomWait {
  kRoom,     // fd takes bytes again (or says it does)
  kStalled,  // nothing taken since last_progress for the whole limit
  kStopped,  // stop_signal answered a signal that ends the program
};

// Whether poll() can be taken at its word for a device: the parallel port
// driver has no poll and answers "writable" at once every time.
enum class PollTrust { kTrusted, kMayLie };

// Waits for fd to take bytes, in slices of at most 100 ms so that
// stop_signal (may be nullptr) is looked at often; gives up once limit has
// passed since last_progress. A descriptor whose poll may lie is waited on
// for the slice all the same instead of spun on.
RoomWait WaitForRoom(int fd, std::chrono::steady_clock::time_point last_progress,
                     std::chrono::milliseconds limit, int (*stop_signal)(),
                     PollTrust trust = PollTrust::kTrusted);

// The error a write reports for a wait that gave no room: EINTR when a
// signal stopped it, ETIMEDOUT when nothing was taken in time; 0 for room.
int RoomWaitError(RoomWait wait);

// What WriteAll came to: bytes written in order from the start, and 0 when
// that is all of them, else why the next one was not: the write's errno,
// ETIMEDOUT for a stall, EINTR when stop_signal answered.
struct WriteOutcome {
  std::size_t written = 0;
  int error_number = 0;
};

// Writes bytes to a non-blocking fd with as few writes as it takes, waiting
// for room as above, the limit counted from the last byte taken. It takes
// in exactly the bytes that a byte at a time would have: a write that fails
// once some went in stops at the first byte that did not (a short count), and
// where a stream refuses the rest whole (a pipe takes up to PIPE_BUF bytes
// whole or not at all) it is offered one byte before anything is waited for.
//
// A descriptor whose writes block (standard output, shared with the shell
// and left as the caller made it) is written only once poll() says it takes
// bytes, and no more than PIPE_BUF bytes at once, which a pipe takes whole or
// not at all: no write can hang past the limit, and the count stays exact.
enum class WriteMode { kNonBlocking, kBlocking };
WriteOutcome WriteAll(int fd, std::span<const std::uint8_t> bytes, std::chrono::milliseconds limit,
                      int (*stop_signal)(), PollTrust trust = PollTrust::kTrusted,
                      WriteMode mode = WriteMode::kNonBlocking);

}  // namespace quentaro::host
