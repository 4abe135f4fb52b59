#include "host/terminal/private/terminfo.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdint>

// Last: term.h defines a macro for every capability name (lines, bell, ...).
#include <term.h>

namespace quentaro::host {

namespace {

std::size_t IndexOf(Cap cap) { return static_cast<std::size_t>(cap); }

// Every capability of the current terminal (cur_term) by its kind.
TerminfoDescription ReadCurrentTerminal() {
  TerminfoDescription d;
  for (const Capability& c : kCapabilities) {
    switch (c.kind) {
      case CapKind::kString:
        if (const char* value = TerminfoString(c.name)) d.Set(c.cap, value);
        break;
      case CapKind::kNumber:
        // -1: absent; -2: the name is no number capability.
        d.Set(c.cap, std::max(-1, tigetnum(c.name)));
        break;
      case CapKind::kFlag:
        // 0: absent; -1: the name is no flag.
        d.Set(c.cap, tigetflag(c.name) > 0 ? 1 : 0);
        break;
    }
  }
  return d;
}

}  // namespace

const std::string& TerminfoDescription::str(Cap cap) const {
  assert(CapabilityOf(cap).kind == CapKind::kString);
  return strings_[IndexOf(cap)];
}

int TerminfoDescription::number(Cap cap) const {
  assert(CapabilityOf(cap).kind == CapKind::kNumber);
  return numbers_[IndexOf(cap)];
}

bool TerminfoDescription::flag(Cap cap) const {
  assert(CapabilityOf(cap).kind == CapKind::kFlag);
  return numbers_[IndexOf(cap)] > 0;
}

TerminfoDescription& TerminfoDescription::Set(Cap cap, const std::string& value) {
  assert(CapabilityOf(cap).kind == CapKind::kString);
  strings_[IndexOf(cap)] = WithoutPadding(value);
  expanded_.clear();
  return *this;
}

TerminfoDescription& TerminfoDescription::Set(Cap cap, int value) {
  assert(CapabilityOf(cap).kind != CapKind::kString);
  numbers_[IndexOf(cap)] = value;
  return *this;
}

const std::string TerminfoDescription::kNone;

const std::string& TerminfoDescription::Expand(Cap cap, int p1, int p2, int p3, int p4, int p5,
                                               int p6, int p7, int p8, int p9) const {
  if (str(cap).empty()) return kNone;
  constexpr int kKeptParameterLimit = 1 << 16;
  const bool kept = p3 == 0 && p4 == 0 && p5 == 0 && p6 == 0 && p7 == 0 && p8 == 0 && p9 == 0 &&
                    p1 >= 0 && p1 < kKeptParameterLimit && p2 >= 0 && p2 < kKeptParameterLimit;
  if (!kept) {
    // Rare (sgr's nine flags): worked out each time, kept until the next.
    once_ = ExpandNow(cap, p1, p2, p3, p4, p5, p6, p7, p8, p9);
    return once_;
  }
  const std::uint64_t key = (static_cast<std::uint64_t>(IndexOf(cap)) << 32) |
                            (static_cast<std::uint64_t>(p1) << 16) | static_cast<std::uint64_t>(p2);
  const auto [it, added] = expanded_.try_emplace(key);
  if (added) it->second = ExpandNow(cap, p1, p2, 0, 0, 0, 0, 0, 0, 0);
  return it->second;
}

std::string TerminfoDescription::ExpandNow(Cap cap, int p1, int p2, int p3, int p4, int p5, int p6,
                                           int p7, int p8, int p9) const {
  const std::string& capability = str(cap);
  if (capability.empty()) return {};
  const char* expanded = tiparm(capability.c_str(), p1, p2, p3, p4, p5, p6, p7, p8, p9);
  return expanded ? WithoutPadding(expanded) : std::string{};
}

const char* TerminfoString(const char* name) {
  const char* value = tigetstr(name);
  // nullptr: absent; -1: the name is no string capability.
  if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) return nullptr;
  return value;
}

std::string WithoutPadding(const std::string& capability) {
  // $<digits[.digit][*][/]>: a delay for the terminal's sake, not a byte to
  // send.
  std::string out;
  out.reserve(capability.size());
  for (std::size_t i = 0; i < capability.size(); ++i) {
    if (capability[i] == '$' && i + 1 < capability.size() && capability[i + 1] == '<') {
      std::size_t j = i + 2;
      while (j < capability.size() &&
             (std::isdigit(static_cast<unsigned char>(capability[j])) || capability[j] == '.' ||
              capability[j] == '*' || capability[j] == '/')) {
        ++j;
      }
      if (j < capability.size() && capability[j] == '>' && j > i + 2) {
        i = j;
        continue;
      }
    }
    out += capability[i];
  }
  return out;
}

std::optional<TerminfoDescription> LoadTerminfo() {
  int status = 0;
  // status 1: the description was found.
  if (setupterm(nullptr, STDOUT_FILENO, &status) != 0 || status != 1) return std::nullopt;
  return ReadCurrentTerminal();
}

std::optional<TerminfoDescription> LoadTerminfo(const char* term) {
  std::optional<TerminfoDescription> d;
  WithTerminalType(term, [&d] { d = ReadCurrentTerminal(); });
  return d;
}

bool WithTerminalType(const char* term, const std::function<void()>& read) {
  TERMINAL* const saved = cur_term;
  int status = 0;
  // Standard error only for setupterm to ask the size of; the description's
  // own lines and cols stand where it is no terminal. status 1: the
  // description was found (curses.h, which names OK, stays out).
  if (setupterm(term, STDERR_FILENO, &status) != 0 || status != 1) {
    set_curterm(saved);
    return false;
  }
  TERMINAL* const looked_up = cur_term;
  read();
  set_curterm(saved);
  del_curterm(looked_up);
  return true;
}

}  // namespace quentaro::host
