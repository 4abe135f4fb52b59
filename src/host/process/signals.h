// SIGINT, SIGQUIT, SIGTERM and SIGHUP while the program runs (also when the
// interrupt or quit key is typed in the terminal): the handler only notes
// the signal and wakes the wait for input through a pipe; the platform then
// gives the terminal back and ends with the signal's own status. The
// suspend key (SIGTSTP), a continue (SIGCONT) and a size change (SIGWINCH)
// are noted the same way for the terminal to act on.
#pragma once

namespace quentaro::host {

// Installs the handlers (once). Returns false when the pipe cannot be made.
bool InstallSignalHandlers();

// The read end of the wake-up pipe, or -1.
int SignalWakeFd();

// The first terminating signal that arrived, or 0.
int PendingSignal();

// Whether SIGTSTP, SIGCONT or SIGWINCH arrived since the last call; each
// call clears its note.
bool TakeSuspendNote();
bool TakeContinueNote();
bool TakeResizeNote();

// Stops the process as the suspend key would have (the terminal already
// given back) and returns once it is continued.
void StopUntilContinued();

// Ends the process the way the signal would have: default action, raised
// again (so the parent sees 128 + N).
[[noreturn]] void DieOfSignal(int signal_number);

}  // namespace quentaro::host
