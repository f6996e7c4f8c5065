// Where an item, or every item of one seller, stands in the marketplace's
// search results for each of a list of keywords: on the PC search (source
// PC--全网, default order) and on the Taobao app search. Each keyword's pages
// go through the collections' page loop (retries, the alarm for a page that
// answered without items, the run's own stop); rows go into the rank list
// (core/lists/rank_list.h) as each keyword and end is done.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/collect/collection_run.h"
#include "core/collect/collection_runs.h"
#include "core/collect/page_loop.h"
#include "core/model/text_table.h"

namespace quillark {

class Surface;
struct PatternTable;

enum class RankMode {
  Item,    // 单品查询: one item, each end stops at the page that holds it
  Seller,  // 旺旺查询: every item of one seller on every page up to N
};

enum class RankEnd { Pc, App };

constexpr int kRankMaxPages = 20;
// Results per page as the app end counts them (the app answers 20 a request).
constexpr int kRankAppPageSize = 10;
constexpr int kRankAppRequestSize = 20;

struct RankRequest {
  RankMode mode = RankMode::Item;
  std::string target;                 // the item id (digits), or the seller (GBK)
  std::vector<std::string> keywords;  // GBK, in query order, each once
  int pages = kRankMaxPages;          // N: the 10- or 44-result pages searched
};

// "电脑端" / "手机端" (GBK).
const std::string& RankEndName(RankEnd end);

// The keyword box's text as keywords: one a line (LF or CR LF), spaces
// trimmed, empty lines skipped, a keyword repeated later left out.
std::vector<std::string> SplitRankKeywords(std::string_view text);
// The first line (1-based, LF or CR LF ends) of the box text whose keyword
// is longer than kMaxKeywordChars characters; 0 when none is.
int OverlongRankKeywordLine(std::string_view text);
// The keyword box's text when the tab opens (GBK, CR LF line ends).
const std::string& RankSampleKeywords();
// The text is exactly the sample (whatever its line ends).
bool IsRankSampleText(std::string_view text);

// The item id of the item box: the link rule of the item tools ("id=" up to
// "&", else after the last "id="), or the box itself when it is a bare id.
// Empty when neither gives an id of digits only.
std::string RankItemIdOf(std::string_view box);

// The checks the two buttons make before any request. Returns the message
// to show (GBK) and leaves `request` unusable, or an empty text when the
// request is ready: the target from the item or seller box, the keywords
// from the keyword box.
std::string PrepareRankRequest(RankMode mode, std::string_view itemBox, std::string_view sellerBox,
                               std::string_view keywordBox, int pages, RankRequest& request);

// What one query keeps. Real result pages hold 20 to 48 items, so a page
// that reads as thousands is broken or hostile; the rows of a seller on
// every page of thousands of keywords would fill memory before the list is
// written. Tests lower them.
struct RankLimits {
  int itemsPerPage = 200;     // the items counted on one page, in page order
  int rowsPerQuery = 100000;  // the rows one query writes
};

// Told once at the end of a query that left something out (GBK): pages cut
// to their first `itemsPerPage` items, and where a query that reached its
// rows stopped.
struct RankLeftOut {
  int pagesCut = 0;
  std::string firstCut;   // "关键词 电脑端第p页" of the first page cut
  bool rowsFull = false;
  std::string fullAt;     // the keyword, end and page whose rows were left out
  int keywordsLeft = 0;   // keywords after it, not asked at all
};
std::string RankLeftOutText(const RankLeftOut& leftOut, const RankLimits& limits);

// Where a found item stands.
struct RankPlace {
  int page = 0;      // 页码
  int position = 0;  // 位置, 1-based on that page
  int overall = 0;   // 总排名
};
// PC: item k (1-based) of page p, `before` items read on earlier pages.
RankPlace PcRankPlace(int page, int k, int before);
// App: the n-th retained result, counted across requests, on 10-result pages.
RankPlace AppRankPlace(int n);
// The app requests that cover N pages of 10.
int AppRankRequests(int pages);
// The text of 总排名 when the item (or seller) is not within the first N pages.
std::string RankNotFoundText(int pages);
// The text of 总排名 when page p could not be fetched.
std::string RankNotFetchedText(int page);

// What a running query is doing, for the progress line.
struct RankProgress {
  int keyword = 0;       // 1-based; 0 before the first
  int keywordCount = 0;
  RankEnd end = RankEnd::Pc;
  int page = 0;          // PC: the page; app: the request
};
// "排名查询：关键词 i/M，电脑端第p页" (GBK); the app end names the 10-result
// pages its request covers ("手机端第1-2页").
std::string RankProgressText(const RankProgress& progress);

// One rank query context: the list it writes, what it reads, and its run.
struct RankQuery {
  RankQuery(TextTable& list, Surface& surface, const PatternTable& patterns);

  TextTable& list;  // the rank list, eleven columns
  Surface& surface;
  // 淘宝APP综合匹配 for the app end, read when a query starts (on the
  // starting thread, which is the one that may replace the table).
  const PatternTable& patterns;
  std::shared_ptr<RunObserver> observer;
  RetryPolicy retry;
  RankLimits limits;
  // Told once when a query ends, finished or stopped, with its request and
  // start (seconds since the epoch), on the thread that ended it; must return
  // at once.
  std::function<void(std::shared_ptr<CollectionRun> run, const RankRequest& request, std::int64_t startedAt)>
      onRunEnd;

  std::shared_ptr<CollectionRun> CurrentRun() const;
  RankProgress Progress() const;
  void SetProgress(const RankProgress& progress);

 private:
  friend bool StartRankQuery(RankQuery& query, const RankRequest& request);
  CollectionRuns runs_;
  mutable std::mutex mutex_;  // guards progress_
  RankProgress progress_;
};

// Starts `request` (already checked) on a worker of its own. False when it
// could not be started.
bool StartRankQuery(RankQuery& query, const RankRequest& request);
// Stops the latest query: the request in flight aborts, rows written stay.
void StopRankQuery(RankQuery& query);
// The query on the calling thread, keyword by keyword, PC end then app end,
// the app answers cut with `appPattern`; ends `run` (OnScraperFinished)
// however it ends.
void RunRankQuery(RankQuery& query, const RankRequest& request, const std::string& appPattern, CollectionRun& run);

}  // namespace quillark
