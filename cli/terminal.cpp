#include "cli/terminal.h"

#include <ctime>
#include <optional>

#include "cli/stop_signals.h"
#include "core/io/read_file.h"

namespace quillark::cli {

namespace {

// The exit status of a run that stopped at a page asking for a login or a
// human check: 3, after saying so. 0 when no page asked.
int VerificationStatus(const CollectionRun& run, TerminalSurface& surface) {
  const std::string address = run.Progress().verificationAddress;
  if (address.empty()) return 0;
  surface.Print(GbkToUtf8(VerificationNeededText()) + EscapeForMessage(address));
  return 3;
}

// A run that ended (no stop signal) without reaching any page has nothing
// to write: says so and returns true.
bool NothingToWrite(const CollectionRun& run, int signal, TerminalSurface& surface, const std::string& command) {
  if (signal != 0 || !run.NothingFetched()) return false;
  surface.Print("quillark-cli " + command + ": no page could be fetched; nothing written, an earlier file is unchanged");
  return true;
}

// Follows `run` until it ends or a stop signal arrives, printing its
// progress line whenever it changes; then ends every worker and says so when
// a signal stopped the run. Returns the signal, 0 for none, or -1 when the
// process was stopped otherwise.
int FollowRun(const CollectionRun& run, TerminalSurface& surface, WorkersEnd& workers, const std::string& command,
              const ProgressLine& progressLine) {
  std::string last;
  for (;;) {
    const bool finished = run.WaitFinished(200);
    const std::string line = progressLine(run.Progress());
    if (line != last) surface.Print(line);
    last = line;
    if (finished) break;
    if (StopSignalReceived() != 0) break;
    if (StopRequested()) return -1;
  }
  workers.Now();
  const int signal = StopSignalReceived();
  if (signal != 0)
    surface.Print("quillark-cli " + command + ": collection stopped by " + StopSignalName(signal) +
                  "; writing the rows collected so far");
  return signal;
}

}  // namespace

int FinishCollection(const CollectionRun& run, TerminalSurface& surface, WorkersEnd& workers,
                     const CollectionFinish& finish) {
  const int signal = FollowRun(run, surface, workers, finish.command, finish.progressLine);
  if (signal < 0) return 1;
  // A run that reached no page at all failed, whatever rows it prepared: its
  // blank rows are not written over anything.
  const bool failed = NothingToWrite(run, signal, surface, finish.command);
  int status = signal != 0 ? 128 + signal : VerificationStatus(run, surface);
  if (status == 0 && failed) status = 1;
  if (!failed && finish.beforeWrite) {
    if (const int own = finish.beforeWrite(); own != 0 && status == 0) status = own;
  }
  std::optional<HistoryEntry> entry;
  if (finish.entryOf)
    entry = finish.entryOf(std::time(nullptr), signal != 0 || run.State() == RunState::Stopped, run.Progress());
  // A stop signal from here on ends an output that waits for its reader.
  LetNextStopSignalEndWrites();
  const int written = WriteListAndSave(finish.command, finish.outputs, finish.layout, finish.list, entry, failed);
  if (const int late = StopSignalReceived(); signal == 0 && late != 0) {
    status = 128 + late;  // the signal came while the outputs were written
  } else if (written != 0 && (finish.writeFailureWins || status == 0)) {
    status = 1;
  }
  return status;
}

}  // namespace quillark::cli
