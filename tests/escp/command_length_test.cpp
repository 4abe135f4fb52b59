// Where every ESC/P command ends, through the parser and through the form-feed
// scanner a printer target ends its jobs by: a parameter or data byte of 0Ch
// must never pass for the form feed that ends a label job.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "escp/command_parser.h"
#include "escp/escp_test_support.h"
#include "escp/form_feed_scanner.h"

namespace quentaro::test_support {
namespace {

using escp::PinCount;

// Feeds stream, then a form feed, to a parser and to a scanner, and expects
// both to see that form feed as the first one of the text.
void ExpectFormFeedOnlyAtTheEnd(const std::string& stream, const std::string& name) {
  // The added form feed is the only one that may count. If a command in the stream were taken as
  // longer than it is, it would swallow this byte; if taken as shorter, an earlier 0Ch would be
  // reported.
  const std::string bytes = stream + "\f";
  escp::CommandParser parser(PinCount::kNine);
  escp::FormFeedScanner scanner;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    const bool last = i + 1 == bytes.size();
    const auto command = parser.Take(byte);
    // Take gives a command only when a byte completes one. The kind has to be checked as well as
    // the code, so that only a form feed standing on its own counts, not a byte that completes an
    // escape sequence.
    const bool parser_ff =
        command && command->kind == escp::Command::Kind::kControl && command->code == 0x0C;
    EXPECT_EQ(parser_ff, last) << "parser, byte " << i << ": " << name;
    EXPECT_EQ(scanner.Feed(byte), last) << "scanner, byte " << i << ": " << name;
  }
}

// Every command of fixed length, with its parameter bytes (Epson ESC/P
// reference, 9-pin and 24-pin printers).
struct FixedCase {
  // The byte after ESC. It need not be printable: 0Eh and 0Fh are control codes on their own but
  // name an escape command here.
  int letter;
  // Bytes that follow the letter, so ESC $ with 2 takes four bytes in all.
  int params;
  const char* name;
};
// clang-format off
constexpr FixedCase kFixed[] = {
    {0x0E, 0, "double width for one line"}, {0x0F, 0, "condensed"},
    {'#', 0, "cancel MSB control"},         {'0', 0, "1/8-inch spacing"},
    {'1', 0, "7/72-inch spacing"},          {'2', 0, "1/6-inch spacing"},
    {'4', 0, "italic"},                     {'5', 0, "cancel italic"},
    {'6', 0, "printable 128-159"},          {'7', 0, "cancel printable 128-159"},
    {'8', 0, "paper-out detector off"},     {'9', 0, "paper-out detector on"},
    {'<', 0, "unidirectional for a line"},  {'=', 0, "MSB 0"},
    {'>', 0, "MSB 1"},                      {'@', 0, "initialise"},
    {'E', 0, "bold"},                       {'F', 0, "cancel bold"},
    {'G', 0, "double strike"},              {'H', 0, "cancel double strike"},
    {'M', 0, "elite"},                      {'O', 0, "cancel skip over perforation"},
    {'P', 0, "pica"},                       {'T', 0, "cancel script"},
    {'g', 0, "15 cpi"},
    {0x19, 1, "cut-sheet feeder"},          {' ', 1, "character spacing"},
    {'!', 1, "master select"},              {'%', 1, "user-defined set"},
    {'+', 1, "n/360-inch spacing"},         {'-', 1, "underline"},
    {'/', 1, "vertical tab channel"},       {'3', 1, "n/216-inch spacing"},
    {'A', 1, "n/72-inch spacing"},          {'I', 1, "printable control codes"},
    {'J', 1, "n/216-inch feed"},            {'N', 1, "skip over perforation"},
    {'Q', 1, "right margin"},               {'R', 1, "international set"},
    {'S', 1, "script"},                     {'U', 1, "unidirectional"},
    {'W', 1, "double width"},               {'a', 1, "justification"},
    {'h', 1, "enlarged"},                   {'i', 1, "immediate print"},
    {'j', 1, "n/216-inch reverse feed"},    {'k', 1, "typeface"},
    {'l', 1, "left margin"},                {'m', 1, "graphic characters"},
    {'p', 1, "proportional"},               {'q', 1, "character style"},
    {'r', 1, "colour"},                     {'s', 1, "half speed"},
    {'t', 1, "character table"},            {'w', 1, "double height"},
    {'x', 1, "letter quality"},
    {'$', 2, "absolute position"},          {'?', 2, "reassign bit-image mode"},
    {'\\', 2, "relative position"},         {'c', 2, "horizontal motion index"},
    {'e', 2, "fixed tab increment"},        {'f', 2, "horizontal or vertical skip"},
    {':', 3, "copy ROM to RAM"},            {'X', 3, "font by pitch and point"},
};
// clang-format on

// The commands whose own bytes say where they end.
constexpr int kFramed[] = {'B', 'C', 'D', 'b', 'K', 'L', 'Y', 'Z', '*', '^', '(', '.', '&'};

// Sorts all 256 byte values into three groups: fixed length, framed by contents, and no command. A
// letter added to EscapeParameterBytes therefore fails here until it is entered in one of the two
// tables above.
TEST(EscpCommandLength, EveryLetterHasTheLengthOfTheReference) {
  std::set<int> known;
  for (const FixedCase& c : kFixed) {
    known.insert(c.letter);
    EXPECT_EQ(escp::EscapeParameterBytes(static_cast<std::uint8_t>(c.letter)), c.params) << c.name;
  }
  for (const int letter : kFramed) {
    known.insert(letter);
    EXPECT_EQ(escp::EscapeParameterBytes(static_cast<std::uint8_t>(letter)),
              escp::kFramedByContents)
        << "ESC " << static_cast<char>(letter);
  }
  for (int letter = 0; letter < 256; ++letter) {
    if (known.count(letter) == 0) {
      EXPECT_EQ(escp::EscapeParameterBytes(static_cast<std::uint8_t>(letter)), escp::kNotACommand)
          << "letter " << letter;
    }
  }
}

TEST(EscpCommandLength, FixedCommandsEndAfterTheirParametersInParserAndScanner) {
  for (const FixedCase& c : kFixed) {
    // Every parameter byte 0Ch: one taken as text would end the job early.
    const std::string params(static_cast<std::size_t>(c.params), '\x0C');
    escp::CommandParser parser(PinCount::kNine);
    EXPECT_FALSE(parser.Take(escp::kEsc)) << c.name;
    // With no parameters the letter itself completes the command. Otherwise the result must stay
    // empty until the last parameter: for ESC $ it is empty after the letter and after the first
    // 0Ch, and filled after the second.
    std::optional<escp::Command> command = parser.Take(static_cast<std::uint8_t>(c.letter));
    for (const char p : params) {
      EXPECT_FALSE(command) << c.name << ": ended before its parameters";
      command = parser.Take(static_cast<std::uint8_t>(p));
    }
    // Ends the test here when nothing came back, because the lines below read through the
    // optional.
    ASSERT_TRUE(command) << c.name;
    EXPECT_EQ(command->kind, escp::Command::Kind::kEscape) << c.name;
    EXPECT_EQ(command->code, c.letter) << c.name;
    EXPECT_EQ(command->params.size(), params.size()) << c.name;
    // Sends the same bytes again through a fresh parser, now beside the scanner, to show that both
    // are back in plain text right after the last parameter.
    ExpectFormFeedOnlyAtTheEnd(Esc(c.letter) + params, c.name);
  }
}

// Some commands end on a value. ESC C takes one byte, or a second one if the first is 0. A tab
// list ends at NUL or at a stop lower than the one before: in 12, 2 the 2 closes it, and a parser
// that read on would take the final form feed as a stop at 12. The last case chains commands, so
// each must end exactly for the next ESC to be seen.
TEST(EscpCommandLength, CommandsFramedByTheirContentsEndWhereTheySay) {
  // Image commands carry a column count, low byte first, and the mode sets the bytes per column.
  // ESC K with 2, 0 has 2 data bytes; one column takes 3 bytes in ESC * mode 39, 6 in mode 72 and
  // 2 in ESC ^.
  struct Case {
    const char* name;
    // Raster data is sized by rows and dots: 2 rows of 8 dots are 2 bytes. In the run-length case
    // a row of 32 dots needs 4 bytes once unpacked: counter 1 brings 2 literal bytes, and counter
    // FFh repeats the next byte 257 - 255 = 2 times. The data must be counted unpacked, or the end
    // is missed.
    std::string stream;  // ends where the command and its data end
  };
  // clang-format off
  const Case cases[] = {
      {"text",                      "AB"},
      {"form length 12 lines",      Esc('C', {12})},
      {"form length 12 inches",     Esc('C', {0, 12})},
      {"tab stops to NUL",          Esc('D', {2, 12, 0})},
      {"tab stops to a lower one",  Esc('D', {12, 2})},
      {"vertical tabs",             Esc('B', {12, 0})},
      {"vertical tabs of channel",  Esc('b', {1, 12, 0})},
      {"8-dot image",               Esc('K', {2, 0, 12, 12})},
      {"8-dot double density",      Esc('L', {1, 0, 12})},
      {"8-dot double speed",        Esc('Y', {1, 0, 12})},
      {"8-dot quadruple density",   Esc('Z', {1, 0, 12})},
      {"ESC * 8-dot",               Esc('*', {4, 2, 0, 12, 12})},
      {"ESC * 24-dot",              Esc('*', {39, 1, 0, 12, 12, 12})},
      {"ESC * 48-dot",              Esc('*', {72, 1, 0, 12, 12, 12, 12, 12, 12})},
      {"9-dot image",               Esc('^', {0, 1, 0, 12, 12})},
      {"extended command",          Esc('(', {'U', 1, 0, 12})},
      {"raster graphics",           Esc('.', {0, 20, 20, 2, 8, 0, 12, 12})},
      {"run-length raster",         Esc('.', {1, 20, 20, 1, 32, 0, 1, 12, 12, 0xFF, 12})},
      {"downloaded character",      Esc('&', {0, 'A', 'A'}) + std::string(12, '\x0C')},
      {"the label's set-up",        Esc('@') + Esc('0') + Esc('C', {12}) + Esc('l', {2}) +
                                    Esc('Q', {'A'}) + Esc('G')},
  };
  // clang-format on
  for (const Case& c : cases) ExpectFormFeedOnlyAtTheEnd(c.stream, c.name);
}

}  // namespace
}  // namespace quentaro::test_support
