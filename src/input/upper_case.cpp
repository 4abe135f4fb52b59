#include "input/upper_case.h"

#include "dos/dos_pattern.h"

namespace quentaro::input {

// One table for the whole program: the menus fold letters the way DOS folds
// names, code page 437 letters included.
char UpperCase(char c) { return dos::DosUpperCase(c); }

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperCase(c);
  return out;
}

}  // namespace quentaro::input
