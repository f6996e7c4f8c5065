// What the collecting commands share: the surface that prints messages on
// standard error, and the end of every worker before the list is written.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "core/collect/collection_run.h"
#include "core/model/surface.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"

namespace quillark::cli {

// Messages go to standard error as UTF-8; the clipboard and the browser
// have no terminal counterpart.
class TerminalSurface : public Surface {
 public:
  void ShowMessage(const std::string& text, const std::string&) override { Print(GbkToUtf8(text)); }
  void SetClipboard(const std::string&) override {}
  void OpenUrl(const std::string&) override {}

  void Print(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }

 private:
  std::mutex mutex_;
};

// Ends every worker of the collection (idle pool workers hold references to
// the list and options) before they go, also when an exception leaves.
class WorkersEnd {
 public:
  ~WorkersEnd() { Now(); }
  void Now() {
    if (done_) return;
    done_ = true;
    RequestStop();
    WaitForWorkers(5000);
  }

 private:
  bool done_ = false;
};

// Pages that gave nothing are warned about as they happen: a page that
// answered without items means the marketplace changed its layout.
class WarningPrinter : public RunObserver {
 public:
  WarningPrinter(TerminalSurface& surface, std::string command) : surface_(surface), command_(std::move(command)) {}
  void OnRunState(RunState) override {}
  void OnPageProblem(const PageReport& report) override {
    surface_.Print("quillark-cli " + command_ + ": warning: " + GbkToUtf8(PageProblemText(report)));
  }

 private:
  TerminalSurface& surface_;
  std::string command_;
};

// Follows `run` until it ends or a stop signal arrives, printing its
// progress line whenever it changes; then ends every worker (no writer may
// touch the list while it is written out) and says so when a signal stopped
// the run. Returns the signal, 0 for none, or -1 when the process was
// stopped otherwise.
int FollowRun(const CollectionRun& run, TerminalSurface& surface, WorkersEnd& workers, const std::string& command,
              const std::function<std::string(const CollectionProgress&)>& progressLine);

// The exit status of a run that stopped at a page asking for a login or a
// human check: 3, after "需要登录或验证：<address>" on standard error. 0 when
// no page asked.
int VerificationStatus(const CollectionRun& run, TerminalSurface& surface);

// A run that ended (no stop signal) without reaching any page has nothing
// to write: says so and returns true, and the command then writes no output
// at all, so a good earlier export stays as it was.
bool NothingToWrite(const CollectionRun& run, int signal, TerminalSurface& surface, const std::string& command);

}  // namespace quillark::cli
