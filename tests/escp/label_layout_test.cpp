// The label stream through the interpreter: the figures the label stock
// needs (names at 0.20, 0.90, 1.60, 2.30, 3.00 inch, rule and last name
// ending at 3.60 inch, a 2.50-inch label name, labels 1.5 inch apart).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "escp/escp_test_support.h"
#include "escp/interpreter.h"
#include "escp/label_stream_fixture.h"

namespace quentaro::test_support {
namespace {

using escp::Inches;

// Runs of touching glyphs on one line: a name, the rule, the label name.
struct Word {
  std::string text;
  double x_in;
  double end_in;
  double top_in;
  escp::Glyph first;
};

std::vector<Word> Words(const escp::Form& form) {
  std::vector<Word> words;
  for (const auto& g : form.glyphs) {
    const bool joins = !words.empty() && words.back().first.top == g.top &&
                       Inches(g.x) == words.back().end_in && g.code != ' ' &&
                       words.back().first.style == g.style;
    if (g.code == ' ') continue;
    if (!joins) words.push_back({"", Inches(g.x), Inches(g.x), Inches(g.top), g});
    words.back().text.push_back(static_cast<char>(g.code));
    words.back().end_in = Inches(g.x + g.width);
  }
  return words;
}

TEST(LabelLayoutTest, NamesRuleAndLabelNameStandWhereTheStockNeedsThem) {
  const std::string label_name = "BACKUP DISK 1  ";
  struct Case {
    const char* name;
    int names;
    int labels;
  };
  const Case cases[] = {
      {"1 name", 1, 1}, {"65 names", 65, 1}, {"66 names", 66, 2}, {"224 names", 224, 4}};
  const double kColumns[] = {0.2, 0.9, 1.6, 2.3, 3.0};
  const double kRowPitch = 1.0 / 12;
  const double kSubscriptDrop = 1.0 / 24;

  for (const auto& c : cases) {
    const auto names = LabelFileNames(c.names);
    const auto stream = LabelJobStream(names, label_name, 1457664);
    const auto forms = escp::InterpretStream(stream);
    ASSERT_EQ(forms.size(), static_cast<std::size_t>(c.labels)) << "case: " << c.name;

    std::vector<std::string> printed_names;
    for (std::size_t f = 0; f < forms.size(); ++f) {
      const std::string at = " label " + std::to_string(f + 1) + " case: " + c.name;
      // Every label is one 1.5-inch form and starts at its top.
      EXPECT_EQ(forms[f].length, 3 * escp::kUnitsPerInch / 2) << at;
      ASSERT_FALSE(forms[f].glyphs.empty()) << at;
      EXPECT_EQ(forms[f].glyphs.front().top, 0) << at;

      const auto words = Words(forms[f]);
      std::size_t w = 0;
      if (f > 0) {
        // "PAGE n 0F " in pica double-strike from the left margin.
        ASSERT_GE(words.size(), 3u) << at;
        EXPECT_EQ(words[0].text, "PAGE") << at;
        EXPECT_NEAR(words[0].x_in, 0.2, kTolerance) << at;
        EXPECT_NEAR(Inches(words[0].first.width), 0.1, kTolerance) << at;
        EXPECT_TRUE(words[0].first.style.double_strike) << at;
        EXPECT_EQ(words[1].text, std::to_string(f + 1)) << at;
        EXPECT_EQ(words[2].text, "0F") << at;
        w = 3;
      }
      // The label name: double-width elite, double-strike, 2.5 inches of it
      // for 15 characters (blanks included).
      ASSERT_LT(w, words.size()) << at;
      const Word& title = words[w];
      EXPECT_EQ(title.text, "BACKUP") << at;
      EXPECT_NEAR(title.x_in, f == 0 ? 0.2 : 1.2, kTolerance) << at;
      EXPECT_NEAR(Inches(title.first.width), 1.0 / 6, kTolerance) << at;
      EXPECT_TRUE(title.first.style.double_width) << at;
      EXPECT_TRUE(title.first.style.double_strike) << at;
      EXPECT_EQ(title.top_in, 0.0) << at;
      ++w;
      while (w < words.size() && words[w].first.style.double_width) ++w;
      ASSERT_LT(w, words.size()) << at;
      if (f == 0) {
        // "    FREE :" directly after the 15 characters of the name.
        ASSERT_LT(w + 2, words.size()) << at;
        EXPECT_EQ(words[w].text, "FREE") << at;
        EXPECT_NEAR(words[w].x_in, title.x_in + 2.5 + 4 * 0.05, kTolerance) << at;
        EXPECT_TRUE(words[w].first.style.condensed) << at;
        EXPECT_EQ(words[w].first.style.script, escp::Script::kSubscript) << at;
        EXPECT_EQ(words[w + 2].text, "1457664") << at;
        w += 3;
      }
      // The rule: 68 dashes from 0.20 to 3.60 inch on the second line.
      ASSERT_LT(w, words.size()) << at;
      EXPECT_EQ(words[w].text, std::string(68, '-')) << at;
      EXPECT_NEAR(words[w].x_in, 0.2, kTolerance) << at;
      EXPECT_NEAR(words[w].end_in, 3.6, kTolerance) << at;
      EXPECT_NEAR(words[w].top_in, kRowPitch + kSubscriptDrop, kTolerance) << at;
      ++w;
      // The names, five a row, in their columns.
      for (int k = 0; w < words.size(); ++w, ++k) {
        const Word& name = words[w];
        const int row = k / 5;
        const int column = k % 5;
        EXPECT_EQ(name.text.size(), 12u) << name.text << at;
        EXPECT_NEAR(name.x_in, kColumns[column], kTolerance) << name.text << at;
        EXPECT_NEAR(name.top_in, (2 + row) * kRowPitch + kSubscriptDrop, kTolerance)
            << name.text << at;
        if (column == 4) {
          EXPECT_NEAR(name.end_in, 3.6, kTolerance) << name.text << at;
        }
        EXPECT_LT(row, 13) << at;
        printed_names.push_back(name.text);
      }
    }
    EXPECT_EQ(printed_names, names) << "case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::test_support
