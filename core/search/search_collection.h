// One keyword search collection behind tab 1: the references the scrapers
// and the pool tasks work with, and a tracker that knows when a collection is
// over (scraper finished and every lookup it queued done).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/collect/collection_run.h"
#include "core/collect/collection_runs.h"
#include "core/collect/page_loop.h"
#include "core/model/text_table.h"
#include "core/model/search_options.h"

namespace quillark {

class TextTable;
class Surface;
class ThreadPool;
struct PatternTable;

// "共<totalHits>件商品" (GBK): how a listing's stated number of hits is shown.
std::string ProductCountText(const std::string& totalHits);

// The per-row task the pool runs for every row a scraper writes (the
// listing-end lookup, supplied by whoever puts the collection together).
using RowLookup = std::function<void(RowId row)>;

struct SearchCollection {
  SearchCollection(TextTable& list, SearchOptions& options, Surface& surface, ThreadPool& pool,
                   const PatternTable& patterns);

  TextTable& list;            // the tab's list, twelve columns
  SearchOptions& options;     // read at the moment each step needs them
  Surface& surface;
  std::shared_ptr<RunObserver> observer;  // the window's buttons and hit count, or nobody
  ThreadPool& pool;           // SearchPool
  const PatternTable& patterns;
  RetryPolicy retry;
  int poolWorkers = 10;
  // Queued for every row written; none: rows are queued and counted, and
  // nothing runs for them.
  RowLookup lookup;
  // Told once when a run ends, finished or stopped, with the request it ran
  // and its start (seconds since the epoch), on the thread that ended it:
  // it must return at once. None: nobody hears.
  std::function<void(std::shared_ptr<CollectionRun> run, const SearchRequest& request, LookupChoices lookups,
                     std::int64_t startedAt)>
      onRunEnd;

  // The latest collection started on this context (null before the first).
  std::shared_ptr<CollectionRun> CurrentRun() const;
  void SetCurrentRun(std::shared_ptr<CollectionRun> run);

 private:
  CollectionRuns runs_;
};

// The collect button's checks of a request, in order: the message it shows
// (GBK) for the first that fails, empty when the request can run.
std::string SearchRequestProblem(const SearchRequest& request);

// The collect button's handler: checks the keyword, source and sort (each
// failure shows its message and changes nothing), creates SearchPool anew
// with the listing-end task, tells the observer the run is collecting and
// starts the scraper of the chosen source on its own thread. False when a
// check failed or the scraper could not be started.
bool StartSearchCollection(SearchCollection& collection);

// The stop button's handler: stops the latest run (see CollectionRun::Stop).
void StopSearchCollection(SearchCollection& collection);

// One search page fetched as the scrapers fetch it, the UTF-8 answer as GBK
// text: a PC page with the plain page request, an app answer with the
// request object's GET.
PageAnswer FetchPcSearchPage(const std::string& url);
PageAnswer FetchAppSearchPage(const std::string& url);

// The scrapers, each run to its last page on the calling thread (the
// controller starts them with RunInWorker). `request` holds the keyword and
// page count read at the start. They tell `run` about pages, rows, pages
// that gave nothing, and their end.
void PcSearchCollect(SearchCollection& collection, const SearchRequest& request, CollectionRun& run);
void TaobaoAppSearchCollect(SearchCollection& collection, const SearchRequest& request, CollectionRun& run);
void TmallAppSearchCollect(SearchCollection& collection, const SearchRequest& request, CollectionRun& run);

}  // namespace quillark
