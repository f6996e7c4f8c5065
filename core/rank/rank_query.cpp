/*
 * Checks the three input boxes and builds a rank request, then on a worker thread walks each
 * keyword's search pages, PC end then app end, writing a row wherever the wanted item or the
 * seller's items appear. StartRankQuery creates and registers a CollectionRun, seeds the progress
 * and hands RunRankQuery to RunInWorker. RunRankQuery builds one EndWalk per keyword and end,
 * which drives RunPageWalk through its address, fetch and take callbacks. All walks of one query
 * share a RankTally that counts rows against RankLimits and records what was left out. Once
 * rowsFull is set, no further walk starts. The progress is written by the worker and read by
 * others under mutex_.
 */
#include "core/rank/rank_query.h"

#include <algorithm>
#include <ctime>
#include <set>
#include <utility>

#include "core/collect/row_sink.h"
#include "core/item/item_link.h"
#include "core/lists/rank_list.h"
#include "core/model/surface.h"
#include "core/search/app_search.h"
#include "core/search/pattern_table.h"
#include "core/search/pc_search.h"
#include "core/search/search_collection.h"
#include "core/text/charset.h"
#include "core/text/keyword_limit.h"
#include "core/text/text.h"
#include "core/threads/threads.h"

namespace quillark {

namespace {

// The empty text is not all digits, so an empty box yields no id.
bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// ASCII blanks and tabs at both ends, then full-width spaces (TrimSpaces).
// Neither byte can be the trail byte of a double-byte character.
std::string TrimKeyword(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  // '\r' is trimmed too, so a lone CR left at a line's end after LfOnly does not become part of
  // the keyword.
  return TrimSpaces(s);
}

// Lets one split on "\n" handle both LF and CR LF line ends.
std::string LfOnly(std::string_view text) { return ReplaceExact(text, "\r\n", "\n"); }

}  // namespace

const std::string& RankEndName(RankEnd end) { return end == RankEnd::Pc ? G("电脑端") : G("手机端"); }

std::vector<std::string> SplitRankKeywords(std::string_view text) {
  std::vector<std::string> keywords;
  std::set<std::string> seen;
  const std::string lines = LfOnly(text);
  for (std::string_view line : SplitText(lines, "\n")) {
    std::string keyword = TrimKeyword(line);
    // Keys are the trimmed keywords: "连衣裙 " and "连衣裙" count as one, and the first one's place in
    // the order is kept.
    if (keyword.empty() || !seen.insert(keyword).second) continue;
    keywords.push_back(std::move(keyword));
  }
  return keywords;
}

int OverlongRankKeywordLine(std::string_view text) {
  const std::string lines = LfOnly(text);
  int number = 0;
  for (std::string_view line : SplitText(lines, "\n")) {
    // Every line is counted, empty ones included, so the number matches the line as it stands in
    // the box.
    ++number;
    // Only a line longer than the limit can hold a keyword longer than it.
    if (GbkCharCount(line) > kMaxKeywordChars && GbkCharCount(TrimKeyword(line)) > kMaxKeywordChars) return number;
  }
  return 0;
}

const std::string& RankSampleKeywords() {
  return G("输入举例\r\n每行一个词\r\n回车换行\r\n\r\n连衣裙女\r\n连衣裙夏\r\n连衣裙 蕾丝\r\n吊带裙");
}

// Compared after LfOnly on both sides, so CR LF and LF versions of the sample match.
bool IsRankSampleText(std::string_view text) { return LfOnly(text) == LfOnly(RankSampleKeywords()); }

std::string RankItemIdOf(std::string_view box) {
  std::string id = ItemIdOfLink(box);
  // A box that holds no link id falls back to its trimmed text, which still has to be all digits.
  if (id.empty()) id = TrimKeyword(box);
  return AllDigits(id) ? id : std::string();
}

std::string PrepareRankRequest(RankMode mode, std::string_view itemBox, std::string_view sellerBox,
                               std::string_view keywordBox, int pages, RankRequest& request) {
  // Reset first, so an early error return leaves no target or keywords from an earlier call.
  request = RankRequest{};
  request.mode = mode;
  // Out-of-range counts are held in range: 0 becomes 1 and 50 becomes kRankMaxPages.
  request.pages = std::clamp(pages, 1, kRankMaxPages);
  if (mode == RankMode::Item) {
    request.target = RankItemIdOf(itemBox);
    if (request.target.empty()) return G("请检查网址是否正确！");
  } else {
    request.target = TrimKeyword(sellerBox);
    if (request.target.empty()) return G("请输入旺旺ID");
  }
  // Checked on the raw box before splitting, so the reported number is the line as typed, even for
  // a line that would be dropped as a duplicate.
  if (const int line = OverlongRankKeywordLine(keywordBox); line > 0)
    return G("第") + std::to_string(line) + G("行的关键词超过") + std::to_string(kMaxKeywordChars) + G("个字");
  // The untouched sample gives no keywords, so the next check asks the user to type some.
  if (!IsRankSampleText(keywordBox)) request.keywords = SplitRankKeywords(keywordBox);
  if (request.keywords.empty()) return G("请在查询关键词输入框中每行输入一个关键词");
  return {};
}

// Worked case: 44 items on page 1 and item 3 of page 2 give page 2, position 3, overall 47.
RankPlace PcRankPlace(int page, int k, int before) { return RankPlace{page, k, before + k}; }

RankPlace AppRankPlace(int n) {
  // n = 23 gives page 3, position 3; n = 10 gives page 1, position 10 rather than position 0 of
  // page 2.
  return RankPlace{(n + kRankAppPageSize - 1) / kRankAppPageSize, (n - 1) % kRankAppPageSize + 1, n};
}

int AppRankRequests(int pages) {
  const int results = std::max(0, pages) * kRankAppPageSize;
  // Rounds up: 5 pages are 50 results and take 3 requests of 20. A negative page count gives 0
  // requests.
  return (results + kRankAppRequestSize - 1) / kRankAppRequestSize;
}

std::string RankNotFoundText(int pages) { return G("前") + std::to_string(pages) + G("页未找到"); }

std::string RankNotFetchedText(int page) { return G("第") + std::to_string(page) + G("页未能获取"); }

std::string RankLeftOutText(const RankLeftOut& o, const RankLimits& limits) {
  std::string text;
  // A single sentence covers every cut page; only the first cut page is named.
  if (o.pagesCut > 0)
    text += G("排名查询：") + std::to_string(o.pagesCut) + G("页的商品超过") + std::to_string(limits.itemsPerPage) +
            G("个，每页只计前") + std::to_string(limits.itemsPerPage) + G("个（第一处：") + o.firstCut + G("）。");
  if (o.rowsFull) {
    text += G("排名查询：结果已达") + std::to_string(limits.rowsPerQuery) + G("行的上限，") + o.fullAt +
            G("起的结果未写入");
    // The keywords-left clause appears only when keywords after the full one were never asked.
    if (o.keywordsLeft > 0) text += G("，其后") + std::to_string(o.keywordsLeft) + G("个关键词未查询");
    text += G("。");
  }
  return text;
}

std::string RankProgressText(const RankProgress& p) {
  std::string text = G("排名查询：关键词 ") + std::to_string(p.keyword) + "/" + std::to_string(p.keywordCount) +
                     G("，") + RankEndName(p.end) + G("第");
  if (p.end == RankEnd::Pc) return text + std::to_string(p.page) + G("页");
  // The app's progress page is the request number; request r covers 10-result pages 2r − 1 and 2r,
  // so request 3 shows "第5-6页".
  const int first = (p.page - 1) * (kRankAppRequestSize / kRankAppPageSize) + 1;
  return text + std::to_string(first) + "-" + std::to_string(first + 1) + G("页");
}

// ---------------------------------------------------------------------------
// RankQuery

RankQuery::RankQuery(TextTable& list_, Surface& surface_, const PatternTable& patterns_)
    : list(list_), surface(surface_), patterns(patterns_) {}

// The run StopRankQuery stops.
std::shared_ptr<CollectionRun> RankQuery::CurrentRun() const { return runs_.Newest(); }

RankProgress RankQuery::Progress() const {
  // Copied out under the lock because the worker replaces progress_ through SetProgress while
  // others read it.
  std::lock_guard lock(mutex_);
  return progress_;
}

void RankQuery::SetProgress(const RankProgress& progress) {
  std::lock_guard lock(mutex_);
  progress_ = progress;
}

namespace {

// The query's rows so far and what it left out, shared by its walks.
struct RankTally {
  // Rows written by every walk of the query, checked against limits.rowsPerQuery.
  int rows = 0;
  RankLeftOut leftOut;
};

// One keyword on one end: its walk over the pages, the rows it appends.
class EndWalk {
 public:
  // Holds references only: each EndWalk lives for one iteration of RunRankQuery, which owns or
  // outlives everything it points to.
  EndWalk(RankQuery& query, const RankRequest& request, const std::string& appPattern, CollectionRun& run,
          RowSink& sink, const std::string& keyword, RankEnd end, RankTally& tally)
      : query_(query), request_(request), appPattern_(appPattern), run_(run), sink_(sink), keyword_(keyword),
        end_(end), tally_(tally) {}

  void Run(int keywordIndex) {
    PageSteps steps;
    // A page that cannot be fetched ends the walk; walk.problem and walk.report.page then name it
    // for the summary row.
    steps.endAtProblem = true;
    steps.address = [this](int page) { return Address(page); };
    steps.fetch = [this, keywordIndex](int page) {
      // The progress is set before each fetch, so the page shown is the one in flight (for the app
      // end, the request number).
      query_.SetProgress(RankProgress{keywordIndex, static_cast<int>(request_.keywords.size()), end_, page});
      return end_ == RankEnd::Pc ? FetchPcSearchPage(Address(page)) : FetchAppSearchPage(Address(page));
    };
    steps.take = [this](int page, const std::string& text) { return Take(page, text); };
    // The PC end walks N pages; the app end walks the requests that cover N pages of 10.
    const int walkPages = end_ == RankEnd::Pc ? request_.pages : AppRankRequests(request_.pages);
    const PageWalkEnd walk = RunPageWalk(run_, walkPages, query_.retry, steps);
    if (walk.stopped) return;  // an end cut short says nothing about the item
    // The not-found or not-fetched row is written only when this walk wrote no row and the query
    // still has room.
    if (found_ || tally_.leftOut.rowsFull) return;
    // A request covers two of the app's 10-result pages: the first of them
    // is the page that could not be read.
    const int failedPage = end_ == RankEnd::Pc ? walk.report.page
                                               : (walk.report.page - 1) * (kRankAppRequestSize / kRankAppPageSize) + 1;
    // An app request 3 that failed reads "第5页未能获取"; otherwise the text says nothing was found in
    // the first N pages.
    const std::string overall = walk.problem ? RankNotFetchedText(failedPage) : RankNotFoundText(request_.pages);
    // The summary row counts against rowsPerQuery like any found row.
    if (!RoomForRow(walk.lastPage)) return;
    RowCells cells = Common();
    cells.emplace_back(kRankColOverall, overall);
    cells.emplace_back(request_.mode == RankMode::Item ? kRankColItemId : kRankColSeller, request_.target);
    sink_.Append(std::move(cells), kRankColSerial);
    ++tally_.rows;
  }

 private:
  std::string Address(int page) const {
    return end_ == RankEnd::Pc ? BuildPcSearchUrl(keyword_, SearchSource::PcAll, SearchSort::Default, page)
                               : BuildTaobaoAppSearchUrl(keyword_, page);
  }

  // The keyword and end cells that start each row of this walk.
  RowCells Common() const { return {{kRankColKeyword, keyword_}, {kRankColEnd, RankEndName(end_)}}; }

  // "关键词 电脑端第p页" (the app end: the first 10-result page of the request).
  std::string Where(int page) const {
    // Same request-to-page mapping as the progress text: app request 2 is shown as page 3.
    const int shown = end_ == RankEnd::Pc ? page : (page - 1) * (kRankAppRequestSize / kRankAppPageSize) + 1;
    return keyword_ + " " + RankEndName(end_) + G("第") + std::to_string(shown) + G("页");
  }

  // Whether the query may write one more row; once it may not, says where it stopped.
  bool RoomForRow(int page) {
    if (tally_.rows < query_.limits.rowsPerQuery) return true;
    // Only the first walk that hits the limit records fullAt; later refusals leave it as it is.
    if (!tally_.leftOut.rowsFull) {
      tally_.leftOut.rowsFull = true;
      tally_.leftOut.fullAt = Where(page);
    }
    return false;
  }

  bool Wanted(const SearchItem& item) const {
    // Item mode compares item ids, seller mode the seller name, both as exact strings.
    return request_.mode == RankMode::Item ? item.itemId == request_.target : item.seller == request_.target;
  }

  // False when the query has no room for the row.
  bool Write(int page, const RankPlace& place, const SearchItem& item) {
    if (!RoomForRow(page)) return false;
    RowCells cells = Common();
    cells.emplace_back(kRankColPage, std::to_string(place.page));
    cells.emplace_back(kRankColPosition, std::to_string(place.position));
    cells.emplace_back(kRankColOverall, std::to_string(place.overall));
    cells.emplace_back(kRankColItemId, item.itemId);
    cells.emplace_back(kRankColTitle, item.title);
    cells.emplace_back(kRankColPrice, item.salePrice);
    cells.emplace_back(kRankColSales, item.sales);
    cells.emplace_back(kRankColSeller, item.seller);
    sink_.Append(std::move(cells), kRankColSerial);
    ++tally_.rows;
    // Marks the walk as having written a row, which suppresses its summary row.
    found_ = true;
    return true;
  }

  // A page counts as read once it gave at least one item; an empty one is
  // tried again by the page loop.
  PageYield Take(int page, const std::string& text) {
    // One more than the page may count, to know whether it held more.
    const auto readAtMost = static_cast<std::size_t>(std::max(query_.limits.itemsPerPage, 0)) + 1;
    // With itemsPerPage 200, up to 201 items are read; a 201st proves the page held more, and it
    // is dropped. A negative limit counts as 0 and reads 1.
    std::vector<SearchItem> items = end_ == RankEnd::Pc
                                        ? ParsePcSearchPage(text, SearchSource::PcAll, readAtMost).items
                                        : ParseTaobaoAppPage(text, appPattern_, readAtMost);
    if (items.size() == readAtMost) {
      items.pop_back();
      // Each cut page adds to pagesCut; only the first records its place.
      if (tally_.leftOut.pagesCut++ == 0) tally_.leftOut.firstCut = Where(page);
    }
    PageYield yield{static_cast<int>(items.size()), !items.empty()};
    if (items.empty()) return yield;
    // The last request may bring results beyond the N pages: with N = 5 the limit is 50, and
    // request 3 (results 41 to 60) is looked at only up to 50.
    const int limit = request_.pages * kRankAppPageSize;  // app results within the pages searched
    for (std::size_t j = 0; j < items.size(); ++j) {
      const int k = static_cast<int>(j) + 1;
      // before_ counts the items of earlier requests, so before_ + k is this result's number
      // across the whole app walk.
      if (end_ == RankEnd::App && before_ + k > limit) {
        yield.last = true;  // past the pages searched
        break;
      }
      if (!Wanted(items[j])) continue;
      if (!Write(page, end_ == RankEnd::Pc ? PcRankPlace(page, k, before_) : AppRankPlace(before_ + k), items[j])) {
        yield.last = true;  // the query is full: no page after this one
        break;
      }
      // In item mode the first match ends the walk: no later page is fetched.
      if (request_.mode == RankMode::Item) {
        yield.last = true;
        break;
      }
    }
    // Every kept item of the page is added, matched or not, so overall places on later pages count
    // all of them.
    before_ += static_cast<int>(items.size());
    return yield;
  }

  RankQuery& query_;
  const RankRequest& request_;
  const std::string& appPattern_;
  CollectionRun& run_;
  RowSink& sink_;
  const std::string& keyword_;
  const RankEnd end_;
  RankTally& tally_;
  // PC: items read on earlier pages; app: results kept from earlier requests.
  int before_ = 0;  // items (app: retained results) on earlier pages
  // Set once any row is written; stops the summary row.
  bool found_ = false;
};

// Calls OnScraperFinished on every way out of RunRankQuery, including an exception.
struct ScraperEnd {
  CollectionRun& run;
  ~ScraperEnd() { run.OnScraperFinished(); }
};

}  // namespace

void RunRankQuery(RankQuery& query, const RankRequest& request, const std::string& appPattern, CollectionRun& run) {
  // Declared first so it is destroyed last: the run ends only after sink has gone.
  ScraperEnd end{run};
  RowSink sink(query.list, run);
  RankTally tally;
  const int count = static_cast<int>(request.keywords.size());
  // No new keyword starts once a stop is requested or the rows are full.
  for (int i = 0; i < count && !run.StopRequested() && !tally.leftOut.rowsFull; ++i) {
    // For each keyword, the PC end is walked before the app end.
    for (RankEnd e : {RankEnd::Pc, RankEnd::App}) {
      if (run.StopRequested() || tally.leftOut.rowsFull) break;
      EndWalk(query, request, appPattern, run, sink, request.keywords[static_cast<std::size_t>(i)], e, tally).Run(i + 1);
    }
    // Keywords after the current one: with 10 keywords and the limit reached at i = 3, six are
    // left. The loop condition ends the loop right after.
    if (tally.leftOut.rowsFull) tally.leftOut.keywordsLeft = count - i - 1;
  }
  // Shown once, after every walk, and only when something was left out.
  if (const std::string text = RankLeftOutText(tally.leftOut, query.limits); !text.empty())
    query.surface.ShowMessage(text);
}

bool StartRankQuery(RankQuery& query, const RankRequest& request) {
  // The run counts one walk per keyword and end: when every walk failed at
  // its first page, nothing was fetched at all.
  auto run = std::make_shared<CollectionRun>(query.surface, 2 * static_cast<int>(request.keywords.size()),
                                             query.observer);
  // Registered before the worker starts, so CurrentRun and StopRankQuery already see this run.
  query.runs_.Add(run);
  {
    std::lock_guard lock(query.mutex_);
    // Seeded to keyword 1, PC end, page 1, so a reader sees a sensible line before the worker's
    // first SetProgress.
    query.progress_ = RankProgress{1, static_cast<int>(request.keywords.size()), RankEnd::Pc, 1};
  }
  if (query.onRunEnd) {
    // The hook holds only a weak reference to the run; onEnd is called only if the run can still
    // be locked.
    const std::weak_ptr<CollectionRun> weak = run;
    run->SetEndHook([onEnd = query.onRunEnd, weak, request,
                     started = static_cast<std::int64_t>(std::time(nullptr))](RunState) {
      // The request and start time are copies taken when the query was set up.
      if (const auto ended = weak.lock()) onEnd(ended, request, started);
    });
  }
  // The run is begun before the worker can touch it.
  run->Begin();
  RankQuery* q = &query;
  // The request, the run's shared pointer and the app pattern are copied into the task, the
  // pattern read here on the starting thread; `query` itself is reached by pointer and must
  // outlive the worker.
  const bool started = RunInWorker([q, request, run, appPattern = query.patterns.taobaoApp] {
    CancelScope scope(run->Token());
    // Anything thrown is swallowed; ScraperEnd has already ended the run.
    try {
      RunRankQuery(*q, request, appPattern, *run);
    } catch (...) {
      // The run has ended (ScraperEnd); what was written stays.
    }
  });
  // RunRankQuery never ran, so no ScraperEnd ended the run; it is ended here instead.
  if (!started) run->OnScraperFinished();
  return started;
}

void StopRankQuery(RankQuery& query) {
  // With no query started yet there is nothing to stop.
  if (const std::shared_ptr<CollectionRun> run = query.CurrentRun()) run->Stop();
}

}  // namespace quillark
