#pragma once

namespace IPC {

// The request loop's answer to how a parent ends its child. Writing to a
// reader that closed its end must fail the write, not end the process, so
// SIGPIPE is ignored. SIGTERM, SIGINT and SIGHUP end the loop as the end of
// input does (see endInputOnStopSignal), and the orderly shutdown follows.
//
// Call once from the main thread before any other thread starts. It leaves the
// three stop signals blocked, so every thread started afterwards inherits the
// block and only the main thread, which unblocks them again, ever runs the
// handler or sees a call interrupted by it. False when a handler could not be
// installed (that signal then keeps its default action).
bool installStopSignals();
// From now on a stop signal also puts an empty input (/dev/null) in the place
// of descriptor `inputFd`, so that a read of it, waiting or about to start,
// ends as the end of input does: the loop reads without polling anything
// beside it, one system call per request. Called on the thread that
// reads; -1 turns this off again (before the descriptor is closed).
void endInputOnStopSignal(int inputFd);
// Lets the calling thread receive the stop signals again; the main thread calls
// it once the engine's threads run.
void unblockStopSignals();
// The name of the stop signal that arrived first ("SIGTERM"), or empty when none did.
const char* receivedStopSignal();

}  // namespace IPC
