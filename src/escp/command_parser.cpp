#include "escp/command_parser.h"

namespace quentaro::escp {

namespace {

// ESC D holds at most 32 tab stops, ESC B and ESC b at most 16 (Epson ESC/P
// reference); a longer list ends there and what follows is data again.
constexpr std::size_t kMaxHorizontalTabs = 32;
constexpr std::size_t kMaxVerticalTabs = 16;

// Bytes a 9-pin printer takes for one downloaded character (ESC &): an
// attribute byte and 11 columns.
constexpr std::size_t kNinePinCharacterBytes = 12;

std::size_t Word(std::uint8_t low, std::uint8_t high) {
  return static_cast<std::size_t>(low) + 256 * static_cast<std::size_t>(high);
}

// A tab list (ESC D, ESC B, ESC b after its channel) ends at NUL, at a value
// not above the one before, or when it is full.
bool TabListEnded(std::span<const std::uint8_t> values, std::size_t max_values) {
  if (values.empty()) return false;
  const std::uint8_t last = values.back();
  if (last == 0) return true;
  if (values.size() >= 2 && last <= values[values.size() - 2]) return true;
  return values.size() >= max_values;
}

}  // namespace

// clang-format off
int EscapeParameterBytes(std::uint8_t letter) {
  switch (letter) {
    case 0x0E:  // ESC SO: double width for one line
    case 0x0F:  // ESC SI: condensed
    case '#': case '0': case '1': case '2': case '4': case '5': case '6': case '7':
    case '8': case '9': case '<': case '=': case '>': case '@': case 'E': case 'F':
    case 'G': case 'H': case 'M': case 'O': case 'P': case 'T': case 'g':
      return 0;
    case 0x19:  // ESC EM: cut-sheet feeder
    case ' ': case '!': case '%': case '+': case '-': case '/': case '3': case 'A':
    case 'I': case 'J': case 'N': case 'Q': case 'R': case 'S': case 'U': case 'W':
    case 'a': case 'h': case 'i': case 'j': case 'k': case 'l': case 'm': case 'p':
    case 'q': case 'r': case 's': case 't': case 'w': case 'x':
      return 1;
    case '$': case '?': case '\\': case 'c': case 'e': case 'f':
      return 2;
    case ':':  // ESC : NUL n NUL: copy the ROM characters
    case 'X':  // ESC X m nL nH: select a font by pitch and point
      return 3;
    case 'B': case 'C': case 'D': case 'b':
    case 'K': case 'L': case 'Y': case 'Z': case '*': case '^':
    case '(': case '.': case '&':
      return kFramedByContents;
    default:
      return kNotACommand;
  }
}
// clang-format on

void CommandParser::Reset() {
  in_escape_ = false;
  have_letter_ = false;
  params_.clear();
  bulk_ = Bulk::kNone;
  skip_left_ = 0;
  rle_decoded_left_ = rle_literal_left_ = rle_repeat_ = 0;
  udc_characters_left_ = udc_header_bytes_ = udc_data_left_ = 0;
}

void CommandParser::StartSkip(std::size_t bytes) {
  skip_left_ = bytes;
  bulk_ = bytes > 0 ? Bulk::kSkip : Bulk::kNone;
}

std::optional<Command> CommandParser::Take(std::uint8_t byte) {
  switch (bulk_) {
    case Bulk::kNone:
      break;
    case Bulk::kSkip:
      if (--skip_left_ == 0) bulk_ = Bulk::kNone;
      return std::nullopt;
    case Bulk::kRunLength:
      TakeRunLength(byte);
      return std::nullopt;
    case Bulk::kUserCharacters:
      TakeUserCharacter(byte);
      return std::nullopt;
  }

  if (!in_escape_) {
    if (byte == kEsc) {
      in_escape_ = true;
      have_letter_ = false;
      params_.clear();
      return std::nullopt;
    }
    const bool control = byte < 0x20 || byte == 0x7F;
    return Command{control ? Command::Kind::kControl : Command::Kind::kText, byte, {}};
  }

  if (!have_letter_) {
    // ESC ESC: the first ESC started nothing; the second starts the command.
    if (byte == kEsc) return std::nullopt;
    letter_ = byte;
    have_letter_ = true;
  } else {
    params_.push_back(byte);
  }
  if (FrameEscape() == Frame::kIncomplete) return std::nullopt;
  in_escape_ = false;
  return Command{Command::Kind::kEscape, letter_, params_};
}

CommandParser::Frame CommandParser::FrameEscape() {
  const std::size_t have = params_.size();
  const int fixed = EscapeParameterBytes(letter_);
  if (fixed == kNotACommand) return Frame::kComplete;
  if (fixed >= 0) {
    return have >= static_cast<std::size_t>(fixed) ? Frame::kComplete : Frame::kIncomplete;
  }
  const auto& p = params_;
  switch (letter_) {
    case 'C':
      // ESC C n: form length in lines; ESC C NUL n: in inches.
      if (have == 0) return Frame::kIncomplete;
      return (p[0] != 0 || have == 2) ? Frame::kComplete : Frame::kIncomplete;
    case 'D':
      return TabListEnded(p, kMaxHorizontalTabs) ? Frame::kComplete : Frame::kIncomplete;
    case 'B':
      return TabListEnded(p, kMaxVerticalTabs) ? Frame::kComplete : Frame::kIncomplete;
    case 'b':
      // ESC b c n1 ... NUL: vertical tabs of channel c.
      if (have < 2) return Frame::kIncomplete;
      return TabListEnded(std::span(p).subspan(1), kMaxVerticalTabs) ? Frame::kComplete
                                                                     : Frame::kIncomplete;
    case 'K':
    case 'L':
    case 'Y':
    case 'Z':
      // 8-dot bit image: nL nH, then one byte a column.
      if (have < 2) return Frame::kIncomplete;
      StartSkip(Word(p[0], p[1]));
      return Frame::kComplete;
    case '*': {
      // ESC * m nL nH: bit image of 8, 24 or 48 dots a column (1, 3 or 6
      // bytes), by the density m.
      if (have < 3) return Frame::kIncomplete;
      const std::size_t bytes_per_column = p[0] < 32 ? 1 : (p[0] < 64 ? 3 : 6);
      StartSkip(Word(p[1], p[2]) * bytes_per_column);
      return Frame::kComplete;
    }
    case '^':
      // ESC ^ m nL nH: 9-dot bit image, two bytes a column.
      if (have < 3) return Frame::kIncomplete;
      StartSkip(Word(p[1], p[2]) * 2);
      return Frame::kComplete;
    case '(':
      // ESC ( x nL nH: the extended commands all carry their own byte count.
      if (have < 3) return Frame::kIncomplete;
      StartSkip(Word(p[1], p[2]));
      return Frame::kComplete;
    case '.': {
      // ESC . c v h m nL nH: raster graphics of m rows of nL + 256 nH dots,
      // uncompressed (c = 0) or run-length encoded (c = 1). Other modes have
      // no data of their own here.
      if (have < 6) return Frame::kIncomplete;
      const std::size_t bytes = static_cast<std::size_t>(p[3]) * ((Word(p[4], p[5]) + 7) / 8);
      if (p[0] == 0) {
        StartSkip(bytes);
      } else if (p[0] == 1 && bytes > 0) {
        bulk_ = Bulk::kRunLength;
        rle_decoded_left_ = bytes;
        rle_literal_left_ = 0;
        rle_repeat_ = 0;
      }
      return Frame::kComplete;
    }
    case '&': {
      // ESC & NUL n m: downloaded characters n to m.
      if (have < 3) return Frame::kIncomplete;
      if (p[2] < p[1]) return Frame::kComplete;
      const std::size_t characters = static_cast<std::size_t>(p[2] - p[1]) + 1;
      if (pins_ == PinCount::kNine) {
        StartSkip(characters * kNinePinCharacterBytes);
      } else {
        // Each: left space, width a1, right space, then 3 bytes a column.
        bulk_ = Bulk::kUserCharacters;
        udc_characters_left_ = characters;
        udc_header_bytes_ = 0;
        udc_data_left_ = 0;
      }
      return Frame::kComplete;
    }
    default:
      return Frame::kComplete;
  }
}

void CommandParser::TakeRunLength(std::uint8_t byte) {
  if (rle_repeat_ > 0) {
    // The value of a repeated run.
    rle_decoded_left_ -= rle_repeat_ < rle_decoded_left_ ? rle_repeat_ : rle_decoded_left_;
    rle_repeat_ = 0;
  } else if (rle_literal_left_ > 0) {
    --rle_literal_left_;
    --rle_decoded_left_;
  } else if (byte < 128) {
    // A counter below 128: that many plus one literal bytes follow.
    const std::size_t run = static_cast<std::size_t>(byte) + 1;
    rle_literal_left_ = run < rle_decoded_left_ ? run : rle_decoded_left_;
  } else {
    // A counter of 128 or more: the next byte repeated 257 - counter times.
    rle_repeat_ = 257 - static_cast<std::size_t>(byte);
  }
  if (rle_decoded_left_ == 0 && rle_repeat_ == 0) bulk_ = Bulk::kNone;
}

void CommandParser::TakeUserCharacter(std::uint8_t byte) {
  if (udc_data_left_ > 0) {
    --udc_data_left_;
  } else {
    udc_header_[udc_header_bytes_++] = byte;
    if (udc_header_bytes_ < 3) return;
    udc_header_bytes_ = 0;
    udc_data_left_ = 3 * static_cast<std::size_t>(udc_header_[1]);
  }
  if (udc_data_left_ == 0 && udc_header_bytes_ == 0) {
    if (--udc_characters_left_ == 0) bulk_ = Bulk::kNone;
  }
}

}  // namespace quentaro::escp
