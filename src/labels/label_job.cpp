#include "labels/label_job.h"

#include "input/field_editor.h"
#include "input/option_list.h"
#include "input/timing.h"
#include "labels/label_windows.h"
#include "labels/printer_channel.h"
#include "labels/printer_ready.h"
#include "screen/window_text.h"

namespace quentaro::labels {

namespace {

using dos::ErrorPlace;

// The answers of the warning's option list.
constexpr int kAnswerYes = 1;
constexpr int kAnswerNo = 2;

// ESC/P commands of the label, in the order they are sent.
constexpr std::string_view kSetUp =
    "\x1B@"  // ESC @: initialise the printer
    "\x1B"
    "0"  // ESC 0: line spacing 1/8 in
    "\x1B"
    "C\x0C"  // ESC C 12: form length 12 lines, 1.5 in at 1/8 in
    "\x1B"
    "l\x02"  // ESC l 2: left margin column 2
    "\x1B"
    "QA"  // ESC Q 65: right margin column 65
    "\x1B"
    "G";  // ESC G: double-strike on
constexpr std::string_view kPage = "PAGE";
constexpr std::string_view kPageOf = "0F ";  // digit zero, capital F: kept as it always printed
constexpr std::string_view kLabelNameOn =
    "\x1B"
    "W1"  // ESC W 1: double width on
    "\x1B"
    "M";  // ESC M: elite, 12 cpi
constexpr std::string_view kLabelNameOff =
    "\x1B"
    "W0"  // ESC W 0: double width off
    "\x1B"
    "H"         // ESC H: double-strike off
    "\x1B\x0F"  // ESC SI: condensed
    "\x1B"
    "S1"  // ESC S 1: subscript
    "\x1B"
    "A\x06";  // ESC A 6: line spacing 6/72 in
constexpr std::string_view kFree = "    FREE :";
constexpr std::string_view kCrLf = "\r\n";
constexpr char kRuleChar = '-';
constexpr int kRuleLength = 68;
// ESC D 14 28 42 56 NUL: the tab stops of the name columns.
constexpr std::string_view kTabStops{
    "\x1B"
    "D\x0E\x1C\x2A\x38\x00",
    7};
constexpr char kTab = '\t';
constexpr std::string_view kFormFeed = "\f";
constexpr std::size_t kLabelNameLength = 15;

void Send(PrinterChannel& printer, std::string_view bytes, ErrorPlace place) {
  printer.Send(bytes, place);
}

// A name from a diskette (or the label name) as the printer gets it. A
// directory may hold any byte in a name, and a control code there would be
// a command to the printer (ESC would swallow the bytes after it, CR or FF
// would move the paper): each code below 20h and DEL prints as "?", so the
// name keeps its width and the columns stay where they are.
std::string PrinterText(std::string_view name) {
  constexpr char kUnprintable = '?';
  constexpr unsigned char kDelete = 0x7F;
  std::string out(name);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == kDelete) c = kUnprintable;
  }
  return out;
}

// Set-up, heading and rule of the current label.
void SendLabelHead(platform::Platform& platform, PrinterChannel& printer, LabelJobState& state) {
  LabelJobVariables& label = state.Label;
  Send(printer, kSetUp, ErrorPlace::kPrinterSetUp);
  if (label.LabelNumber > 1) {
    Send(printer, kPage, ErrorPlace::kPrinterHeading);
    Send(printer, PrinterNumberText(label.LabelNumber), ErrorPlace::kPrinterHeading);
    Send(printer, kPageOf, ErrorPlace::kPrinterHeading);
  }
  Send(printer, kLabelNameOn, ErrorPlace::kPrinterHeading);
  // The field gives exactly 15 characters; the layout needs them whatever
  // it holds.
  std::string name = state.DiskLabel.substr(0, kLabelNameLength);
  name.resize(kLabelNameLength, ' ');
  Send(printer, PrinterText(name), ErrorPlace::kPrinterHeading);
  Send(printer, kLabelNameOff, ErrorPlace::kPrinterHeading);
  // The bytes so far reach the printer before the drive is asked: a file
  // target on the same disk may take room from it.
  printer.Flush();
  label.FreeBytes = DiskFreeBytes(platform, state.DriveSpec == "B:" ? 2 : 1);
  if (label.LabelNumber == 1) {
    Send(printer, kFree, ErrorPlace::kPrinterFreeSpace);
    Send(printer, PrinterNumberText(static_cast<std::int64_t>(label.FreeBytes)),
         ErrorPlace::kPrinterFreeSpace);
  }
  Send(printer, kCrLf, ErrorPlace::kPrinterFreeSpace);
  Send(printer, std::string(kRuleLength, kRuleChar), ErrorPlace::kPrinterRule);
  Send(printer, kCrLf, ErrorPlace::kPrinterRule);
  Send(printer, kTabStops, ErrorPlace::kPrinterRule);
}

// Names k..k+4 with a tab between each two; names past PrintCount print
// nothing, but every tab is sent.
void SendRow(PrinterChannel& printer, const FileTable& files, int k) {
  for (int i = 0; i < NamesPerRow; ++i) {
    if (i > 0) Send(printer, std::string_view(&kTab, 1), ErrorPlace::kPrinterRow);
    if (k + i <= files.PrintCount) {
      Send(printer, PrinterText(files.PrintList[k + i]), ErrorPlace::kPrinterRow);
    }
  }
  Send(printer, kCrLf, ErrorPlace::kPrinterRow);
}

}  // namespace

std::string PrinterNumberText(std::int64_t number) {
  // std::to_string already puts the minus sign in front of a negative one.
  // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  return (number < 0 ? "" : " ") + std::to_string(number) + " ";
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
}

std::uint64_t DiskFreeBytes(platform::Platform& platform, int drive) {
  return platform.DiskFreeBytes(drive).value_or(0);
}

LabelOutcome LabelJob(screen::Screen& screen, input::KeyReader& keys, LabelJobState& state) {
  platform::Platform& platform = keys.platform();
  const screen::ColourScheme& colours = state.Colours;
  screen::WindowStack& windows = screen.windows;
  // A printer that lays the labels out for its stock may take fewer (or
  // more) names a label than the ESC/P label's 65.
  const int capacity = platform.PrinterNamesPerLabel().value_or(LabelCapacity);
  if (state.Files.PrintCount > capacity) {
    input::Beep(platform);
    state.MenuChoice = 0;
    state.AnswerItems.Set(kAnswerYes, "YES");
    state.AnswerItems.Set(kAnswerNo, "NO");
    windows.OpenWindow({.row = 11,
                        .col = 19,
                        .height = 7,
                        .width = 47,
                        .interior_attr = colours.PanelAttr,
                        .frame_attr = colours.PanelAttr,
                        .frame_style = screen::FrameKind::kDouble});
    screen::FrameCaption(windows, 2, colours.WarningAttr, "  W A R N I N G  ");
    screen::WindowCentre(windows, 2, "All File Will Not Fit on Label");
    screen::WindowCentre(windows, 3, "Do You Wish to Continue ?");
    // The answer box: its blank bottom frame lies on the warning's frame line.
    windows.OpenWindow({.row = 15,
                        .col = 36,
                        .height = 3,
                        .width = 12,
                        .interior_attr = colours.PanelAttr,
                        .frame_attr = colours.PanelAttr,
                        .frame_style = screen::FrameKind::kBlank});
    input::Beep(platform);
    input::OptionList(windows, keys, state.Menu,
                      {.items = state.AnswerItems,
                       .count = 2,
                       .default_item = kAnswerNo,
                       .highlight_attr = colours.BarAttr,
                       .letter_attr = colours.BarAttr,
                       .mark_letters = false,
                       .gap = 2,
                       .row = 1},
                      state.MenuChoice);
    if (state.MenuChoice != kAnswerYes) {
      windows.CloseAllWindows();
      screen.console.Cls();
      return LabelOutcome::kAborted;
    }
    windows.CloseWindow();
    windows.CloseWindow();
  }
  // The label-name window takes the place of the file-type window and stays
  // while the labels print.
  windows.CloseWindow();
  windows.OpenWindow(LabelNameWindow(colours));
  screen::FrameCaption(windows, 5, colours.PanelAttr, " F1 = ABORT ");
  screen::WindowText(windows, 1, 2, "DISK LABEL :");
  input::FieldEditor(
      screen.console, keys,
      {.row = 3,
       .col = 31,
       .length = 15,
       .mode = {.kind = input::FieldKind::kAny, .letters = input::LetterCase::kUpper},
       .allow_minus = false,
       .fore = colours.FieldFore,
       .back = colours.FieldBack,
       .trail_back = colours.FieldTrailBack,
       .exit_keys = {input::ExitKey::kF1}},
      state.DiskLabel, state.DiskLabel, state.EditExitCode);
  if (state.EditExitCode == input::ExitCode(input::ExitKey::kF1)) {
    windows.CloseAllWindows();
    return LabelOutcome::kAborted;
  }
  PrintLabels(screen, keys, state);
  return LabelOutcome::kPrinted;
}

void PrintLabels(screen::Screen& screen, input::KeyReader& keys, LabelJobState& state) {
  platform::Platform& platform = keys.platform();
  LabelJobVariables& label = state.Label;
  const FileTable& files = state.Files;
  label.LabelRows = 0;
  label.LabelNumber = 1;
  label.LabelFirst = 1;
  // A label's bytes go out in a few runs rather than a write each.
  PrinterChannel printer(platform);
  for (;;) {
    WaitForPrinter(screen, keys, state.Colours.PanelAttr);
    SendLabelHead(platform, printer, state);
    bool next_label = false;
    // The full-label test comes before a row, so a list that ends with a
    // label's 13th row ends with the form feed and no empty label after it.
    for (int k = label.LabelFirst; k <= files.PrintCount; k += NamesPerRow) {
      if (label.LabelRows == RowsPerLabel) {
        // Three more line feeds of 1/12 in make up the 1.5 in pitch.
        for (int i = 0; i < 3; ++i) Send(printer, kCrLf, ErrorPlace::kPrinterLabelGap);
        printer.Flush();
        ++label.LabelsPrinted;
        label.LabelFirst = static_cast<std::int16_t>(k);
        label.LabelRows = 0;
        ++label.LabelNumber;
        next_label = true;
        break;
      }
      SendRow(printer, files, k);
      ++label.LabelRows;
    }
    if (!next_label) break;
  }
  Send(printer, kFormFeed, ErrorPlace::kPrinterFormFeed);
  printer.Flush();
  ++label.LabelsPrinted;
  screen.windows.CloseAllWindows();
}

}  // namespace quentaro::labels
