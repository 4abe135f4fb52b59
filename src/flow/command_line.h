// The command line: the platform's settings (what the drives hold, where
// labels are printed, the catalogue they are recorded in, colour and
// mouse). The program itself has no options. Parse checks the form of
// everything and that a SOURCE path exists; a failure ends the program with
// status 2 before the screen is taken.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue_location.h"
#include "host/printers/cups_target.h"

namespace quentaro::flow {

inline constexpr const char* kDefaultPrinter = "pdf:labels.pdf";

// --layout: what the labels of a --sheet get.
enum class LabelLayout {
  kAuto,    // the ESC/P form on the 4 x 1 7/16 in stock it was made for, laid out on any other
  kEscp,    // the ESC/P form as the printer prints it, scaled down on smaller labels
  kFitted,  // the label's content laid out afresh for the label
};

struct CommandLine {
  std::optional<std::string> drive_a = std::string(".");
  std::optional<std::string> drive_b;
  std::string printer = kDefaultPrinter;
  std::optional<std::string> sheet;  // a gLabels template, for a pdf: or cups: printer
  bool outlines = false;             // draw the label shapes on the sheet
  host::CupsForm cups_form = host::CupsForm::kAuto;  // --cups-form
  catalogue::CatalogueChoice catalogue;              // --catalogue FILE, --no-catalogue
  LabelLayout layout = LabelLayout::kAuto;           // --layout
  bool mono = false;
  bool no_mouse = false;
  bool help = false;
  bool version = false;
};

struct ParseResult {
  std::optional<CommandLine> options;
  std::string error;  // set when options is empty
};

ParseResult ParseCommandLine(const std::vector<std::string>& args);

// The --help text.
std::string UsageText();

// The line on standard error at the end of a run that printed, which says
// where the labels went: "quentaro: 3 labels printed to labels.pdf" for
// printer pdf:labels.pdf. Nothing when no label was printed.
std::optional<std::string> PrintedSummary(int labels, const std::string& printer);

}  // namespace quentaro::flow
