#include "host/output/stall.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quentaro::host {

namespace {

constexpr std::chrono::milliseconds kStallLimit = std::chrono::seconds(30);
// How long one wait lasts before the signal and the clock are looked at.
constexpr int kSliceMs = 100;
// What a lying poll costs at most a slice, rather than a spinning core.
constexpr int kLyingPollPauseMs = 10;

}  // namespace

std::chrono::milliseconds StallLimit() {
  const char* text = std::getenv("QUENTARO_TEST_STALL_MS");
  if (text == nullptr || *text == '\0') return kStallLimit;
  long long ms = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, ec] = std::from_chars(text, end, ms);
  if (ec != std::errc{} || stop != end || ms <= 0) return kStallLimit;
  return std::chrono::milliseconds(ms);
}

std::string StallText(std::chrono::milliseconds limit) {
  const long long ms = limit.count();
  char seconds[32];
  if (ms % 1000 == 0) {
    std::snprintf(seconds, sizeof seconds, "%lld", ms / 1000);
  } else {
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(ms) / 1000);
  }
  return std::string("no byte taken for ") + seconds + " s";
}

RoomWait WaitForRoom(int fd, std::chrono::steady_clock::time_point last_progress,
                     std::chrono::milliseconds limit, int (*stop_signal)(), PollTrust trust) {
  using Clock = std::chrono::steady_clock;
  for (;;) {
    if (stop_signal != nullptr && stop_signal() != 0) return RoomWait::kStopped;
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_progress);
    if (waited >= limit) return RoomWait::kStalled;
    const int slice = static_cast<int>(std::min<long long>((limit - waited).count(), kSliceMs));
    pollfd p{fd, POLLOUT, 0};
    const Clock::time_point before = Clock::now();
    const int ready = ::poll(&p, 1, slice);
    if (ready <= 0) continue;  // the slice is over, or a signal came: look again
    // A reader gone or an error: the write says which.
    if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return RoomWait::kRoom;
    if (trust == PollTrust::kMayLie && Clock::now() - before < std::chrono::milliseconds(1)) {
      ::poll(nullptr, 0, std::min(slice, kLyingPollPauseMs));
    }
    return RoomWait::kRoom;
  }
}

int RoomWaitError(RoomWait wait) {
  switch (wait) {
    case RoomWait::kRoom:
      return 0;
    case RoomWait::kStopped:
      return EINTR;
    case RoomWait::kStalled:
      return ETIMEDOUT;
  }
  return EIO;
}

WriteOutcome WriteAll(int fd, std::span<const std::uint8_t> bytes, std::chrono::milliseconds limit,
                      int (*stop_signal)(), PollTrust trust, WriteMode mode) {
  using Clock = std::chrono::steady_clock;
  WriteOutcome outcome;
  Clock::time_point last_progress = Clock::now();
  // After a refusal, one byte is offered alone before any wait.
  bool one_byte = false;
  while (outcome.written < bytes.size()) {
    std::size_t ask = one_byte ? 1 : bytes.size() - outcome.written;
    if (mode == WriteMode::kBlocking) {
      outcome.error_number =
          RoomWaitError(WaitForRoom(fd, last_progress, limit, stop_signal, trust));
      if (outcome.error_number != 0) return outcome;
      ask = std::min<std::size_t>(ask, PIPE_BUF);
    }
    const ssize_t n = ::write(fd, bytes.data() + outcome.written, ask);
    if (n > 0) {
      outcome.written += static_cast<std::size_t>(n);
      last_progress = Clock::now();
      one_byte = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!one_byte && ask > 1) {
        one_byte = true;
        continue;
      }
      one_byte = false;
      outcome.error_number =
          RoomWaitError(WaitForRoom(fd, last_progress, limit, stop_signal, trust));
      if (outcome.error_number != 0) return outcome;
      continue;
    }
    // A write that takes nothing and names no error: the device gave up.
    outcome.error_number = n < 0 ? errno : EIO;
    return outcome;
  }
  return outcome;
}

}  // namespace quentaro::host
