#include "host/terminal/private/terminal_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dos/cp437.h"
#include "host/terminal/private/terminfo.h"
#include "support/vt_model.h"

// The renderer's bytes are played on a model of a VT terminal and the cells
// it leaves are compared with the cells wanted: what the bytes do, not what
// they say, on the terminal types the end-to-end goldens run under.
namespace quentaro::host {
namespace {

using test_support::kVtDefaultColour;
using test_support::VtCell;
using test_support::VtModel;
using test_support::VtOptions;

constexpr int kRows = platform::kScreenRows;
constexpr int kColumns = platform::kScreenColumns;
using Screen = std::array<std::uint8_t, platform::kDisplayBytes>;

// How a terminal shows the PC's attributes: 16 foregrounds, 8 with bright
// ones in bold, or none (the monochrome scheme: reverse video for a light
// background, bold for a bright foreground).
enum class Colours { k16, k8, kNone };

struct TerminalType {
  const char* term;
  Colours colours;
};

// clang-format off
constexpr TerminalType kTerminals[] = {
    {"xterm-256color", Colours::k16},
    {"tmux-256color",  Colours::k16},
    {"screen",         Colours::k8},
    {"linux",          Colours::k8},
    {"vt100",          Colours::kNone},
};
// clang-format on

// ---- Screens, painted as the program's windows are.

struct FrameChars {
  std::uint8_t top_left, top_right, bottom_left, bottom_right, across, down;
};
constexpr FrameChars kSingle = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr FrameChars kDouble = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

void Put(Screen& s, int row, int col, std::uint8_t ch, std::uint8_t attr) {
  const auto i = static_cast<std::size_t>((row * kColumns + col) * 2);
  s[i] = ch;
  s[i + 1] = attr;
}

Screen Filled(std::uint8_t ch, std::uint8_t attr) {
  Screen s{};
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kColumns; ++col) Put(s, row, col, ch, attr);
  }
  return s;
}

void Text(Screen& s, int row, int col, std::string_view text, std::uint8_t attr) {
  for (const char c : text) Put(s, row, col++, static_cast<std::uint8_t>(c), attr);
}

void Fill(Screen& s, int top, int left, int bottom, int right, std::uint8_t ch, std::uint8_t attr) {
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) Put(s, row, col, ch, attr);
  }
}

// A window: its frame, blanks inside, and a shadow below and to the right.
void Window(Screen& s, int top, int left, int bottom, int right, const FrameChars& f,
            std::uint8_t attr) {
  Fill(s, top, left, bottom, right, ' ', attr);
  for (int col = left + 1; col < right; ++col) {
    Put(s, top, col, f.across, attr);
    Put(s, bottom, col, f.across, attr);
  }
  for (int row = top + 1; row < bottom; ++row) {
    Put(s, row, left, f.down, attr);
    Put(s, row, right, f.down, attr);
  }
  Put(s, top, left, f.top_left, attr);
  Put(s, top, right, f.top_right, attr);
  Put(s, bottom, left, f.bottom_left, attr);
  Put(s, bottom, right, f.bottom_right, attr);
  Fill(s, bottom + 1, left + 2, bottom + 1, right + 2, ' ', 0x07);
  Fill(s, top + 1, right + 1, bottom + 1, right + 2, ' ', 0x07);
}

// The title screen: a shaded backdrop around a double frame, the title in a
// single frame, a menu of two drives with one highlighted, a blinking line.
Screen TitleScreen(int highlighted) {
  Screen s = Filled(' ', 0x07);
  Fill(s, 2, 6, 23, 72, 0xB1, 0x1B);
  Window(s, 5, 14, 20, 64, kDouble, 0x1E);
  Window(s, 6, 18, 11, 48, kSingle, 0x4F);
  Text(s, 7, 23, "QUENTARO  VER. 1.2", 0x4F);
  Text(s, 9, 21, "DISKETTE LABELS MADE EASY", 0x4E);
  Window(s, 13, 29, 18, 41, kSingle, 0x30);
  Text(s, 15, 32, "DRIVE A", highlighted == 0 ? 0x0F : 0x30);
  Text(s, 16, 32, "DRIVE B", highlighted == 1 ? 0x0F : 0x30);
  Text(s, 22, 21, "USE ARROW KEYS OR FIRST LETTER", 0x9F);
  Text(s, 24, 30, "USE ESC TO QUIT", 0x8C);
  return s;
}

// The file-type window over a screen.
Screen WithWindow(Screen s) {
  Window(s, 1, 2, 4, 60, kDouble, 0x70);
  Text(s, 2, 4, "BAT  COM  EXE  ZIP  <-ALL  *.*  ?  SELECT  REDO", 0x70);
  Text(s, 2, 9, "COM", 0x07);
  Put(s, 3, 4, 0x10, 0x74);
  Put(s, 3, 6, 0x18, 0x74);
  Put(s, 3, 8, 0x19, 0x74);
  return s;
}

// The selection list: sixteen file names from first on, one highlighted,
// in a window over a backdrop that is the same on every row, so that a list
// scrolled by a line is rows moved by one.
Screen ListScreen(int first, int highlighted) {
  constexpr const char* kNames[] = {"AUTOEXEC.BAT",
                                    "COMMAND.COM",
                                    "GO.BAT",
                                    "EDIT.EXE",
                                    "GAMES.ZIP",
                                    "README.TXT",
                                    "\x82"
                                    "T\x82"
                                    ".DOC",
                                    "TETRIS.EXE",
                                    "MENU.BAT",
                                    "X.COM",
                                    "CONFIG.SYS"};
  Screen s = Filled(0xB0, 0x19);
  Window(s, 3, 30, 20, 49, kSingle, 0x1F);
  for (int line = 0; line < 16; ++line) {
    const int n = first + line;
    const std::uint8_t attr = n == highlighted ? 0x70 : (n % 5 == 0 ? 0x1E : 0x1F);
    Fill(s, 4 + line, 31, 4 + line, 48, ' ', attr);
    Text(s, 4 + line, 32 + n % 3, kNames[n % std::size(kNames)], attr);
    if (n % 4 == 1) Put(s, 4 + line, 47, 0xFB, attr);  // a mark
  }
  Text(s, 22, 20, "WHEN FINISHED MAKING SELECTIONS PRESS ESC", 0x0E);
  return s;
}

// Every attribute once, a character and a blank of each, on a black screen
// with the text on its right: colours, bright foregrounds, blink.
Screen EveryAttribute() {
  Screen s = Filled(' ', 0x07);
  for (int attr = 0; attr < 256; ++attr) {
    const int row = attr / 16;
    const int col = (attr % 16) * 4;
    const auto a = static_cast<std::uint8_t>(attr);
    Put(s, row, col, 'A', a);
    Put(s, row, col + 1, 0xDB, a);
    Put(s, row, col + 2, ' ', a);
  }
  Text(s, 20, 66, "ATTRIBUTES", 0x0F);
  return s;
}

// ---- What a cell should look like, worked out from the PC's rules, not
// from the renderer.

// PC colour number -> ANSI colour number (blue is 1 on the PC, 4 in ANSI).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Look {
  char32_t ch = U' ';
  int fg = 7;
  int bg = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const Look&) const = default;
};

// The glyphs a terminal shows in a locale that is not UTF-8: the
// line-drawing set where its acsc has the character (as the model draws
// it), else a plain one.
struct DrawnGlyph {
  std::uint8_t code;
  char letter;
  char32_t drawn;
  char plain;
};
// clang-format off
constexpr DrawnGlyph kDrawnGlyphs[] = {
    {0xDA, 'l', U'\u250C', '+'}, {0xC9, 'l', U'\u250C', '+'},  // top left corners
    {0xBF, 'k', U'\u2510', '+'}, {0xBB, 'k', U'\u2510', '+'},  // top right
    {0xC0, 'm', U'\u2514', '+'}, {0xC8, 'm', U'\u2514', '+'},  // bottom left
    {0xD9, 'j', U'\u2518', '+'}, {0xBC, 'j', U'\u2518', '+'},  // bottom right
    {0xC4, 'q', U'\u2500', '-'}, {0xCD, 'q', U'\u2500', '-'},  // across
    {0xB3, 'x', U'\u2502', '|'}, {0xBA, 'x', U'\u2502', '|'},  // down
    {0xB0, 'h', U'\u2592', '#'},                               // light shade
    {0xB1, 'a', U'\u2592', ':'},                               // medium shade
    {0xDB, '0', U'\u25AE', '#'},                               // block
    {0x10, '+', U'\u2192', '>'},                               // arrows
    {0x18, '-', U'\u2191', '^'},
    {0x19, '.', U'\u2193', 'v'},
};
// clang-format on

bool AcscHas(const std::string& acsc, char letter) {
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
    if (acsc[i] == letter) return true;
  }
  return false;
}

struct Expectation {
  Colours colours;
  bool utf8;
  std::string acsc;  // the entry's, for a locale that is not UTF-8

  char32_t Glyph(std::uint8_t ch) const {
    if (utf8) return dos::Cp437ToUnicode(ch);
    if (ch >= 0x20 && ch < 0x7F) return ch;
    if (ch == 0 || ch == 0xFF) return U' ';
    for (const DrawnGlyph& g : kDrawnGlyphs) {
      if (g.code == ch) return AcscHas(acsc, g.letter) ? g.drawn : static_cast<char32_t>(g.plain);
    }
    return U'?';
  }

  Look Of(std::uint8_t ch, std::uint8_t attr) const {
    Look look;
    look.ch = Glyph(ch);
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    look.blink = (attr & 0x80) != 0;
    switch (colours) {
      case Colours::k16:
        look.fg = kAnsi[fg & 7] + (fg >= 8 ? 8 : 0);
        look.bg = kAnsi[bg];
        break;
      case Colours::k8:
        look.fg = kAnsi[fg & 7];
        look.bold = fg >= 8;
        look.bg = kAnsi[bg];
        break;
      case Colours::kNone:
        look.reverse = bg != 0;
        look.bold = fg >= 8;
        break;
    }
    return look;
  }
};

// In the monochrome scheme the terminal's default colours are the PC's
// light grey on black. On a terminal with colours they are none of the PC's
// colours (the user's default background may be white): they stay apart.
Look Seen(const VtCell& c, bool default_is_grey_on_black) {
  const int default_fg = default_is_grey_on_black ? 7 : kVtDefaultColour;
  const int default_bg = default_is_grey_on_black ? 0 : kVtDefaultColour;
  return {.ch = c.ch,
          .fg = c.fg == kVtDefaultColour ? default_fg : c.fg,
          .bg = c.bg == kVtDefaultColour ? default_bg : c.bg,
          .bold = c.bold,
          .blink = c.blink,
          .reverse = c.reverse};
}

// A blank shows only its background, unless in reverse video.
bool LooksSame(const Look& wanted, const Look& seen) {
  if (wanted.ch == U' ' && !wanted.reverse) {
    return seen.ch == U' ' && !seen.reverse && seen.bg == wanted.bg;
  }
  return wanted == seen;
}

std::string Describe(const Look& l) {
  std::ostringstream out;
  std::string glyph;
  dos::AppendUtf8(glyph, l.ch);
  out << "'" << glyph << "' " << l.fg << "/" << l.bg << (l.bold ? " bold" : "")
      << (l.blink ? " blink" : "") << (l.reverse ? " reverse" : "");
  return out.str();
}

// The cells of the model's top left 80 x 25 that do not look as the screen
// wants, the first few described, and the model's rows; empty when all do.
std::string Mismatches(const VtModel& model, const Screen& screen, const Expectation& e) {
  std::ostringstream out;
  int wrong = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kColumns; ++col) {
      const auto i = static_cast<std::size_t>((row * kColumns + col) * 2);
      const VtCell& cell = model.cell(row, col);
      const Look wanted = e.Of(screen[i], screen[i + 1]);
      const Look seen = Seen(cell, e.colours == Colours::kNone);
      if (LooksSame(wanted, seen) && !cell.dim && !cell.underline && !cell.invisible) continue;
      if (++wrong <= 5) {
        out << "row " << row << " column " << col << ": wanted " << Describe(wanted) << ", shown "
            << Describe(seen) << "\n";
      }
    }
  }
  if (wrong == 0) return {};
  out << wrong << " cells differ; the terminal shows:\n";
  for (int row = 0; row < model.rows(); ++row) out << "|" << model.Row(row) << "|\n";
  return out.str();
}

struct Cursor {
  int row = 1;  // 1-based, as the program sets the hardware cursor
  int col = 1;
  bool visible = false;
};

// A renderer for one terminal type and the model its bytes are played on.
class Played {
 public:
  Played(const char* term, RendererSettings settings)
      : Played(Load(term), settings, OptionsOf(Load(term))) {}
  // shown_before: what the terminal showed before the screen was taken.
  Played(TerminfoDescription caps, RendererSettings settings, VtOptions vt,
         std::string_view shown_before = {})
      : renderer_(std::move(caps), settings), model_(vt) {
    model_.Feed(shown_before);
    model_.Feed(renderer_.EnterScreen());
  }

  void Show(const Screen& s, Cursor cursor = {}) {
    const std::string bytes = renderer_.Present(s, cursor.row, cursor.col, cursor.visible);
    last_bytes_ = bytes.size();
    model_.Feed(bytes);
  }

  // The model behaves as the description says the terminal does.
  static VtOptions OptionsOf(const TerminfoDescription& caps) {
    return {.deferred_wrap = caps.flag(Cap::kXenl), .back_colour_erase = caps.flag(Cap::kBce)};
  }

  static TerminfoDescription Load(const char* term) {
    std::optional<TerminfoDescription> caps = LoadTerminfo(term);
    EXPECT_TRUE(caps.has_value()) << term << " is not installed";
    return caps.value_or(TerminfoDescription{}.Set(Cap::kCup, "\033[%i%p1%d;%p2%dH"));
  }

  TerminalRenderer& renderer() { return renderer_; }
  VtModel& model() { return model_; }
  std::size_t last_bytes() const { return last_bytes_; }

 private:
  TerminalRenderer renderer_;
  VtModel model_;
  std::size_t last_bytes_ = 0;
};

// Where the cursor stands and whether it shows, as the program put it.
std::string CursorMismatch(const VtModel& model, Cursor cursor, bool can_hide) {
  std::ostringstream out;
  if (cursor.visible || !can_hide) {
    if (model.cursor_row() != cursor.row - 1 || model.cursor_col() != cursor.col - 1) {
      out << "cursor at row " << model.cursor_row() << " column " << model.cursor_col()
          << ", wanted " << cursor.row - 1 << ", " << cursor.col - 1 << "; ";
    }
  }
  if (can_hide && model.cursor_visible() != cursor.visible) {
    out << (cursor.visible ? "cursor hidden" : "cursor shown");
  }
  return out.str();
}

std::string Unknown(const VtModel& model) {
  std::string out;
  for (const std::string& u : model.unknown()) out += u + " ";
  return out;
}

// ---- The tests.

// The screens the program shows, one after another as it shows them, on
// every terminal type: each leaves the terminal looking as wanted.
TEST(TerminalRendererTest, ScreensLookAsWantedOnEveryTerminal) {
  struct Step {
    Screen screen;
    Cursor cursor;
  };
  struct Case {
    const char* name;
    bool monochrome;
    bool utf8;
    std::vector<Step> steps;
  };
  const Cursor hidden;
  const Cursor in_field = {.row = 12, .col = 31, .visible = true};
  const Case cases[] = {
      {"first full screen", false, true, {{TitleScreen(0), hidden}}},
      {"a highlight moved and back",
       false,
       true,
       {{TitleScreen(0), hidden}, {TitleScreen(1), hidden}, {TitleScreen(0), hidden}}},
      {"a window opened and closed",
       false,
       true,
       {{TitleScreen(0), hidden},
        {WithWindow(TitleScreen(0)), in_field},
        {TitleScreen(0), hidden}}},
      {"a list scrolled down and up",
       false,
       true,
       {{ListScreen(0, 15), hidden},
        {ListScreen(1, 16), hidden},
        {ListScreen(2, 17), hidden},
        {ListScreen(1, 1), hidden},
        {ListScreen(0, 0), in_field}}},
      {"every attribute", false, true, {{EveryAttribute(), hidden}}},
      {"every attribute, monochrome", true, true, {{EveryAttribute(), hidden}}},
      {"monochrome screens",
       true,
       true,
       {{TitleScreen(0), hidden},
        {TitleScreen(1), hidden},
        {WithWindow(TitleScreen(1)), in_field}}},
      {"C locale line drawing",
       false,
       false,
       {{TitleScreen(0), hidden},
        {WithWindow(TitleScreen(0)), in_field},
        {ListScreen(0, 3), hidden},
        {ListScreen(1, 4), hidden}}},
      {"C locale, monochrome", true, false, {{WithWindow(TitleScreen(1)), hidden}}},
  };
  for (const TerminalType& t : kTerminals) {
    // The Linux console's acsc names bytes of its own font (\333 for the
    // block), which only its character generator shows.
    const bool model_draws_acs = std::string_view(t.term) != "linux";
    const std::optional<TerminfoDescription> caps = LoadTerminfo(t.term);
    ASSERT_TRUE(caps.has_value()) << t.term;
    for (const Case& c : cases) {
      if (!c.utf8 && !model_draws_acs) continue;
      const std::string name = std::string(c.name) + " on " + t.term;
      Played played(t.term, {.monochrome = c.monochrome, .mouse = true, .utf8 = c.utf8});
      const Expectation e = {
          .colours = c.monochrome ? Colours::kNone : t.colours,
          .utf8 = c.utf8,
          .acsc = caps->str(Cap::kAcsc),
      };
      for (std::size_t step = 0; step < c.steps.size(); ++step) {
        played.Show(c.steps[step].screen, c.steps[step].cursor);
        EXPECT_EQ(Mismatches(played.model(), c.steps[step].screen, e), "")
            << "case: " << name << ", step " << step;
        EXPECT_EQ(CursorMismatch(played.model(), c.steps[step].cursor, caps->has(Cap::kCivis)), "")
            << "case: " << name << ", step " << step;
      }
      EXPECT_EQ(Unknown(played.model()), "") << "case: " << name;
    }
  }
}

// On a terminal with colours no cell is left at the terminal's default
// colours, which may be a light background: the blanks the screen is
// cleared to, those erased and those scrolled in are black, whether the
// terminal erases with the background in effect (bce) or with its default
// one; the monochrome scheme draws in the default colours alone.
TEST(TerminalRendererTest, BlackIsDrawnAsBlackNotAsTheDefaultBackground) {
  const std::vector<Screen> steps = {
      TitleScreen(0),    TitleScreen(1),    WithWindow(TitleScreen(1)), TitleScreen(1),
      ListScreen(0, 15), ListScreen(1, 16), ListScreen(0, 0),           Filled(' ', 0x07)};
  for (const char* term : {"xterm-256color", "tmux-256color", "linux"}) {
    for (const bool bce : {true, false}) {
      for (const bool monochrome : {false, true}) {
        const std::string name =
            std::string(term) + (bce ? ", bce" : ", no bce") + (monochrome ? ", monochrome" : "");
        TerminfoDescription caps = Played::Load(term);
        caps.Set(Cap::kBce, bce ? 1 : 0);
        Played played(caps, {.monochrome = monochrome, .mouse = false, .utf8 = true},
                      Played::OptionsOf(caps));
        for (std::size_t step = 0; step < steps.size(); ++step) {
          played.Show(steps[step]);
          int default_bg = 0;
          int explicit_bg = 0;
          for (int row = 0; row < kRows; ++row) {
            for (int col = 0; col < kColumns; ++col) {
              const VtCell& cell = played.model().cell(row, col);
              ++(cell.bg == kVtDefaultColour ? default_bg : explicit_bg);
            }
          }
          EXPECT_EQ(monochrome ? explicit_bg : default_bg, 0)
              << "case: " << name << ", step " << step;
        }
      }
    }
  }
}

// A list scrolled by a line moves its rows in a scroll region where the
// terminal has one, which sends less than writing them again (as the same
// terminal without csr has to); the screen looks as wanted either way.
TEST(TerminalRendererTest, AScrolledListMovesInAScrollRegion) {
  for (const TerminalType& t : kTerminals) {
    const TerminfoDescription caps = Played::Load(t.term);
    TerminfoDescription no_region = caps;
    no_region.Set(Cap::kCsr, "");
    Played scrolled(caps, {}, Played::OptionsOf(caps));
    Played rewritten(no_region, {}, Played::OptionsOf(caps));
    const Expectation e = {.colours = t.colours, .utf8 = true, .acsc = {}};
    for (Played* played : {&scrolled, &rewritten}) {
      played->Show(ListScreen(0, 15));
      played->Show(ListScreen(1, 16));
      EXPECT_EQ(Mismatches(played->model(), ListScreen(1, 16), e), "") << "case: " << t.term;
    }
    EXPECT_EQ(scrolled.model().region_scrolls(), 1) << "case: " << t.term;
    EXPECT_LT(scrolled.last_bytes(), rewritten.last_bytes()) << "case: " << t.term;
    for (Played* played : {&scrolled, &rewritten}) {
      played->Show(ListScreen(0, 0));
      EXPECT_EQ(Mismatches(played->model(), ListScreen(0, 0), e), "") << "case: " << t.term;
    }
    EXPECT_EQ(scrolled.model().region_scrolls(), 2) << "case: " << t.term;
    EXPECT_LT(scrolled.last_bytes(), rewritten.last_bytes()) << "case: " << t.term;
    EXPECT_EQ(rewritten.model().region_scrolls() + rewritten.model().screen_scrolls(), 0)
        << "case: " << t.term;
    EXPECT_EQ(scrolled.model().screen_scrolls(), 0) << "case: " << t.term;
  }
}

// Random changes of the kinds the program makes (windows, text, a moved
// highlight, a scrolled list, a repaint), over every terminal type, scheme
// and locale: after each, the terminal looks as the cells want.
TEST(TerminalRendererTest, RandomChangesLookAsWanted) {
  // clang-format off
  constexpr std::uint8_t kCharacters[] = {
      ' ', ' ', ' ', 0, 'A', 'z', '0', '-', 0xB0, 0xB1, 0xDB, 0xC4, 0xCD, 0xB3, 0xBA, 0xDA,
      0xC9, 0xBF, 0xBB, 0xD9, 0xBC, 0xC0, 0xC8, 0x10, 0x18, 0x19, 0x82, 0xFF, 0x01,
  };
  constexpr std::uint8_t kAttributes[] = {
      0x07, 0x07, 0x0F, 0x70, 0x1F, 0x1E, 0x17, 0x4F, 0x30, 0x0E, 0x8C, 0x9F, 0x00, 0x77,
      0x08, 0xF0,
  };
  // clang-format on
  std::mt19937 random(20240515);
  auto pick = [&random](auto& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, std::size(from) - 1)(random)];
  };
  auto number = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (const TerminalType& t : kTerminals) {
    const std::optional<TerminfoDescription> caps = LoadTerminfo(t.term);
    ASSERT_TRUE(caps.has_value()) << t.term;
    for (const bool monochrome : {false, true}) {
      for (const bool utf8 : {true, false}) {
        if (!utf8 && std::string_view(t.term) == "linux") continue;  // as above
        const std::string name =
            std::string(t.term) + (monochrome ? ", monochrome" : "") + (utf8 ? "" : ", C locale");
        const Expectation e = {.colours = monochrome ? Colours::kNone : t.colours,
                               .utf8 = utf8,
                               .acsc = caps->str(Cap::kAcsc)};
        Played played(t.term, {.monochrome = monochrome, .mouse = false, .utf8 = utf8});
        Screen screen = TitleScreen(0);
        for (int frame = 0; frame < 60; ++frame) {
          const int changes = number(1, 4);
          for (int k = 0; k < changes; ++k) {
            const int kind = number(0, 5);
            const int top = number(0, kRows - 1);
            const int left = number(0, kColumns - 1);
            const int bottom = std::min(kRows - 1, top + number(0, 8));
            const int right = std::min(kColumns - 1, left + number(0, 30));
            if (kind == 0) {
              Fill(screen, top, left, bottom, right, pick(kCharacters), pick(kAttributes));
            } else if (kind == 1 && bottom - top >= 2 && right - left >= 2) {
              Window(screen, top, left, bottom - 1, right - 2, number(0, 1) ? kSingle : kDouble,
                     pick(kAttributes));
            } else if (kind == 2) {
              for (int col = left; col <= right; ++col) {
                Put(screen, top, col, pick(kCharacters), pick(kAttributes));
              }
            } else if (kind == 3) {
              // A highlight moved: the attribute of a run changed.
              const std::uint8_t attr = pick(kAttributes);
              for (int col = left; col <= right; ++col) {
                screen[static_cast<std::size_t>((top * kColumns + col) * 2 + 1)] = attr;
              }
            } else if (kind == 4 && bottom > top) {
              // A list scrolled: whole rows moved by one, a new one at the end.
              auto at = [&](int row) { return screen.begin() + row * kColumns * 2; };
              if (number(0, 1) == 0) {
                std::copy(at(top + 1), at(bottom + 1), at(top));
              } else {
                std::copy_backward(at(top), at(bottom), at(bottom + 1));
              }
            } else if (kind == 5 && number(0, 3) == 0) {
              played.renderer().Forget();
            }
          }
          const Cursor cursor = {
              .row = number(1, kRows), .col = number(1, kColumns), .visible = number(0, 2) == 0};
          played.Show(screen, cursor);
          const std::string wrong = Mismatches(played.model(), screen, e);
          ASSERT_EQ(wrong, "") << "case: " << name << ", frame " << frame;
          ASSERT_EQ(CursorMismatch(played.model(), cursor, caps->has(Cap::kCivis)), "")
              << "case: " << name << ", frame " << frame;
        }
        EXPECT_EQ(Unknown(played.model()), "") << "case: " << name;
      }
    }
  }
}

// The terminal resized: larger, the screen is drawn again at its top left
// and the rest erased, and a list still scrolls in a region; smaller, the
// request to enlarge it shows instead; back to 80 x 25, the whole screen.
TEST(TerminalRendererTest, AResizedTerminalIsDrawnAgain) {
  for (const TerminalType& t : kTerminals) {
    const TerminfoDescription caps = Played::Load(t.term);
    const Expectation e = {.colours = t.colours, .utf8 = true, .acsc = {}};
    Played played(t.term, {});
    TerminalRenderer& renderer = played.renderer();
    VtModel& model = played.model();
    played.Show(ListScreen(0, 15));
    played.Show(ListScreen(1, 16));  // a scroll region left set

    // What the session does on a size change: the new size, a repaint.
    model.Resize(30, 100);
    renderer.SetSize(30, 100);
    renderer.Forget();
    played.Show(TitleScreen(0));
    EXPECT_EQ(Mismatches(model, TitleScreen(0), e), "") << "case: " << t.term << ", larger";
    for (int row = 0; row < 30; ++row) {
      for (int col = row < kRows ? kColumns : 0; col < 100; ++col) {
        // Outside the screen: erased, black or the default background.
        ASSERT_TRUE(LooksSame(Look{}, Seen(model.cell(row, col), true)))
            << "case: " << t.term << ", row " << row << " column " << col << " left over";
      }
    }
    played.Show(ListScreen(0, 15));
    played.Show(ListScreen(1, 16));
    EXPECT_EQ(Mismatches(model, ListScreen(1, 16), e), "") << "case: " << t.term << ", scrolled";
    VtModel left = model;
    left.Feed(renderer.LeaveScreen());
    EXPECT_EQ(left.region_bottom(), 29) << "case: " << t.term << ", left";

    model.Resize(20, 60);
    renderer.SetSize(20, 60);
    model.Feed(renderer.EnlargeRequest());
    EXPECT_EQ(model.Row(0).substr(0, 24), "Quentaro needs 80 x 25. ") << "case: " << t.term;
    EXPECT_EQ(model.Row(1).substr(0, 29), "Please enlarge the terminal. ") << "case: " << t.term;
    EXPECT_EQ(model.Row(2), std::string(60, ' ')) << "case: " << t.term;
    if (caps.has(Cap::kCivis)) {
      EXPECT_FALSE(model.cursor_visible()) << "case: " << t.term;
    }

    model.Resize(25, 80);
    renderer.SetSize(25, 80);
    renderer.Forget();
    played.Show(WithWindow(TitleScreen(1)));
    EXPECT_EQ(Mismatches(model, WithWindow(TitleScreen(1)), e), "")
        << "case: " << t.term << ", back to 80 x 25";
    EXPECT_EQ(Unknown(model), "") << "case: " << t.term;
  }
}

// Leaving gives the terminal back as the shell had it: its own screen (or,
// without an alternate screen, the cursor on the last line), the whole
// screen scrolling, attributes and character set reset, the cursor shown,
// the keypad and the mouse reports off; also after a scrolled list and, in
// a locale that is not UTF-8, frames drawn in the line-drawing set.
TEST(TerminalRendererTest, LeavingGivesTheTerminalBack) {
  for (const TerminalType& t : kTerminals) {
    for (const bool utf8 : {true, false}) {
      if (!utf8 && std::string_view(t.term) == "linux") continue;  // its own font's bytes
      const std::string name = std::string(t.term) + (utf8 ? "" : ", C locale");
      const TerminfoDescription caps = Played::Load(t.term);
      Played played(caps, {.monochrome = false, .mouse = true, .utf8 = utf8},
                    Played::OptionsOf(caps), "$ quentaro\r\n");
      VtModel& model = played.model();
      const bool mouse = caps.has(Cap::kKmous);
      EXPECT_EQ(model.PrivateMode(1000), mouse) << "case: " << name;
      EXPECT_EQ(model.PrivateMode(1003), mouse) << "case: " << name;
      EXPECT_EQ(model.application_keys(), caps.has(Cap::kSmkx)) << "case: " << name;
      played.Show(ListScreen(0, 15));
      played.Show(ListScreen(1, 16));
      played.Show(WithWindow(ListScreen(1, 16)));
      model.Feed(played.renderer().LeaveScreen());

      EXPECT_EQ(model.region_top(), 0) << "case: " << name;
      EXPECT_EQ(model.region_bottom(), kRows - 1) << "case: " << name;
      EXPECT_EQ(model.pen(), VtCell{}) << "case: " << name;
      EXPECT_FALSE(model.line_drawing()) << "case: " << name;
      EXPECT_TRUE(model.cursor_visible()) << "case: " << name;
      EXPECT_FALSE(model.application_keys()) << "case: " << name;
      EXPECT_FALSE(model.PrivateMode(1000)) << "case: " << name;
      EXPECT_FALSE(model.PrivateMode(1003)) << "case: " << name;
      if (caps.has(Cap::kSmcup)) {
        EXPECT_FALSE(model.alternate_screen()) << "case: " << name;
        EXPECT_EQ(model.Row(0).substr(0, 11), "$ quentaro ") << "case: " << name;
      } else {
        EXPECT_EQ(model.cursor_row(), kRows - 1) << "case: " << name;
        EXPECT_EQ(model.cursor_col(), 0) << "case: " << name;
      }
      EXPECT_EQ(Unknown(model), "") << "case: " << name;
    }
  }
}

// Where the description has rep, runs of one glyph are written once and
// repeated: fewer bytes for the same screens, with the glyph always
// written just before its repetition (the model reports a REP after
// anything else), in the line-drawing set too, and, as inside tmux 3.3,
// only for glyphs of one byte where the terminal repeats no other. A rep of
// another form than the character followed by the repetition is not used:
// the bytes are those of a description without rep.
TEST(TerminalRendererTest, RunsOfOneGlyphAreRepeatedWhereTheTerminalCan) {
  struct Case {
    const char* name;
    bool utf8;
    bool monochrome;
    bool repeat_multibyte;
    std::string rep;  // the description's rep; empty: xterm's own
    bool fewer_bytes;
  };
  const Case cases[] = {
      {"UTF-8", true, false, true, "", true},
      {"UTF-8, monochrome", true, true, true, "", true},
      {"UTF-8, one byte glyphs alone", true, false, false, "", true},
      {"line drawing", false, false, true, "", true},
      {"a rep that sends a count first", true, false, true, "\033[%p2%d;%p1%dz", false},
      {"a rep that sends the character twice", true, false, true, "%p1%c%p1%c\033[%p2%{2}%-%db",
       false},
  };
  struct Step {
    Screen screen;
    bool runs;  // the change holds runs of one glyph
  };
  const Step steps[] = {
      {TitleScreen(0), true},    {TitleScreen(1), false},    {WithWindow(TitleScreen(1)), true},
      {ListScreen(0, 15), true}, {ListScreen(1, 16), false}, {EveryAttribute(), false}};
  const TerminfoDescription xterm = Played::Load("xterm-256color");
  for (const Case& c : cases) {
    TerminfoDescription with_rep = xterm;
    if (!c.rep.empty()) with_rep.Set(Cap::kRep, c.rep);
    TerminfoDescription without_rep = xterm;
    without_rep.Set(Cap::kRep, "");
    const RendererSettings settings = {.monochrome = c.monochrome,
                                       .mouse = false,
                                       .utf8 = c.utf8,
                                       .repeat_multibyte = c.repeat_multibyte};
    VtOptions vt = Played::OptionsOf(xterm);
    vt.repeat_multibyte = c.repeat_multibyte;
    Played repeated(with_rep, settings, vt);
    Played written(without_rep, settings, vt);
    const Expectation e = {.colours = c.monochrome ? Colours::kNone : Colours::k16,
                           .utf8 = c.utf8,
                           .acsc = xterm.str(Cap::kAcsc)};
    for (std::size_t step = 0; step < std::size(steps); ++step) {
      repeated.Show(steps[step].screen);
      written.Show(steps[step].screen);
      EXPECT_EQ(Mismatches(repeated.model(), steps[step].screen, e), "")
          << "case: " << c.name << ", step " << step;
      if (c.fewer_bytes && !steps[step].runs) {
        EXPECT_LE(repeated.last_bytes(), written.last_bytes())
            << "case: " << c.name << ", step " << step;
      } else if (c.fewer_bytes) {
        EXPECT_LT(repeated.last_bytes(), written.last_bytes())
            << "case: " << c.name << ", step " << step;
      } else {
        EXPECT_EQ(repeated.last_bytes(), written.last_bytes())
            << "case: " << c.name << ", step " << step;
      }
    }
    EXPECT_EQ(Unknown(repeated.model()), "") << "case: " << c.name;
  }
}

// A highlight moved while the cursor shows where the program left it, in
// the window above: the cursor is kept there (sc) and brought back (rc), in
// fewer bytes than moving it back each time, on every terminal type; the
// screen looks as wanted after each move, and leaving gives the shell its
// own cursor and attributes back, not the ones kept.
TEST(TerminalRendererTest, AMovedHighlightBringsTheShownCursorBackCheaply) {
  const Cursor in_menu = {.row = 15, .col = 31, .visible = true};
  for (const TerminalType& t : kTerminals) {
    const TerminfoDescription caps = Played::Load(t.term);
    TerminfoDescription moved_back = caps;
    moved_back.Set(Cap::kSc, "").Set(Cap::kRc, "");
    const Expectation e = {.colours = t.colours, .utf8 = true, .acsc = {}};
    Played kept(caps, {}, Played::OptionsOf(caps), "$ quentaro\r\n");
    Played moved(moved_back, {}, Played::OptionsOf(caps), "$ quentaro\r\n");
    std::size_t kept_bytes = 0;
    std::size_t moved_bytes = 0;
    for (int move = 0; move < 7; ++move) {
      const Screen screen = TitleScreen(move % 2);
      kept.Show(screen, in_menu);
      moved.Show(screen, in_menu);
      EXPECT_EQ(Mismatches(kept.model(), screen, e), "") << "case: " << t.term << ", move " << move;
      EXPECT_EQ(CursorMismatch(kept.model(), in_menu, caps.has(Cap::kCivis)), "")
          << "case: " << t.term << ", move " << move;
      if (move > 1) {
        kept_bytes += kept.last_bytes();
        moved_bytes += moved.last_bytes();
      }
    }
    EXPECT_LT(kept_bytes, moved_bytes) << "case: " << t.term;
    VtModel& model = kept.model();
    model.Feed(kept.renderer().LeaveScreen());
    EXPECT_EQ(model.pen(), VtCell{}) << "case: " << t.term;
    if (caps.has(Cap::kSmcup)) {
      EXPECT_EQ(model.cursor_row(), 1) << "case: " << t.term;
      EXPECT_EQ(model.cursor_col(), 0) << "case: " << t.term;
    }
    EXPECT_EQ(Unknown(model), "") << "case: " << t.term;
  }
}

// Descriptions filled by hand, for what the real entries above all have:
// a terminal with cursor addressing and attributes alone (no clear, no
// erasing, no region, no way to hide the cursor) gets every cell written;
// one whose last column wraps at once (am without xenl) keeps its last
// cell, which would scroll the screen, as it was.
TEST(TerminalRendererTest, TerminalsWithFewerCapabilities) {
  Screen screen = TitleScreen(0);
  Put(screen, kRows - 1, kColumns - 1, 'X', 0x70);
  const Expectation mono = {.colours = Colours::kNone, .utf8 = true, .acsc = {}};

  TerminfoDescription bare;
  bare.Set(Cap::kCup, "\033[%i%p1%d;%p2%dH")
      .Set(Cap::kSgr0, "\033[m")
      .Set(Cap::kBold, "\033[1m")
      .Set(Cap::kBlink, "\033[5m")
      .Set(Cap::kRev, "\033[7m");
  {
    Played played(bare, {}, {});
    // Whatever the terminal showed before is written over.
    played.model().Feed("\033[44mleft over\033[m");
    played.Show(screen, {.row = 3, .col = 7, .visible = false});
    EXPECT_EQ(Mismatches(played.model(), screen, mono), "") << "case: cursor addressing alone";
    EXPECT_EQ(CursorMismatch(played.model(), {.row = 3, .col = 7, .visible = false}, false), "")
        << "case: cursor addressing alone";
    played.Show(WithWindow(screen), {.row = 12, .col = 40, .visible = true});
    EXPECT_EQ(Mismatches(played.model(), WithWindow(screen), mono), "")
        << "case: cursor addressing alone, a window opened";
    EXPECT_EQ(Unknown(played.model()), "") << "case: cursor addressing alone";
  }

  const Expectation colour = {.colours = Colours::k16, .utf8 = true, .acsc = {}};
  for (const bool wrap_glitch : {true, false}) {
    const std::string name = wrap_glitch ? "am with xenl" : "am without xenl";
    TerminfoDescription caps = Played::Load("xterm-256color");
    caps.Set(Cap::kXenl, wrap_glitch ? 1 : 0);
    Played played(caps, {}, Played::OptionsOf(caps));
    played.Show(screen);
    played.Show(WithWindow(screen));
    Screen wanted = WithWindow(screen);
    if (!wrap_glitch) Put(wanted, kRows - 1, kColumns - 1, ' ', 0x07);
    EXPECT_EQ(Mismatches(played.model(), wanted, colour), "") << "case: " << name;
    EXPECT_EQ(played.model().screen_scrolls(), 0) << "case: " << name;
  }
}

// In a locale that is not UTF-8 frames, shades, blocks and arrows come
// from the line-drawing set where the entry has the character, else from
// plain ones; other characters above 127 show as '?', never as bytes.
TEST(TerminalRendererTest, CLocaleDrawsWithTheLineDrawingSet) {
  Screen screen = Filled(' ', 0x07);
  Window(screen, 0, 0, 3, 11, kDouble, 0x1F);
  Window(screen, 0, 14, 3, 25, kSingle, 0x70);
  Text(screen, 1, 2, "DRIVE A", 0x1F);
  Text(screen, 1, 16,
       "\x82"
       "T\x82",
       0x70);
  const std::uint8_t kRow[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0x10, 0x11, 0x18,
                               0x19, 0x1E, 0x1F, 0x82, 0xFF, 0x00, 'A'};
  for (std::size_t i = 0; i < std::size(kRow); ++i) {
    Put(screen, 6, static_cast<int>(i), kRow[i], 0x1E);
  }
  struct Case {
    const char* term;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"xterm-256color",
       {"┌──────────┐  ┌──────────┐", "│ DRIVE A  │  │ ?T?      │", "│          │  │          │",
        "└──────────┘  └──────────┘", "                          ", "                          ",
        "#▒▒##><^v^v?  A           "}},
      {"tmux-256color",
       {"┌──────────┐  ┌──────────┐", "│ DRIVE A  │  │ ?T?      │", "│          │  │          │",
        "└──────────┘  └──────────┘", "                          ", "                          ",
        "▒▒▒▮▮→←↑↓↑↓?  A           "}},
  };
  for (const Case& c : cases) {
    Played played(c.term, {.monochrome = false, .mouse = false, .utf8 = false});
    played.Show(screen);
    for (std::size_t row = 0; row < c.rows.size(); ++row) {
      std::string shown;
      for (int col = 0; col < 26; ++col) {
        dos::AppendUtf8(shown, played.model().cell(static_cast<int>(row), col).ch);
      }
      EXPECT_EQ(shown, c.rows[row]) << "case: " << c.term << ", row " << row;
    }
    EXPECT_EQ(Unknown(played.model()), "") << "case: " << c.term;
  }
}

}  // namespace
}  // namespace quentaro::host
