#include "host/terminal/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/process/signals.h"
#include "host/terminal/private/terminal_renderer.h"
#include "host/terminal/private/terminfo.h"

namespace quentaro::host {

namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Terminal::Terminal(TerminalOptions options) : options_(options) {}

Terminal::~Terminal() { Stop(); }

bool Terminal::colour() const { return renderer_ && renderer_->colour(); }

bool Terminal::mouse_available() const { return renderer_ && renderer_->mouse_available(); }

bool Terminal::Start() {
  if (started_) return true;
  const char* codeset = nl_langinfo(CODESET);
  utf8_ = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  std::optional<TerminfoDescription> caps = LoadTerminfo();
  // A terminal that cannot put the cursor on a cell cannot show the screen.
  if (!caps || !caps->has(Cap::kCup)) return false;
  described_rows_ = caps->number(Cap::kLines);
  described_columns_ = caps->number(Cap::kCols);
  // Inside tmux (which names itself in TMUX, whatever TERM says) REP
  // repeats only characters of one byte.
  const char* tmux = std::getenv("TMUX");
  renderer_ = std::make_unique<TerminalRenderer>(
      std::move(*caps), RendererSettings{.monochrome = options_.monochrome,
                                         .mouse = options_.mouse,
                                         .utf8 = utf8_,
                                         .repeat_multibyte = tmux == nullptr || *tmux == '\0'});
  modes_saved_ = ::tcgetattr(STDIN_FILENO, &saved_modes_) == 0;
  // The key decoder is made at the first look for input, once the first
  // screen is out.
  decoder_.reset();
  ReadSize();
  started_ = true;
  EnterScreen();
  for (std::size_t i = 0; i < last_cells_.size(); i += 2) {
    last_cells_[i] = ' ';
    last_cells_[i + 1] = kClearedAttr;
  }
  too_small_ = !LargeEnough();
  return true;
}

void Terminal::Stop() {
  if (!started_) return;
  started_ = false;
  LeaveScreen();
}

void Terminal::EnterScreen() {
  if (modes_saved_) {
    termios modes = saved_modes_;
    // Keys one by one and unechoed, Return as CR; the interrupt, quit and
    // suspend keys (ISIG) keep raising their signals. Output keeps its
    // processing but LF stays a line feed, as the motion capabilities mean it.
    modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR | OCRNL | ONLRET);
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &modes);
  }
  request_shown_ = false;
  Send(renderer_->EnterScreen());
}

void Terminal::LeaveScreen() {
  // Ctrl-Z stops a process the program runs under (make, a script) at
  // once, so the shell may take the terminal back and set its own modes
  // before the program has given it back. The program then neither stops
  // on SIGTTOU here (it would stop again on its own suspend right after
  // `fg`, and nothing would continue it) nor sets its modes over the
  // shell's.
  sigset_t terminal_output;
  sigemptyset(&terminal_output);
  sigaddset(&terminal_output, SIGTTOU);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &terminal_output, &before);
  Send(renderer_->LeaveScreen());
  if (modes_saved_ && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) {
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes_);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void Terminal::Suspend() {
  LeaveScreen();
  StopUntilContinued();
  TakeContinueNote();
  ReadSize();
  EnterScreen();
  Repaint();
}

void Terminal::TakeNotedSignals() {
  if (!started_) return;
  if (TakeSuspendNote()) Suspend();
  bool repaint = false;
  if (TakeContinueNote()) {
    // Stopped from outside (SIGSTOP) and continued: the shell may have set
    // the terminal its own way meanwhile.
    EnterScreen();
    repaint = true;
  }
  if (TakeResizeNote()) {
    ReadSize();
    repaint = true;
  }
  if (repaint) Repaint();
}

void Terminal::ReadSize() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  } else if (described_rows_ > 0 && described_columns_ > 0) {
    rows_ = described_rows_;
    columns_ = described_columns_;
  }
  renderer_->SetSize(rows_, columns_);
}

bool Terminal::LargeEnough() const {
  return rows_ >= platform::kScreenRows && columns_ >= platform::kScreenColumns;
}

void Terminal::Send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void Terminal::ShowEnlargeRequest() {
  Send(renderer_->EnlargeRequest());
  request_shown_ = true;
}

void Terminal::Repaint() {
  renderer_->Forget();
  request_shown_ = false;
  Present(last_cells_, cursor_row_, cursor_col_, cursor_visible_);
}

void Terminal::Present(std::span<const std::uint8_t, platform::kDisplayBytes> cells, int cursor_row,
                       int cursor_col, bool cursor_visible) {
  if (!started_) return;
  std::memcpy(last_cells_.data(), cells.data(), cells.size());
  cursor_row_ = cursor_row;
  cursor_col_ = cursor_col;
  cursor_visible_ = cursor_visible;
  if (!LargeEnough()) {
    too_small_ = true;
    if (!request_shown_) ShowEnlargeRequest();
    return;
  }
  if (too_small_) {
    too_small_ = false;
    renderer_->Forget();
  }
  request_shown_ = false;
  Send(renderer_->Present(cells, cursor_row, cursor_col, cursor_visible));
}

bool Terminal::Wait(int timeout_ms) {
  if (!started_) return false;
  TakeNotedSignals();
  const std::size_t keys_before = keys_.size();
  TakeInput();
  const bool mouse_unanswered = timeout_ms != 0 && std::exchange(mouse_news_, false);
  if (mouse_unanswered || !keys_.empty() || PendingSignal() != 0) return true;
  const std::int64_t start = NowMs();
  for (;;) {
    int wait_ms = timeout_ms;
    if (timeout_ms > 0) wait_ms = std::max<int>(0, timeout_ms - static_cast<int>(NowMs() - start));
    const int held_ms = Decoder().TimeoutMs(NowMs());
    if (held_ms >= 0 && (wait_ms < 0 || held_ms < wait_ms)) wait_ms = held_ms;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    const nfds_t count = SignalWakeFd() >= 0 ? 2 : 1;
    const int ready = ::poll(fds, count, wait_ms);
    bool woken = ready < 0;  // a signal interrupted the wait
    if (count == 2 && (fds[1].revents & POLLIN)) {
      char drain[16];
      while (::read(SignalWakeFd(), drain, sizeof drain) > 0) {
      }
      woken = true;
    }
    TakeNotedSignals();
    const bool mouse_before = mouse_news_;
    TakeInput();
    if (timeout_ms != 0 && mouse_news_) {
      mouse_news_ = false;
      return true;
    }
    if (keys_.size() != keys_before || PendingSignal() != 0 || woken) return true;
    if (timeout_ms == 0) return mouse_news_ != mouse_before;
    if (timeout_ms > 0 && NowMs() - start >= timeout_ms) return false;
  }
}

KeyDecoder& Terminal::Decoder() {
  if (!decoder_) {
    decoder_ = std::make_unique<KeyDecoder>(TerminfoKeySequences(), EscapeDelayMs(), utf8_);
  }
  return *decoder_;
}

void Terminal::TakeInput() {
  for (;;) {
    pollfd fd = {STDIN_FILENO, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0) break;
    if (fd.revents & POLLIN) {
      std::uint8_t buffer[4096];
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n > 0) {
        Decoder().Feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)), NowMs());
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
    }
    // The terminal is gone (end of input, hang-up): as if SIGHUP came.
    if (PendingSignal() == 0) std::raise(SIGHUP);
    break;
  }
  Decoder().Tick(NowMs());
  TakeDecodedEvents();
}

void Terminal::TakeDecodedEvents() {
  std::deque<TerminalEvent>& events = Decoder().events();
  while (!events.empty()) {
    const TerminalEvent event = events.front();
    events.pop_front();
    switch (event.kind) {
      case TerminalEvent::Kind::kKey:
        if (!too_small_) keys_.push_back(event.key);
        break;
      case TerminalEvent::Kind::kMouse:
        mouse_news_ = true;
        mouse_row_ = event.mouse_row;
        mouse_col_ = event.mouse_col;
        mouse_buttons_ = event.mouse_buttons;
        break;
      case TerminalEvent::Kind::kRepaint:
        Repaint();
        break;
    }
  }
}

void Terminal::Bell() {
  if (started_) Send(renderer_->Bell());
}

}  // namespace quentaro::host
