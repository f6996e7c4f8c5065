#include "core/collect/page_loop.h"

#include <algorithm>

#include "core/collect/collection_run.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "core/web/request_log.h"

namespace quillark {

namespace {

// Reports the end however the loop ends (a stop returns early).
struct LoopEnd {
  CollectionRun& run;
  ~LoopEnd() { run.OnScraperFinished(); }
};

void ReportProblem(CollectionRun& run, const PageSteps& steps, int page, PageProblem problem) {
  const PageReport report{page, problem};
  run.OnPageProblem(report);
  if (RequestLogEnabled() && steps.address)
    LogRequestNote(steps.address(page), GbkToUtf8(PageProblemText(report)));
}

}  // namespace

PageWalkEnd RunPageLoop(CollectionRun& run, int pageCount, const RetryPolicy& retry, const PageSteps& steps) {
  LoopEnd end{run};
  return RunPageWalk(run, pageCount, retry, steps);
}

PageWalkEnd RunPageWalk(CollectionRun& run, int pageCount, const RetryPolicy& retry, const PageSteps& steps) {
  PageWalkEnd walk;
  const auto stopped = [&walk] {
    walk.stopped = true;
    return walk;
  };
  for (int page = 1; page <= pageCount && !run.StopRequested(); ++page) {
    walk.lastPage = page;
    run.OnPage(page);
    int pause = std::max(0, retry.firstPauseMs);
    bool answered = false;  // a body came at least once
    bool gotItems = false;
    bool complete = false;
    bool last = false;
    for (int attempt = 1; attempt <= std::max(1, retry.maxAttempts) && !complete; ++attempt) {
      // An empty answer, a page without items or an incomplete one is tried
      // again after a growing pause, a bounded number of times; then the
      // collection goes on, keeping what it wrote.
      if (attempt > 1) {
        if (!StoppableSleep(pause)) return stopped();
        pause *= 2;
      }
      if (run.StopRequested()) return stopped();
      const PageAnswer answer = steps.fetch(page);
      if (run.StopRequested()) return stopped();
      if (answer.text.empty()) continue;
      if (!answer.failed && !answered) {
        answered = true;
        run.OnPageFetched();
      }
      const PageYield yield = steps.take(page, answer.text);
      gotItems = gotItems || yield.items > 0;
      complete = yield.complete;
      last = last || yield.last;
      if (yield.pageCount > 0 && yield.pageCount != pageCount) {
        pageCount = yield.pageCount;
        run.SetPageCount(pageCount);
      }
    }
    if (gotItems) {
      if (last) return walk;
      continue;
    }
    // Nothing read after every attempt: a page that answered is the sign
    // that the marketplace changed its layout, one that never did is a
    // network or server failure. Either way the user hears of it.
    walk.report = PageReport{page, answered ? PageProblem::NoItems : PageProblem::NotFetched};
    ReportProblem(run, steps, page, walk.report.problem);
    if (steps.endAtProblem) {
      walk.problem = true;
      return walk;
    }
  }
  if (run.StopRequested()) return stopped();
  if (steps.beyond) steps.beyond(pageCount + 1);
  return walk;
}

}  // namespace quillark
