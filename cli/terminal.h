// What the collecting commands share: the surface that prints messages on
// standard error, the end of every worker before the list is written, and the
// end of the run.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "app/search_history.h"
#include "cli/list_output.h"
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

using ProgressLine = std::function<std::string(const CollectionProgress&)>;

// What a collecting command (search, shop, rank) does with its run once
// started; see FinishCollection.
struct CollectionFinish {
  const char* command;  // "search"
  const char* layout;   // the list's saved layout: "search", "shop", "rank"
  ProgressLine progressLine;
  const ListOutputs& outputs;
  const TextTable& list;
  HistoryEntryOf entryOf{};  // none: not saved (--no-history)
  // Runs before the list is written when a page was reached (the shop's
  // thumbnails); a status it returns stands unless the run has its own.
  std::function<int()> beforeWrite{};
  // A list that cannot be written makes the status 1 even after a stop
  // signal or a verification page; false: their status stands.
  bool writeFailureWins = true;
};

// Follows `run` until it ends or a stop signal arrives, printing its
// progress line whenever it changes, ends every worker (no writer may touch
// the list while it is written out), says so when a signal stopped the run,
// and ends it as every collecting command does: the run is saved in the
// history first (as failed, stopped or finished); a run that reached no page
// then writes nothing and says so (an earlier export stays as it was);
// otherwise the list goes to the outputs, where a stop signal ends a write
// that waits for its reader. Returns the exit status: 128 + the stop signal
// (also one that came during the write), 3 at a page asking for a login or a
// human check ("需要登录或验证：<address>" on standard error), 1 when no
// page was reached, an output could not be written or the process was
// stopped otherwise, else 0.
int FinishCollection(const CollectionRun& run, TerminalSurface& surface, WorkersEnd& workers,
                     const CollectionFinish& finish);

}  // namespace quillark::cli
