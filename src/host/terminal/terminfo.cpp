#include "host/terminal/private/terminfo.h"

#include <unistd.h>

#include <cctype>

// Last: term.h defines a macro for every capability name (lines, bell, ...).
#include <term.h>

namespace quentaro::host {

namespace {

std::string StringCapability(const char* name) {
  const char* value = tigetstr(name);
  // nullptr: absent; -1: the name is no string capability.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return WithoutPadding(value);
}

}  // namespace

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
  TerminfoDescription d;
  d.smcup = StringCapability("smcup");
  d.rmcup = StringCapability("rmcup");
  d.civis = StringCapability("civis");
  d.cnorm = StringCapability("cnorm");
  d.smkx = StringCapability("smkx");
  d.rmkx = StringCapability("rmkx");
  d.cup = StringCapability("cup");
  d.home = StringCapability("home");
  d.cr = StringCapability("cr");
  d.cuu1 = StringCapability("cuu1");
  d.cud1 = StringCapability("cud1");
  d.cuf1 = StringCapability("cuf1");
  d.cub1 = StringCapability("cub1");
  d.cuu = StringCapability("cuu");
  d.cud = StringCapability("cud");
  d.cuf = StringCapability("cuf");
  d.cub = StringCapability("cub");
  d.hpa = StringCapability("hpa");
  d.vpa = StringCapability("vpa");
  d.clear = StringCapability("clear");
  d.el = StringCapability("el");
  d.ech = StringCapability("ech");
  d.csr = StringCapability("csr");
  d.ind = StringCapability("ind");
  d.ri = StringCapability("ri");
  d.sgr = StringCapability("sgr");
  d.sgr0 = StringCapability("sgr0");
  d.bold = StringCapability("bold");
  d.blink = StringCapability("blink");
  d.rev = StringCapability("rev");
  d.setaf = StringCapability("setaf");
  d.setab = StringCapability("setab");
  d.enacs = StringCapability("enacs");
  d.smacs = StringCapability("smacs");
  d.rmacs = StringCapability("rmacs");
  d.acsc = StringCapability("acsc");
  d.bel = StringCapability("bel");
  d.kmous = StringCapability("kmous");
  d.mouse_mode = StringCapability("XM");
  d.line_count = tigetnum("lines");
  d.column_count = tigetnum("cols");
  d.colours = tigetnum("colors");
  d.colour_pairs = tigetnum("pairs");
  d.auto_margins = tigetflag("am") > 0;
  d.wrap_glitch = tigetflag("xenl") > 0;
  return d;
}

std::string TerminfoExpand(const std::string& capability, int p1, int p2, int p3, int p4, int p5,
                           int p6, int p7, int p8, int p9) {
  if (capability.empty()) return {};
  const char* expanded = tiparm(capability.c_str(), p1, p2, p3, p4, p5, p6, p7, p8, p9);
  return expanded ? WithoutPadding(expanded) : std::string{};
}

}  // namespace quentaro::host
