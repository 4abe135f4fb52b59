// The program from start-up to its end: the shared state, the screen and the
// key reader over one platform, the main flow's state machine, and its two
// ends, the normal exit and the error window. Run() returns the exit status.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "dos/run_time_error.h"
#include "flow/program_state.h"
#include "input/key_reader.h"
#include "platform/platform.h"
#include "screen/window_stack.h"

namespace quentaro::flow {

// The places of the main flow; each step names the next.
enum class Point { kStartOver, kRestartDrive, kMainLoop, kLabelJob, kFilesToGet, kEnd };

class Program {
 public:
  explicit Program(platform::Platform& platform);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Start-up, then the flow until the user leaves (0) or the error window
  // ends the run (1).
  int Run();

  // Called when a label job has printed, with its drive (1 for A:, 2 for
  // B:) and the label's name as typed: where the program's caller records
  // the diskette. The flow itself keeps no catalogue.
  using LabelPrinted = std::function<void(int drive, const std::string& label)>;
  void OnLabelPrinted(LabelPrinted hook) { label_printed_ = std::move(hook); }

  // The error the error window showed, if the run ended that way.
  const std::optional<dos::RunTimeError>& error() const { return error_; }

  ProgramState& state() { return state_; }
  screen::Screen& screen() { return screen_; }
  input::KeyReader& keys() { return keys_; }

  // The steps, public so that tests can run one from a state they set up.
  void StartUp();
  Point StartOver();
  Point RestartDrive();
  Point MainLoop();
  Point FilesToGet();
  Point LabelJob();
  void CollectFiles();
  void ScanAndMerge();
  void ExitProgram();
  void ErrorScreen(const dos::RunTimeError& error);

 private:
  Point Step(Point point);
  // The error window, then the end of the run: the exit status.
  int EndInErrorWindow(const dos::RunTimeError& error);
  void SelectionReset();
  // Every file of the drive on the print list: the label job starts.
  Point CompletionTest() const;

  platform::Platform& platform_;
  ProgramState state_;
  screen::Screen screen_;
  input::KeyReader keys_;
  std::optional<dos::RunTimeError> error_;
  LabelPrinted label_printed_;
};

// "ERROR # 27  AT ADDRESS # 74565": the first line of the error window.
std::string ErrorWindowLine(const dos::RunTimeError& error);

// The error again on stderr once the terminal is given back, with its cause
// where that is known: "run-time error 9 (subscript out of range) at 1101:
// the drive holds 250 or more files; at most 249 can be listed". For an
// error of the printer, printer_problem (PrinterTarget::Problem) is the
// cause, when there is one.
std::string ErrorReportLine(const dos::RunTimeError& error, const std::string& printer_problem);

// Whether the error arose while a byte went to the printer.
bool IsPrinterError(const dos::RunTimeError& error);

}  // namespace quentaro::flow
