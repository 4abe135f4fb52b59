// Where the virtual printer puts its ink: every character, in every style
// and cell size, inside the cell the head covers; the label's first line
// whole at the top of its page, alone and on a sheet of labels; the extra
// strikes of emphasized and double-struck text on the page but found by
// pdftotext once; every character found in a PDF as the one printed.

#include "render/private/form_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "dos/cp437.h"
#include "escp/interpreter.h"
#include "escp/label_stream_fixture.h"
#include "render/document.h"
#include "render/render_test_support.h"
#include "render/sheet_layout.h"

namespace quentaro::test_support {
namespace {

using escp::Units;

constexpr int kDpi = 600;
constexpr const char* kLabelName = "QUENTARO-LABELS";

// Pixels from printer units at kDpi (1080 units to the inch): the cells
// used here all start and end on whole pixels.
constexpr int Px(Units units) { return units * kDpi / escp::kUnitsPerInch; }

// A pixel is ink when at least an eighth of it is covered; paper outside
// the shapes stays pure white.
constexpr std::uint8_t kInkLevel = 224;
// Black ink, as opposed to the mid-grey label outlines.
constexpr std::uint8_t kBlackLevel = 128;

// The form drawn on a canvas taller than it by kMarginPx above and below,
// so that ink which leaves the form shows instead of being cut off.
constexpr int kMarginPx = 60;

GrayImage DrawOnCanvas(const escp::Form& form, double width_in) {
  const int width = static_cast<int>(width_in * kDpi);
  const int height = Px(form.length) + 2 * kMarginPx;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_translate(cr, 0, kMarginPx);
  cairo_scale(cr, kDpi, kDpi);
  render::DrawForm(cr, form, *render::CellFont::Default());
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  GrayImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  image.pixels.resize(static_cast<std::size_t>(width) * height);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // RGB24 is a native 0x00RRGGBB word; the ink is grey, green will do.
      std::uint32_t pixel;
      std::memcpy(&pixel, data + y * stride + 4 * x, sizeof pixel);
      image.pixels[static_cast<std::size_t>(y) * width + x] =
          static_cast<std::uint8_t>((pixel >> 8) & 0xFF);
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

// Whether row y holds a pixel darker than level between columns [left, right).
bool RowHasInk(const GrayImage& image, std::uint32_t y, std::uint8_t level, std::uint32_t left = 0,
               std::uint32_t right = UINT32_MAX) {
  right = std::min(right, image.width);
  for (std::uint32_t x = left; x < right; ++x) {
    if (image.pixels[y * image.width + x] < level) return true;
  }
  return false;
}

// The rows of the canvas that hold ink but lie outside every glyph's cell.
std::vector<int> InkOutsideCells(const GrayImage& canvas, const escp::Form& form) {
  std::vector<bool> inside(canvas.height, false);
  for (const escp::Glyph& g : form.glyphs) {
    for (int y = Px(g.top); y < Px(g.top + g.height); ++y) inside[kMarginPx + y] = true;
  }
  std::vector<int> rows;
  for (std::uint32_t y = 0; y < canvas.height; ++y) {
    if (!inside[y] && RowHasInk(canvas, y, kInkLevel)) rows.push_back(static_cast<int>(y));
  }
  return rows;
}

std::string Rows(const std::vector<int>& rows) {
  std::string out;
  for (std::size_t i = 0; i < rows.size() && i < 12; ++i) out += std::to_string(rows[i]) + " ";
  return out;
}

escp::Form LabelForm() {
  const auto forms = escp::InterpretStream(LabelJobStream(LabelFileNames(65), kLabelName, 1457664));
  return forms.empty() ? escp::Form{} : forms.front();
}

// Every code page 437 character, 16 a line, in cells of the given size and
// style, the lines a cell's height apart with a blank cell between, so
// that ink leaving a cell lands on paper no cell covers.
escp::Form AllCharacters(Units width, Units height, Units top_in_line, const escp::Style& style) {
  escp::Form form;
  const Units line = 2 * (top_in_line + height);
  for (int code = 1; code < 256; ++code) {
    escp::Glyph g;
    g.code = static_cast<std::uint8_t>(code);
    g.x = (code % 16) * width;
    g.top = (code / 16) * line + top_in_line;
    g.width = width;
    g.height = height;
    g.style = style;
    form.glyphs.push_back(g);
  }
  form.length = 16 * line;
  return form;
}

TEST(FormDrawingTest, EveryCharacterStaysInsideTheCellTheHeadCovers) {
  ASSERT_NE(render::CellFont::Default(), nullptr);
  // Cells in 1/1080 inch: 10, 12 and 17.1 characters an inch, double
  // width; the 9-pin head (1/8 inch), the 24-pin one (24/180), super- and
  // subscript (two thirds of the head, the latter a third down).
  struct Case {
    const char* name;
    Units width;
    Units height;
    Units top;
    escp::Style style;
  };
  const Case cases[] = {
      {"pica", 108, 135, 0, {}},
      {"double-strike", 108, 135, 0, {.double_strike = true}},
      {"emphasized", 108, 135, 0, {.emphasized = true}},
      {"emphasized, double-strike", 108, 135, 0, {.double_strike = true, .emphasized = true}},
      {"double-width elite, double-strike",
       180,
       135,
       0,
       {.double_strike = true, .double_width = true}},
      {"condensed", 63, 135, 0, {.condensed = true}},
      {"italic, underlined", 108, 135, 0, {.italic = true, .underline = true}},
      {"superscript", 63, 90, 0, {.script = escp::Script::kSuperscript}},
      {"subscript, double-strike",
       63,
       90,
       45,
       {.double_strike = true, .script = escp::Script::kSubscript}},
      {"24 pins", 108, 144, 0, {}},
  };
  for (const Case& c : cases) {
    const escp::Form form = AllCharacters(c.width, c.height, c.top, c.style);
    const GrayImage canvas = DrawOnCanvas(form, 16.0 * c.width / escp::kUnitsPerInch + 0.1);
    EXPECT_TRUE(FindInk(canvas).any) << "case: " << c.name;
    const std::vector<int> outside = InkOutsideCells(canvas, form);
    EXPECT_TRUE(outside.empty()) << "ink on rows " << Rows(outside) << "case: " << c.name;
  }
}

// The label's name starts at the top of form: all of it is on the page, its
// capitals just below the page's top edge, and nothing of the form runs
// past its end.
TEST(FormDrawingTest, LabelNameIsWholeAtTheTopOfItsPage) {
  const escp::Form form = LabelForm();
  ASSERT_FALSE(form.glyphs.empty());
  const GrayImage canvas = DrawOnCanvas(form, render::kPageWidthInches);
  const InkBox ink = FindInk(canvas);
  ASSERT_TRUE(ink.any);
  EXPECT_GE(ink.top, static_cast<std::uint32_t>(kMarginPx));
  EXPECT_LE(ink.top, static_cast<std::uint32_t>(kMarginPx + 0.02 * kDpi));
  EXPECT_LT(ink.bottom, static_cast<std::uint32_t>(kMarginPx + Px(form.length)));
  EXPECT_TRUE(InkOutsideCells(canvas, form).empty());

  // The same through the PNG target: the top rows are paper, so no round
  // top of a capital was cut off at the edge.
  TempDir folder;
  const auto png = render::RenderPng(form, kDpi);
  ASSERT_TRUE(png.has_value());
  {
    std::ofstream out(folder / "label.png", std::ios::binary);
    out << *png;
  }
  const auto image = DecodePng(folder / "label.png");
  ASSERT_TRUE(image.has_value());
  EXPECT_FALSE(RowHasInk(*image, 0, kInkLevel));
  EXPECT_LE(FindInk(*image).top, 0.02 * kDpi);
}

// On a sheet of one 4 x 1.5 inch label (with its outline or without), the
// name stands inside its label: nothing black above the label's top edge,
// the first row inside it paper, and the label's ink the same as on a page
// of its own.
TEST(FormDrawingTest, LabelNameIsWholeInsideItsLabelOnASheet) {
  const escp::Form form = LabelForm();
  ASSERT_FALSE(form.glyphs.empty());
  render::SheetLayout sheet;
  sheet.name = "test sheet";
  // A page just big enough, which poppler renders quickly.
  sheet.page_width_in = 4.5;
  sheet.page_height_in = 2;
  sheet.shape = {.kind = render::LabelShapeKind::kRectangle, .width_in = 4, .height_in = 1.5};
  sheet.origins = {{0.25, 0.25}};
  const auto label_left = static_cast<std::uint32_t>(0.25 * kDpi);
  const auto label_top = static_cast<std::uint32_t>(0.25 * kDpi);
  const auto label_right = static_cast<std::uint32_t>(4.25 * kDpi);
  const auto label_bottom = static_cast<std::uint32_t>(1.75 * kDpi);

  struct Case {
    const char* name;
    bool outlines;
  };
  const Case cases[] = {{"plain", false}, {"outlines", true}};
  for (const Case& c : cases) {
    sheet.outlines = c.outlines;
    TempDir folder;
    const auto pdf = render::RenderSheetPdf(std::span(&form, 1), sheet);
    ASSERT_TRUE(pdf.has_value()) << "case: " << c.name;
    {
      std::ofstream out(folder / "sheet.pdf", std::ios::binary);
      out << *pdf;
    }
    ASSERT_TRUE(RunProgram({"pdftoppm", "-r", std::to_string(kDpi), "-gray", "-png", "-singlefile",
                            folder / "sheet.pdf", folder / "sheet"})
                    .has_value())
        << "case: " << c.name;
    const auto image = DecodePng(folder / "sheet.png");
    ASSERT_TRUE(image.has_value()) << "case: " << c.name;

    for (std::uint32_t y = 0; y < label_top; ++y) {
      ASSERT_FALSE(RowHasInk(*image, y, kBlackLevel)) << "row " << y << " case: " << c.name;
    }
    // The first row inside the label is paper: cut-off tops would be black
    // there, an outline drawn across the edge grey.
    EXPECT_FALSE(RowHasInk(*image, label_top, kInkLevel, label_left + 10, label_right - 10))
        << "case: " << c.name;
    bool name_near_top = false;
    for (std::uint32_t y = label_top; y < label_top + 0.02 * kDpi; ++y) {
      name_near_top = name_near_top || RowHasInk(*image, y, kBlackLevel, label_left, label_right);
    }
    EXPECT_TRUE(name_near_top) << "case: " << c.name;

    // The label's black pixels against the form drawn alone: poppler and
    // cairo differ at the edges of shapes by a pixel or two, a cut line by
    // far more.
    const GrayImage alone = DrawOnCanvas(form, render::kPageWidthInches);
    std::size_t on_sheet = 0;
    std::size_t own = 0;
    for (std::uint32_t y = label_top; y < label_bottom; ++y) {
      for (std::uint32_t x = label_left; x < label_right; ++x) {
        on_sheet += image->pixels[y * image->width + x] < kBlackLevel;
        own += alone.pixels[(y - label_top + kMarginPx) * alone.width + (x - label_left)] <
               kBlackLevel;
      }
    }
    ASSERT_GT(own, 0u);
    EXPECT_NEAR(static_cast<double>(on_sheet) / static_cast<double>(own), 1.0, 0.03)
        << "case: " << c.name;
  }
}

// Emphasized and double-struck words: in the PDF each once as text, their
// further strikes on the page as a printer makes them (the emphasized word
// reaches 1/120 inch further right, the double-struck one 1/216 inch
// further down than the plain one), the same ink as the PNG target shows.
TEST(FormDrawingTest, FurtherStrikesAreInkButNotText) {
  // ESC @, then three lines 1/4 inch apart (ESC 3 54): a plain word, an
  // emphasized one (ESC E), a double-struck one (ESC G), and both.
  const std::string words[] = {"PLAIN", "BOLDER", "DARKER", "BOTHWAYS"};
  std::vector<std::uint8_t> stream = {0x1B, '@', 0x1B, '3', 54};
  const std::vector<std::vector<std::uint8_t>> modes = {
      {}, {0x1B, 'E'}, {0x1B, 'G'}, {0x1B, 'E', 0x1B, 'G'}};
  for (std::size_t i = 0; i < 4; ++i) {
    stream.insert(stream.end(), modes[i].begin(), modes[i].end());
    stream.insert(stream.end(), {'H', 'H', 'H', 'H', ' '});
    stream.insert(stream.end(), words[i].begin(), words[i].end());
    stream.insert(stream.end(), {0x1B, 'F', 0x1B, 'H', '\r', '\n'});
  }
  stream.push_back(0x0C);
  const auto forms = escp::InterpretStream(stream);
  ASSERT_EQ(forms.size(), 1u);

  TempDir folder;
  const auto pdf = render::RenderPdf(forms);
  ASSERT_TRUE(pdf.has_value());
  {
    std::ofstream out(folder / "strikes.pdf", std::ios::binary);
    out << *pdf;
  }
  const std::string text = PdfText(folder / "strikes.pdf");
  for (const std::string& word : words) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, 1u) << word << " in:\n" << text;
  }

  ASSERT_TRUE(RunProgram({"pdftoppm", "-r", std::to_string(kDpi), "-gray", "-png", "-singlefile",
                          folder / "strikes.pdf", folder / "strikes"})
                  .has_value());
  const auto page = DecodePng(folder / "strikes.png");
  ASSERT_TRUE(page.has_value());
  const GrayImage drawn = DrawOnCanvas(forms.front(), render::kPageWidthInches);

  // The ink of the "HHHH" that starts each line (at 10 characters an inch
  // from the left edge): straight edges, drawn alike by cairo and poppler.
  auto hhhh_ink = [](const GrayImage& image, std::uint32_t top) {
    GrayImage box{
        static_cast<std::uint32_t>(0.4 * kDpi), static_cast<std::uint32_t>(0.25 * kDpi), {}};
    for (std::uint32_t y = 0; y < box.height; ++y) {
      const auto row = image.pixels.begin() + (top + y) * image.width;
      box.pixels.insert(box.pixels.end(), row, row + box.width);
    }
    return FindInk(box);
  };
  struct Line {
    const char* name;
    bool emphasized;
  };
  const Line lines[] = {
      {"plain", false}, {"emphasized", true}, {"double-strike", false}, {"both", true}};
  const InkBox plain = hhhh_ink(*page, 0);
  ASSERT_TRUE(plain.any);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto top = static_cast<std::uint32_t>(i) * kDpi / 4;
    const InkBox pdf_ink = hhhh_ink(*page, top);
    const InkBox png_ink = hhhh_ink(drawn, top + kMarginPx);
    ASSERT_TRUE(pdf_ink.any && png_ink.any) << "case: " << lines[i].name;
    EXPECT_NEAR(pdf_ink.left, png_ink.left, 1.5) << "case: " << lines[i].name;
    EXPECT_NEAR(pdf_ink.right, png_ink.right, 1.5) << "case: " << lines[i].name;
    EXPECT_NEAR(pdf_ink.top, png_ink.top, 1.5) << "case: " << lines[i].name;
    EXPECT_NEAR(pdf_ink.bottom, png_ink.bottom, 1.5) << "case: " << lines[i].name;
    const double across = lines[i].emphasized ? static_cast<double>(kDpi) / 120 : 0;
    EXPECT_NEAR(pdf_ink.right, plain.right + across, 1.5) << "case: " << lines[i].name;
  }
}

std::string Utf8(char32_t c) {
  std::string out;
  dos::AppendUtf8(out, c);
  return out;
}

// The PDF's text comes from the font's own character map: every code page
// 437 character that leaves ink comes back as itself, the box drawings
// and the Greek letters too.
TEST(FormDrawingTest, EveryCharacterIsFoundInThePdfAsPrinted) {
  const escp::Form form = AllCharacters(108, 135, 0, {});
  const auto pdf = render::RenderPdf(std::span(&form, 1));
  ASSERT_TRUE(pdf.has_value());
  TempDir folder;
  {
    std::ofstream out(folder / "all.pdf", std::ios::binary);
    out << *pdf;
  }
  const std::string text = PdfText(folder / "all.pdf");
  for (int code = 0x21; code < 0xFF; ++code) {
    const std::string expected = Utf8(dos::Cp437ToUnicode(static_cast<std::uint8_t>(code)));
    EXPECT_NE(text.find(expected), std::string::npos) << "code " << code << ": " << expected;
  }
}

}  // namespace
}  // namespace quentaro::test_support
