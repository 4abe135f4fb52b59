/*
 * Filters the label templates by one optional word and turns those kept into listing rows. The
 * word is first tried as a size; only when it is none does it become lower-case text to search
 * for, so a listing is narrowed by size or by text but not by both. Templates are filtered and
 * sorted through pointers into the loaded catalogue, and rows are built last, for the kept ones
 * alone.
 */
#include "render/sheet_listing.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "render/label_templates.h"

namespace quentaro::render {

namespace {

// Template sizes are read from decimal text; a label this much smaller
// still counts as big enough.
constexpr double kSizeTolerance = 1e-4;

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters pass through
// intact.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Words that ask for 3.5-inch diskette labels, and the templates that are
// such labels: their description says so ("Diskette Labels", "Floppy disk
// labels"), or they are sold for diskettes under another name.
// clang-format off
constexpr std::string_view kDisketteWords[] = {
    "diskette", "diskettes", "floppy", "floppies", "disk", "disks", "3.5", "3.5\"", "3.5in",
};
constexpr std::string_view kDisketteDescriptions[] = {"diskette", "floppy", "disk label"};
// Dymo's 54 x 70 mm labels, first sold as 3.5" disk labels.
constexpr std::string_view kDisketteParts[] = {"dymo 30258", "dymo 99015"};
// clang-format on

bool IsDisketteLabel(const LabelTemplate& t) {
  const std::string description = Lower(t.description);
  const std::string name = Lower(t.Name());
  return std::any_of(
             std::begin(kDisketteDescriptions), std::end(kDisketteDescriptions),
             [&](std::string_view d) { return description.find(d) != std::string::npos; }) ||
         std::any_of(std::begin(kDisketteParts), std::end(kDisketteParts),
                     [&](std::string_view p) { return name == p; });
}

// The word must be in lower case already, since only the template's side is lowered here; an empty
// word keeps every template.
bool Matches(const LabelTemplate& t, const std::string& word) {
  if (word.empty()) return true;
  if (Lower(t.Name()).find(word) != std::string::npos ||
      Lower(t.description).find(word) != std::string::npos) {
    return true;
  }
  // The word must equal an entry as a whole: "floppies" also finds a label described as "Floppy
  // disk labels", which the search above misses.
  return std::find(std::begin(kDisketteWords), std::end(kDisketteWords), word) !=
             std::end(kDisketteWords) &&
         IsDisketteLabel(t);
}

}  // namespace

std::optional<LabelSize> ParseLabelSize(const std::string& text) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string::npos || x == 0) return std::nullopt;
  // For "89x36mm" the height becomes "36" and the unit "mm", which the width then shares: "89mm"
  // and "36mm" are parsed.
  std::string height = text.substr(x + 1);
  std::string unit = "in";
  const std::size_t unit_at = height.find_first_not_of("0123456789.");
  if (unit_at != std::string::npos) {
    unit = height.substr(unit_at);
    height.resize(unit_at);
  }
  const auto w = ParseLengthInches(text.substr(0, x) + unit);
  const auto h = ParseLengthInches(height + unit);
  // Written as !(x > 0) so that a NaN is refused along with zero and negatives.
  if (!w || !h || !(*w > 0) || !(*h > 0) || height.empty()) return std::nullopt;
  return LabelSize{*w, *h};
}

SheetListing ListSheets(const std::optional<std::string>& word, LabelForm form) {
  SheetListing listing;
  TemplateCatalogue catalogue = LoadTemplates(TemplateFolders());
  listing.problems = std::move(catalogue.problems);
  std::string lowered;
  if (word) {
    listing.size = ParseLabelSize(*word);
    if (!listing.size) lowered = Lower(*word);
  }
  // These point into catalogue.templates, which must not change until the rows are built.
  std::vector<const LabelTemplate*> kept;
  for (const LabelTemplate& t : catalogue.templates) {
    const auto& need = listing.size;
    // Width is held against width and height against height, with no turning: 3.5x1 drops a label
    // 1 in wide and 3.5 in high.
    if (need && (t.shape.width_in + kSizeTolerance < need->width_in ||
                 t.shape.height_in + kSizeTolerance < need->height_in)) {
      continue;
    }
    if (Matches(t, lowered)) kept.push_back(&t);
  }
  std::sort(kept.begin(), kept.end(),
            [](const auto* a, const auto* b) { return Lower(a->Name()) < Lower(b->Name()); });
  listing.rows.reserve(kept.size());
  for (const LabelTemplate* t : kept) {
    SheetLayout layout = SheetLayoutFor(*t);
    // Must come before LaysOut and SheetTreatment, whose answers depend on the form.
    layout.form = form;
    SheetRow row;
    row.name = t->Name();
    row.brand = t->brand;
    row.part = t->part;
    row.description = t->description;
    row.paper = t->paper;
    row.width_in = t->shape.width_in;
    row.height_in = t->shape.height_in;
    row.labels_per_sheet = t->origins.size();
    row.laid_out = LaysOut(layout);
    row.treatment = SheetTreatment(layout);
    listing.rows.push_back(std::move(row));
  }
  return listing;
}

}  // namespace quentaro::render
