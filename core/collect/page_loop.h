// The page loop every collection shares: fetch page 1..N, read its items,
// fetch a page again after a growing pause while it came back empty or
// incomplete (a bounded number of times), report pages that gave nothing,
// and end at once when the run is stopped. Fetching and reading are the
// caller's steps; retries, pauses and reporting live here.
#pragma once

#include <functional>
#include <string>

#include "core/collect/collection_run.h"

namespace quillark {

// Pauses between attempts at a page that came back empty or incomplete.
// Tests shorten them; a stop cuts them short.
struct RetryPolicy {
  int maxAttempts = 5;     // fetches per page before going on to the next
  int firstPauseMs = 200;  // doubled after every failed attempt
};

struct PageAnswer {
  std::string text;          // the page as text; empty when nothing came
  // An error status, or a transfer that broke off (time-out, cap, reset):
  // whatever text came is no sign of a changed page layout.
  bool failed = false;
  // The address that answered, after redirects (RequestResult::finalUrl).
  std::string finalUrl;
};

struct PageYield {
  int items = 0;          // items read from the page (written or not)
  bool complete = false;  // the page is done: no further attempt
  // When > 0, the walk's page count from now on (a listing that tells its
  // size on its first page).
  int pageCount = 0;
  // The walk ends after this page (what it looked for is found).
  bool last = false;
};

struct PageSteps {
  std::function<PageAnswer(int page)> fetch;
  // Reads the items of one answer and writes them; called for every
  // attempt that brought a body.
  std::function<PageYield(int page, const std::string& text)> take;
  // The address of a page, for the request log's notes (may be empty).
  std::function<std::string(int page)> address;
  // Optional: called with the page after the last one when the walk was not
  // stopped (a listing that is asked one page beyond its count); its answer
  // is not read.
  std::function<void(int page)> beyond;
  // A page that gave nothing after every attempt ends the walk there,
  // instead of the walk going on to the next page.
  bool endAtProblem = false;
};

// How a walk ended.
struct PageWalkEnd {
  int lastPage = 0;         // the last page asked for (0: none)
  bool stopped = false;     // the run was stopped
  bool problem = false;     // the last page gave nothing after every attempt
  PageReport report;        // that page's report, when `problem`
};

// Runs the pages on the calling thread, telling `run` about pages, rows and
// problems, and OnScraperFinished however the loop ends. An answer without
// items that is a login or verification page (core/session/verification.h)
// is not tried again: the run waits for the user (then the page is fetched
// again, without counting as an attempt) or stops there. A page count that a
// page reports replaces `pageCount` (and the run's).
PageWalkEnd RunPageLoop(CollectionRun& run, int pageCount, const RetryPolicy& retry, const PageSteps& steps);
// The same walk without telling `run` it ended: for a run made of several
// walks, whose owner calls OnScraperFinished once after the last.
PageWalkEnd RunPageWalk(CollectionRun& run, int pageCount, const RetryPolicy& retry, const PageSteps& steps);

}  // namespace quillark
