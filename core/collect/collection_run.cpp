#include "core/collect/collection_run.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/model/surface.h"
#include "core/text/charset.h"

namespace quillark {

std::string PageProblemText(const PageReport& report) {
  const std::string page = std::to_string(report.page);
  if (report.problem == PageProblem::NoItems)
    return G("第") + page + G("页有回应但未解析到商品，网页格式可能已改变");
  return G("第") + page + G("页未能获取（无回应或服务器出错）");
}

std::string NothingFetchedText() { return G("所有页面均未能获取，请检查网络连接后重试。"); }

std::string VerificationNeededText() { return G("需要登录或验证："); }

CollectionRun::CollectionRun(Surface& surface, int pageCount, std::shared_ptr<RunObserver> observer)
    : surface_(surface), observer_(std::move(observer)) {
  progress_.pageCount = pageCount;
}

void CollectionRun::Tell(RunState state) {
  // In order, and nothing after the end: a lookup finishing the run on one
  // thread must not be overtaken by the scraper's "looking up" on another.
  std::lock_guard lock(tellMutex_);
  if (told_ == RunState::Finished || told_ == RunState::Stopped) return;
  told_ = state;
  if (observer_) observer_->OnRunState(state);
  if ((state == RunState::Finished || state == RunState::Stopped) && endHook_) endHook_(state);
}

void CollectionRun::SetEndHook(std::function<void(RunState)> hook) {
  std::lock_guard lock(tellMutex_);
  endHook_ = std::move(hook);
}

void CollectionRun::SetRows(RowId first, int count) {
  std::lock_guard lock(mutex_);
  firstRow_ = first;
  rowCount_ = count;
}

std::pair<RowId, int> CollectionRun::Rows() const {
  std::lock_guard lock(mutex_);
  return {firstRow_, rowCount_};
}

void CollectionRun::NoteAppendedRow(RowId id) {
  std::lock_guard lock(mutex_);
  appended_.push_back(id);
}

std::vector<RowId> CollectionRun::AppendedRows() const {
  std::lock_guard lock(mutex_);
  return appended_;
}

RunState CollectionRun::State() const {
  std::lock_guard lock(tellMutex_);
  return told_;
}

void CollectionRun::Begin() {
  // A stop set before the run began (the process closing) ends it at once:
  // its page loop then fetches nothing, and it never counts as finished.
  if (token_->Cancelled()) return Stop();
  Tell(RunState::Collecting);
}

void CollectionRun::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (ending_) return;  // already finished or stopped
    ending_ = true;
  }
  token_->Cancel();
  {
    std::lock_guard lock(mutex_);
    changed_.notify_all();  // a paused page loop wakes
  }
  // The observer hears of the stop before waiters do: whoever waits for the
  // end may free the observer as soon as it returns.
  Tell(RunState::Stopped);
  std::lock_guard lock(mutex_);
  progress_.stopped = true;
  changed_.notify_all();
}

void CollectionRun::SetFinishedMessage(std::string gbkText) {
  std::lock_guard lock(mutex_);
  finishedMessage_ = std::move(gbkText);
}

void CollectionRun::OnPage(int page) {
  std::lock_guard lock(mutex_);
  progress_.page = page;
}

void CollectionRun::SetPageCount(int pageCount) {
  std::lock_guard lock(mutex_);
  progress_.pageCount = pageCount;
}

void CollectionRun::OnPageFetched() {
  std::lock_guard lock(mutex_);
  ++progress_.pagesFetched;
}

void CollectionRun::OnPageProblem(const PageReport& report) {
  {
    std::lock_guard lock(mutex_);
    progress_.problems.push_back(report);
  }
  if (observer_) observer_->OnPageProblem(report);
}

void CollectionRun::OnProductCount(const std::string& totalHits) {
  if (observer_) observer_->OnProductCount(totalHits);
}

void CollectionRun::OnRowWritten() {
  std::lock_guard lock(mutex_);
  ++progress_.rowsWritten;
}

void CollectionRun::OnLookupQueued() {
  std::lock_guard lock(mutex_);
  ++progress_.lookupsQueued;
}

void CollectionRun::OnLookupDone(bool lookupRan) {
  std::unique_lock lock(mutex_);
  ++progress_.lookupsDone;
  anyLookupRan_ = anyLookupRan_ || lookupRan;
  MaybeFinish(lock);
}

void CollectionRun::OnPictureFailed() {
  std::lock_guard lock(mutex_);
  ++progress_.picturesFailed;
}

void CollectionRun::OnScraperFinished() {
  std::unique_lock lock(mutex_);
  progress_.scraperFinished = true;
  const bool lookupsLeft = progress_.lookupsDone < progress_.lookupsQueued;
  if (!ending_ && lookupsLeft) {
    lock.unlock();
    Tell(RunState::LookingUp);
    lock.lock();
  }
  MaybeFinish(lock);
}

void CollectionRun::MaybeFinish(std::unique_lock<std::mutex>& lock) {
  if (ending_ || !progress_.scraperFinished || progress_.lookupsDone < progress_.lookupsQueued) return;
  if (token_->Cancelled()) {
    // The process stop reaches the page loop through the token without
    // anyone calling Stop: pages it left out make the run stopped, never
    // finished.
    lock.unlock();
    Stop();
    lock.lock();
    return;
  }
  ending_ = true;
  // The end is announced once per run, and only when lookups actually ran:
  // with them switched off a collection ends silently. The message and the
  // observer go before waiters learn of the end, so whoever waits sees the
  // message and may free the observer once the wait returns.
  if (anyLookupRan_ && !finishedMessage_.empty()) {
    announced_ = true;
    const std::string message = finishedMessage_;
    lock.unlock();
    surface_.ShowMessage(message);
    lock.lock();
  }
  if (NothingFetchedLocked()) {
    lock.unlock();
    surface_.ShowMessage(NothingFetchedText());
    lock.lock();
  }
  lock.unlock();
  Tell(RunState::Finished);
  lock.lock();
  progress_.finished = true;
  changed_.notify_all();
}

std::function<void(int, int)> CollectionRun::PoolTask(std::shared_ptr<CollectionRun> run,
                                                      std::function<bool(int)> task) {
  return [run = std::move(run), task = std::move(task)](int key, int) {
    bool ran = false;
    if (!run->StopRequested()) {
      CancelScope scope(run->Token());
      try {
        ran = task(key);
      } catch (...) {
        // A failed task leaves its cells as they are; the count must still
        // move on or the run would never end.
      }
    }
    run->OnLookupDone(ran);
  };
}

CollectionProgress CollectionRun::Progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

bool CollectionRun::WaitFinished(int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock lock(mutex_);
  while (!progress_.finished && !progress_.stopped) {
    // Tasks dropped by a process stop never report back, so it is polled.
    if (quillark::StopRequested()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    changed_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(100)));
  }
  return true;
}

bool CollectionRun::AwaitVerification(const std::string& address) {
  {
    std::lock_guard lock(mutex_);
    progress_.verificationAddress = address;
    resumed_ = false;
  }
  const bool pauses = observer_ && !StopRequested() && observer_->OnVerificationNeeded(address);
  if (!pauses) {
    Stop();
    return false;
  }
  std::unique_lock lock(mutex_);
  progress_.paused = true;
  changed_.notify_all();
  // The process closing sets no condition here, so it is polled.
  while (!resumed_ && !token_->Cancelled())
    changed_.wait_for(lock, std::chrono::milliseconds(100));
  progress_.paused = false;
  return resumed_ && !token_->Cancelled();
}

void CollectionRun::Resume() {
  std::lock_guard lock(mutex_);
  resumed_ = true;
  changed_.notify_all();
}

bool NothingFetched(const CollectionProgress& progress) {
  if (progress.pageCount <= 0 || progress.pagesFetched > 0) return false;
  if (static_cast<int>(progress.problems.size()) < progress.pageCount) return false;  // ended early
  for (const PageReport& r : progress.problems)
    if (r.problem != PageProblem::NotFetched) return false;
  return true;
}

bool CollectionRun::NothingFetchedLocked() const { return quillark::NothingFetched(progress_); }

bool CollectionRun::NothingFetched() const {
  std::lock_guard lock(mutex_);
  return NothingFetchedLocked();
}

bool CollectionRun::Announced() const {
  std::lock_guard lock(mutex_);
  return announced_;
}

}  // namespace quillark
