/*
 * Runs a keyword search collection from the collect button to its last page. The start checks the
 * request, creates the pool whose task does the lookup for each written row, and starts the
 * scraper of the chosen source on a worker thread. Each scraper only fills a ScraperSteps with its
 * address, fetch, parse and layout steps; RunPages prepares every row up front, then through
 * RunPageLoop writes each page's items into their slots and queues one lookup per row. The PC
 * scraper rereads the tab's source and sort at each step through CurrentPcView, while its rows are
 * counted from the view at the start.
 */
#include "core/search/search_collection.h"

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

#include "core/collect/row_sink.h"
#include "core/lists/search_list.h"
#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/search/app_search.h"
#include "core/search/pattern_table.h"
#include "core/search/pc_search.h"
#include "core/text/charset.h"
#include "core/text/keyword_limit.h"
#include "core/text/text.h"
#include "core/threads/threads.h"
#include "core/web/http.h"

namespace quillark {

std::string ProductCountText(const std::string& totalHits) { return G("共") + totalHits + G("件商品"); }

// ---------------------------------------------------------------------------
// SearchCollection

SearchCollection::SearchCollection(TextTable& list_, SearchOptions& options_, Surface& surface_, ThreadPool& pool_,
                                   const PatternTable& patterns_)
    : list(list_), options(options_), surface(surface_), pool(pool_), patterns(patterns_) {}

std::shared_ptr<CollectionRun> SearchCollection::CurrentRun() const { return runs_.Newest(); }

void SearchCollection::SetCurrentRun(std::shared_ptr<CollectionRun> run) { runs_.Add(std::move(run)); }

// ---------------------------------------------------------------------------
// The page loop shared by the three scrapers.

namespace {

struct PageLayout {
  int base = 0;   // first slot of the page, relative to the collection's first row
  int slots = 0;
};

// What differs between the three sources; the page loop does the rest.
struct ScraperSteps {
  // Each step receives the 1-based page number; parse also gets the fetched text.
  std::function<PageAnswer(int page)> fetch;
  std::function<std::vector<SearchItem>(int page, const std::string& text)> parse;
  std::function<PageLayout(int page)> layout;
  std::function<std::string(int page)> address;
};

// The picture address is normalised only here, and kColSerial is named as the column that takes
// the row's position.
void WriteRow(RowSink& sink, RowId row, int page, const SearchItem& item) {
  // 序号 is the row's position when it is written.
  sink.Write(row,
             {{kColPage, std::to_string(page)},
              {kColItemId, item.itemId},
              {kColListPrice, item.listPrice},
              {kColSalePrice, item.salePrice},
              {kColSales, item.sales},
              {kColItemUrl, item.itemUrl},
              {kColTitle, item.title},
              {kColPictureUrl, NormalizeUrl(item.pictureUrl)},
              {kColSeller, item.seller}},
             kColSerial);
}

// Counted before AddTask, and a negative AddTask return is reported as a failed lookup, so every
// queued count is matched by a done.
void QueueLookup(SearchCollection& c, CollectionRun& run, RowId row) {
  run.OnLookupQueued();
  if (c.pool.AddTask(row, 0) < 0) run.OnLookupDone(false);
}

// Prepares the collection's rows, then runs the pages. Rows are written by
// id, so sorting or deleting rows meanwhile never sends an item elsewhere;
// a slot whose row was deleted is skipped.
void RunPages(SearchCollection& c, const SearchRequest& request, CollectionRun& run, int rowsInAdvance,
              const ScraperSteps& steps) {
  RowSink sink(c.list, run);
  // All rows are prepared before the first request; slot n of the collection is always row first +
  // n.
  const RowId first = sink.Prepare(rowsInAdvance);
  run.SetRows(first, rowsInAdvance);
  PageSteps loop;
  loop.fetch = steps.fetch;
  loop.address = steps.address;
  loop.take = [&](int page, const std::string& text) {
    const std::vector<SearchItem> items = steps.parse(page, text);
    const PageLayout layout = steps.layout(page);
    const SearchItem* last = nullptr;
    // A stop request ends writing in the middle of a page.
    for (std::size_t j = 0; j < items.size() && !run.StopRequested(); ++j) {
      // Items beyond the page's slots are dropped: they would land on the
      // next page's rows, or past the rows this collection prepared.
      const int slot = layout.base + static_cast<int>(j);
      // On Taobao app page 2 (base 20, 20 slots) item j=20 stops the loop. The rowsInAdvance test
      // matters when the PC view changes mid-run and a page's layout no longer fits the rows
      // counted at the start.
      if (static_cast<int>(j) >= layout.slots || slot >= rowsInAdvance) break;
      const RowId row = first + slot;
      WriteRow(sink, row, page, items[j]);
      QueueLookup(c, run, row);
      last = &items[j];
    }
    // Reports how many items the page parsed, and whether the last item written is Complete; a
    // page with nothing written gives false.
    return PageYield{static_cast<int>(items.size()), last != nullptr && last->Complete()};
  };
  RunPageLoop(run, request.pageCount, c.retry, loop);
}

bool IsPcSource(SearchSource s) { return s == SearchSource::PcAll || s == SearchSource::PcTmallCard; }
bool IsSort(SearchSort s) { return s != SearchSort::None; }

// The PC source and sort as the tab shows them now; the collection's own
// when the tab has meanwhile moved to an app source.
std::pair<SearchSource, SearchSort> CurrentPcView(const SearchCollection& c, const SearchRequest& start) {
  const SearchRequest now = c.options.Request();
  if (IsPcSource(now.source) && IsSort(now.sort)) return {now.source, now.sort};
  return {start.source, start.sort};
}

}  // namespace

namespace {

PageAnswer Answer(const std::string& bytes, const RequestResult& result) {
  // An answer counts as failed on an HTTP status of 400 or more or a nonzero curl code; the text
  // is converted from UTF-8 to GBK either way.
  return PageAnswer{Utf8ToGbk(bytes), result.status >= 400 || result.curlCode != 0, result.finalUrl};
}

}  // namespace

PageAnswer FetchPcSearchPage(const std::string& url) {
  RequestResult result;
  const std::string bytes = HttpInetRequest(url, nullptr, RequestProfile::ListingPage, &result);
  return Answer(bytes, result);
}

PageAnswer FetchAppSearchPage(const std::string& url) {
  RequestResult result;
  const std::string bytes =
      HttpComRequest(url, HttpMethod::Get, {}, nullptr, nullptr, 15, RequestProfile::ListingPage, &result);
  return Answer(bytes, result);
}

void PcSearchCollect(SearchCollection& c, const SearchRequest& request, CollectionRun& run) {
  ScraperSteps steps;
  // Reading the view for each page means a sort changed on the tab mid-run affects the later
  // pages' addresses.
  steps.address = [&c, &request](int page) {
    const auto [source, sort] = CurrentPcView(c, request);
    return BuildPcSearchUrl(request.keyword, source, sort, page);
  };
  steps.fetch = [&c, &steps](int page) {
    PageAnswer answer = FetchPcSearchPage(steps.address(page));
    c.surface.SetClipboard(answer.text);
    return answer;
  };
  // The total is reported from page 1 only; the other pages' totals are ignored.
  steps.parse = [&c, &request, &run](int page, const std::string& text) {
    const auto view = CurrentPcView(c, request);
    PcSearchPage parsed = ParsePcSearchPage(text, view.first);
    if (page == 1) run.OnProductCount(parsed.totalHits);
    return std::move(parsed.items);
  };
  steps.layout = [&c, &request](int page) {
    const auto [source, sort] = CurrentPcView(c, request);
    return PageLayout{PcPageBase(source, sort, page), PcPageSlots(source, sort, page)};
  };
  // The rows are counted from the request's view at the start, even if layout later follows
  // another view.
  RunPages(c, request, run, PcRowsInAdvance(request.source, request.sort, request.pageCount), steps);
}

void TaobaoAppSearchCollect(SearchCollection& c, const SearchRequest& request, CollectionRun& run) {
  ScraperSteps steps;
  steps.address = [&request](int page) { return BuildTaobaoAppSearchUrl(request.keyword, page); };
  steps.fetch = [&steps](int page) { return FetchAppSearchPage(steps.address(page)); };
  // App answers are cut with the pattern table entry, so a pattern file change takes effect
  // without a new build.
  steps.parse = [&c](int, const std::string& text) { return ParseTaobaoAppPage(text, c.patterns.taobaoApp); };
  steps.layout = [](int page) { return PageLayout{(page - 1) * kTaobaoAppSlots, kTaobaoAppSlots}; };
  // Three pages give 3 * 20 = 60 rows here and 3 * 10 = 30 for Tmall.
  RunPages(c, request, run, request.pageCount * kTaobaoAppSlots, steps);
}

void TmallAppSearchCollect(SearchCollection& c, const SearchRequest& request, CollectionRun& run) {
  ScraperSteps steps;
  steps.address = [&request](int page) { return BuildTmallAppSearchUrl(request.keyword, page); };
  steps.fetch = [&steps](int page) { return FetchAppSearchPage(steps.address(page)); };
  steps.parse = [&c](int, const std::string& text) { return ParseTmallAppPage(text, c.patterns.tmallApp); };
  steps.layout = [](int page) { return PageLayout{(page - 1) * kTmallAppSlots, kTmallAppSlots}; };
  RunPages(c, request, run, request.pageCount * kTmallAppSlots, steps);
}

// ---------------------------------------------------------------------------
// The collect button

std::string SearchRequestProblem(const SearchRequest& request) {
  // Checks run in this order and only the first failing one is shown.
  if (request.keyword.empty()) return G("请检查是搜索关键词是否为空！");
  // The limit counts GBK characters, not bytes.
  if (GbkCharCount(request.keyword) > kMaxKeywordChars)
    return G("搜索关键词超过") + std::to_string(kMaxKeywordChars) + G("个字");
  if (request.source == SearchSource::None) return G("数据来源未选择！");
  if (request.sort == SearchSort::None) return G("数据筛选方式未选择！");
  return {};
}

bool StartSearchCollection(SearchCollection& c) {
  SearchRequest request = c.options.Request();
  if (const std::string problem = SearchRequestProblem(request); !problem.empty()) {
    c.surface.ShowMessage(problem);
    return false;
  }
  // Clamped only after the checks pass, e.g. 0 becomes 1 and 25 becomes 10.
  request.pageCount = std::clamp(request.pageCount, 1, 10);

  auto run = std::make_shared<CollectionRun>(c.surface, request.pageCount, c.observer);
  run->SetFinishedMessage(G("数据采集完毕!"));
  c.SetCurrentRun(run);

  // SearchPool anew; an earlier record works off its own queue. It exists
  // before the scraper starts, so no row is queued on a missing pool.
  const RowLookup lookup = c.lookup;
  // The task keeps a copy of the lookup and a pointer to the options, and reads the listing-end
  // choice when the task runs, before the lookup. An exception from the lookup is swallowed, so
  // the task still returns that choice.
  const SearchOptions* options = &c.options;
  c.pool.Create(CollectionRun::PoolTask(run,
                                        [lookup, options](int row) {
                                          const bool on = options->Lookup().collectListingEnd;
                                          try {
                                            if (lookup) lookup(row);
                                          } catch (...) {
                                            // A failed lookup leaves its cells as they are.
                                          }
                                          return on;
                                        }),
                c.poolWorkers);

  if (c.onRunEnd) {
    // The hook is stored in the run itself, so it holds only a weak reference; capturing the
    // shared_ptr would keep the run alive through its own hook.
    const std::weak_ptr<CollectionRun> weak = run;
    // The request, the lookup choices and the start time are fixed here, so the end report
    // describes the run as it started, even if the tab changes.
    run->SetEndHook([onEnd = c.onRunEnd, weak, request, lookups = c.options.Lookup(),
                     started = static_cast<std::int64_t>(std::time(nullptr))](RunState) {
      if (const auto ended = weak.lock()) onEnd(ended, request, lookups, started);
    });
  }

  // Told before the scraper starts: a scraper that ends at once must not be
  // overtaken by the news that it began.
  run->Begin();
  // Any source other than the two app sources runs the PC scraper.
  void (*scraper)(SearchCollection&, const SearchRequest&, CollectionRun&) = &PcSearchCollect;
  if (request.source == SearchSource::AppTaobao) scraper = &TaobaoAppSearchCollect;
  else if (request.source == SearchSource::AppTmall) scraper = &TmallAppSearchCollect;
  SearchCollection* collection = &c;
  // The worker's copy of run keeps the run alive until the scraper returns, and the scope ties its
  // cancellation to the run's token.
  const bool started = RunInWorker([collection, request, run, scraper] {
    CancelScope scope(run->Token());
    scraper(*collection, request, *run);
  });
  // A scraper that never started is reported as finished so the run can still end.
  if (!started) run->OnScraperFinished();
  return started;
}

void StopSearchCollection(SearchCollection& c) {
  // Before the first collection there is no run, and nothing happens.
  if (const std::shared_ptr<CollectionRun> run = c.CurrentRun()) run->Stop();
}

}  // namespace quillark
