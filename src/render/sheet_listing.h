// The sheets and rolls --list-sheets shows: every installed template (and
// the user's own), kept by a word of their name or description (a word
// that asks for diskette labels finds those sold for diskettes under
// another name) or by the least label size asked for, in name order, each
// with what the label job's labels get on it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "render/sheet_layout.h"

namespace quentaro::render {

struct SheetRow {
  std::string name;  // "Avery 5159"
  std::string brand;
  std::string part;
  std::string description;
  std::string paper;
  double width_in = 0;
  double height_in = 0;
  std::size_t labels_per_sheet = 0;
  bool laid_out = false;  // LaysOut for the form asked for
  std::string treatment;  // SheetTreatment
};

struct LabelSize {
  double width_in = 0;
  double height_in = 0;
};

struct SheetListing {
  std::vector<SheetRow> rows;
  // Templates left out, "FILE:LINE: why".
  std::vector<std::string> problems;
  // The size the word asked for, when it is one ("3.5x1in", "89x36mm").
  std::optional<LabelSize> size;
  // Why there is no listing at all (the templates could not be reached).
  std::string error;
};

// "3.5x1in", "89x36mm", "4X1.5": a width and a height in one unit (inches
// when none is given); nothing when text is not one.
std::optional<LabelSize> ParseLabelSize(const std::string& text);

// The templates of TemplateFolders() that word keeps (all of them without
// one), their labels given form.
SheetListing ListSheets(const std::optional<std::string>& word, LabelForm form);

}  // namespace quentaro::render
