// One keyword search collection behind tab 1: the references the scrapers
// and the pool tasks work with, and a tracker that knows when a collection is
// over (scraper finished and every lookup it queued done).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/lookup/listing_end_lookup.h"
#include "core/search/search_options.h"

namespace quillark {

class TextTable;
class Surface;
class ThreadPool;
struct PatternTable;

struct CollectionProgress {
  int page = 0;            // page being fetched, 1-based (0 before the first)
  int pageCount = 0;
  int rowsWritten = 0;     // row writes, a page attempted again counts again
  int lookupsQueued = 0;
  int lookupsDone = 0;
  bool scraperFinished = false;
  bool finished = false;   // scraper finished and every queued lookup done
};

// Shared by the scraper thread, the pool workers and whoever watches (the
// window's status, the command line's progress lines).
class CollectionRun {
 public:
  CollectionRun(Surface& surface, int pageCount);

  void OnPage(int page);
  void OnRowWritten();
  void OnLookupQueued();
  // `lookupRan`: the listing-end option was on for this lookup.
  void OnLookupDone(bool lookupRan);
  void OnScraperFinished();

  CollectionProgress Progress() const;
  // True once finished; false when `timeoutMs` passed or a stop was asked.
  bool WaitFinished(int timeoutMs) const;
  // "数据采集完毕!" has been shown for this collection.
  bool Announced() const;

 private:
  void MaybeFinish(std::unique_lock<std::mutex>& lock);

  Surface& surface_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  CollectionProgress progress_;
  bool anyLookupRan_ = false;
  bool ending_ = false;
  bool announced_ = false;
};

// Pauses between attempts at a page that came back empty or incomplete.
// Tests shorten them; a stop cuts them short.
struct RetryPolicy {
  int maxAttempts = 5;        // fetches per page before going on to the next
  int firstPauseMs = 200;     // doubled after every failed attempt
};

using LookupProcedure = std::function<std::string(int row, std::int64_t itemId, const ListingEndEnv& env)>;

struct SearchCollection {
  SearchCollection(TextTable& list, SearchOptions& options, Surface& surface, ThreadPool& pool,
                   const PatternTable& patterns);

  TextTable& list;            // 超级列表框数据采集, twelve columns
  SearchOptions& options;     // read at the moment each step needs them
  Surface& surface;
  ThreadPool& pool;           // SearchPool
  const PatternTable& patterns;
  RetryPolicy retry;
  int poolWorkers = 10;
  int lookupPauseMs = 500;    // each of the listing-end lookup's pauses
  // The per-row task; ListingEndLookup unless a test puts in its own.
  LookupProcedure lookup;

  // The latest collection started on this context (null before the first).
  std::shared_ptr<CollectionRun> CurrentRun() const;
  void SetCurrentRun(std::shared_ptr<CollectionRun> run);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<CollectionRun> current_;
};

// The collect button's handler: checks the keyword, source and sort (each
// failure shows its message and changes nothing), creates SearchPool anew
// with the listing-end task, disables the collect button and starts the
// scraper of the chosen source on its own thread. False when a check failed
// or the scraper could not be started.
bool StartSearchCollection(SearchCollection& collection);

// The scrapers, each run to its last page on the calling thread (the
// controller starts them with RunInWorker). `request` holds the keyword and
// page count read at the start. They re-enable the collect button at the end
// and tell `run` about pages, rows and their end.
void PcSearchCollect(SearchCollection& collection, const SearchRequest& request, CollectionRun& run);
void TaobaoAppSearchCollect(SearchCollection& collection, const SearchRequest& request, CollectionRun& run);
void TmallAppSearchCollect(SearchCollection& collection, const SearchRequest& request, CollectionRun& run);

}  // namespace quillark
