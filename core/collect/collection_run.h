// One collection run: its own stop, its progress, and the end of the run
// (every page done and every lookup it queued done, or stopped). Shared by
// the run's page loop, its pool workers and whoever watches (the window's
// progress pane, the command line's progress lines).
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/model/text_table.h"
#include "core/threads/threads.h"

namespace quillark {

class Surface;

enum class RunState {
  Collecting,  // pages are being fetched
  LookingUp,   // every page done; queued lookups still run
  Finished,    // pages and lookups done
  Stopped,     // the user stopped the run, or the process is closing (even
               // when nobody called Stop): never Finished after a stop
};

// Why a page gave no rows after all its attempts.
enum class PageProblem {
  NotFetched,  // no answer, or an error status, on every attempt
  NoItems,     // answered with a body, but no item could be read from it
};

struct PageReport {
  int page = 0;
  PageProblem problem = PageProblem::NotFetched;
};

// The user-facing line for a page that gave nothing (GBK): the progress
// pane, the command line's warnings and the request log all use it.
std::string PageProblemText(const PageReport& report);
// Shown once when no page of a collection could be fetched (GBK).
std::string NothingFetchedText();
// "需要登录或验证：" (GBK): the start of every line about a page that asked
// for a login or a human check.
std::string VerificationNeededText();

struct CollectionProgress {
  int page = 0;            // page being fetched, 1-based (0 before the first)
  int pageCount = 0;
  int rowsWritten = 0;     // row writes, a page attempted again counts again
  int lookupsQueued = 0;
  int lookupsDone = 0;
  int picturesFailed = 0;  // pictures that answered with an error or not at all
  bool scraperFinished = false;
  bool finished = false;   // scraper finished and every queued lookup done
  bool stopped = false;    // ended by Stop (then `finished` stays false)
  int pagesFetched = 0;    // pages that answered with a body at least once
  std::vector<PageReport> problems;  // pages that gave no rows, in page order
  // The address of the last page that asked for a login or a human check
  // (empty when none did), and whether the run waits on it now.
  std::string verificationAddress;
  bool paused = false;
};

// Every page was tried and none answered: the run reached nothing (a dead
// network or server), which is not an empty market.
bool NothingFetched(const CollectionProgress& progress);

// How the window (or the command line) learns of a run's state: typed
// changes instead of control names. Called on the run's threads; a window
// posts them to itself. Runs can overlap (a new collection may start while
// the last one's lookups run), so a window re-reads the state of the run it
// shows rather than trusting the order its posts arrive in.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void OnRunState(RunState state) = 0;
  virtual void OnPageProblem(const PageReport&) {}
  // A page asked for a login or a human check (its address). A watcher
  // that can let the user pass it pauses the run (true: the run waits for
  // Resume or Stop); otherwise the run stops there.
  virtual bool OnVerificationNeeded(const std::string& /*address*/) { return false; }
  // A listing stated its number of hits on its first page: the number as
  // the page gives it (GBK).
  virtual void OnProductCount(const std::string& /*totalHits*/) {}
};

class CollectionRun {
 public:
  // `observer` may be null. Lookups can outlive the window that started
  // them, so the run keeps its observer alive.
  CollectionRun(Surface& surface, int pageCount, std::shared_ptr<RunObserver> observer = nullptr);

  // The run's own stop, for CancelScope on every thread working for it.
  std::shared_ptr<const CancelToken> Token() const { return token_; }
  // The user's stop: the page request in flight and running lookups abort,
  // queued lookups are dropped, rows already written stay. The observer
  // hears Stopped at once and nothing after it.
  void Stop();
  bool StopRequested() const { return token_->Cancelled(); }
  // The last state told to the observer.
  RunState State() const;

  // The message shown when the run finishes (not when it is stopped), if at
  // least one lookup reported that it ran. Empty: none.
  void SetFinishedMessage(std::string gbkText);

  // Told once, on the thread that ends the run, when it finishes or is
  // stopped (after the observer). Must return at once: it may run on the
  // window thread. Set before Begin.
  void SetEndHook(std::function<void(RunState)> hook);
  // The rows the run prepared in its list: `count` consecutive ids from
  // `first` (kNoRow before the scraper made them).
  void SetRows(RowId first, int count);
  std::pair<RowId, int> Rows() const;
  // Rows the run appended one item at a time (RowSink::Append), in the order
  // appended. Runs may overlap on one list, so their ids need not be
  // consecutive.
  void NoteAppendedRow(RowId id);
  std::vector<RowId> AppendedRows() const;

  // Tells the observer the run is collecting; the starter calls it first.
  // With a stop already set (the process closing) the run is stopped here.
  void Begin();
  void OnPage(int page);
  // A listing that tells its size on its first page sets the count then.
  void SetPageCount(int pageCount);
  void OnPageFetched();
  void OnPageProblem(const PageReport& report);
  // Passes the listing's stated number of hits on to the observer.
  void OnProductCount(const std::string& totalHits);
  void OnRowWritten();
  void OnLookupQueued();
  // `lookupRan`: the lookup did its work (for the finished message).
  void OnLookupDone(bool lookupRan);
  void OnPictureFailed();
  void OnScraperFinished();

  // A page at `address` asked for a login or a human check. Pauses the run
  // until Resume (true: fetch the page again) or Stop (false) when the
  // observer takes it, else stops the run (false). Sends no request itself.
  bool AwaitVerification(const std::string& address);
  // The user passed the check: the paused page loop goes on.
  void Resume();

  // Wraps a per-row task for a thread pool: a task of a stopped run is
  // dropped without running, a running one works under the run's stop, and
  // every task counts as done however it ends. `task` returns whether it
  // did its work.
  static std::function<void(int key, int value)> PoolTask(std::shared_ptr<CollectionRun> run,
                                                          std::function<bool(int key)> task);

  CollectionProgress Progress() const;
  // No page answered at all, and every page was tried.
  bool NothingFetched() const;
  // True once finished or stopped; false when `timeoutMs` passed or the
  // process is closing.
  bool WaitFinished(int timeoutMs) const;
  // The finished message has been shown for this run.
  bool Announced() const;

 private:
  void MaybeFinish(std::unique_lock<std::mutex>& lock);
  bool NothingFetchedLocked() const;
  void Tell(RunState state);

  Surface& surface_;
  std::shared_ptr<RunObserver> observer_;
  std::shared_ptr<CancelToken> token_ = std::make_shared<CancelToken>();
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  CollectionProgress progress_;
  std::string finishedMessage_;
  mutable std::mutex tellMutex_;
  RunState told_ = RunState::Collecting;
  std::function<void(RunState)> endHook_;
  RowId firstRow_ = kNoRow;
  int rowCount_ = 0;
  std::vector<RowId> appended_;
  bool anyLookupRan_ = false;
  bool resumed_ = false;
  bool ending_ = false;
  bool announced_ = false;
};

}  // namespace quillark
