// How the command-line tools (quentaro-label, quentaro-render) end on
// SIGINT, SIGTERM and SIGHUP, wherever they are: a thread of their own
// waits for the signal, lets the tool wind down by itself for a moment
// (so the tool can say how far it got and its document writers remove
// their temporaries), and otherwise ends the process: the hidden temporary
// of an unfinished document is removed, and the process dies of the signal
// (128 + N). The interactive program has its own path (signals.h).
#pragma once

#include <chrono>

namespace quentaro::host {

// Blocks the three signals in the calling thread and in every thread it
// starts later, and starts the watching thread. Call first in main(),
// before anything else starts a thread. grace: how long the tool may take
// to end after the first signal before it is ended; a second signal ends
// it at once. A program started from a tool would inherit the blocked
// signals (the tools start none).
void WatchToolSignals(std::chrono::milliseconds grace);

// The first signal that arrived, or 0. Safe from any thread.
int ToolSignal();

// Ends the process the way signal_number would have, once the tool has
// wound down after it.
[[noreturn]] void EndByToolSignal(int signal_number);

// Removes the hidden temporary of every document this process has open
// and not yet put in place; the last step before a tool is ended from
// outside its own flow. Exposed for the tests.
void RemoveUnfinishedDocuments();

}  // namespace quentaro::host
