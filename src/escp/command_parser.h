// Frames an ESC/P byte stream into commands: a text byte, a control code, or
// an ESC command with its parameter bytes. Every ESC command an Epson 9-pin
// or 24-pin printer knows is framed with its exact length, and bulk data
// (bit images, raster graphics, downloaded characters) is counted off and
// dropped here, so no parameter ever reaches the page as text. What the
// commands mean is left to the interpreter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "escp/pins.h"

namespace quentaro::escp {

inline constexpr std::uint8_t kEsc = 0x1B;

// The parameter bytes that follow ESC letter: a count of 0 or more for the
// commands whose length is fixed, kFramedByContents for the ones whose own
// bytes say where they end (ESC C, the tab lists, bit images, raster
// graphics, extended commands, downloaded characters), and kNotACommand for a
// letter neither printer knows (the printer drops ESC and the letter, and so
// does the parser). The one table of ESC/P command lengths: the parser frames
// by it, and so does everything else that follows a stream.
inline constexpr int kFramedByContents = -1;
inline constexpr int kNotACommand = -2;
int EscapeParameterBytes(std::uint8_t letter);

struct Command {
  enum class Kind { kText, kControl, kEscape };
  Kind kind = Kind::kText;
  // The byte itself for text and control codes; the command letter after
  // ESC for an ESC command ('@' for ESC @).
  std::uint8_t code = 0;
  // The parameter bytes of an ESC command (without bulk data). Valid until
  // the next call of Take.
  std::span<const std::uint8_t> params;
};

class CommandParser {
 public:
  explicit CommandParser(PinCount pins) : pins_(pins) {}

  // Takes the next byte of the stream; a command when this byte completes
  // one, nothing while a command or its data is still coming.
  std::optional<Command> Take(std::uint8_t byte);

  // Forgets a command cut off by the end of the stream.
  void Reset();

 private:
  enum class Bulk { kNone, kSkip, kRunLength, kUserCharacters };
  enum class Frame { kIncomplete, kComplete };

  Frame FrameEscape();
  void StartSkip(std::size_t bytes);
  void TakeRunLength(std::uint8_t byte);
  void TakeUserCharacter(std::uint8_t byte);

  PinCount pins_;

  bool in_escape_ = false;
  bool have_letter_ = false;
  std::uint8_t letter_ = 0;
  std::vector<std::uint8_t> params_;

  Bulk bulk_ = Bulk::kNone;
  std::size_t skip_left_ = 0;
  // ESC . 1: decoded bytes still to come, literal bytes left in the current
  // run, and whether the next byte is the value of a repeated run.
  std::size_t rle_decoded_left_ = 0;
  std::size_t rle_literal_left_ = 0;
  std::size_t rle_repeat_ = 0;
  // ESC & on a 24-pin printer: characters still to come, the header bytes of
  // the current one collected so far, and its data bytes still to come.
  std::size_t udc_characters_left_ = 0;
  std::uint8_t udc_header_[3] = {0, 0, 0};
  std::size_t udc_header_bytes_ = 0;
  std::size_t udc_data_left_ = 0;
};

}  // namespace quentaro::escp
