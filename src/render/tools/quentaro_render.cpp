// quentaro-render: see render/render_tool.h.

#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "host/process/tool_signals.h"
#include "render/render_tool.h"

int main(int argc, char** argv) {
  // A signal ends the run at once, an unfinished document removed.
  quentaro::host::WatchToolSignals(std::chrono::milliseconds(0));
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = quentaro::render::RunRenderTool(args, std::cin, std::cout, std::cerr);
  if (status == quentaro::render::kToolReaderGone) {
    quentaro::host::EndByToolSignal(SIGPIPE);
  }
  return status;
}
