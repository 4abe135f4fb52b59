// The font of every document is DejaVu Sans Mono whatever fontconfig calls
// "monospace": labels rendered on a machine whose monospace is another font
// come out the same, the font is read from its file without fontconfig
// reading a configuration, and fontconfig is asked only by the family's
// name, never for another family.
//
// The font is loaded once a process, so each machine is played by a child
// (this test program again, running only CellFontChild) started with the
// environment of that machine.

#include "render/private/cell_font.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "escp/interpreter.h"
#include "escp/label_stream_fixture.h"
#include "render/document.h"
#include "render/render_test_support.h"

namespace quentaro::test_support {
namespace {

constexpr const char* kChildMode = "QUENTARO_FONT_CHILD";
constexpr const char* kChildOut = "QUENTARO_FONT_CHILD_OUT";

// A fontconfig configuration for a machine where "monospace" is another
// installed font (DejaVu Serif, of fonts-dejavu-core), or where no font is
// known at all (no font folder).
void WriteFontconfig(const std::string& path, bool with_fonts, const std::string& cache) {
  std::ofstream out(path);
  out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
  if (with_fonts) {
    out << "  <dir>/usr/share/fonts</dir>\n"
           "  <alias binding=\"same\"><family>monospace</family>"
           "<prefer><family>DejaVu Serif</family></prefer></alias>\n"
           "  <match target=\"pattern\"><test name=\"family\"><string>monospace</string></test>"
           "<edit name=\"family\" mode=\"prepend\" binding=\"strong\"><string>DejaVu Serif</string>"
           "</edit></match>\n";
  }
  out << "  <cachedir>" << cache << "</cachedir>\n</fontconfig>\n";
}

// Runs the child with these variables set for it; its standard output.
std::string RunChild(const std::vector<std::pair<std::string, std::string>>& environment) {
  for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
  const auto out = RunProgram({"/proc/self/exe", "--gtest_filter=CellFontChild.*"});
  for (const auto& [name, value] : environment) ::unsetenv(name.c_str());
  EXPECT_TRUE(out.has_value()) << "the child failed";
  return out.value_or("");
}

TEST(CellFontTest, AMachineWhoseMonospaceIsAnotherFontRendersTheSameLabels) {
  TempDir folder;
  const std::string config = folder / "fonts.conf";
  WriteFontconfig(config, true, folder / "cache");
  // The configuration does change what "monospace" is: else the test
  // would prove nothing.
  ::setenv("FONTCONFIG_FILE", config.c_str(), 1);
  const std::string monospace = RunProgram({"fc-match", "monospace"}).value_or("");
  ::unsetenv("FONTCONFIG_FILE");
  ASSERT_NE(monospace.find("DejaVu Serif"), std::string::npos) << monospace;

  const std::string plain = folder / "plain.png";
  const std::string other = folder / "other.png";
  const std::string child_out =
      RunChild({{kChildMode, "render"}, {kChildOut, plain}, {"FC_DEBUG", "1024"}});
  // The font's file is read as it is: fontconfig loads no configuration.
  EXPECT_EQ(child_out.find("config file"), std::string::npos) << child_out;
  RunChild({{kChildMode, "render"}, {kChildOut, other}, {"FONTCONFIG_FILE", config}});
  const std::string plain_png = ReadWholeFile(plain);
  ASSERT_FALSE(plain_png.empty());
  EXPECT_TRUE(plain_png == ReadWholeFile(other));
}

TEST(CellFontTest, FontconfigIsAskedForTheFamilyByNameOnlyWhenTheFileIsElsewhere) {
  TempDir folder;
  const std::string config = folder / "fonts.conf";
  struct Case {
    const char* name;
    bool with_fonts;
    const char* expected;  // what the child prints
  };
  const Case cases[] = {
      // monospace is DejaVu Serif there, yet the family asked for is found.
      {"fonts known", true, "found DejaVu Sans Mono book, DejaVu Sans Mono\n"},
      {"no font known", false, "found none, none\n"},
  };
  for (const Case& c : cases) {
    WriteFontconfig(config, c.with_fonts, folder / "cache");
    const std::string out = RunChild({{kChildMode, "find"}, {"FONTCONFIG_FILE", config}});
    EXPECT_NE(out.find(c.expected), std::string::npos) << out << "case: " << c.name;
  }
}

// The child's part: does nothing unless the parent started it.
TEST(CellFontChild, Run) {
  const char* mode = std::getenv(kChildMode);
  if (mode == nullptr) GTEST_SKIP() << "run by CellFontTest in a process of its own";
  if (std::string(mode) == "render") {
    const auto stream = LabelJobStream(LabelFileNames(12), "FONT TEST DISK ", 1457664);
    const auto forms = escp::InterpretStream(stream);
    ASSERT_EQ(forms.size(), 1u);
    const auto png = render::RenderPng(forms.front(), 150);
    ASSERT_TRUE(png.has_value()) << render::CellFont::Problem();
    std::ofstream(std::getenv(kChildOut), std::ios::binary) << *png;
    return;
  }
  // The Debian paths stand empty here, as on a machine that keeps the
  // font elsewhere.
  const std::vector<std::string> nowhere = {"/nonexistent/quentaro/DejaVuSansMono.ttf"};
  std::string said = "found ";
  for (const render::FontWeight weight : {render::FontWeight::kBook, render::FontWeight::kBold}) {
    const std::string file = render::FindCellFontFile(weight, nowhere);
    if (weight == render::FontWeight::kBold) said += ", ";
    if (file.empty()) {
      said += "none";
      continue;
    }
    const auto font = render::CellFont::Load(file);
    ASSERT_NE(font, nullptr) << file;
    // The family of the file itself, and the weight asked for.
    said += font->family() + (weight == render::FontWeight::kBold ? "" : " book");
    if (weight == render::FontWeight::kBold && !font->bold()) said += " (not bold)";
  }
  std::printf("%s\n", said.c_str());
}

}  // namespace
}  // namespace quentaro::test_support
