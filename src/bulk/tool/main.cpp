// quentaro-label: main() only wires the streams, the terminal test and the
// signals to the tool; everything else lives in the bulk layer.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "bulk/label_tool.h"

namespace {

volatile std::sig_atomic_t g_signal = 0;

void OnSignal(int signal_number) { g_signal = signal_number; }

}  // namespace

int main(int argc, char** argv) {
  // A signal ends the run between two diskettes, so that a document under
  // way is removed rather than left half written.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signal_number, &action, nullptr);
  }
  quentaro::bulk::ToolEnvironment environment;
  environment.progress = ::isatty(STDERR_FILENO) != 0;
  environment.interrupted = [] { return g_signal != 0; };
  const int status = quentaro::bulk::RunLabelTool(std::vector<std::string>(argv + 1, argv + argc),
                                                  std::cout, std::cerr, environment);
  std::cout.flush();
  if (g_signal != 0) return 128 + g_signal;
  return status;
}
