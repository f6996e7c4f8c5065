#include "cli/terminal.h"

#include "cli/stop_signals.h"
#include "core/io/read_file.h"

namespace quillark::cli {

int FollowRun(const CollectionRun& run, TerminalSurface& surface, WorkersEnd& workers, const std::string& command,
              const std::function<std::string(const CollectionProgress&)>& progressLine) {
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

int VerificationStatus(const CollectionRun& run, TerminalSurface& surface) {
  const std::string address = run.Progress().verificationAddress;
  if (address.empty()) return 0;
  surface.Print(GbkToUtf8(VerificationNeededText()) + EscapeForMessage(address));
  return 3;
}

bool NothingToWrite(const CollectionRun& run, int signal, TerminalSurface& surface, const std::string& command) {
  if (signal != 0 || !run.NothingFetched()) return false;
  surface.Print("quillark-cli " + command + ": no page could be fetched; nothing written, an earlier file is unchanged");
  return true;
}

}  // namespace quillark::cli
