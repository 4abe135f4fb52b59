// quentaro-label: main() only wires the streams, the terminal test and the
// signals to the tool; everything else lives in the bulk layer.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "bulk/label_tool.h"
#include "host/process/tool_signals.h"

int main(int argc, char** argv) {
  quentaro::bulk::ToolEnvironment environment;
  // In a run that prints, a signal ends the run between two diskettes, so
  // that the tool says how far it got and a document under way is removed
  // rather than left half written; a run held up anywhere else is ended a
  // moment later. The watcher is a thread, started only for such a run:
  // a listing or the help has nothing to remove, and the signal's own
  // action ends it (starting and ending the thread cost a listing of a
  // diskette image 0.1 to 0.4 ms of its 2 to 7).
  environment.prepare_run = [] { quentaro::host::WatchToolSignals(std::chrono::seconds(2)); };
  environment.progress = ::isatty(STDERR_FILENO) != 0;
  environment.interrupted = [] { return quentaro::host::ToolSignal() != 0; };
  const int status = quentaro::bulk::RunLabelTool(std::vector<std::string>(argv + 1, argv + argc),
                                                  std::cout, std::cerr, environment);
  std::cout.flush();
  if (status == quentaro::bulk::kToolReaderGone) quentaro::host::EndByToolSignal(SIGPIPE);
  if (const int signal_number = quentaro::host::ToolSignal()) {
    quentaro::host::EndByToolSignal(signal_number);
  }
  return status;
}
