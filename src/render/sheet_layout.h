// Labels on sheets of labels: the page, each label's box in the order a
// sheet is filled, the scale that makes a rendered label fit its box, and
// the PDF of label forms laid out on sheets (a new sheet when one is full),
// either whole in memory or streamed to a file page by page. Where the
// sheets come from is the template database's business.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "escp/interpreter.h"
#include "host/output/output_file.h"
#include "render/label_templates.h"

namespace quentaro::render {

// What a label of the label job becomes on a label: the ESC/P form as the
// printer prints it on 4 x 1 7/16 in stock (scaled down where the label is
// smaller), or its content laid out afresh for the label (label_layout.h).
enum class LabelForm {
  kAuto,  // the ESC/P form on the stock it was made for, laid out on any other
  kEscp,
  kFitted,
};

struct SheetLayout {
  std::string name;  // "Avery 5159"
  double page_width_in = 0;
  double page_height_in = 0;
  LabelShape shape;
  std::vector<LabelOrigin> origins;  // every label's box, in the order they are filled
  // Draw the shape of every label of a sheet too, for trial prints on plain
  // paper.
  bool outlines = false;
  // Crop marks at the corners of every label, where they fall on no label.
  bool crop_marks = false;
  LabelForm form = LabelForm::kAuto;
  // Labels of the first sheet used already: the run starts on the next one.
  std::size_t skip = 0;
  // Each label job printed this many times, one whole set after another.
  int copies = 1;
};

SheetLayout SheetLayoutFor(const LabelTemplate& sheet);

// A page the size of one label, holding that label: a label printer's
// media (a Dymo 54 x 70 mm label, a 62 mm roll cut to length).
SheetLayout SingleLabelSheet(const std::string& name, double width_in, double height_in);

// True for the labels the ESC/P form was made for: 4 in wide, 1 7/16 to
// 1 1/2 in high.
bool IsEscpStock(const LabelShape& shape);

// Whether the label job's labels are laid out afresh on this sheet's labels
// (the form chosen, or kAuto and not the ESC/P stock), and can be: a label
// with a hole in its middle (a CD) or too small for one row of names takes
// the ESC/P form.
bool LaysOut(const SheetLayout& sheet);
bool CanLayOut(const LabelShape& shape);

// What a sheet's labels get, for a listing: "laid out", "ESC/P form" or
// "ESC/P form at 68 %".
std::string SheetTreatment(const SheetLayout& sheet);

// The file names one label of the sheet takes when its labels are laid out
// (LaysOut): the most a label holds at the smallest print. Nothing when they
// get the ESC/P form, whose labels hold the label job's own 65.
std::optional<std::size_t> NamesPerLabel(const SheetLayout& sheet);

struct SheetLookup {
  std::optional<SheetLayout> layout;
  std::string error;  // why there is none
  // NamesPerLabel of the layout, for the form the caller asked for.
  std::optional<std::size_t> names_per_label;
};

// The sheet of that template name ("Avery 5159", "OL725") among the
// installed templates and the user's own (TemplateFolders()).
SheetLookup FindSheetLayout(const std::string& name);

// The factor, at most 1, that makes a form of width x length inches fit the
// sheet's label box, keeping its proportions.
double FitScale(const SheetLayout& sheet, double width_in, double length_in);

// A warning for the label job's labels (4 x 1.5 in) when they must be scaled
// down to fit the sheet's labels; nothing when they fit.
std::optional<std::string> SheetFitWarning(const SheetLayout& sheet);

// Where form number index (from 0) of a run goes: its sheet (from 0), the
// top left of the form on that page, centred in its label's box, and its
// scale.
struct Placement {
  std::size_t sheet = 0;
  double x_in = 0;
  double y_in = 0;
  double scale = 1;
};
Placement PlaceForm(const SheetLayout& sheet, std::size_t index, double width_in, double length_in);

// How many labels each label job among forms makes on the sheet, in order
// (GroupLabelJobs), copies included.
std::vector<std::size_t> LabelsOfJobs(std::span<const escp::Form> forms, const SheetLayout& sheet);

// Where the forms of a RenderSheetPdf stand in their run: the labels placed
// before them (counted from the sheet's first label after skip), and the
// labels before from_label that are not drawn again, being on a sheet
// already printed. The pages start at the sheet of the first label drawn.
struct SheetRunPosition {
  std::size_t labels_before = 0;
  std::size_t from_label = 0;
};

// A PDF of the forms on sheets; nothing when there is no form, no font or
// cairo fails.
std::optional<std::string> RenderSheetPdf(std::span<const escp::Form> forms,
                                          const SheetLayout& sheet,
                                          const SheetRunPosition& position = {});

class PdfPages;

// A PDF written as its forms come: on sheets when a layout is given, else a
// page a form as long as the form. Pages go out as soon as they are full, so
// memory does not grow with the number of labels: into a hidden temporary
// that takes the target's name only at Finish (the target holds a whole
// document or is left as it was), or straight into a device, a FIFO or
// standard output (platform/linux/output_file.h).
class PdfStream {
 public:
  // The stream, or nothing with the errno of the step that failed in error
  // (EIO when no font can be found).
  static std::unique_ptr<PdfStream> Open(const std::string& path, std::optional<SheetLayout> sheet,
                                         int& error);
  ~PdfStream();  // an unfinished document is removed
  PdfStream(const PdfStream&) = delete;
  PdfStream& operator=(const PdfStream&) = delete;

  // Adds the next form; 0, or the errno of the failure (EIO from cairo).
  // After a failure the document cannot be finished.
  int Add(const escp::Form& form);
  // Ends the document and puts it in place; 0 or an errno. A document
  // without a form is not written at all.
  int Finish();

  std::size_t forms() const { return forms_; }
  // What failed, for a message ("write: No space left on device").
  const std::string& error_text() const { return error_text_; }

 private:
  explicit PdfStream(std::unique_ptr<host::OutputFile> file);
  int Fail(const char* what);

  std::unique_ptr<host::OutputFile> file_;
  std::unique_ptr<PdfPages> pages_;
  std::size_t forms_ = 0;
  int error_ = 0;
  std::string error_text_;
};

}  // namespace quentaro::render
