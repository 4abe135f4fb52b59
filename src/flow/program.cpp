#include "flow/program.h"

#include <new>

#include "flow/start_up.h"
#include "flow/title_screen.h"
#include "input/bar_menu.h"
#include "input/timing.h"
#include "labels/file_table.h"
#include "labels/label_job.h"
#include "labels/printer_channel.h"
#include "labels/printer_ready.h"
#include "screen/window_text.h"

namespace quentaro::flow {

namespace {
// The printer reset sent on the way out: ESC @.
constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kAt = 64;
}  // namespace

Program::Program(platform::Platform& platform)
    : platform_(platform),
      screen_(platform),
      keys_(platform, state_.MousePresent, state_.MouseStep) {}

void Program::StartUp() {
  // The window stack and the frame styles exist with the screen; the base
  // slot takes the colours found under the cursor.
  screen::Console& console = screen_.console;
  screen_.windows.SetBaseAttr(console.AttrAt(console.CursorRow(), console.CursorCol()));
  DetectMouse(platform_, state_);
  state_.DisplayType = DetectDisplay(platform_);
  state_.Colours = SchemeFor(state_.DisplayType);
  state_.AnswerItems.Set(1, "YES");
  state_.AnswerItems.Set(2, "NO");
}

int Program::Run() {
  try {
    StartUp();
  } catch (const dos::RunTimeError& e) {
    // Before the trap is armed there is no error window.
    error_ = e;
    platform_.Shutdown(platform::Ending::kAfterError);
    return 1;
  }
  Point point = Point::kStartOver;
  try {
    while (point != Point::kEnd) point = Step(point);
  } catch (const dos::RunTimeError& e) {
    return EndInErrorWindow(e);
  } catch (const std::bad_alloc&) {
    // Running out of memory is shown like the program's own errors, with
    // the run-time library's number for it.
    return EndInErrorWindow(
        dos::RunTimeError(dos::ErrorNumber::kOutOfMemory, dos::ErrorPlace::kRunTimeLibrary));
  }
  platform_.Shutdown(platform::Ending::kNormal);
  return 0;
}

int Program::EndInErrorWindow(const dos::RunTimeError& error) {
  error_ = error;
  ErrorScreen(error);
  platform_.Shutdown(platform::Ending::kAfterError);
  return 1;
}

Point Program::Step(Point point) {
  switch (point) {
    case Point::kStartOver:
      return StartOver();
    case Point::kRestartDrive:
      return RestartDrive();
    case Point::kMainLoop:
      return MainLoop();
    case Point::kFilesToGet:
      return FilesToGet();
    case Point::kLabelJob:
      return LabelJob();
    default:
      return Point::kStartOver;
  }
}

Point Program::StartOver() {
  TitleScreen(screen_, state_.Colours);
  // The drive menu: a blank first row that cannot be chosen.
  auto item = [](DriveMenuItem i) { return static_cast<std::int16_t>(i); };
  state_.MenuItems.Set(item(DriveMenuItem::kBlank), "");
  state_.MenuItems.Set(item(DriveMenuItem::kDriveA), "DRIVE A");
  state_.MenuItems.Set(item(DriveMenuItem::kDriveB), "DRIVE B");
  state_.MenuChoice = 0;
  std::int16_t default_item = item(DriveMenuItem::kDriveA);
  screen_.windows.OpenWindow(DriveMenuWindow(state_.Colours));
  input::BarMenu(screen_.windows, keys_, state_,
                 {.items = state_.MenuItems,
                  .selectable = {false, true, true},
                  .count = 3,
                  .highlight_attr = state_.Colours.ScreenFore,
                  .letter_attr = state_.Colours.MenuLetterAttr,
                  .disabled_attr = 0,
                  .highlight_style = input::HighlightStyle::kText,
                  .mark_letters = true},
                 state_.MenuChoice, default_item);
  if (state_.MenuChoice == item(DriveMenuItem::kDriveA)) {
    state_.DriveSpec = "A:";
  } else if (state_.MenuChoice == item(DriveMenuItem::kDriveB)) {
    state_.DriveSpec = "B:";
  } else {
    ExitProgram();
    return Point::kEnd;
  }
  // In FileTypeItem's order.
  static constexpr const char* kTypes[] = {"BAT", "COM", "EXE",    "ZIP",  "<-ALL",
                                           "*.*", "?",   "SELECT", "REDO", "PRINT"};
  for (int i = 1; i <= static_cast<int>(FileTypeItem::kPrint); ++i) {
    state_.MenuItems.Set(i, kTypes[i - 1]);
  }
  return Point::kRestartDrive;
}

Point Program::LabelJob() {
  ProgramState& s = state_;
  // A drive that cannot be read any more (the diskette taken out, the
  // folder or image gone since the scan) is not labelled as an empty or a
  // full diskette: back to the title screen, as for a drive whose scan
  // finds no diskette.
  if (!platform_.DiskFreeBytes(s.DriveSpec == "B:" ? 2 : 1)) {
    screen_.windows.CloseAllWindows();
    return Point::kStartOver;
  }
  labels::LabelJobState job{
      s,         s.DiskLabel, s.DriveSpec,    s.MenuChoice,       s.AnswerItems,
      s.Colours, s,           s.EditExitCode, s.LabelJobVariables};
  if (labels::LabelJob(screen_, keys_, job) != labels::LabelOutcome::kPrinted) {
    return Point::kRestartDrive;
  }
  if (label_printed_) label_printed_(s.DriveSpec == "B:" ? 2 : 1, s.DiskLabel);
  return Point::kStartOver;
}

void Program::ExitProgram() {
  screen_.windows.CloseAllWindows();
  screen::Console& console = screen_.console;
  console.SetColour(7, 0);
  console.Cls();
  console.Locate(1, 1);
  console.ShowCursor(true);
  if (labels::PrinterReady(platform_)) {
    labels::SendPrinterByte(platform_, kEsc, dos::ErrorPlace::kPrinterReset);
    labels::SendPrinterByte(platform_, kAt, dos::ErrorPlace::kPrinterReset);
  }
}

std::string ErrorWindowLine(const dos::RunTimeError& error) {
  return "ERROR # " + std::to_string(static_cast<int>(error.number())) + "  AT ADDRESS # " +
         std::to_string(static_cast<std::int32_t>(error.place()));
}

bool IsPrinterError(const dos::RunTimeError& error) {
  switch (error.place()) {
    case dos::ErrorPlace::kPrinterByte:
    case dos::ErrorPlace::kPrinterSetUp:
    case dos::ErrorPlace::kPrinterHeading:
    case dos::ErrorPlace::kPrinterFreeSpace:
    case dos::ErrorPlace::kPrinterRule:
    case dos::ErrorPlace::kPrinterRow:
    case dos::ErrorPlace::kPrinterLabelGap:
    case dos::ErrorPlace::kPrinterFormFeed:
    case dos::ErrorPlace::kPrinterReset:
      return true;
    default:
      return false;
  }
}

std::string ErrorReportLine(const dos::RunTimeError& error, const std::string& printer_problem) {
  std::string line = error.what();
  if (error.number() == dos::ErrorNumber::kSubscriptOutOfRange &&
      error.place() == dos::ErrorPlace::kDirNamesStore) {
    // The directory scan uses one place behind the last name it finds.
    line += ": the drive holds " + std::to_string(labels::kTableSize) + " or more files; at most " +
            std::to_string(labels::kTableSize - 1) + " can be listed";
  } else if (IsPrinterError(error) && !printer_problem.empty()) {
    line += ": " + printer_problem;
  }
  return line;
}

void Program::ErrorScreen(const dos::RunTimeError& error) {
  screen::WindowStack& windows = screen_.windows;
  // Room for the error window even in the unlikely case of a full stack.
  if (windows.WindowDepth() >= screen::kWindowSlots - 1) windows.CloseWindow();
  windows.OpenWindow({.row = 7,
                      .col = 19,
                      .height = 8,
                      .width = 42,
                      .interior_attr = state_.Colours.PanelAttr,
                      .frame_attr = state_.Colours.PanelAttr,
                      .frame_style = screen::FrameKind::kDouble});
  input::Beep(platform_);
  input::Beep(platform_);
  screen::WindowCentre(windows, 1, ErrorWindowLine(error));
  screen::WindowCentre(windows, 3, "PLEASE WRITE DOWN THIS CODE AND NOTIFY");
  screen::WindowCentre(windows, 5, "TYPE ( C ) TO CONTINUE");
  // Only C ends it: every other key, extended ones included, is dropped.
  for (;;) {
    const std::string k = keys_.WaitKey();
    if (k == "C" || k == "c") break;
  }
  screen_.windows.CloseAllWindows();
  screen_.console.SetColour(7, 0);
  screen_.console.Cls();
}

}  // namespace quentaro::flow
