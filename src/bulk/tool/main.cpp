// quentaro-label: main() only wires the streams, the terminal test and the
// signals to the tool; everything else lives in the bulk layer.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "bulk/label_tool.h"
#include "platform/linux/tool_signals.h"

int main(int argc, char** argv) {
  // A signal ends the run between two diskettes, so that the tool says how
  // far it got and a document under way is removed rather than left half
  // written; a run held up anywhere else is ended a moment later.
  quentaro::platform::WatchToolSignals(std::chrono::seconds(2));
  quentaro::bulk::ToolEnvironment environment;
  environment.progress = ::isatty(STDERR_FILENO) != 0;
  environment.interrupted = [] { return quentaro::platform::ToolSignal() != 0; };
  const int status = quentaro::bulk::RunLabelTool(std::vector<std::string>(argv + 1, argv + argc),
                                                  std::cout, std::cerr, environment);
  std::cout.flush();
  if (status == quentaro::bulk::kToolReaderGone) quentaro::platform::EndByToolSignal(SIGPIPE);
  if (const int signal_number = quentaro::platform::ToolSignal()) {
    quentaro::platform::EndByToolSignal(signal_number);
  }
  return status;
}
