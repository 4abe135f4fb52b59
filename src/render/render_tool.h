// quentaro-render: a captured printer stream (what the file target wrote)
// rendered as the virtual printer prints it, to PDF, PNG or SVG. The whole
// command line lives here, so tests can run it without a process.
#pragma once

#include <csignal>
#include <iosfwd>
#include <string>
#include <vector>

namespace quentaro::render {

inline constexpr int kToolOk = 0;
inline constexpr int kToolFailed = 1;  // unreadable stream, nothing printed, write failed
inline constexpr int kToolUsage = 2;   // wrong command line
// The reader of OUT (a pipe, a FIFO) went away before the document was
// done. Nothing is said: main() ends the process by SIGPIPE, as a filter
// whose reader has gone ends (`seq 1 100000 | head -1`).
inline constexpr int kToolReaderGone = 128 + SIGPIPE;

// Runs the tool on its arguments (without the program name); IN "-" reads
// standard_input. Messages go to error, the help text to output.
int RunRenderTool(const std::vector<std::string>& args, std::istream& standard_input,
                  std::ostream& output, std::ostream& error);

}  // namespace quentaro::render
