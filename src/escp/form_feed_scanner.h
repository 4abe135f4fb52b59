// Follows an ESC/P byte stream far enough to tell a form feed in the text
// from a parameter or data byte of a command (ESC C 12, the label's form
// length, is 1B 43 0C), so that a printer target can end a job at the form
// feed that ends a label job and nowhere else. It frames the stream with the
// parser itself, so the two never disagree about where a command ends.
#pragma once

#include <cstdint>
#include <optional>

#include "escp/command_parser.h"

namespace quentaro::escp {

inline constexpr std::uint8_t kFormFeed = 0x0C;

class FormFeedScanner {
 public:
  // True when byte is a form feed of the text.
  bool Feed(std::uint8_t byte) {
    const std::optional<Command> command = parser_.Take(byte);
    return command && command->kind == Command::Kind::kControl && command->code == kFormFeed;
  }

 private:
  // The label stream is written for a 9-pin printer. The two kinds frame
  // only downloaded characters differently, and no label job sends them.
  CommandParser parser_{PinCount::kNine};
};

}  // namespace quentaro::escp
