#include "core/search/search_collection.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/search/app_search.h"
#include "core/search/pattern_table.h"
#include "core/search/pc_search.h"
#include "core/search/search_result_row.h"
#include "core/text/charset.h"
#include "core/text/text.h"
#include "core/threads/threads.h"
#include "core/web/http.h"

namespace quillark {

// ---------------------------------------------------------------------------
// CollectionRun

CollectionRun::CollectionRun(Surface& surface, int pageCount) : surface_(surface) {
  progress_.pageCount = pageCount;
}

void CollectionRun::OnPage(int page) {
  std::lock_guard lock(mutex_);
  progress_.page = page;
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

void CollectionRun::OnScraperFinished() {
  std::unique_lock lock(mutex_);
  progress_.scraperFinished = true;
  MaybeFinish(lock);
}

void CollectionRun::MaybeFinish(std::unique_lock<std::mutex>& lock) {
  if (ending_ || !progress_.scraperFinished || progress_.lookupsDone < progress_.lookupsQueued) return;
  ending_ = true;
  // The end is announced once per collection, and only when listing-end
  // lookups actually ran: with 下架时间 "不采集" a collection ends silently.
  // The message goes out before waiters learn of the end, so whoever waits
  // for the end sees it shown.
  if (anyLookupRan_) {
    announced_ = true;
    lock.unlock();
    surface_.ShowMessage(G("数据采集完毕!"));
    lock.lock();
  }
  progress_.finished = true;
  changed_.notify_all();
}

CollectionProgress CollectionRun::Progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

bool CollectionRun::WaitFinished(int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock lock(mutex_);
  while (!progress_.finished) {
    // Tasks dropped by a stop never report back, so the stop flag is polled.
    if (StopRequested()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    changed_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(100)));
  }
  return true;
}

bool CollectionRun::Announced() const {
  std::lock_guard lock(mutex_);
  return announced_;
}

// ---------------------------------------------------------------------------
// SearchCollection

SearchCollection::SearchCollection(TextTable& list_, SearchOptions& options_, Surface& surface_, ThreadPool& pool_,
                                   const PatternTable& patterns_)
    : list(list_), options(options_), surface(surface_), pool(pool_), patterns(patterns_) {}

std::shared_ptr<CollectionRun> SearchCollection::CurrentRun() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void SearchCollection::SetCurrentRun(std::shared_ptr<CollectionRun> run) {
  std::lock_guard lock(mutex_);
  current_ = std::move(run);
}

// ---------------------------------------------------------------------------
// The page loop shared by the three scrapers.

namespace {

struct PageLayout {
  int base = 0;   // first slot of the page, relative to the collection's first row
  int slots = 0;
};

struct ScraperSteps {
  std::function<std::string(int page)> fetch;  // GBK text, empty on failure
  std::function<std::vector<SearchItem>(int page, const std::string& text)> parse;
  std::function<PageLayout(int page)> layout;
};

// Re-enables the collect button and reports the end however the loop ends.
struct ScraperEnd {
  SearchCollection& collection;
  CollectionRun& run;
  ~ScraperEnd() {
    collection.surface.SetEnabled(kCollectButton, true);
    run.OnScraperFinished();
  }
};

void WriteRow(SearchCollection& c, int index, int page, const SearchItem& item) {
  TextTable& list = c.list;
  list.SetCell(index, kColSerial, std::to_string(index + 1));
  list.SetCell(index, kColPage, std::to_string(page));
  list.SetCell(index, kColItemId, item.itemId);
  list.SetCell(index, kColListPrice, item.listPrice);
  list.SetCell(index, kColSalePrice, item.salePrice);
  list.SetCell(index, kColSales, item.sales);
  list.SetCell(index, kColItemUrl, item.itemUrl);
  list.SetCell(index, kColTitle, item.title);
  list.SetCell(index, kColPictureUrl, NormalizeUrl(item.pictureUrl));
  list.SetCell(index, kColSeller, item.seller);
}

void QueueLookup(SearchCollection& c, CollectionRun& run, int rowNumber) {
  run.OnLookupQueued();
  if (c.pool.AddTask(rowNumber, 0) < 0) run.OnLookupDone(false);
}

void RunPages(SearchCollection& c, const SearchRequest& request, CollectionRun& run, int rowsInAdvance,
              const ScraperSteps& steps) {
  ScraperEnd end{c, run};
  const int r0 = c.list.AppendEmptyRows(rowsInAdvance);
  for (int page = 1; page <= request.pageCount && !StopRequested(); ++page) {
    run.OnPage(page);
    int pause = std::max(0, c.retry.firstPauseMs);
    for (int attempt = 1; attempt <= std::max(1, c.retry.maxAttempts); ++attempt) {
      // An empty answer, a page without items or one whose last item lacks a
      // check field is tried again after a growing pause, a bounded number of
      // times; then the collection goes on, keeping what it wrote.
      if (attempt > 1) {
        if (!StoppableSleep(pause)) return;
        pause *= 2;
      }
      if (StopRequested()) return;
      const std::string text = steps.fetch(page);
      if (text.empty()) continue;
      const std::vector<SearchItem> items = steps.parse(page, text);
      const PageLayout layout = steps.layout(page);
      const SearchItem* last = nullptr;
      for (std::size_t j = 0; j < items.size(); ++j) {
        // Items beyond the page's slots are dropped: they would land on the
        // next page's rows, or past the rows this collection prepared.
        const int slot = layout.base + static_cast<int>(j);
        if (static_cast<int>(j) >= layout.slots || slot >= rowsInAdvance) break;
        WriteRow(c, r0 + slot, page, items[j]);
        run.OnRowWritten();
        QueueLookup(c, run, r0 + slot + 1);
        last = &items[j];
      }
      if (last != nullptr && last->Complete()) break;
    }
  }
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

void PcSearchCollect(SearchCollection& c, const SearchRequest& request, CollectionRun& run) {
  ScraperSteps steps;
  steps.fetch = [&c, &request](int page) {
    const auto [source, sort] = CurrentPcView(c, request);
    std::string text = Utf8ToGbk(HttpInetRequest(BuildPcSearchUrl(request.keyword, source, sort, page), nullptr, RequestProfile::ListingPage));
    c.surface.SetClipboard(text);
    return text;
  };
  steps.parse = [&c, &request](int page, const std::string& text) {
    const auto view = CurrentPcView(c, request);
    PcSearchPage parsed = ParsePcSearchPage(text, view.first);
    if (page == 1) c.surface.SetLabel(kProductCountLabel, G("共") + parsed.totalHits + G("件商品"));
    return std::move(parsed.items);
  };
  steps.layout = [&c, &request](int page) {
    const auto [source, sort] = CurrentPcView(c, request);
    return PageLayout{PcPageBase(source, sort, page), PcPageSlots(source, sort, page)};
  };
  RunPages(c, request, run, PcRowsInAdvance(request.source, request.sort, request.pageCount), steps);
}

void TaobaoAppSearchCollect(SearchCollection& c, const SearchRequest& request, CollectionRun& run) {
  ScraperSteps steps;
  steps.fetch = [&request](int page) {
    return Utf8ToGbk(HttpComRequest(BuildTaobaoAppSearchUrl(request.keyword, page), HttpMethod::Get, {}, nullptr, nullptr, 15, RequestProfile::ListingPage));
  };
  steps.parse = [&c](int, const std::string& text) { return ParseTaobaoAppPage(text, c.patterns.taobaoApp); };
  steps.layout = [](int page) { return PageLayout{(page - 1) * kTaobaoAppSlots, kTaobaoAppSlots}; };
  RunPages(c, request, run, request.pageCount * kTaobaoAppSlots, steps);
}

void TmallAppSearchCollect(SearchCollection& c, const SearchRequest& request, CollectionRun& run) {
  ScraperSteps steps;
  steps.fetch = [&request](int page) {
    return Utf8ToGbk(HttpComRequest(BuildTmallAppSearchUrl(request.keyword, page), HttpMethod::Get, {}, nullptr, nullptr, 15, RequestProfile::ListingPage));
  };
  steps.parse = [&c](int, const std::string& text) { return ParseTmallAppPage(text, c.patterns.tmallApp); };
  steps.layout = [](int page) { return PageLayout{(page - 1) * kTmallAppSlots, kTmallAppSlots}; };
  RunPages(c, request, run, request.pageCount * kTmallAppSlots, steps);
}

// ---------------------------------------------------------------------------
// The collect button

bool StartSearchCollection(SearchCollection& c) {
  SearchRequest request = c.options.Request();
  if (request.keyword.empty()) {
    c.surface.ShowMessage(G("请检查是搜索关键词是否为空！"));
    return false;
  }
  if (request.source == SearchSource::None) {
    c.surface.ShowMessage(G("数据来源未选择！"));
    return false;
  }
  if (request.sort == SearchSort::None) {
    c.surface.ShowMessage(G("数据筛选方式未选择！"));
    return false;
  }
  request.pageCount = std::clamp(request.pageCount, 1, 10);

  auto run = std::make_shared<CollectionRun>(c.surface, request.pageCount);
  c.SetCurrentRun(run);

  // SearchPool anew; an earlier record works off its own queue. It exists
  // before the scraper starts, so no row is queued on a missing pool.
  LookupProcedure lookup = c.lookup ? c.lookup : LookupProcedure(&ListingEndLookup);
  ListingEndEnv env{&c.list, &c.options, &c.surface, /*announceLastRow=*/false};
  env.pauseMs = c.lookupPauseMs;
  const SearchOptions* options = &c.options;
  c.pool.Create(
      [run, lookup, env, options](int key, int) {
        const bool on = options->Lookup().collectListingEnd;
        try {
          lookup(key, 0, env);
        } catch (...) {
          // A failed lookup leaves its cells as they are; the count must
          // still move on or the collection would never end.
        }
        run->OnLookupDone(on);
      },
      c.poolWorkers);

  // Disabled before the scraper starts: a scraper that ends at once must not
  // leave the button disabled behind it.
  c.surface.SetEnabled(kCollectButton, false);
  void (*scraper)(SearchCollection&, const SearchRequest&, CollectionRun&) = &PcSearchCollect;
  if (request.source == SearchSource::AppTaobao) scraper = &TaobaoAppSearchCollect;
  else if (request.source == SearchSource::AppTmall) scraper = &TmallAppSearchCollect;
  SearchCollection* collection = &c;
  const bool started = RunInWorker([collection, request, run, scraper] { scraper(*collection, request, *run); });
  if (!started) {
    c.surface.SetEnabled(kCollectButton, true);
    run->OnScraperFinished();
  }
  return started;
}

}  // namespace quillark
