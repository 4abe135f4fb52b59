// The ESC/P interpreter of the virtual printer: it turns the bytes a program
// sends to a dot-matrix printer into forms of placed characters, modelling
// the paper, the head position, the margins and tabs and the character
// modes of an Epson 9-pin printer (or a 24-pin one). How a character looks
// is left to the renderers; bit images are skipped, not drawn.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "escp/command_parser.h"
#include "escp/pins.h"

namespace quentaro::escp {

enum class Script : std::uint8_t { kNone, kSuperscript, kSubscript };

struct Style {
  // ESC G: the line is printed twice, the paper moved kDoubleStrikeOffset
  // between the passes; darker, not wider.
  bool double_strike = false;
  // ESC E: every dot printed twice, kEmphasizedOffset apart across the line.
  bool emphasized = false;
  bool italic = false;     // ESC 4
  bool underline = false;  // ESC -
  bool double_width = false;
  bool condensed = false;
  bool letter_quality = false;  // ESC x 1
  Script script = Script::kNone;
  std::uint8_t typeface = 0;  // ESC k

  bool operator==(const Style&) const = default;
};

inline constexpr Units kDoubleStrikeOffset = kUnitsPerInch / 216;
inline constexpr Units kEmphasizedOffset = kUnitsPerInch / 120;

// One printed character: its cell on the form and how it is printed.
struct Glyph {
  std::uint8_t code = 0;  // the byte received: a code page 437 character
  Units x = 0;            // left edge of the cell, from the left-most print position
  Units top = 0;          // top of the character, from the top of the form
  Units width = 0;        // width of the cell at the pitch in force
  Units height = 0;       // the head's height; two thirds of it for super/subscript
  Style style;
};

// One form (one label, one sheet) as the paper left the printer.
struct Form {
  Units length = 0;  // the form length in force
  std::vector<Glyph> glyphs;
};

// The forms one run may make: enough for any real print run, and a bound on
// what a few bytes can make (a line feed of 255/72 inch on a form of one
// line is 21 blank forms).
inline constexpr std::uint64_t kDefaultMaxForms = 10000;

// "a run makes at most 10000 labels": the limit, for a message. A form of
// the label job is one label, whatever sheet it is later put on, so the
// limit is said in labels, never pages.
inline std::string FormLimitText(std::uint64_t max_forms) {
  return "a run makes at most " + std::to_string(max_forms) + " labels";
}

class Interpreter {
 public:
  explicit Interpreter(PinCount pins = PinCount::kNine, std::uint64_t max_forms = kDefaultMaxForms);

  void Feed(std::uint8_t byte);
  void Feed(std::span<const std::uint8_t> bytes);

  // The end of the stream: a command cut off is dropped, and the form under
  // the head becomes a finished form if anything was printed on it.
  void Finish();

  // The forms the paper has left since the last call, in order.
  std::vector<Form> TakeForms();

  PinCount pins() const { return pins_; }

  // How many FF control codes have been carried out. A form feed ends a
  // print job; a 0Ch byte inside a command (ESC C 12) is no form feed.
  std::uint64_t form_feeds() const { return form_feeds_; }

  // Forms finished since the start, and whether the paper ran out at
  // max_forms: the form that would have been one more is dropped, and every
  // byte after it is ignored.
  std::uint64_t forms_made() const { return forms_made_; }
  bool form_limit_reached() const { return form_limit_reached_; }
  std::uint64_t max_forms() const { return max_forms_; }

 private:
  enum class Pitch { kPica, kElite, kFifteen };

  void Execute(const Command& command);
  void Control(std::uint8_t code);
  void Escape(std::uint8_t letter, std::span<const std::uint8_t> p);
  void Print(std::uint8_t code);

  void Initialize();
  Units CellWidth() const;
  Units Advance() const;
  Units HeadHeight() const;
  Units MarginGap() const;

  void CarriageReturn();
  void LineFeed();
  void AdvancePaper(Units distance);
  void FormFeed();
  void VerticalTab();
  void HorizontalTab();
  void NewTopOfForm();
  // Whether a character struck before the line under way reaches past the
  // end of a form of the length in force (struck further down before a
  // reverse feed, or before the form was made shorter).
  bool StruckPastEnd() const;
  void FinishForm(Units length);
  void ClearLine();
  void SetLineSpacing(Units spacing) { line_spacing_ = spacing; }

  PinCount pins_;
  CommandParser parser_;

  // Character modes.
  Pitch pitch_ = Pitch::kPica;
  bool condensed_ = false;
  bool double_width_ = false;       // ESC W, ESC !
  bool double_width_line_ = false;  // SO, ESC SO: until the line ends
  Style style_;
  int extra_space_ = 0;  // ESC SP n: n dots added to every character

  // Horizontal layout: everything from the left-most print position.
  Units x_ = 0;
  Units left_margin_ = 0;
  Units right_margin_ = 0;
  std::vector<Units> tab_stops_;  // from the left margin

  // Vertical layout: the paper position from the top of the current form.
  Units y_ = 0;
  Units line_spacing_ = 0;
  Units form_length_ = 0;
  std::vector<Units> vertical_tabs_;  // from the top of form
  bool vertical_tabs_set_ = false;

  Form form_;
  // Index of the first glyph of the line not yet ended: what CAN, ESC @ and
  // the margin commands discard.
  std::size_t line_start_ = 0;
  std::vector<Form> finished_;
  std::uint64_t form_feeds_ = 0;
  std::uint64_t max_forms_;
  std::uint64_t forms_made_ = 0;
  bool form_limit_reached_ = false;
};

// The forms of a whole stream (at most kDefaultMaxForms).
std::vector<Form> InterpretStream(std::span<const std::uint8_t> bytes,
                                  PinCount pins = PinCount::kNine);

}  // namespace quentaro::escp
