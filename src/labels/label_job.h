// The label job: the warning when the print list needs more than one label,
// the label-name window, and the ESC/P byte stream of every label (set-up,
// heading, free space, rule, tab stops, rows of five names, form feed).
// It works on the program state handed to it; the main flow acts on the
// outcome.
#pragma once

#include <cstdint>
#include <string>

#include "dos/string_table.h"
#include "input/key_reader.h"
#include "input/menu_link.h"
#include "labels/file_table.h"
#include "platform/platform.h"
#include "screen/colour_scheme.h"
#include "screen/window_stack.h"

namespace quentaro::labels {

// The label layout: 13 rows of 5 names a label. The constants keep the
// model's names, without the k of other constants.
// NOLINTBEGIN(readability-identifier-naming)
inline constexpr int NamesPerRow = 5;
inline constexpr int RowsPerLabel = 13;
inline constexpr int LabelCapacity = NamesPerRow * RowsPerLabel;
// NOLINTEND(readability-identifier-naming)

// printed: the main flow starts over; aborted: it reads the drive again.
enum class LabelOutcome { kPrinted, kAborted };

// The job's own variables, live for the program's life, meaningful only
// while it prints.
struct LabelJobVariables {
  std::int16_t LabelNumber = 0;  // 1 for the first label of a job
  std::int16_t LabelFirst = 0;   // PrintList index of the label's first name
  std::int16_t LabelRows = 0;    // file rows already on the current label
  // Free bytes of the chosen drive, read for every label. 64 bits: a folder
  // standing in for a drive can hold more than a 32-bit figure.
  std::uint64_t FreeBytes = 0;
  // Labels sent whole in the whole run, for the word on the way out: a label
  // counts once its form is done (the line feeds to the next label, or the
  // form feed that ends the job).
  int LabelsPrinted = 0;
};

// What the job reads and writes of the program state.
struct LabelJobState {
  FileTable& Files;              // PrintList, PrintCount
  std::string& DiskLabel;        // written by the label-name field
  const std::string& DriveSpec;  // "A:" or "B:"
  std::int16_t& MenuChoice;      // the YES/NO answer
  dos::StringTable& AnswerItems;
  const screen::ColourScheme& Colours;
  input::MenuLink& Menu;
  std::int16_t& EditExitCode;  // 1 after F1 in the label-name field
  LabelJobVariables& Label;
};

// The whole job, entered with the file-type window as the only window open:
// the warning when the names need more than one label (more than 65, or
// than a label of the printer's layout takes), the label name, then the
// labels. A printer failure while a byte is sent is raised as a run-time
// error and ends the job where it happened.
LabelOutcome LabelJob(screen::Screen& screen, input::KeyReader& keys, LabelJobState& state);

// The printing step alone: every label of PrintList(1..PrintCount), each
// after WaitForPrinter, then the form feed; closes every window at the end.
void PrintLabels(screen::Screen& screen, input::KeyReader& keys, LabelJobState& state);

// INT 21h function 36h for drive 1 (A:) or 2 (B:): the free bytes; 0 when
// the drive does not answer.
std::uint64_t DiskFreeBytes(platform::Platform& platform, int drive);

// A number as the printer gets it: a blank (a minus sign when negative),
// the decimal digits, a blank.
std::string PrinterNumberText(std::int64_t number);

}  // namespace quentaro::labels
