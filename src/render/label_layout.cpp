#include "render/label_layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/private/cell_font.h"

namespace quentaro::render {

namespace {

using escp::Inches;

constexpr double kPointsPerInch = 72;

// The label job's stream, as labels/label_job.cpp sends it: a label name
// of 15 characters in double width, "    FREE :" and the number on the
// first label, "PAGE", the number and "0F " before the name on the ones
// after, a rule of 68 dashes, and rows of up to five names at tab stops 14
// condensed columns apart.
constexpr std::size_t kNameLength = 15;
constexpr std::string_view kFreeWord = "FREE :";
constexpr std::string_view kPageWord = "PAGE";
constexpr std::string_view kPageOf = "0F ";
constexpr std::size_t kRuleLength = 68;
constexpr int kNamesPerRow = 5;
constexpr int kTabColumns = 14;
// A name of the 8.3 form, and the gap the ESC/P label leaves between two.
constexpr int kNameCells = 12;
constexpr int kGapCells = 2;

// Lines as a share of their print size: DejaVu Sans Mono reaches 0.93 em
// above its baseline and 0.24 below, so lines 1.2 em apart never touch.
constexpr double kLineEm = 1.2;
// The disk's name is at most this large, and takes at most this share of
// the label's height.
constexpr double kNameMaxPoints = 24;
constexpr double kNameShareOfHeight = 0.25;
// The rule: half a point, a third of a line of names above and below it.
constexpr double kRulePoints = 0.5;
constexpr double kRuleGapEm = 0.3;
// Print sizes are tried in steps of a quarter point.
constexpr double kSizeStep = 0.25;

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// A number as the label job prints it: digits, a minus sign first where
// negative, nothing else.
std::optional<int> ReadNumber(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::string Codes(std::span<const escp::Glyph> glyphs) {
  std::string text;
  for (const escp::Glyph& g : glyphs) text.push_back(static_cast<char>(g.code));
  return text;
}

// The glyphs of a form split where the head went back to the margin: one
// span a printed line.
std::vector<std::span<const escp::Glyph>> Lines(const escp::Form& form) {
  std::vector<std::span<const escp::Glyph>> lines;
  const std::span<const escp::Glyph> glyphs(form.glyphs);
  std::size_t start = 0;
  for (std::size_t i = 1; i <= glyphs.size(); ++i) {
    if (i == glyphs.size() || glyphs[i].x <= glyphs[i - 1].x || glyphs[i].top < glyphs[i - 1].top) {
      if (i > start) lines.push_back(glyphs.subspan(start, i - start));
      start = i;
    }
  }
  return lines;
}

// Points of a print size to inches.
double In(double points) { return points / kPointsPerInch; }

struct Sizes {
  double name = 0;
  double names = 0;
  int columns = 0;
  int rows = 0;
  bool fits = false;
};

// How the content stands in an area of width x height inches with the
// names at names_points.
Sizes SizesAt(double width_in, double height_in, double names_points, double advance_em) {
  Sizes s;
  s.names = names_points;
  s.name = std::min({width_in * kPointsPerInch / (kNameLength * advance_em), kNameMaxPoints,
                     height_in * kPointsPerInch * kNameShareOfHeight});
  if (s.name < kNamesFloorPoints) return s;
  const double head =
      s.name * kLineEm + names_points * kLineEm + 2 * kRuleGapEm * names_points + kRulePoints;
  const double pitch = names_points * kLineEm;
  const double left = height_in * kPointsPerInch - head;
  s.rows = left < pitch ? 0 : static_cast<int>(std::floor(left / pitch + 1e-9));
  const double cell = advance_em * names_points;
  s.columns = static_cast<int>(std::floor(
      (width_in * kPointsPerInch + kGapCells * cell) / ((kNameCells + kGapCells) * cell) + 1e-9));
  s.fits = s.rows > 0 && s.columns > 0;
  return s;
}

// The largest size of the names with which names of them fit one label of
// that area; else the floor.
Sizes BestSizes(double width_in, double height_in, std::size_t names, double advance_em) {
  for (double points = kNamesMaxPoints; points >= kNamesFloorPoints - 1e-9; points -= kSizeStep) {
    const Sizes s = SizesAt(width_in, height_in, points, advance_em);
    if (s.fits && static_cast<std::size_t>(s.columns) * s.rows >= names) return s;
  }
  return SizesAt(width_in, height_in, kNamesFloorPoints, advance_em);
}

void ShowText(cairo_t* cr, const CellFont& font, std::string_view text, double x_in, double top_in,
              double points) {
  const double size = In(points);
  cairo_set_font_face(cr, font.face());
  cairo_matrix_t matrix;
  cairo_matrix_init_scale(&matrix, size, size);
  cairo_set_font_matrix(cr, &matrix);
  // The line's box is kLineEm high, the glyphs' reach centred in it.
  const double baseline =
      top_in + size * (kLineEm - font.ascent() - font.descent()) / 2 + size * font.ascent();
  std::vector<cairo_glyph_t> glyphs;
  glyphs.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto code = static_cast<std::uint8_t>(text[i]);
    if (code == ' ') continue;
    glyphs.push_back(
        {font.Glyph(code), x_in + static_cast<double>(i) * font.advance() * size, baseline});
  }
  if (!glyphs.empty()) cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
}

}  // namespace

std::string ContinuedHeading(int page_number) {
  return std::string(kPageWord) + " " + std::to_string(page_number) + " " + std::string(kPageOf);
}

std::optional<LabelContent> ReadLabelForm(const escp::Form& form, int& page_number) {
  const auto lines = Lines(form);
  if (lines.size() < 2) return std::nullopt;
  // The heading: what comes before the double-width name, the name, and the
  // condensed text after it.
  std::vector<escp::Glyph> before;
  std::vector<escp::Glyph> name;
  std::vector<escp::Glyph> after;
  for (const escp::Glyph& g : lines[0]) {
    if (g.style.double_width) {
      if (!after.empty()) return std::nullopt;
      name.push_back(g);
    } else if (name.empty()) {
      if (g.style.condensed) return std::nullopt;
      before.push_back(g);
    } else {
      if (!g.style.condensed) return std::nullopt;
      after.push_back(g);
    }
  }
  if (name.size() != kNameLength) return std::nullopt;
  LabelContent content;
  content.name = Codes(name);
  const std::string before_text = Codes(before);
  const std::string after_text = Trimmed(Codes(after));
  if (before_text.empty()) {
    // The first label: its free space.
    if (!after_text.starts_with(kFreeWord) ||
        !ReadNumber(Trimmed(std::string_view(after_text).substr(kFreeWord.size())))) {
      return std::nullopt;
    }
    content.free_text = after_text;
    page_number = 1;
  } else {
    // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    if (!after_text.empty() || !before_text.starts_with(kPageWord) ||
        !before_text.ends_with(" " + std::string(kPageOf))) {
      return std::nullopt;
    }
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
    const std::string number = Trimmed(
        std::string_view(before_text)
            .substr(kPageWord.size(), before_text.size() - kPageWord.size() - kPageOf.size()));
    const auto n = ReadNumber(number);
    if (!n || *n < 2 || ContinuedHeading(*n) != before_text) return std::nullopt;
    page_number = *n;
  }

  // The rule, then the rows of names.
  const auto& rule = lines[1];
  if (rule.size() != kRuleLength ||
      std::any_of(rule.begin(), rule.end(), [](const escp::Glyph& g) { return g.code != '-'; })) {
    return std::nullopt;
  }
  const escp::Units margin = rule.front().x;
  for (std::size_t l = 2; l < lines.size(); ++l) {
    std::vector<std::string> row(kNamesPerRow);
    int last_column = -1;
    escp::Units next_x = 0;
    for (const escp::Glyph& g : lines[l]) {
      if (!g.style.condensed || g.width <= 0 || g.x < margin) return std::nullopt;
      const auto column = static_cast<int>((g.x - margin) / (kTabColumns * g.width));
      if (column >= kNamesPerRow || column < last_column) return std::nullopt;
      // A name is printed in one piece from its tab stop.
      if (column != last_column) {
        if (g.x != margin + column * kTabColumns * g.width) return std::nullopt;
      } else if (g.x != next_x) {
        return std::nullopt;
      }
      row[static_cast<std::size_t>(column)].push_back(static_cast<char>(g.code));
      last_column = column;
      next_x = g.x + g.width;
    }
    // Every column up to the last one printed holds a name.
    for (int c = 0; c <= last_column; ++c) {
      if (row[static_cast<std::size_t>(c)].empty()) return std::nullopt;
      content.files.push_back(row[static_cast<std::size_t>(c)]);
    }
  }
  return content;
}

std::vector<FormGroup> GroupLabelJobs(std::span<const escp::Form> forms) {
  std::vector<FormGroup> groups;
  int last_page = 0;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    int page = 0;
    std::optional<LabelContent> content = ReadLabelForm(forms[i], page);
    if (content && page > 1 && !groups.empty() && groups.back().content && page == last_page + 1 &&
        groups.back().content->name == content->name) {
      FormGroup& job = groups.back();
      ++job.count;
      job.content->files.insert(job.content->files.end(), content->files.begin(),
                                content->files.end());
      last_page = page;
      continue;
    }
    FormGroup group{i, 1, std::nullopt};
    if (content && page == 1) group.content = std::move(content);
    last_page = group.content ? 1 : 0;
    groups.push_back(std::move(group));
  }
  return groups;
}

std::size_t FittedLayout::LabelsFor(std::size_t names) const {
  const std::size_t per_label = capacity();
  if (per_label == 0 || names == 0) return 1;
  return (names + per_label - 1) / per_label;
}

FittedLayout FitLabel(double box_width_in, double box_height_in, double markup_margin_in,
                      std::size_t names, double advance_em) {
  FittedLayout layout;
  layout.box_width_in = box_width_in;
  layout.box_height_in = box_height_in;
  layout.margin_in = std::min(std::max(markup_margin_in, kMinLabelMarginInches),
                              std::min(box_width_in, box_height_in) / 4);
  const double w = box_width_in - 2 * layout.margin_in;
  const double h = box_height_in - 2 * layout.margin_in;
  if (!(w > 0) || !(h > 0) || !(advance_em > 0)) return layout;
  const Sizes upright = BestSizes(w, h, names, advance_em);
  const Sizes turned = BestSizes(h, w, names, advance_em);
  auto holds_all = [&](const Sizes& s) {
    return s.fits && static_cast<std::size_t>(s.columns) * s.rows >= names;
  };
  bool rotate = false;
  if (turned.fits) {
    if (!upright.fits) {
      rotate = true;
    } else if (holds_all(upright) || holds_all(turned)) {
      // Both hold them: the larger print; only one: that one.
      rotate = holds_all(turned) && (!holds_all(upright) || turned.names > upright.names);
    } else {
      rotate = turned.columns * turned.rows > upright.columns * upright.rows;
    }
  }
  const Sizes& s = rotate ? turned : upright;
  if (!s.fits) return layout;
  layout.fits = true;
  layout.rotated = rotate;
  layout.width_in = rotate ? h : w;
  layout.height_in = rotate ? w : h;
  layout.name_points = s.name;
  layout.names_points = s.names;
  layout.columns = s.columns;
  layout.rows = s.rows;
  return layout;
}

void DrawFittedLabel(cairo_t* cr, const FittedLayout& layout, const LabelContent& content,
                     std::size_t page, const CellFont& book, const CellFont& bold) {
  if (!layout.fits || page == 0) return;
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  if (layout.rotated) {
    // Turned a quarter to the left: the lines run up the label, read with
    // the label's left edge at the bottom.
    cairo_translate(cr, 0, layout.box_height_in);
    cairo_rotate(cr, -std::numbers::pi / 2);
  }
  cairo_translate(cr, layout.margin_in, layout.margin_in);

  const double names_pt = layout.names_points;
  double top = 0;
  const std::string info =
      page == 1 ? content.free_text : Trimmed(ContinuedHeading(static_cast<int>(page)));
  auto info_line = [&] {
    ShowText(cr, book, info, 0, top, names_pt);
    top += In(names_pt * kLineEm);
  };
  // The continued labels say which page they are before the name, as the
  // ESC/P job's heading does; the first one gives the free space after it.
  if (page > 1) info_line();
  ShowText(cr, bold, content.name, 0, top, layout.name_points);
  top += In(layout.name_points * kLineEm);
  if (page == 1) info_line();
  top += In(kRuleGapEm * names_pt);
  cairo_rectangle(cr, 0, top, layout.width_in, In(kRulePoints));
  cairo_fill(cr);
  top += In(kRulePoints + kRuleGapEm * names_pt);

  const double cell = In(book.advance() * names_pt);
  const double name_width = kNameCells * cell;
  // The columns spread across the width, the last one ending at its edge.
  const double step =
      layout.columns > 1 ? (layout.width_in - name_width) / (layout.columns - 1) : 0;
  const std::size_t per_label = layout.capacity();
  const std::size_t first = (page - 1) * per_label;
  const std::size_t end = std::min(content.files.size(), first + per_label);
  for (std::size_t i = first; i < end; ++i) {
    const std::size_t at = i - first;
    const std::size_t row_index = at / static_cast<std::size_t>(layout.columns);
    const auto row = static_cast<double>(row_index);
    const auto column = static_cast<double>(at % static_cast<std::size_t>(layout.columns));
    ShowText(cr, book, content.files[i], column * step, top + row * In(names_pt * kLineEm),
             names_pt);
  }
  cairo_restore(cr);
}

}  // namespace quentaro::render
