// quentaro-label: the labels of many diskettes from the command line, with
// no screen: for each SOURCE the label job the program prints, to any
// printer target, optionally laid out on sheets of labels, and the list of
// the label sheets it knows. The whole command line lives here, so tests run
// it without a process; main() only wires the streams and signals to it.
#pragma once

#include <csignal>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace quentaro::bulk {

inline constexpr int kToolAllLabelled = 0;
inline constexpr int kToolSkipped = 1;  // a SOURCE skipped, the printer failed, ...
inline constexpr int kToolUsage = 2;    // a bad command line
// The reader of a pdf: document streamed into a pipe or a FIFO went away.
// Nothing is said: main() ends the process by SIGPIPE, as a filter whose
// reader has gone ends (`seq 1 100000 | head -1`).
inline constexpr int kToolReaderGone = 128 + SIGPIPE;

inline constexpr const char* kDefaultTarget = "pdf:labels.pdf";

struct ToolEnvironment {
  // Standard error is a terminal: a progress line is shown there.
  bool progress = false;
  // Asked between two sources; true ends the run at once, and a document
  // under way is not written.
  std::function<bool()> interrupted;
  // Called once, before a run that prints starts anything: sets up what
  // makes a signal end the run between two sources (main() starts the
  // signal watcher here). The help and the listings write no document and
  // go without it, so a signal ends them at once.
  std::function<void()> prepare_run;
};

// Runs the tool on its arguments (without the program name). The help text
// and the sheet list go to output; everything else to error.
int RunLabelTool(const std::vector<std::string>& args, std::ostream& output, std::ostream& error,
                 const ToolEnvironment& environment);

// The --help text.
std::string LabelToolUsage();

}  // namespace quentaro::bulk
