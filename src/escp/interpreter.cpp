#include "escp/interpreter.h"

#include <algorithm>
#include <cstdint>

namespace quentaro::escp {

namespace {

constexpr Units kInch = kUnitsPerInch;

// Character cells (Epson ESC/P reference): pica 10, elite 12 and 15
// characters per inch; condensed pica 17.14 (7/120 inch), condensed elite 20.
constexpr Units kPicaWidth = kInch / 10;
constexpr Units kEliteWidth = kInch / 12;
constexpr Units kFifteenWidth = kInch / 15;
constexpr Units kCondensedPicaWidth = 7 * kInch / 120;
constexpr Units kCondensedEliteWidth = kInch / 20;

// Dot pitches the commands count in.
constexpr Units kSixtieth = kInch / 60;
constexpr Units kSeventySecond = kInch / 72;
constexpr Units kHundredTwentieth = kInch / 120;
constexpr Units kHundredEightieth = kInch / 180;
constexpr Units kTwoHundredSixteenth = kInch / 216;
constexpr Units kThreeHundredSixtieth = kInch / 360;

// The head: 9 dots at 1/72 inch, or 24 dots at 1/180 inch.
constexpr Units kNinePinHead = 9 * kSeventySecond;
constexpr Units kTwentyFourPinHead = 24 * kHundredEightieth;

// An 80-column printer: 8 inches at 10 characters per inch.
constexpr Units kPrintableWidth = 8 * kInch;
// The power-on form: 11 inches (66 lines of 1/6 inch).
constexpr Units kDefaultFormLength = 11 * kInch;
constexpr Units kMaxFormLength = 22 * kInch;
// A form shorter than one line of 1/6 inch is no paper anyone feeds;
// refusing it keeps a stray ESC C from turning every line feed into pages.
constexpr Units kMinFormLength = kInch / 6;

constexpr std::size_t kDefaultTabStops = 32;

// The on/off parameters: 0 and 1, or the digits "0" and "1".
enum class Switch { kOff, kOn, kNeither };
Switch SwitchOf(std::uint8_t n) {
  if (n == 0 || n == '0') return Switch::kOff;
  if (n == 1 || n == '1') return Switch::kOn;
  return Switch::kNeither;
}

}  // namespace

Interpreter::Interpreter(PinCount pins, std::uint64_t max_forms)
    : pins_(pins), parser_(pins), max_forms_(max_forms) {
  Initialize();
}

void Interpreter::Feed(std::uint8_t byte) {
  if (form_limit_reached_) return;
  if (auto command = parser_.Take(byte)) Execute(*command);
}

void Interpreter::Feed(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) Feed(byte);
}

void Interpreter::Finish() {
  parser_.Reset();
  if (form_limit_reached_) return;
  if (!form_.glyphs.empty()) {
    FinishForm(form_length_);
    y_ = 0;
  }
}

std::vector<Form> Interpreter::TakeForms() {
  std::vector<Form> forms;
  forms.swap(finished_);
  return forms;
}

// --- Geometry ---------------------------------------------------------------

Units Interpreter::CellWidth() const {
  Units width = kPicaWidth;
  switch (pitch_) {
    case Pitch::kPica:
      width = condensed_ ? kCondensedPicaWidth : kPicaWidth;
      break;
    case Pitch::kElite:
      width = condensed_ ? kCondensedEliteWidth : kEliteWidth;
      break;
    case Pitch::kFifteen:
      // Condensed printing is not available at 15 cpi.
      width = kFifteenWidth;
      break;
  }
  return (double_width_ || double_width_line_) ? 2 * width : width;
}

// The step from one character to the next: the cell plus the space of
// ESC SP, which double width doubles too.
Units Interpreter::Advance() const {
  const Units dot = (pins_ == PinCount::kTwentyFour && style_.letter_quality) ? kHundredEightieth
                                                                              : kHundredTwentieth;
  const Units space = static_cast<Units>(extra_space_) * dot;
  return CellWidth() + ((double_width_ || double_width_line_) ? 2 * space : space);
}

Units Interpreter::HeadHeight() const {
  return pins_ == PinCount::kNine ? kNinePinHead : kTwentyFourPinHead;
}

// The margins must stay this far apart: two columns at 10 cpi on a 9-pin
// printer, one on a 24-pin printer.
Units Interpreter::MarginGap() const {
  return pins_ == PinCount::kNine ? 2 * kPicaWidth : kPicaWidth;
}

// --- Commands ---------------------------------------------------------------

void Interpreter::Initialize() {
  // ESC @: the power-on state. The paper stays where it is.
  ClearLine();
  pitch_ = Pitch::kPica;
  condensed_ = false;
  double_width_ = false;
  double_width_line_ = false;
  style_ = Style{};
  extra_space_ = 0;
  left_margin_ = 0;
  right_margin_ = kPrintableWidth;
  x_ = 0;
  tab_stops_.clear();
  for (std::size_t i = 1; i <= kDefaultTabStops; ++i) {
    tab_stops_.push_back(static_cast<Units>(i) * 8 * kPicaWidth);
  }
  line_spacing_ = kInch / 6;
  form_length_ = kDefaultFormLength;
  // Past the end of the shorter power-on form, or with characters struck
  // below that end: a new form starts here.
  if (y_ >= form_length_ || StruckPastEnd()) NewTopOfForm();
  vertical_tabs_.clear();
  vertical_tabs_set_ = false;
}

void Interpreter::Execute(const Command& command) {
  switch (command.kind) {
    case Command::Kind::kText:
      Print(command.code);
      break;
    case Command::Kind::kControl:
      Control(command.code);
      break;
    case Command::Kind::kEscape:
      Escape(command.code, command.params);
      break;
  }
}

void Interpreter::Control(std::uint8_t code) {
  switch (code) {
    case 0x08: {  // BS: one character back, not past the left margin
      const Units back = Advance();
      if (x_ - back >= left_margin_) x_ -= back;
      break;
    }
    case 0x09:  // HT
      HorizontalTab();
      break;
    case 0x0A:  // LF
      LineFeed();
      break;
    case 0x0B:  // VT
      VerticalTab();
      break;
    case 0x0C:  // FF
      FormFeed();
      ++form_feeds_;
      break;
    case 0x0D:  // CR
      CarriageReturn();
      break;
    case 0x0E:  // SO: double width until the line ends
      double_width_line_ = true;
      break;
    case 0x0F:  // SI: condensed
      condensed_ = true;
      break;
    case 0x12:  // DC2: condensed off
      condensed_ = false;
      break;
    case 0x14:  // DC4: one-line double width off
      double_width_line_ = false;
      break;
    case 0x18:  // CAN: the line not yet ended is discarded
      ClearLine();
      x_ = left_margin_;
      break;
    default:
      // NUL, BEL, DC1, DC3, DEL and the rest print nothing and move nothing.
      break;
  }
}

void Interpreter::Escape(std::uint8_t letter, std::span<const std::uint8_t> p) {
  const bool nine = pins_ == PinCount::kNine;
  switch (letter) {
    case '@':
      Initialize();
      break;

    // Pitch and character width.
    case 'P':
      pitch_ = Pitch::kPica;
      break;
    case 'M':
      pitch_ = Pitch::kElite;
      break;
    case 'g':
      pitch_ = Pitch::kFifteen;
      break;
    case 0x0F:  // ESC SI
      condensed_ = true;
      break;
    case 0x0E:  // ESC SO
      double_width_line_ = true;
      break;
    case 'W':
      if (SwitchOf(p[0]) == Switch::kOn) double_width_ = true;
      if (SwitchOf(p[0]) == Switch::kOff) double_width_ = double_width_line_ = false;
      break;
    case ' ':
      extra_space_ = p[0];
      break;
    case '!': {
      // Master select: elite, proportional (not modelled), condensed,
      // emphasized, double-strike, double width, italic, underline.
      const std::uint8_t n = p[0];
      pitch_ = (n & 0x01) ? Pitch::kElite : Pitch::kPica;
      condensed_ = (n & 0x04) != 0;
      style_.emphasized = (n & 0x08) != 0;
      style_.double_strike = (n & 0x10) != 0;
      double_width_ = (n & 0x20) != 0;
      double_width_line_ = false;
      style_.italic = (n & 0x40) != 0;
      style_.underline = (n & 0x80) != 0;
      break;
    }

    // Print styles.
    case 'E':
      style_.emphasized = true;
      break;
    case 'F':
      style_.emphasized = false;
      break;
    case 'G':
      style_.double_strike = true;
      break;
    case 'H':
      style_.double_strike = false;
      break;
    case '4':
      style_.italic = true;
      break;
    case '5':
      style_.italic = false;
      break;
    case '-':
      if (SwitchOf(p[0]) != Switch::kNeither) style_.underline = SwitchOf(p[0]) == Switch::kOn;
      break;
    case 'S':
      // ESC S 0: superscript; ESC S 1: subscript.
      if (SwitchOf(p[0]) == Switch::kOff) style_.script = Script::kSuperscript;
      if (SwitchOf(p[0]) == Switch::kOn) style_.script = Script::kSubscript;
      break;
    case 'T':
      style_.script = Script::kNone;
      break;
    case 'x':
      if (SwitchOf(p[0]) != Switch::kNeither) {
        style_.letter_quality = SwitchOf(p[0]) == Switch::kOn;
      }
      break;
    case 'k':
      style_.typeface = p[0];
      break;

    // Line spacing and paper feed.
    case '0':
      SetLineSpacing(kInch / 8);
      break;
    case '1':
      // 7/72 inch exists on 9-pin printers only.
      if (nine) SetLineSpacing(7 * kSeventySecond);
      break;
    case '2':
      SetLineSpacing(kInch / 6);
      break;
    case '3':
      SetLineSpacing(p[0] * (nine ? kTwoHundredSixteenth : kHundredEightieth));
      break;
    case 'A':
      SetLineSpacing(p[0] * (nine ? kSeventySecond : kSixtieth));
      break;
    case '+':
      // n/360 inch: a 24-pin command.
      if (!nine) SetLineSpacing(p[0] * kThreeHundredSixtieth);
      break;
    case 'J':
      // A feed of n/216 (n/180) inch now; the head stays in its column.
      AdvancePaper(p[0] * (nine ? kTwoHundredSixteenth : kHundredEightieth));
      line_start_ = form_.glyphs.size();
      break;
    case 'j':
      // Reverse feed of n/216 inch (9-pin), never above the top of form.
      if (nine) {
        y_ = std::max<Units>(0, y_ - p[0] * kTwoHundredSixteenth);
        line_start_ = form_.glyphs.size();
      }
      break;

    // Page format.
    case 'C': {
      Units length = 0;
      if (p[0] != 0) {
        length = p[0] * line_spacing_;
      } else if (p[1] >= 1 && p[1] <= 22) {
        length = p[1] * kInch;
      }
      if (length >= kMinFormLength && length <= kMaxFormLength) {
        form_length_ = length;
        // The current line becomes the top of form.
        NewTopOfForm();
      }
      break;
    }
    case 'B': {
      // Vertical tabs in lines of the current spacing, from the top of form.
      vertical_tabs_.clear();
      vertical_tabs_set_ = true;
      Units previous = 0;
      for (const std::uint8_t n : p) {
        if (n == 0 || n <= previous) break;
        vertical_tabs_.push_back(n * line_spacing_);
        previous = n;
      }
      break;
    }

    // Horizontal layout.
    case 'l': {
      const Units margin = p[0] * Advance();
      if (margin + MarginGap() <= right_margin_) {
        left_margin_ = margin;
        ClearLine();
        x_ = left_margin_;
      }
      break;
    }
    case 'Q': {
      const Units margin = p[0] * Advance();
      if (margin <= kPrintableWidth && margin >= left_margin_ + MarginGap()) {
        right_margin_ = margin;
        ClearLine();
        x_ = left_margin_;
      }
      break;
    }
    case 'D': {
      // Stops in columns of the pitch in force now, from the left margin;
      // a later pitch change leaves them where they are.
      tab_stops_.clear();
      const Units column = Advance();
      Units previous = 0;
      for (const std::uint8_t n : p) {
        if (n == 0 || n <= previous) break;
        tab_stops_.push_back(n * column);
        previous = n;
      }
      break;
    }
    case '$': {
      // Absolute position in 1/60 inch from the left margin.
      const Units target = left_margin_ + (p[0] + 256 * p[1]) * kSixtieth;
      if (target <= right_margin_) x_ = target;
      break;
    }
    case '\\': {
      // Relative move, a signed count of 1/120 inch (1/180 in LQ on 24-pin).
      const auto raw = static_cast<std::uint16_t>(p[0] + 256 * p[1]);
      const int steps = raw >= 0x8000 ? static_cast<int>(raw) - 0x10000 : raw;
      const Units dot = (!nine && style_.letter_quality) ? kHundredEightieth : kHundredTwentieth;
      const Units target = x_ + steps * dot;
      if (target >= left_margin_ && target <= right_margin_) x_ = target;
      break;
    }
    default:
      // Every other command was framed with its parameters and is ignored.
      break;
  }
}

void Interpreter::Print(std::uint8_t code) {
  Units width = Advance();
  // A character that does not fit before the right margin goes to the next
  // line, as the printer's automatic line feed does.
  if (x_ > left_margin_ && x_ + width > right_margin_) {
    LineFeed();
    width = Advance();
  }
  Glyph glyph;
  glyph.code = code;
  glyph.x = x_;
  glyph.width = CellWidth();
  glyph.style = style_;
  glyph.style.condensed = condensed_ && pitch_ != Pitch::kFifteen;
  glyph.style.double_width = double_width_ || double_width_line_;
  const Units head = HeadHeight();
  switch (style_.script) {
    case Script::kNone:
      glyph.top = y_;
      glyph.height = head;
      break;
    case Script::kSuperscript:
      glyph.top = y_;
      glyph.height = 2 * head / 3;
      break;
    case Script::kSubscript:
      glyph.top = y_ + head / 3;
      glyph.height = 2 * head / 3;
      break;
  }
  form_.glyphs.push_back(glyph);
  x_ += width;
}

// --- Motion -----------------------------------------------------------------

void Interpreter::CarriageReturn() {
  x_ = left_margin_;
  line_start_ = form_.glyphs.size();
}

void Interpreter::LineFeed() {
  AdvancePaper(line_spacing_);
  CarriageReturn();
  double_width_line_ = false;
}

void Interpreter::AdvancePaper(Units distance) {
  y_ += distance;
  while (y_ >= form_length_ && !form_limit_reached_) {
    y_ -= form_length_;
    FinishForm(form_length_);
  }
}

void Interpreter::FormFeed() {
  FinishForm(form_length_);
  y_ = 0;
  CarriageReturn();
  double_width_line_ = false;
}

void Interpreter::VerticalTab() {
  if (!vertical_tabs_set_) {
    // No tabs since the reset: VT is a line feed.
    LineFeed();
    return;
  }
  if (vertical_tabs_.empty()) {
    // All tabs cancelled with ESC B NUL: VT is a carriage return.
    CarriageReturn();
    return;
  }
  const auto next = std::find_if(vertical_tabs_.begin(), vertical_tabs_.end(),
                                 [&](Units tab) { return tab > y_; });
  if (next == vertical_tabs_.end() || *next >= form_length_) {
    FormFeed();
    return;
  }
  y_ = *next;
  CarriageReturn();
  double_width_line_ = false;
}

void Interpreter::HorizontalTab() {
  // The next stop right of the print position; none, or one past the right
  // margin, leaves the position as it is.
  for (const Units stop : tab_stops_) {
    const Units at = left_margin_ + stop;
    if (at > x_) {
      if (at <= right_margin_) x_ = at;
      return;
    }
  }
}

bool Interpreter::StruckPastEnd() const {
  return std::any_of(form_.glyphs.begin(),
                     form_.glyphs.begin() + static_cast<std::ptrdiff_t>(line_start_),
                     [&](const Glyph& glyph) { return glyph.top + glyph.height > form_length_; });
}

void Interpreter::NewTopOfForm() {
  // At the top already, the form goes on with its new length, unless a
  // reverse feed brought the head back over characters that lie past that
  // length: the form they were struck on ends with them, as below.
  if (y_ == 0 && !StruckPastEnd()) return;
  // The line not yet ended moves with the head to the new form.
  std::vector<Glyph> line(form_.glyphs.begin() + static_cast<std::ptrdiff_t>(line_start_),
                          form_.glyphs.end());
  form_.glyphs.resize(line_start_);
  if (!form_.glyphs.empty()) {
    // The form ends at the head, or below it where a reverse feed had
    // printed further down.
    Units length = y_;
    for (const Glyph& glyph : form_.glyphs) length = std::max(length, glyph.top + glyph.height);
    FinishForm(length);
  }
  for (Glyph& glyph : line) glyph.top -= y_;
  form_.glyphs = std::move(line);
  y_ = 0;
}

void Interpreter::FinishForm(Units length) {
  if (forms_made_ >= max_forms_) {
    form_limit_reached_ = true;
  } else {
    form_.length = length;
    finished_.push_back(std::move(form_));
    ++forms_made_;
  }
  form_ = Form{};
  line_start_ = 0;
}

void Interpreter::ClearLine() { form_.glyphs.resize(line_start_); }

std::vector<Form> InterpretStream(std::span<const std::uint8_t> bytes, PinCount pins) {
  Interpreter interpreter(pins);
  interpreter.Feed(bytes);
  interpreter.Finish();
  return interpreter.TakeForms();
}

}  // namespace quentaro::escp
