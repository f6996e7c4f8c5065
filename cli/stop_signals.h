// SIGINT, SIGTERM and SIGHUP end a long command early but in order: the
// signals are taken by a thread of their own (sigwait), which runs the
// command's stop action, so the command can still write what it has and exit
// with 128 + the signal's number as a normal exit.
#pragma once

namespace quillark::cli {

// Blocks the three signals in the calling thread and so in every thread it
// starts afterwards (call it before starting any), and starts the thread that
// waits for them. The first one received is kept and requests the
// process-wide stop once, on that thread: the command's run is the process's
// only job, so that stop ends it (its requests in flight abort too). Later
// ones are only taken so they cannot kill the process.
void WatchStopSignals();

// The same, but the first signal runs `stop` instead of the process-wide stop:
// for a command whose job outlives one run (watch run goes on to record the
// run it stopped).
void WatchStopSignals(void (*stop)());

// The first stop signal received, or 0.
int StopSignalReceived();

// From now on a stop signal received after this call ends a write to
// standard output or to a pipe, FIFO or device that waits for its reader
// (core/io/write_all.h): the write fails with "stopped by SIGTERM". A signal
// that stopped the collection before still lets its rows be written.
void LetNextStopSignalEndWrites();

// "SIGINT", "SIGTERM", "SIGHUP".
const char* StopSignalName(int signal);

}  // namespace quillark::cli
