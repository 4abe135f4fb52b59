// Labels laid out for the stock they go on: the label job's content (the
// disk's name, its free space, the file names in the job's order) read back
// from the forms the ESC/P label job makes, and set afresh for a label of any
// size: the name in large print across the label's width, the free space, a
// rule and as many columns of 8.3 names as fit at a readable size, turned a
// quarter where that fits more, inside a margin, continued on further
// labels headed as the ESC/P job heads its own. Placing labels on sheets is
// the sheet layout's business.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "escp/interpreter.h"

namespace quentaro::render {

// The smallest print the file names are set in: at 6 pt a capital of
// DejaVu Sans Mono is about 1.5 mm high (0.73 em) and a name of twelve
// characters 15 mm long, as long as the condensed names of the ESC/P label
// (12 characters at 20 to the inch), which are read on diskettes every day.
inline constexpr double kNamesFloorPoints = 6;
// The largest: a diskette of a few files gets no poster.
inline constexpr double kNamesMaxPoints = 10;
// The least margin kept inside a label's edge, even where the template
// allows printing to it.
inline constexpr double kMinLabelMarginInches = 0.125;

// What one label job prints: its label name (the 15 characters of the
// field, blanks included), the free space as printed ("FREE : 1457664"),
// and every file name in the order of the job.
struct LabelContent {
  std::string name;
  std::string free_text;
  std::vector<std::string> files;
};

// The forms of a run, grouped into the label jobs they belong to: a job's
// first label carries the free space, the labels after it say "PAGE n 0F"
// of the same name. A form that is not a label job's (any other printer
// stream) is a group of its own, without content.
struct FormGroup {
  std::size_t first = 0;  // index of its first form
  std::size_t count = 0;
  std::optional<LabelContent> content;
};
std::vector<FormGroup> GroupLabelJobs(std::span<const escp::Form> forms);

// Whether a form is the first label of a label job or one that continues
// the job (same name, the next page number) of previous.
std::optional<LabelContent> ReadLabelForm(const escp::Form& form, int& page_number);

// The heading of a continued label, as the ESC/P label job prints it before
// the name: "PAGE 2 0F " (a digit zero, kept as it always printed).
std::string ContinuedHeading(int page_number);

// The geometry of a laid-out label, in inches of the content's own frame
// (turned a quarter when rotated), from the top left of the label's area
// inside its margin.
struct FittedLayout {
  bool fits = false;     // false: the label is too small for even one row
  bool rotated = false;  // the content runs up the label, turned 90 degrees
  double box_width_in = 0;
  double box_height_in = 0;
  double margin_in = 0;
  double width_in = 0;  // the area inside the margin, in the content's frame
  double height_in = 0;
  double name_points = 0;
  double names_points = 0;
  int columns = 0;
  int rows = 0;
  std::size_t capacity() const { return static_cast<std::size_t>(columns) * rows; }
  // Labels the names need: at least one.
  std::size_t LabelsFor(std::size_t names) const;
};

// The layout for a label box of that size and markup margin (the
// template's), holding names files: the largest print of the names, from
// kNamesMaxPoints down to the floor, with which they all fit one label, in
// whichever orientation fits more; at the floor, as many a label as fit.
// advance_em is the font's advance in ems.
FittedLayout FitLabel(double box_width_in, double box_height_in, double markup_margin_in,
                      std::size_t names, double advance_em);

class CellFont;

// Draws label number page (from 1) of content laid out by layout, the
// user space in inches with its origin at the label box's top left.
void DrawFittedLabel(cairo_t* cr, const FittedLayout& layout, const LabelContent& content,
                     std::size_t page, const CellFont& book, const CellFont& bold);

}  // namespace quentaro::render
