// Rank queries: the keyword box, the item box and the checks, the place
// arithmetic of both ends, and whole queries against the fake marketplace
// (early stop, a seller on several pages, not found, failing pages, stop,
// the history save).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/rank_session.h"
#include "core/collect/collection_run.h"
#include "core/history/history_store.h"
#include "core/lists/rank_list.h"
#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/rank/rank_query.h"
#include "core/search/pattern_table.h"
#include "core/text/charset.h"
#include "core/text/text.h"
#include "core/threads/threads.h"
#include "tests/cli/cli_process.h"
#include "tests/support/demo_rank.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/gate.h"
#include "tests/support/wait_until.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::FillerItems;
using testing::ListedItem;
using testing::WaitUntil;


// ---------------------------------------------------------------------------
// The boxes and the checks

TEST(RankKeywords, OneALineTrimmedWithoutEmptiesOrRepeats) {
  // Each case pairs a raw keyword box with the keywords expected after splitting: CR/LF and bare
  // LF both end a line, blank and whitespace-only lines vanish, ASCII and full-width blanks are
  // trimmed only at the ends of a line, and a line that repeats an earlier one after trimming is
  // dropped, so the first occurrence keeps its place. A box with no real line gives an empty list.
  const struct {
    const char* box;
    std::vector<std::string> keywords;  // UTF-8
  } cases[] = {
      {"连衣裙\n吊带裙", {"连衣裙", "吊带裙"}},
      {"连衣裙\r\n吊带裙\r\n", {"连衣裙", "吊带裙"}},
      {"  连衣裙 \t\n\n\r\n\t \n吊带裙", {"连衣裙", "吊带裙"}},
      {"　连衣裙　\n连衣裙 蕾丝", {"连衣裙", "连衣裙 蕾丝"}},  // full-width spaces at the ends only
      {"连衣裙\n吊带裙\n 连衣裙\n吊带裙 ", {"连衣裙", "吊带裙"}},
      {"\n \r\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    std::vector<std::string> got;
    // The split works on the converted box and returns its own encoding, so each keyword is turned
    // back with GbkToUtf8 before it is compared with the UTF-8 expectations.
    for (const std::string& k : SplitRankKeywords(G(c.box))) got.push_back(GbkToUtf8(k));
    EXPECT_EQ(got, c.keywords);
  }
}

// The id is taken from an "id=" parameter wherever it sits in a link's query, or from a bare
// number with blanks trimmed. A link without "id=", an id holding a non-digit, plain text and an
// empty box all give "".
TEST(RankKeywords, TheItemBoxTakesALinkOrABareId) {
  const struct {
    const char* box;
    const char* id;
  } cases[] = {
      {"https://item.taobao.com/item.htm?id=524375412093&spm=a1", "524375412093"},
      {"https://detail.tmall.com/item.htm?spm=a1&id=45612378901", "45612378901"},
      {"524375412093", "524375412093"},
      {"  524375412093 ", "524375412093"},
      {"https://item.taobao.com/item.htm?spm=a1", ""},
      {"https://item.taobao.com/item.htm?id=52437x", ""},
      {"连衣裙", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    EXPECT_EQ(RankItemIdOf(c.box), c.id);
  }
}

// Concatenates `times` copies of `s`. A count of zero or less gives an empty string. It builds the
// over-long keyword lines below.
std::string Repeated(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// A plain LF form of the sample keywords, so both the sample as shipped and its LF form are shown
// to count as an empty keyword box.
TEST(RankKeywords, ChecksComeBeforeAnyRequestInBoxOrder) {
  const std::string sampleLf = ReplaceExact(GbkToUtf8(RankSampleKeywords()), "\r\n", "\n");
  // The checks run in a fixed order: the item link or seller first, then the keyword box, then
  // each keyword's length. An item link without an id therefore fails even when a seller and a
  // keyword are given, and a blank seller fails before the empty box is looked at. The sample text
  // counts as no keywords only when it is the whole box; with "短裙" appended the request is ready.
  const struct {
    RankMode mode;
    std::string item, seller, keywords;  // UTF-8
    const char* message;                 // "" when the request is ready
  } cases[] = {
      {RankMode::Item, "", "", "", "请检查网址是否正确！"},
      {RankMode::Item, "http://x/item.htm?spm=1", "店", "连衣裙", "请检查网址是否正确！"},
      {RankMode::Item, "123", "", "", "请在查询关键词输入框中每行输入一个关键词"},
      {RankMode::Item, "123", "", " \n \n", "请在查询关键词输入框中每行输入一个关键词"},
      {RankMode::Item, "123", "", sampleLf, "请在查询关键词输入框中每行输入一个关键词"},
      {RankMode::Item, "123", "", GbkToUtf8(RankSampleKeywords()), "请在查询关键词输入框中每行输入一个关键词"},
      {RankMode::Item, "123", "", sampleLf + "\n短裙", ""},
      {RankMode::Item, "123", "", "连衣裙", ""},
      {RankMode::Seller, "", "  ", "连衣裙", "请输入旺旺ID"},
      {RankMode::Seller, "", "", "", "请输入旺旺ID"},
      {RankMode::Seller, "", " 小店 ", "", "请在查询关键词输入框中每行输入一个关键词"},
      {RankMode::Seller, "", " 小店 ", "连衣裙", ""},
      // A keyword is at most 200 characters, its blanks trimmed; the box names the line.
      {RankMode::Item, "123", "", "连衣裙\n  " + Repeated("裙", 200) + "  \n", ""},
      {RankMode::Item, "123", "", "连衣裙\r\n\r\n" + Repeated("裙", 200) + "a\r\n短裙", "第3行的关键词超过200个字"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item + "|" + c.seller + "|" + c.keywords.substr(0, 40));
    RankRequest request;
    // The pages argument is 20 in every case. A non-empty message means the request was refused,
    // and the request is then not inspected.
    EXPECT_EQ(GbkToUtf8(PrepareRankRequest(c.mode, Utf8ToGbk(c.item), Utf8ToGbk(c.seller), Utf8ToGbk(c.keywords), 20, request)), c.message);
    // On success the target is the id or the seller with its blanks trimmed, and at least one
    // keyword was taken from the box.
    if (std::string(c.message).empty()) {
      EXPECT_EQ(GbkToUtf8(request.target), c.mode == RankMode::Item ? "123" : "小店");
      EXPECT_FALSE(request.keywords.empty());
    }
  }
}

TEST(RankPlaces, PcCountsEarlierPagesAndTheAppCountsTensOfRetainedResults) {
  // PC page 1 holds 48 items, later pages 44.
  EXPECT_EQ(PcRankPlace(1, 7, 0).overall, 7);
  // The third argument is the number of items on the earlier pages: 48 on page 1 plus 44 on page 2
  // gives 92, and the 5th place on page 3 is overall 92 + 5 = 97. On page 1 with nothing before
  // it, overall is just the position.
  const RankPlace pc = PcRankPlace(3, 5, 48 + 44);
  EXPECT_EQ(pc.page, 3);
  EXPECT_EQ(pc.position, 5);
  EXPECT_EQ(pc.overall, 97);
  const struct {
    int n, page, position;
  } app[] = {{1, 1, 1}, {10, 1, 10}, {11, 2, 1}, {20, 2, 10}, {26, 3, 6}, {200, 20, 10}};
  // The app end numbers its retained results in tens: page = (n - 1) / 10 + 1 and position = (n -
  // 1) % 10 + 1. For n = 26 that is page 3, place 6, and the overall place is n itself.
  for (const auto& c : app) {
    SCOPED_TRACE(c.n);
    const RankPlace p = AppRankPlace(c.n);
    EXPECT_EQ(p.page, c.page);
    EXPECT_EQ(p.position, c.position);
    EXPECT_EQ(p.overall, c.n);
  }
  // One app request serves two pages, so the request count is pages halved and rounded up: 3 pages
  // need 2 requests and 19 pages need 10.
  const std::pair<int, int> requests[] = {{1, 1}, {2, 1}, {3, 2}, {19, 10}, {20, 10}};
  for (const auto& [pages, count] : requests) EXPECT_EQ(AppRankRequests(pages), count) << pages;
}

TEST(RankPlaces, ProgressLineNamesKeywordEndAndPage) {
  // The fields are keyword number, keyword count, end and page or request. The app line names the
  // two pages that request 3 covers, 5 and 6.
  EXPECT_EQ(GbkToUtf8(RankProgressText({2, 5, RankEnd::Pc, 7})), "排名查询：关键词 2/5，电脑端第7页");
  EXPECT_EQ(GbkToUtf8(RankProgressText({1, 1, RankEnd::App, 3})), "排名查询：关键词 1/1，手机端第5-6页");
}

// ---------------------------------------------------------------------------
// Whole queries

constexpr std::uint64_t kItem = 777000111ull;
// The seller every placed item carries.
const char* const kSeller = "奇栗小铺";

// Where the tests put things: keyword -> (end, page) -> item index -> item.
struct Placements {
  // Tests place items while the fake marketplace's threads may read them.
  std::mutex mutex;
  // The fake listing's placements. The bool is the app flag, and the inner index is the item's
  // place in the page as served, before any promoted items are dropped.
  std::map<std::string, std::map<std::pair<bool, int>, std::map<int, ListedItem>>> at;
  // Keywords the fake listing knows. A keyword outside this set gets no listing at all.
  std::set<std::string> keywords;
  // The keyword's 1-based rank in the set's sorted order. It is handed to FillerItems, so the
  // fillers depend on which keywords are registered. It is only called for a keyword already in
  // the set.
  int keywordNumber(const std::string& k) const {
    return static_cast<int>(std::distance(keywords.begin(), keywords.find(k))) + 1;
  }
};

class RankQueryTest : public ::testing::Test {
 protected:
  // Two attempts per page, which the failing-page test counts on.
  RankQueryTest() {
    query_.retry = RetryPolicy{2, 1};
    // The handler keeps its own shared pointer to the placements rather than `this`.
    auto placements = placements_;
    // For a known keyword, the page is built from filler items and every item placed at that
    // keyword, end and page overwrites the filler at its index. A placed index must therefore lie
    // within the filler page.
    testing::ServeRankListing(market_, [placements](const std::string& keyword, bool app, int page)
                                           -> std::optional<std::vector<ListedItem>> {
      std::lock_guard lock(placements->mutex);
      if (!placements->keywords.count(keyword)) return std::nullopt;
      std::vector<ListedItem> items = FillerItems(placements->keywordNumber(keyword), app, page);
      const auto k = placements->at.find(keyword);
      if (k != placements->at.end()) {
        const auto p = k->second.find({app, page});
        if (p != k->second.end())
          for (const auto& [index, item] : p->second) items[static_cast<std::size_t>(index)] = item;
      }
      return items;
    });
  }

  // Registers the keyword and puts `item` at `index` of the page. A later Place at the same spot
  // replaces the earlier item.
  void Place(const std::string& keyword, bool app, int page, int index, ListedItem item) {
    std::lock_guard lock(placements_->mutex);
    placements_->keywords.insert(keyword);
    placements_->at[keyword][{app, page}][index] = std::move(item);
  }
  // Registers a keyword that is served only filler items, so nothing of kItem or kSeller is found
  // in it.
  void Keyword(const std::string& keyword) {
    std::lock_guard lock(placements_->mutex);
    placements_->keywords.insert(keyword);
  }

  // Builds a request directly, without PrepareRankRequest's checks, converting the target and each
  // keyword from UTF-8.
  RankRequest Request(RankMode mode, std::string target, std::vector<std::string> keywords, int pages) {
    RankRequest r;
    r.mode = mode;
    r.target = Utf8ToGbk(target);
    for (const std::string& k : keywords) r.keywords.push_back(Utf8ToGbk(k));
    r.pages = pages;
    return r;
  }

  // Runs on this thread to the end; returns the run.
  std::shared_ptr<CollectionRun> Run(const RankRequest& request) {
    // The run is sized for two parts per keyword, one for each end. Begin must come before
    // RunRankQuery, which returns only when every keyword and end is done.
    auto run = std::make_shared<CollectionRun>(surface_, 2 * static_cast<int>(request.keywords.size()));
    run->Begin();
    RunRankQuery(query_, request, patterns_.taobaoApp, *run);
    return run;
  }

  // The result list with every cell converted to UTF-8, for comparison with literals.
  std::vector<std::vector<std::string>> Rows() const {
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : list_.Snapshot()) {
      std::vector<std::string> utf8;
      for (const std::string& cell : row) utf8.push_back(GbkToUtf8(cell));
      rows.push_back(std::move(utf8));
    }
    return rows;
  }

  // The "s=" offsets (PC) or "page=" values (app) asked, in order.
  std::vector<int> Asked(HostRole role) const {
    // PC requests are read by their "s" parameter and app requests by their "page" parameter, in
    // the order the fake marketplace received them.
    std::vector<int> asked;
    for (const auto& r : market_.RequestsTo(role))
      asked.push_back(std::atoi(testing::TargetParam(r.target, role == HostRole::TaobaoSearchHost ? "s" : "page").c_str()));
    return asked;
  }

  // query_ takes references to list_, surface_ and patterns_, so those members must stay declared
  // before it to be constructed first.
  FakeMarketplace market_;
  RecordingSurface surface_;
  PatternTable patterns_ = DefaultPatternTable();
  TextTable list_{kRankColumnCount};
  RankQuery query_{list_, surface_, patterns_};
  std::shared_ptr<Placements> placements_ = std::make_shared<Placements>();
};

TEST_F(RankQueryTest, AnItemIsPlacedOnBothEndsAndEachEndStopsAtItsPage) {
  const ListedItem item{kItem, kSeller};
  // Index 4 is the 5th item of PC page 3, so overall is 48 + 44 + 5 = 97.
  Place("连衣裙", false, 3, 4, item);  // PC page 3, 5th: 48 + 44 + 5
  // App: the same item promoted on request 1 does not count; promoted
  // fillers (every seventh from the fourth) are dropped before counting.
  Place("连衣裙", true, 1, 5, ListedItem{kItem, kSeller, true});
  // Request 2 yields the app overall of 24, which is page (24 - 1) / 10 + 1 = 3, position 23 % 10
  // + 1 = 4.
  Place("连衣裙", true, 2, 8, item);  // 16 retained on request 1, then 7 before it on request 2: n = 24
  // With 20 pages allowed, each end still stops at the page that holds the item.
  const auto run = Run(Request(RankMode::Item, std::to_string(kItem), {"连衣裙"}, 20));

  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  // The fake marketplace derives each item's price and one other number from ItemHash. The
  // expectations repeat that formula.
  const std::string price = std::to_string(39 + testing::ItemHash(kItem) % 260) + ".00";
  // Columns in order: serial, keyword, end, page, position, overall, item id, title, price, the
  // hash-derived number, seller. The PC end is written first.
  const std::vector<std::string> pc = {"1", "连衣裙", "电脑端", "3", "5", "97", std::to_string(kItem),
                                       testing::ItemTitle(kItem), price,
                                       std::to_string((testing::ItemHash(kItem) >> 12) % 3000), kSeller};
  EXPECT_EQ(rows[0], pc);
  EXPECT_EQ(rows[1][kRankColSerial], "2");
  EXPECT_EQ(rows[1][kRankColEnd], "手机端");
  EXPECT_EQ(rows[1][kRankColPage], "3");
  EXPECT_EQ(rows[1][kRankColPosition], "4");
  EXPECT_EQ(rows[1][kRankColOverall], "24");
  EXPECT_EQ(rows[1][kRankColPrice], price);
  EXPECT_EQ(rows[1][kRankColSeller], kSeller);
  // Exactly the pages up to the one that holds the item.
  EXPECT_EQ(Asked(HostRole::TaobaoSearchHost), (std::vector<int>{0, 44, 88}));
  // Request 2 holds the item, so the app end asks no third request.
  EXPECT_EQ(Asked(HostRole::TaobaoMobileSearchHost), (std::vector<int>{1, 2}));
  // The default order of the whole marketplace, the keyword as each search encodes it.
  const auto pcTarget = market_.RequestsTo(HostRole::TaobaoSearchHost).front().target;
  // The PC search asks the whole marketplace in default order from offset 0. The app target is
  // only checked for its encoded keyword.
  EXPECT_EQ(pcTarget, "/search?&tab=all&q=%C1%AC%D2%C2%C8%B9&bcoffset=1&s=0");
  EXPECT_NE(market_.RequestsTo(HostRole::TaobaoMobileSearchHost).front().target.find("q=%E8%BF%9E%E8%A1%A3%E8%A3%99&"),
            std::string::npos);
  // Every page answered, so no page problem was recorded.
  EXPECT_TRUE(run->Progress().problems.empty());
}

TEST_F(RankQueryTest, ASellerIsReportedWhereverItIsWithinThePagesAndNumberingContinues) {
  // Two rows already in the list, so this query's serials start at 3.
  list_.AppendRow({"1", "earlier"});
  list_.AppendRow({"2", "earlier"});
  Place("连衣裙", false, 1, 1, ListedItem{kItem, kSeller});
  Place("连衣裙", false, 4, 43, ListedItem{kItem + 1, kSeller});
  // App, 5 pages = 50 results: request 3 index 15 is n = 17 + 17 + 14 = 48;
  // index 19 is n = 51, past the pages searched.
  Place("连衣裙", true, 3, 15, ListedItem{kItem + 2, kSeller});
  // Overall 51 falls past 5 × 10 = 50 retained results, so this item is read but not reported.
  Place("连衣裙", true, 3, 19, ListedItem{kItem + 3, kSeller});
  Keyword("吊带裙");
  // In seller mode every matching item within the pages gives a row, and the second keyword shows
  // what happens when nothing matches.
  Run(Request(RankMode::Seller, kSeller, {"连衣裙", "吊带裙"}, 5));

  const auto rows = Rows();
  // 2 earlier rows, 3 found items and 2 "not found" rows for the second keyword's two ends.
  ASSERT_EQ(rows.size(), 7u);
  const struct {
    const char *serial, *keyword, *end, *page, *position, *overall, *seller;
    std::string id;
  } want[] = {
      {"3", "连衣裙", "电脑端", "1", "2", "2", kSeller, std::to_string(kItem)},
      {"4", "连衣裙", "电脑端", "4", "44", "180", kSeller, std::to_string(kItem + 1)},
      {"5", "连衣裙", "手机端", "5", "8", "48", kSeller, std::to_string(kItem + 2)},
      {"6", "吊带裙", "电脑端", "", "", "前5页未找到", kSeller, ""},
      {"7", "吊带裙", "手机端", "", "", "前5页未找到", kSeller, ""},
  };
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const auto& row = rows[i + 2];
    EXPECT_EQ(row[kRankColSerial], want[i].serial);
    EXPECT_EQ(row[kRankColKeyword], want[i].keyword);
    EXPECT_EQ(row[kRankColEnd], want[i].end);
    EXPECT_EQ(row[kRankColPage], want[i].page);
    EXPECT_EQ(row[kRankColPosition], want[i].position);
    EXPECT_EQ(row[kRankColOverall], want[i].overall);
    EXPECT_EQ(row[kRankColSeller], want[i].seller);
    EXPECT_EQ(row[kRankColItemId], want[i].id);
  }
  // Every page is read for a seller: 5 PC pages and 3 app requests a keyword.
  EXPECT_EQ(Asked(HostRole::TaobaoSearchHost), (std::vector<int>{0, 44, 88, 132, 176, 0, 44, 88, 132, 176}));
  // Five pages need AppRankRequests(5) = 3 app requests for each keyword.
  EXPECT_EQ(Asked(HostRole::TaobaoMobileSearchHost), (std::vector<int>{1, 2, 3, 1, 2, 3}));
}

TEST_F(RankQueryTest, AnItemNotWithinNPagesAsksExactlyThosePages) {
  // Only fillers are served, so kItem is never found.
  Keyword("连衣裙");
  const struct {
    int pages;
    std::vector<int> pc, app;
  } cases[] = {
      {1, {0}, {1}},
      {3, {0, 44, 88}, {1, 2}},
      {4, {0, 44, 88, 132}, {1, 2}},
  };
  // Each case clears the recorded requests and the list, so the counts and rows are this case's
  // alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages);
    market_.ClearRequests();
    list_.Clear();
    Run(Request(RankMode::Item, std::to_string(kItem), {"连衣裙"}, c.pages));
    EXPECT_EQ(Asked(HostRole::TaobaoSearchHost), c.pc);
    EXPECT_EQ(Asked(HostRole::TaobaoMobileSearchHost), c.app);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    // In item mode a "not found" row keeps the item id and leaves every other cell empty, except
    // its serial, keyword, end and the overall text. Serial and end are taken from the row itself
    // because they are not under test here.
    for (const auto& row : rows) {
      const std::vector<std::string> want = {row[kRankColSerial], "连衣裙", row[kRankColEnd], "", "",
                                             "前" + std::to_string(c.pages) + "页未找到", std::to_string(kItem),
                                             "", "", "", ""};
      EXPECT_EQ(row, want);
    }
  }
}

TEST_F(RankQueryTest, AnAppResultPastTenTimesNIsOutsideEvenWhenItsRequestWasRead) {
  // One page of 10: the 11th retained result of request 1 is not on it.
  Place("连衣裙", true, 1, 12, ListedItem{kItem, kSeller});  // n = 11 (index 3 and 10 are promoted)
  // One page allows 10 results. Request 1 was read in full, but n = 11 lies past that, so the row
  // says not found.
  Run(Request(RankMode::Item, std::to_string(kItem), {"连衣裙"}, 1));
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][kRankColOverall], "前1页未找到");
  list_.Clear();
  // Two pages allow 20 results, and the same request now reports overall 11.
  Run(Request(RankMode::Item, std::to_string(kItem), {"连衣裙"}, 2));
  EXPECT_EQ(Rows()[1][kRankColOverall], "11");
}

TEST_F(RankQueryTest, APageThatNeverAnswersEndsItsEndAndThePageThatAnsweredEmptyRaisesTheAlarm) {
  // Page 3 holds the item but is never reached, because page 2 fails first.
  Place("连衣裙", false, 3, 0, ListedItem{kItem, kSeller});
  Place("连衣裙", true, 1, 0, ListedItem{kItem, kSeller});
  // The handler served so far is kept, so the override sends every request except page 2 on to it.
  const auto pcBefore = market_.HandlerOf(HostRole::TaobaoSearchHost, "/search");
  market_.Handle(HostRole::TaobaoSearchHost, "/search", [pcBefore](const testing::RecordedRequest& r) {
    if (r.target.ends_with("&s=44")) return testing::Status(500, "busy");
    return pcBefore(r);
  });
  // Every app request answers a well-formed JSONP with an empty item list.
  market_.Handle(HostRole::TaobaoMobileSearchHost, "/search",
                 [](const testing::RecordedRequest&) { return testing::Ok("jsonp({\"listItem\":[]})"); });
  const auto run = Run(Request(RankMode::Item, std::to_string(kItem), {"连衣裙"}, 20));

  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  // A failed page ends its end's search with a row that names the page, keeps the item id and
  // leaves page and position empty.
  EXPECT_EQ(rows[0][kRankColOverall], "第2页未能获取");
  EXPECT_EQ(rows[0][kRankColItemId], std::to_string(kItem));
  EXPECT_EQ(rows[0][kRankColPage], "");
  EXPECT_EQ(rows[1][kRankColOverall], "第1页未能获取");
  // Page 2 asked as often as the retries allow, page 3 never.
  EXPECT_EQ(Asked(HostRole::TaobaoSearchHost), (std::vector<int>{0, 44, 44}));
  // An answer with no items is asked again like a failed fetch, twice in all.
  EXPECT_EQ(Asked(HostRole::TaobaoMobileSearchHost), (std::vector<int>{1, 1}));
  // The problems come in query order: the PC end's failure, then the app end's.
  const auto problems = run->Progress().problems;
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(GbkToUtf8(PageProblemText(problems[0])), "第2页未能获取（无回应或服务器出错）");
  // The app page answered but yielded nothing, and that is told apart from a page that never
  // answered.
  EXPECT_EQ(GbkToUtf8(PageProblemText(problems[1])), "第1页有回应但未解析到商品，网页格式可能已改变");
  // PC page 1 was fetched, so this is not the "nothing fetched" case.
  EXPECT_FALSE(run->NothingFetched());
}

// A hostile or broken answer of hundreds of a seller's items on every page:
// each page counts its first 200, a query stops at its rows, and both are said.
TEST_F(RankQueryTest, APageCountsAtMostItsLimitOfItemsAndAQueryStopsAtItsRows) {
  // Replaces the fixture's listing. The PC pages carry 250 items of kSeller with ids unique per
  // page, and the app pages carry only fillers, so the app end finds nothing.
  testing::ServeRankListing(market_, [](const std::string& keyword, bool app, int page)
                                         -> std::optional<std::vector<ListedItem>> {
    if (keyword != "大页" && keyword != "大页二") return std::nullopt;
    if (app) return FillerItems(9, app, page);
    std::vector<ListedItem> items;
    for (int k = 0; k < 250; ++k) items.push_back(ListedItem{kItem + static_cast<std::uint64_t>(page * 1000 + k), kSeller});
    return items;
  });

  // Two pages give 2 × 200 counted rows and one app "not found" row: 401.
  Run(Request(RankMode::Seller, kSeller, {"大页"}, 2));
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 401u);  // 200 of each PC page, then the app end's "not found"
  EXPECT_EQ(rows[199][kRankColPosition], "200");
  EXPECT_EQ(rows[200][kRankColPage], "2");
  EXPECT_EQ(rows[200][kRankColPosition], "1");
  // Overall counts the 200 items that page 1 counted, not its 48 places.
  EXPECT_EQ(rows[200][kRankColOverall], "201");  // the page counted 200 items before it
  EXPECT_EQ(rows[400][kRankColOverall], "前2页未找到");
  // Both oversized pages are reported in one message that names the first one.
  ASSERT_EQ(surface_.Messages().size(), 1u);
  EXPECT_EQ(GbkToUtf8(surface_.Messages()[0]), "排名查询：2页的商品超过200个，每页只计前200个（第一处：大页 电脑端第1页）。");

  list_.Clear();
  surface_.Clear();
  market_.ClearRequests();
  // Caps the rows one query may write.
  query_.limits.rowsPerQuery = 150;
  // The cap is reached inside the first keyword's PC page 1, so the rest of that page, its page 2,
  // its app end and the second keyword are all skipped.
  Run(Request(RankMode::Seller, kSeller, {"大页", "大页二"}, 2));
  rows = Rows();
  ASSERT_EQ(rows.size(), 150u);
  EXPECT_EQ(rows[149][kRankColPosition], "150");
  // Nothing more is asked once the query is full.
  EXPECT_EQ(Asked(HostRole::TaobaoSearchHost), (std::vector<int>{0}));
  // The app end was never asked.
  EXPECT_TRUE(Asked(HostRole::TaobaoMobileSearchHost).empty());
  ASSERT_EQ(surface_.Messages().size(), 1u);
  // The oversize note and the row-cap note arrive together as a single message.
  EXPECT_EQ(GbkToUtf8(surface_.Messages()[0]),
            "排名查询：1页的商品超过200个，每页只计前200个（第一处：大页 电脑端第1页）。"
            "排名查询：结果已达150行的上限，大页 电脑端第1页起的结果未写入，其后1个关键词未查询。");
}

TEST_F(RankQueryTest, NothingFetchedAtAllIsToldOnce) {
  // Every search on either end answers 503.
  for (HostRole role : {HostRole::TaobaoSearchHost, HostRole::TaobaoMobileSearchHost})
    market_.Serve(role, "/search", testing::Status(503, "down"));
  const auto run = Run(Request(RankMode::Item, std::to_string(kItem), {"连衣裙", "吊带裙"}, 20));
  EXPECT_TRUE(run->NothingFetched());
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  // 2 keywords × 2 ends make four rows, each stopped at page 1.
  for (const auto& row : rows) EXPECT_EQ(row[kRankColOverall], "第1页未能获取");
  // The "nothing fetched" text is shown exactly once, not once per row.
  EXPECT_EQ(surface_.Messages(), std::vector<std::string>{NothingFetchedText()});
}

TEST_F(RankQueryTest, StopEndsTheQueryAtOnceKeepingTheRowsOfEndsDone) {
  Place("连衣裙", false, 1, 0, ListedItem{kItem, kSeller});
  Place("连衣裙", true, 1, 0, ListedItem{kItem, kSeller});
  Keyword("吊带裙");
  // The second keyword's second PC page is held until the test lets it go.
  auto gate = std::make_shared<testing::Gate>();
  // The earlier handler serves every request, including the held one once the gate opens.
  const auto before = market_.HandlerOf(HostRole::TaobaoSearchHost, "/search");
  std::atomic<bool> held{false};
  // Runs on the fake marketplace's threads, hence the atomic flag. The test must not return before
  // the workers are done, because the handler refers to locals.
  market_.Handle(HostRole::TaobaoSearchHost, "/search", [&held, gate, before](const testing::RecordedRequest& r) {
    if (r.target.ends_with("&s=44") && r.target.find("q=%B5%F5") != std::string::npos) {
      held = true;
      gate->Wait();
    }
    return before(r);
  });
  std::atomic<int> ends{0};
  std::atomic<bool> stopped{false};
  // Called once when the run ends. The test counts the calls and keeps whether a stop was
  // requested.
  query_.onRunEnd = [&](std::shared_ptr<CollectionRun> run, const RankRequest&, std::int64_t) {
    stopped = run->StopRequested();  // State() would wait for the telling that calls this
    ++ends;
  };
  // Unlike Run, this starts the query on a worker and returns at once.
  ASSERT_TRUE(StartRankQuery(query_, Request(RankMode::Item, std::to_string(kItem), {"连衣裙", "吊带裙"}, 20)));
  const auto run = query_.CurrentRun();
  // Once the request is held, the query is on keyword 2, which the progress must show.
  ASSERT_TRUE(WaitUntil([&] { return held.load(); }, 30000));
  EXPECT_EQ(query_.Progress().keyword, 2);
  // The stop is requested while the page is still held. Opening the gate afterwards lets the held
  // fetch return into a stopped run.
  StopRankQuery(query_);
  gate->Open();
  ASSERT_TRUE(run->WaitFinished(30000));
  // Waits for every worker, so no handler or callback still touches this test's locals.
  ASSERT_TRUE(WaitForWorkers(30000));
  EXPECT_EQ(run->State(), RunState::Stopped);
  EXPECT_EQ(ends.load(), 1);
  EXPECT_TRUE(stopped.load());
  // The first keyword's two rows; nothing for the end cut short, and the
  // app end of the second keyword is never asked.
  const auto rows = Rows();
  // The second keyword's PC end was cut short and writes no row, not even a failure row.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][kRankColOverall], "1");
  EXPECT_EQ(rows[1][kRankColOverall], "1");
  EXPECT_EQ(Asked(HostRole::TaobaoMobileSearchHost), (std::vector<int>{1}));
}

TEST_F(RankQueryTest, TheSessionSavesEveryQueryInTheHistoryAsKindRank) {
  // PC page 2, index 3 holds the item, and the second keyword has only fillers.
  Place("连衣裙", false, 2, 3, ListedItem{kItem, kSeller});
  Keyword("吊带裙");
  const std::string path = testing::PrivateTempDir() + "/rank_history.sqlite3";
  // Starts from no database, so the listing below holds this query alone.
  std::remove(path.c_str());
  RankSession session(surface_, patterns_);
  session.query.retry = RetryPolicy{2, 1};
  session.historyPath = path;
  std::atomic<int> saved{0};
  // Bumped when the session has written the finished query to the history, which is the point to
  // wait for.
  session.onHistorySaved = [&saved] { ++saved; };
  RankRequest request;
  // The request goes through the real checks, with a link, an empty seller and three pages.
  ASSERT_EQ(PrepareRankRequest(RankMode::Item, "https://item.taobao.com/item.htm?id=" + std::to_string(kItem), {},
                               G("连衣裙\n吊带裙"), 3, request),
            "");
  ASSERT_TRUE(StartRankQuery(session.query, request));
  ASSERT_TRUE(WaitUntil([&] { return saved.load() == 1; }, 30000));
  ASSERT_TRUE(WaitForWorkers(30000));

  HistoryStore store(path);
  HistoryFilter rank;
  rank.kind = CollectionKind::Rank;
  const auto entries = store.List(rank);
  ASSERT_EQ(entries.size(), 1u);
  // An item query is saved under the item id taken from the link, not under the link itself.
  EXPECT_EQ(entries[0].query, std::to_string(kItem));
  EXPECT_EQ(GbkToUtf8(entries[0].source), "单品查询");
  EXPECT_EQ(entries[0].schema, "rank");
  EXPECT_EQ(entries[0].pages, 3);
  EXPECT_EQ(entries[0].end, CollectionEnd::Finished);
  const auto loaded = store.Load(entries[0].id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->rows, session.list.Snapshot());
  // 2 keywords × 2 ends, one row each, found or not found.
  EXPECT_EQ(loaded->rows.size(), 4u);
  EXPECT_EQ(KindName(CollectionKind::Rank), std::string("rank"));
}

}  // namespace
}  // namespace quillark
