// The pattern dialog behind "?": a name part and an extension part typed
// into two fields over the file-type window, then the files of the drive
// that match and are not yet on the print list are collected.
#include "flow/program.h"
#include "input/field_editor.h"
#include "labels/label_windows.h"
#include "screen/window_text.h"

namespace quentaro::flow {

namespace {
// Both parts of the pattern: capitals, F1 aborts.
input::FieldOptions PatternField(const screen::ColourScheme& c, int col, int length) {
  return {.row = 3,
          .col = col,
          .length = length,
          .mode = {.kind = input::FieldKind::kAny, .letters = input::LetterCase::kUpper},
          .allow_minus = false,
          .fore = c.FieldFore,
          .back = c.FieldBack,
          .trail_back = c.FieldTrailBack,
          .exit_keys = {input::ExitKey::kF1}};
}
constexpr std::int16_t kAborted = input::ExitCode(input::ExitKey::kF1);
}  // namespace

Point Program::FilesToGet() {
  ProgramState& s = state_;
  const screen::ColourScheme& c = s.Colours;
  screen::WindowStack& windows = screen_.windows;
  windows.OpenWindow(labels::FileTypeWindow(c));
  screen::FrameCaption(windows, 5, c.BarAttr, " F1 = ABORT ");
  screen::WindowText(windows, 1, 2, "    FILES TO GET :         .");
  input::FieldEditor(screen_.console, keys_, PatternField(c, 33, 8), "*", s.PatternName,
                     s.EditExitCode);
  if (s.EditExitCode == kAborted) {
    windows.CloseWindow();
    return Point::kMainLoop;
  }
  input::FieldEditor(screen_.console, keys_, PatternField(c, 42, 3), "*", s.PatternExt,
                     s.EditExitCode);
  if (s.EditExitCode == kAborted) {
    windows.CloseWindow();
    return Point::kMainLoop;
  }
  // The blanks that fill either part match as the blank filling of an 8.3
  // name does, so "README  " and "TXT" find README.TXT.
  s.SearchPattern = s.DriveSpec + s.PatternName + "." + s.PatternExt;
  s.MergeMode = 1;
  windows.CloseWindow();
  CollectFiles();
  return s.PrintCount == s.DriveFileCount ? Point::kLabelJob : Point::kMainLoop;
}

}  // namespace quentaro::flow
