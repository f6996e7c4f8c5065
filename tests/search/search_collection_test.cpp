// Whole collections against the fake marketplace: slots, offsets, retries,
// the pool tasks and the end-of-collection message.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/lists/search_list.h"
#include "core/lookup/listing_end_lookup.h"
#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/search/app_search.h"
#include "core/search/pattern_table.h"
#include "core/search/pc_search.h"
#include "core/search/search_collection.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "core/web/request_log.h"
#include "core/web/request_profile.h"
#include "tests/cli/cli_process.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/wait_until.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::Fixture;
using testing::RecordedRequest;
using testing::Response;
using testing::WaitUntil;

// A PC result page in the marketplace's style (UTF-8, embedded JSON) with
// `count` items numbered from `firstId`. `lastIncomplete` leaves the last
// item without its picture.
std::string PcPage(long long firstId, int count, bool mall = false, bool lastIncomplete = false) {
  // Each item gets id firstId + k, a title of "连衣裙" plus the id, a picture unless it is the last
  // one and `lastIncomplete` is set, fixed prices, k as its sales and seller number, and a Tmall
  // flag on odd k.
  std::string items;
  for (int k = 0; k < count; ++k) {
    const long long id = firstId + k;
    if (k > 0) items += ",";
    items += "{\"nid\":\"" + std::to_string(id) + "\",\"raw_title\":\"连衣裙" + std::to_string(id) + "\"";
    if (!(lastIncomplete && k == count - 1)) items += ",\"pic_url\":\"//img.example/" + std::to_string(id) + ".jpg\"";
    items += ",\"view_price\":\"59.00\",\"reserve_price\":\"99.00\",\"view_sales\":\"" + std::to_string(k) +
             "人付款\",\"nick\":\"店" + std::to_string(k) + "\",\"shopcard\":{\"isTmall\":" +
             (k % 2 ? "true" : "false") + ",\"totalRate\":10000}}";
  }
  // The Tmall card states its hit count under dataInfo.totalCount, and the all tab under
  // baobeiTotalHit.
  const std::string header = mall ? "{\"dataInfo\":{\"totalCount\":555}}" : "{\"baobeiTotalHit\":\"1234\",\"x\":1}";
  return "<html><script>g_page_config = {\"mods\":{\"header\":" + header +
         ",\"itemlist\":{\"data\":{\"auctions\":[" + items + "]}}}};</script></html>";
}

// The number after the last "&s=", or -1 when a target has none. std::stoi throws if no number
// follows.
int OffsetOf(const std::string& target) {
  const auto pos = target.rfind("&s=");
  return pos == std::string::npos ? -1 : std::stoi(target.substr(pos + 3));
}

// An answer of the given status whose body the fake marketplace sends empty.
Response EmptyAnswer(int status = 200) {
  Response r = testing::Status(status, "");
  r.fault = Response::Fault::EmptyBody;
  return r;
}

// Only finds a parameter that a '&' comes before, so the first parameter after '?' is never found.
// The value runs to the next '&' or to the end.
std::string Param(const std::string& target, const std::string& name) {
  const auto pos = target.find("&" + name + "=");
  if (pos == std::string::npos) return {};
  const auto start = pos + name.size() + 2;
  return target.substr(start, target.find('&', start) - start);
}

// Stands in for the listing-end lookup: marks its row and measures how many
// run at once.
struct LookupProbe {
  // active counts lookups running now, maxActive the highest seen, and calls the finished ones.
  std::atomic<int> active{0}, maxActive{0}, calls{0};
  // When set, lookups wait (10 s at most) until this many run at once, so a
  // pool of the right size reaches it whatever the machine's speed.
  int gateAt = 0;
  // Added after the gate, before the row is recorded.
  int holdMs = 0;  // then stay a moment, giving any worker too many time to show
  std::mutex mutex;
  std::condition_variable gateChanged;
  bool gateOpen = false;
  // Rows passed to the lookup. The multiset shows a row queued twice.
  std::multiset<int> rows;

  // The returned lookup writes into `list`, which must outlive every call to it.
  RowLookup Procedure(TextTable& list) {
    return [this, &list](RowId row) {
      // Raises maxActive to this arrival's count. compare_exchange_weak reloads `seen` when it
      // fails, and the loop ends once a larger or equal peak is stored.
      const int now = ++active;
      int seen = maxActive.load();
      while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
      }
      // Every arrival wakes the waiters. The first one that sees gateAt lookups running opens the
      // gate for good, so all of them go on. The wait is capped at 10 s so too small a pool cannot
      // hang the test.
      if (gateAt > 0) {
        std::unique_lock lock(mutex);
        if (now >= gateAt) gateOpen = true;
        gateChanged.notify_all();
        gateChanged.wait_for(lock, std::chrono::seconds(10), [this] { return gateOpen; });
      }
      if (holdMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
      {
        std::lock_guard lock(mutex);
        rows.insert(row);
      }
      // Every looked-up row gets the same fixed listing end, which the row checks use to tell that
      // the probe ran.
      list.SetCellOf(row, kColListingEnd, "2016/1/9 21:21:18");
      // calls is raised before active is lowered, so a finished lookup is counted before it leaves
      // the running count.
      ++calls;
      --active;
    };
  }
};

// Every state, page problem and stated hit count a run reports, in order.
class StateRecorder : public RunObserver {
 public:
  // Observer callbacks may come from the run's threads, so every record and read takes the mutex.
  void OnRunState(RunState state) override {
    std::lock_guard lock(mutex_);
    states_.push_back(state);
  }
  void OnPageProblem(const PageReport& report) override {
    std::lock_guard lock(mutex_);
    problems_.push_back(report);
  }
  void OnProductCount(const std::string& totalHits) override {
    std::lock_guard lock(mutex_);
    productCounts_.push_back(totalHits);
  }
  // Each count as the tab's label shows it.
  std::vector<std::string> ProductCountTexts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const std::string& hits : productCounts_) out.push_back(ProductCountText(hits));
    return out;
  }
  std::vector<RunState> States() const {
    std::lock_guard lock(mutex_);
    return states_;
  }
  std::vector<PageReport> Problems() const {
    std::lock_guard lock(mutex_);
    return problems_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    states_.clear();
    problems_.clear();
    productCounts_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RunState> states_;
  std::vector<PageReport> problems_;
  std::vector<std::string> productCounts_;
};

class Collection : public ::testing::Test {
 protected:
  // collection is constructed from list, options, surface, pool and patterns, so it must stay the
  // last member declared. The observer, four attempts per page and the probe's lookup are set
  // before any test starts a run.
  Collection() : collection(list, options, surface, pool, patterns) {
    collection.observer = observerPtr;
    collection.retry = RetryPolicy{4, 1};
    collection.lookup = probe.Procedure(list);
  }

  void SetRequest(const std::string& keywordUtf8, SearchSource source, SearchSort sort, int pages,
                  bool listingEnd = false) {
    // The keyword is passed through G. The first lookup choice is whether to collect the listing
    // end.
    options.SetRequest(SearchRequest{G(keywordUtf8), pages, source, sort});
    options.SetLookup(LookupChoices{listingEnd, false});
  }

  // Starts a collection and waits for its end (scraper and lookups).
  std::shared_ptr<CollectionRun> Collect() {
    // Waits at most 20 s. A run that does not finish fails the test, but the run is still
    // returned.
    EXPECT_TRUE(StartSearchCollection(collection));
    auto run = collection.CurrentRun();
    EXPECT_TRUE(run && run->WaitFinished(20000));
    return run;
  }

  // The collect button as the window sets it from the run's states: off
  // while pages are fetched, on from then on; "0"/"1" as it changes.
  std::vector<std::string> Enabled() const {
    // Repeated states collapse: Collecting followed by Stopped gives {"0", "1"}.
    std::vector<std::string> out;
    for (RunState state : observer.States()) {
      const std::string enabled = state == RunState::Collecting ? "0" : "1";
      if (out.empty() || out.back() != enabled) out.push_back(enabled);
    }
    return out;
  }

  // Counts the shown messages equal to G(utf8).
  int MessagesEqual(const std::string& utf8) const {
    const auto m = surface.Messages();
    return static_cast<int>(std::count(m.begin(), m.end(), G(utf8)));
  }

  FakeMarketplace market;
  TextTable list{kSearchColumnCount};
  SearchOptions options;
  RecordingSurface surface;
  std::shared_ptr<StateRecorder> observerPtr = std::make_shared<StateRecorder>();
  StateRecorder& observer = *observerPtr;
  ThreadPool pool;
  PatternTable patterns = DefaultPatternTable();
  LookupProbe probe;
  SearchCollection collection;
};

// ---------------------------------------------------------------- pattern file

TEST(LoadPatternTable, FetchesTheFileOnceAndFallsBackOnlyWhenItIsEmpty) {
  // Each case serves a different answer for the pattern file and loads the table afresh.
  FakeMarketplace market;
  const std::string file = Fixture("makersitehost/zhengzhe.txt");
  const PatternTable defaults = DefaultPatternTable();
  struct Case {
    const char* name;
    Response answer;
    std::string taobaoApp, campaignUrl;
  };
  // Defaults fill in only when the answer has no body. An error page with a body is parsed as the
  // file and leaves every entry empty.
  const Case cases[] = {
      {"the pattern file", testing::Ok(file, "text/plain"), ParsePatternFile(file).taobaoApp,
       "http://tmallcampaignhost.example/campaign/specialItemApplyList.htm?&promotionConfigId=1001"},
      {"an empty file", testing::Ok("", "text/plain"), defaults.taobaoApp, defaults.campaignUrl},
      {"a server error without body", EmptyAnswer(500), defaults.taobaoApp, defaults.campaignUrl},
      // Not the pattern file: every entry empty, no default fills in.
      {"an error page with a body", testing::Status(404, "<html>Not Found</html>"), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    market.ClearRequests();
    market.Serve(HostRole::MakerSiteHost, "/zhengzhe.txt", c.answer);
    const PatternTable t = LoadPatternTable();
    EXPECT_EQ(t.taobaoApp, c.taobaoApp);
    EXPECT_EQ(t.campaignUrl, c.campaignUrl);
    const auto requests = market.Requests();
    // Exactly one plain GET per load, sent without a Cookie header.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/zhengzhe.txt");
    EXPECT_FALSE(requests[0].HasHeader("Cookie"));
  }
}

// ---------------------------------------------------------------- controller

TEST_F(Collection, InputChecksShowTheirMessageAndChangeNothing) {
  struct Case {
    const char* keyword;
    SearchSource source;
    SearchSort sort;
    const char* message;
  };
  // The keyword is checked before the source, and the source before the sort, so an empty keyword
  // with nothing chosen reports only the keyword.
  const Case cases[] = {
      {"", SearchSource::None, SearchSort::None, "请检查是搜索关键词是否为空！"},
      {"", SearchSource::PcAll, SearchSort::Popularity, "请检查是搜索关键词是否为空！"},
      {"连衣裙", SearchSource::None, SearchSort::None, "数据来源未选择！"},
      {"连衣裙", SearchSource::AppTmall, SearchSort::None, "数据筛选方式未选择！"},
  };
  for (const Case& c : cases) {
    surface.Clear();
    SetRequest(c.keyword, c.source, c.sort, 3);
    EXPECT_FALSE(StartSearchCollection(collection));
    // Each refusal shows exactly one message and raises exactly one surface event.
    EXPECT_EQ(surface.Messages(), std::vector<std::string>{G(c.message)}) << c.message;
    EXPECT_EQ(surface.Events().size(), 1u);
  }
  // No row, no request and no run is left behind by any refusal.
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_TRUE(market.Requests().empty());
  EXPECT_EQ(collection.CurrentRun(), nullptr);
}

TEST_F(Collection, ABlankKeywordPassesTheCheck) {
  // A one-space keyword is not empty, so the check lets it through and page 1's 48 items are
  // collected.
  market.Handle(HostRole::TaobaoSearchHost, "/search", [](const RecordedRequest&) { return testing::Ok(PcPage(1, 48)); });
  SetRequest(" ", SearchSource::PcAll, SearchSort::Popularity, 1);
  Collect();
  EXPECT_EQ(list.RowCount(), 48);
}

// ---------------------------------------------------------------- PC

TEST_F(Collection, PcSlotsOffsetsAndFirstItemIndexes) {
  // advance is the number of rows prepared: the all tab in popularity or default order has 48
  // places on page 1, while sales order and the Tmall card have 44 on every page. Default over 3
  // pages is 48 + 44 + 44 = 136, with pages starting at rows 0, 48 and 92.
  struct Case {
    SearchSource source;
    SearchSort sort;
    int pages;
    int advance;
    std::vector<int> firstIndex;  // relative to R0, per page
    const char* tab;
  };
  const Case cases[] = {
      {SearchSource::PcAll, SearchSort::Popularity, 1, 48, {0}, "all"},
      {SearchSource::PcAll, SearchSort::Default, 3, 136, {0, 48, 92}, "all"},
      {SearchSource::PcAll, SearchSort::Sales, 3, 132, {0, 44, 88}, "all"},
      {SearchSource::PcTmallCard, SearchSort::Popularity, 3, 132, {0, 44, 88}, "mall"},
      {SearchSource::PcTmallCard, SearchSort::Sales, 2, 88, {0, 44}, "mall"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "tab " << c.tab << " pages " << c.pages << " advance " << c.advance);
    list.Clear();
    // A row from an earlier collection sits at index 0, so every new row is shifted by one and
    // must be left alone.
    list.AppendRow({"old"});  // R0 = 1: a row from an earlier collection stays
    market.ClearRequests();
    const bool mall = c.source == SearchSource::PcTmallCard;
    // The fake serves 48 items only to page 1 of the all tab outside sales order, and 44
    // elsewhere. Page p's items start at id p × 1000, so a row's id names its page.
    market.Handle(HostRole::TaobaoSearchHost, "/search", [mall](const RecordedRequest& r) {
      const int s = OffsetOf(r.target);
      const int page = s / 44 + 1;
      const int slots = (page == 1 && r.target.find("tab=all") != std::string::npos &&
                         r.target.find("sale-desc") == std::string::npos)
                            ? 48
                            : 44;
      return testing::Ok(PcPage(page * 1000, slots, mall));
    });
    SetRequest("连衣裙", c.source, c.sort, c.pages);
    Collect();

    ASSERT_EQ(list.RowCount(), 1 + c.advance);
    EXPECT_EQ(list.Cell(0, 0), "old");
    const auto requests = market.RequestsTo(HostRole::TaobaoSearchHost);
    ASSERT_EQ(static_cast<int>(requests.size()), c.pages);
    for (int p = 1; p <= c.pages; ++p) {
      // Offsets always step by 44, even after a page 1 of 48 places.
      EXPECT_EQ(OffsetOf(requests[static_cast<std::size_t>(p - 1)].target), (p - 1) * 44);
      EXPECT_EQ(Param(requests[static_cast<std::size_t>(p - 1)].target, "tab"), c.tab);
      const int index = 1 + c.firstIndex[static_cast<std::size_t>(p - 1)];
      EXPECT_EQ(list.Cell(index, kColItemId), std::to_string(p * 1000)) << "page " << p;
      // Serials count from the top of the whole list, the old row included.
      EXPECT_EQ(list.Cell(index, kColSerial), std::to_string(index + 1));
      EXPECT_EQ(list.Cell(index, kColPage), std::to_string(p));
    }
    // Every slot got an item, and every written row was queued once.
    for (int r = 1; r < list.RowCount(); ++r) EXPECT_NE(list.Cell(r, kColItemId), "") << r;
    // The probe ran once for every prepared row. Its counters are reset for the next case.
    EXPECT_EQ(probe.calls.exchange(0), c.advance);
    std::lock_guard lock(probe.mutex);
    probe.rows.clear();
  }
}

TEST_F(Collection, PcRowCellsAndTheProductCountLabel) {
  // Page 1 and page 2 come from two saved result pages.
  market.Handle(HostRole::TaobaoSearchHost, "/search", [](const RecordedRequest& r) {
    return testing::Ok(Fixture(OffsetOf(r.target) == 0 ? "taobaosearchhost/search_all_s0.html"
                                                       : "taobaosearchhost/search_all_s44.html"));
  });
  SetRequest("连衣裙", SearchSource::PcAll, SearchSort::Popularity, 2);
  Collect();
  // 48 places on page 1 plus 44 on page 2.
  ASSERT_EQ(list.RowCount(), 92);
  const auto row = list.RowCells(1);
  EXPECT_EQ(row[kColSerial], "2");
  EXPECT_EQ(row[kColPage], "1");
  EXPECT_EQ(row[kColItemId], "523000002");
  EXPECT_EQ(row[kColListPrice], "131.00");
  EXPECT_EQ(row[kColSalePrice], "60.00");
  EXPECT_EQ(row[kColSales], "137");
  EXPECT_EQ(row[kColListingEnd], "2016/1/9 21:21:18");  // the probe's
  EXPECT_EQ(row[kColItemUrl], "http://" + market.Host(HostRole::TmallItemHost) + "/item.htm?id=523000002");
  EXPECT_EQ(row[kColTitle], G("韩版修身显瘦中长款连衣裙"));
  EXPECT_EQ(row[kColPictureUrl], "http://g-search2.alicdn.com/img/bao/uploaded/i4/i2/TB1q523000002XXXXXXXX_!!0-item_pic.jpg");
  EXPECT_EQ(row[kColSeller], G("小狐狸的衣橱"));
  // The fixture yields no shop address, and the cell stays empty.
  EXPECT_EQ(row[kColShopUrl], "");
  // A sales figure in tens of thousands is kept as the page writes it.
  EXPECT_EQ(list.Cell(3, kColSales), G("1.2万"));

  std::vector<std::string> clips;
  for (const auto& e : surface.Events())
    if (e.kind == "clipboard") clips.push_back(e.text);
  // These two fixture pages yield a single hit count, shown in the label's format.
  EXPECT_EQ(observer.ProductCountTexts(), std::vector<std::string>{G("共1234567件商品")});
  // Each fetched page's text goes to the clipboard, one event per fetch.
  ASSERT_EQ(clips.size(), 2u);  // the page text of every fetch
  EXPECT_NE(clips[0].find(G("连衣裙_淘宝搜索")), std::string::npos);
  EXPECT_EQ(Enabled(), (std::vector<std::string>{"0", "1"}));
}

TEST_F(Collection, SecondCollectionContinuesTheSerials) {
  // Every page serves the same 48 items numbered from 7.
  market.Handle(HostRole::TaobaoSearchHost, "/search", [](const RecordedRequest&) { return testing::Ok(PcPage(7, 48)); });
  SetRequest("连衣裙", SearchSource::PcAll, SearchSort::Popularity, 1);
  Collect();
  Collect();
  // The second collection appends 48 rows after the first collection's rows instead of replacing
  // them.
  ASSERT_EQ(list.RowCount(), 96);
  EXPECT_EQ(list.Cell(47, kColSerial), "48");
  EXPECT_EQ(list.Cell(48, kColSerial), "49");
  EXPECT_EQ(list.Cell(48, kColItemId), "7");
}

TEST_F(Collection, SourceAndSortChangedMidCollectionTakeEffectAtOnce) {
  // The tab is changed while page 1 is being fetched.
  struct Case {
    const char* name;
    SearchSource source;
    SearchSort sort;
    const char* tab2;
    const char* sort2;
    int page2First;  // index of page 2's first item
  };
  // Page 2's address follows the changed view. The rows, however, were prepared for the starting
  // view: 48 + 44 = 92.
  const Case cases[] = {
      // An app source has no PC address: the collection keeps its own view
      // rather than fetching page 1's address again for page 2.
      {"to an app source", SearchSource::AppTaobao, SearchSort::Default, "all", "renqi-desc", 48},
      {"to the Tmall card by sales", SearchSource::PcTmallCard, SearchSort::Sales, "mall", "sale-desc", 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list.Clear();
    market.ClearRequests();
    SetRequest("连衣裙", SearchSource::PcAll, SearchSort::Popularity, 2);
    // The handler changes the options while page 1 is being answered, so the change lands during
    // the collection. Every page answers 48 items.
    market.Handle(HostRole::TaobaoSearchHost, "/search", [this, &c](const RecordedRequest& r) {
      const int s = OffsetOf(r.target);
      if (s == 0) options.SetRequest(SearchRequest{G("连衣裙"), 2, c.source, c.sort});
      return testing::Ok(PcPage((s / 44 + 1) * 1000, 48));
    });
    Collect();
    const auto requests = market.RequestsTo(HostRole::TaobaoSearchHost);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(OffsetOf(requests[1].target), 44);
    EXPECT_EQ(Param(requests[1].target, "tab"), c.tab2);
    EXPECT_EQ(Param(requests[1].target, "sort"), c.sort2);
    ASSERT_EQ(list.RowCount(), 92);  // prepared for the view the collection started with
    // With the Tmall card by sales, page 1 has 44 places, so page 2 starts writing at row 44. Row
    // 43 still holds page 1's id 1043. After the switch to an app source, page 2 starts at row 48.
    EXPECT_EQ(list.Cell(c.page2First, kColItemId), "2000");
    EXPECT_EQ(list.Cell(c.page2First - 1, kColItemId), std::to_string(1000 + c.page2First - 1));
  }
}

TEST_F(Collection, EmptyAnswerIsFetchedAgain) {
  std::atomic<int> calls{0};
  // The first answer is empty and every later one complete.
  market.Handle(HostRole::TaobaoSearchHost, "/search", [&calls](const RecordedRequest&) {
    return ++calls == 1 ? EmptyAnswer() : testing::Ok(PcPage(1, 48));
  });
  SetRequest("连衣裙", SearchSource::PcAll, SearchSort::Popularity, 1);
  Collect();
  EXPECT_EQ(calls.load(), 2);
  // The second, complete answer filled page 1.
  EXPECT_EQ(list.Cell(47, kColItemId), "48");
}

TEST_F(Collection, APageThatNeverRecoversIsLeftAfterABoundedNumberOfAttempts) {
  struct Case {
    const char* name;
    std::function<Response()> page1;
    bool rowsOfPage1;
    std::vector<PageProblem> reported;  // for page 1; page 2 is fine
  };
  // Empty and error answers count as NotFetched, and a page that answers without items counts as
  // NoItems. A page that lacks one picture is still retried, but its rows are kept and no problem
  // is reported.
  const Case cases[] = {
      {"empty answers", [] { return EmptyAnswer(500); }, false, {PageProblem::NotFetched}},
      {"an error page", [] { return testing::Status(503, "<html>busy</html>"); }, false, {PageProblem::NotFetched}},
      {"login page without items", [] { return testing::Ok("<html><form id=\"login\"></form></html>"); }, false,
       {PageProblem::NoItems}},
      {"last item lacks its picture", [] { return testing::Ok(PcPage(1, 48, false, true)); }, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list.Clear();
    market.ClearRequests();
    surface.Clear();
    observer.Clear();
    // Only page 1 misbehaves. Page 2 always answers 44 items from id 2000.
    market.Handle(HostRole::TaobaoSearchHost, "/search", [&c](const RecordedRequest& r) {
      return OffsetOf(r.target) == 0 ? c.page1() : testing::Ok(PcPage(2000, 44));
    });
    SetRequest("连衣裙", SearchSource::PcAll, SearchSort::Popularity, 2);
    Collect();
    const auto requests = market.RequestsTo(HostRole::TaobaoSearchHost);
    const auto page1 = std::count_if(requests.begin(), requests.end(), [](const RecordedRequest& r) { return OffsetOf(r.target) == 0; });
    // Page 1 is asked exactly as often as the retry policy's attempts allow, four here.
    EXPECT_EQ(page1, collection.retry.maxAttempts);
    // The collection goes on to page 2 after giving up on page 1.
    EXPECT_EQ(requests.back().target.substr(requests.back().target.size() - 5), "&s=44");
    EXPECT_EQ(list.Cell(48, kColItemId), "2000");  // the next page was collected
    EXPECT_EQ(list.Cell(0, kColItemId), c.rowsOfPage1 ? "1" : "");
    EXPECT_EQ(list.Cell(47, kColItemId), c.rowsOfPage1 ? "48" : "");  // kept, though incomplete
    EXPECT_EQ(Enabled(), (std::vector<std::string>{"0", "1"}));
    // A page that gave nothing is reported, named and told apart.
    std::vector<PageProblem> reported;
    for (const PageReport& r : observer.Problems()) {
      EXPECT_EQ(r.page, 1);
      reported.push_back(r.problem);
    }
    EXPECT_EQ(reported, c.reported);
    EXPECT_EQ(collection.CurrentRun()->Progress().problems.size(), c.reported.size());
    EXPECT_TRUE(surface.Messages().empty());  // page 2 came: no "nothing fetched"
  }
}

TEST_F(Collection, ProblemPagesAreNamedForTheUser) {
  // A page that answered without items is named with its number and a hint that the layout may
  // have changed.
  EXPECT_EQ(GbkToUtf8(PageProblemText({3, PageProblem::NoItems})), "第3页有回应但未解析到商品，网页格式可能已改变");
  EXPECT_NE(GbkToUtf8(PageProblemText({2, PageProblem::NotFetched})).find("第2页"), std::string::npos);
}

TEST_F(Collection, NoPageFetchedAtAllIsSaidOnce) {
  struct Case {
    const char* name;
    SearchSource source;
    HostRole role;
    const char* path;
  };
  const Case cases[] = {
      {"PC pages", SearchSource::PcAll, HostRole::TaobaoSearchHost, "/search"},
      {"app pages", SearchSource::AppTmall, HostRole::TmallMobileSearchHost, "/m/search_items.htm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list.Clear();
    surface.Clear();
    observer.Clear();
    // Every request to that end answers an empty 500, so all three pages fail.
    market.Serve(c.role, c.path, EmptyAnswer(500));
    SetRequest("连衣裙", c.source, SearchSort::Popularity, 3);
    auto run = Collect();
    EXPECT_TRUE(run->NothingFetched());
    EXPECT_EQ(observer.Problems().size(), 3u);
    // Three failed pages give three problems but only one "nothing fetched" message.
    EXPECT_EQ(surface.Messages(), std::vector<std::string>{NothingFetchedText()});
    EXPECT_EQ(run->Progress().pagesFetched, 0);
  }
}

TEST_F(Collection, StopEndsOneRunKeepingItsRows) {
  // Page 1 answers, page 2 hangs; lookups hang once they start.
  market.Handle(HostRole::TaobaoSearchHost, "/search", [](const RecordedRequest& r) {
    Response answer = testing::Ok(PcPage(1, 48));
    if (OffsetOf(r.target) != 0) answer.delayMs = 60000;
    return answer;
  });
  // Replaces the probe with a lookup that sleeps 60 s but ends early once a stop is requested.
  collection.lookup = [](RowId) {
    StoppableSleep(60000);  // a lookup that waits on a silent server
  };
  SetRequest("连衣裙", SearchSource::PcAll, SearchSort::Popularity, 3, true);
  ASSERT_TRUE(StartSearchCollection(collection));
  auto run = collection.CurrentRun();
  // Two requests mean page 1 was answered and page 2 is in flight.
  ASSERT_TRUE(market.WaitForRequests(2, 30000));
  const auto t0 = std::chrono::steady_clock::now();
  StopSearchCollection(collection);
  EXPECT_TRUE(run->WaitFinished(30000));
  // The run finishes after the stop even though page 2 and the lookups are still hanging.
  EXPECT_TRUE(run->Progress().stopped);
  // The page in flight and the ten running lookups end; the queued are dropped.
  WaitUntil([&] { return run->Progress().scraperFinished && run->Progress().lookupsDone == 48; }, 30000);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));  // the hangs are 60 s
  EXPECT_EQ(run->Progress().lookupsDone, 48);
  EXPECT_EQ(market.RequestsTo(HostRole::TaobaoSearchHost).size(), 2u);
  // The rows prepared for all three pages, 48 + 44 + 44, stay in the list. Only page 1's are
  // filled.
  EXPECT_EQ(list.RowCount(), 136);
  for (int r = 0; r < 48; ++r) EXPECT_EQ(list.Cell(r, kColItemId), std::to_string(r + 1)) << r;
  EXPECT_EQ(observer.States(), (std::vector<RunState>{RunState::Collecting, RunState::Stopped}));
  EXPECT_TRUE(surface.Messages().empty());  // neither "数据采集完毕!" nor "nothing fetched"
  EXPECT_TRUE(observer.Problems().empty());
  // StopSearchCollection stops this run only. The process-wide stop flag stays clear.
  EXPECT_FALSE(StopRequested());  // the process goes on; only this run stopped
}

TEST_F(Collection, ItemsBeyondThePageSlotsAreDropped) {
  // 50 items on every page: page 1 has 48 slots, later pages 44.
  market.Handle(HostRole::TaobaoSearchHost, "/search", [](const RecordedRequest& r) {
    // 50 items on every page, more than either page has places.
    return testing::Ok(PcPage((OffsetOf(r.target) / 44 + 1) * 1000, 50));
  });
  SetRequest("连衣裙", SearchSource::PcAll, SearchSort::Popularity, 2);
  Collect();
  ASSERT_EQ(list.RowCount(), 92);  // nothing written past the prepared rows
  // Page 1 fills rows 0–47 with ids 1000–1047, and its last two items are dropped.
  EXPECT_EQ(list.Cell(47, kColItemId), "1047");
  EXPECT_EQ(list.Cell(48, kColItemId), "2000");  // page 1's extras did not land here first
  EXPECT_EQ(list.Cell(91, kColItemId), "2043");
  EXPECT_EQ(probe.calls.load(), 92);
  std::lock_guard lock(probe.mutex);
  // Row 49 belongs to page 2 alone. Page 1's extra items were not written there first.
  EXPECT_EQ(probe.rows.count(49), 1u);  // row 49 queued once, by page 2 only
}

TEST_F(Collection, ShortLastPageLeavesItsSlotsEmptyAndStillEndsWithOneMessage) {
  market.Handle(HostRole::TaobaoSearchHost, "/search", [](const RecordedRequest& r) {
    // Page 2 answers only 30 of its 44 places.
    return OffsetOf(r.target) == 0 ? testing::Ok(PcPage(1000, 48)) : testing::Ok(PcPage(2000, 30));
  });
  SetRequest("连衣裙", SearchSource::PcAll, SearchSort::Popularity, 2, /*listingEnd=*/true);
  auto run = Collect();
  // Page 2's 30 items fill rows 48–77, and the rows after them stay empty.
  EXPECT_EQ(list.Cell(77, kColItemId), "2029");
  EXPECT_EQ(list.Cell(78, kColItemId), "");
  // An empty place keeps an entirely empty row of the full column count.
  EXPECT_EQ(list.RowCells(91), TextTable::Row(kSearchColumnCount));
  EXPECT_EQ(MessagesEqual("数据采集完毕!"), 1);
  EXPECT_TRUE(run->Announced());
  const CollectionProgress p = run->Progress();
  EXPECT_EQ(p.page, 2);
  // Only written rows are counted and looked up: 48 + 30 = 78.
  EXPECT_EQ(p.rowsWritten, 78);
  EXPECT_EQ(p.lookupsQueued, 78);
  EXPECT_EQ(p.lookupsDone, 78);
}

TEST_F(Collection, EndMessageOncePerCollectionEvenWhenAPageIsRepeated) {
  std::atomic<int> calls{0};
  market.Handle(HostRole::TaobaoSearchHost, "/search", [&calls](const RecordedRequest&) {
    // The first two answers lack the last item's picture, so page 1 is fetched three times.
    return testing::Ok(PcPage(1, 48, false, ++calls < 3));  // two incomplete attempts, then complete
  });
  SetRequest("连衣裙", SearchSource::PcAll, SearchSort::Popularity, 1, /*listingEnd=*/true);
  auto run = Collect();
  EXPECT_EQ(calls.load(), 3);
  // Each attempt queues lookups for its 48 rows again: 3 × 48 = 144.
  EXPECT_EQ(run->Progress().lookupsDone, 3 * 48);  // every attempt queues its rows again
  EXPECT_EQ(observer.ProductCountTexts().size(), 3u);
  // The end message comes once per collection, however often a page was repeated. The next
  // collection adds exactly one more.
  EXPECT_EQ(MessagesEqual("数据采集完毕!"), 1);
  Collect();
  EXPECT_EQ(MessagesEqual("数据采集完毕!"), 2);
}

TEST_F(Collection, NoEndMessageWhenListingEndIsNotCollected) {
  market.Handle(HostRole::TaobaoSearchHost, "/search", [](const RecordedRequest&) { return testing::Ok(PcPage(1, 48)); });
  // Without the listing-end choice the run still finishes, but no end message is shown.
  SetRequest("连衣裙", SearchSource::PcAll, SearchSort::Popularity, 1, /*listingEnd=*/false);
  auto run = Collect();
  EXPECT_EQ(MessagesEqual("数据采集完毕!"), 0);
  EXPECT_FALSE(run->Announced());
  EXPECT_TRUE(run->Progress().finished);
}

TEST_F(Collection, TenLookupsAtATimeAndNoMore) {
  // Lookups wait until ten run together, then stay 20 ms more so that an eleventh would show in
  // maxActive if the pool allowed it.
  probe.gateAt = 10;
  probe.holdMs = 20;
  market.Handle(HostRole::TaobaoSearchHost, "/search", [](const RecordedRequest&) { return testing::Ok(PcPage(1, 48)); });
  SetRequest("连衣裙", SearchSource::PcAll, SearchSort::Popularity, 1, true);
  Collect();
  EXPECT_EQ(probe.calls.load(), 48);
  // The peak is exactly ten: the gate ensures ten were reached, and the hold ensures no more were
  // allowed.
  EXPECT_EQ(probe.maxActive.load(), 10);
}

TEST_F(Collection, AStopEndsTheScraperDuringItsPause) {
  // Five attempts with a 60 s pause, so the scraper is sure to be pausing when the stop comes.
  collection.retry = RetryPolicy{5, 60000};
  market.Serve(HostRole::TaobaoSearchHost, "/search", EmptyAnswer());
  SetRequest("连衣裙", SearchSource::PcAll, SearchSort::Popularity, 3);
  ASSERT_TRUE(StartSearchCollection(collection));
  // The stop must come after the first fetch, or it would end the scraper
  // before the page loop rather than during its pause.
  auto run = collection.CurrentRun();
  WaitUntil([&] { return !market.RequestsTo(HostRole::TaobaoSearchHost).empty(); }, 30000);
  EXPECT_EQ(market.RequestsTo(HostRole::TaobaoSearchHost).size(), 1u);
  const auto t0 = std::chrono::steady_clock::now();
  // RequestStop sets the process-wide stop, unlike StopSearchCollection. It is cleared at the end
  // of the test so later tests are not stopped.
  RequestStop();
  WaitUntil([&] { return run->Progress().scraperFinished; }, 30000);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));  // the pause is 60 s
  EXPECT_EQ(Enabled(), (std::vector<std::string>{"0", "1"}));
  // No second attempt was made after the stop.
  EXPECT_EQ(market.RequestsTo(HostRole::TaobaoSearchHost).size(), 1u);
  ResetStopForTests();
}

// ---------------------------------------------------------------- app

TEST_F(Collection, TaobaoAppPagesDropPromotedItems) {
  // The mobile search is answered page by page from two saved JSONP pages, chosen by the "page"
  // parameter.
  market.Handle(HostRole::TaobaoMobileSearchHost, "/search", [](const RecordedRequest& r) {
    return testing::Ok(Fixture(Param(r.target, "page") == "1" ? "taobaomobilesearchhost/search_p1.jsonp"
                                                               : "taobaomobilesearchhost/search_p2.jsonp"),
                       "application/javascript");
  });
  SetRequest("连衣裙", SearchSource::AppTaobao, SearchSort::Default, 2);
  Collect();
  // Two pages of 20 places each.
  ASSERT_EQ(list.RowCount(), 40);
  const auto requests = market.RequestsTo(HostRole::TaobaoMobileSearchHost);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].target.ends_with("&page=1&callback=jsonp"));
  EXPECT_TRUE(requests[1].target.ends_with("&page=2&callback=jsonp"));
  EXPECT_EQ(Param(requests[0].target, "q"), "%E8%BF%9E%E8%A1%A3%E8%A3%99");
  EXPECT_EQ(list.Cell(16, kColItemId), "529000020");  // 17 retained on page 1
  // Page 1's promoted items left rows 17–19 empty.
  EXPECT_EQ(list.Cell(17, kColItemId), "");
  EXPECT_EQ(list.Cell(19, kColItemId), "");
  EXPECT_EQ(list.Cell(20, kColItemId), "529000102");  // page 2: its first match was promoted
  EXPECT_EQ(list.Cell(20, kColPage), "2");
  EXPECT_EQ(list.Cell(39, kColItemId), "529000121");
  EXPECT_EQ(list.Cell(0, kColPictureUrl), "http://g.search1.alicdn.com/img/bao/uploaded/i4/i2/TB1529000001XX_!!0-item_pic.jpg");
  // Lookups ran only for filled rows: 17 on page 1 and 20 on page 2.
  EXPECT_EQ(probe.calls.load(), 37);
}

TEST_F(Collection, TmallAppPages) {
  // The Tmall app end numbers its pages with "page_no".
  market.Handle(HostRole::TmallMobileSearchHost, "/m/search_items.htm", [](const RecordedRequest& r) {
    return testing::Ok(Fixture(Param(r.target, "page_no") == "1" ? "tmallmobilesearchhost/search_items_p1.json"
                                                                  : "tmallmobilesearchhost/search_items_p2.json"),
                       "application/json");
  });
  SetRequest("连衣裙", SearchSource::AppTmall, SearchSort::Default, 2);
  Collect();
  // Two pages of 10 places. Page 2 fills rows 10–16 and leaves the rest empty.
  ASSERT_EQ(list.RowCount(), 20);
  EXPECT_EQ(list.Cell(0, kColSales), "15000");
  EXPECT_EQ(list.Cell(2, kColSales), "12500");
  EXPECT_EQ(list.Cell(0, kColPictureUrl), "http://img.alicdn.com/bao/uploaded/i1/TB1540000001XX_!!0-item_pic.jpg");
  EXPECT_EQ(list.Cell(10, kColItemId), "540000101");
  EXPECT_EQ(list.Cell(16, kColItemId), "540000107");
  EXPECT_EQ(list.Cell(17, kColItemId), "");
  // Every filled row's item address points to Tmall.
  for (int r = 0; r < 17; ++r) EXPECT_NE(list.Cell(r, kColItemUrl).find("tmall"), std::string::npos);
}

TEST_F(Collection, ATricklingPageEndsByItsDeadlineAndTheCollectionGoesOn) {
  // Every time limit a sixtieth: the page's 120 s deadline becomes 2 s.
  SetTimeLimitDivisorForTests(60);
  // Puts the time limits back when the test leaves scope, including through a failed ASSERT.
  struct Restore {
    ~Restore() { SetTimeLimitDivisorForTests(1); }
  } restore;
  // Two attempts, so the trickling page costs two requests before the collection moves on.
  collection.retry = RetryPolicy{2, 1};
  market.Handle(HostRole::TaobaoSearchHost, "/search", [](const RecordedRequest& r) {
    // Page 1 and page 3 answer 48 items, the ids of page 3 starting at 3000. Only page 2 trickles.
    if (OffsetOf(r.target) != 44) return testing::Ok(PcPage(OffsetOf(r.target) == 0 ? 1 : 3000, 48));
    Response forever = testing::Ok("<html>");
    forever.fault = Response::Fault::TrickleForever;  // a byte every 100 ms, never done
    forever.trickleDelayMs = 100;
    return forever;
  });
  SetRequest("连衣裙", SearchSource::PcAll, SearchSort::Default, 3);
  Collect();
  // Page 1 once, page 2 twice and page 3 once: four requests in all.
  EXPECT_EQ(market.RequestsTo(HostRole::TaobaoSearchHost).size(), 4u);  // page 2 twice
  EXPECT_EQ(list.Cell(0, kColItemId), "1");       // page 1 kept
  // In default order page 3 starts at row 48 + 44 = 92.
  EXPECT_EQ(list.Cell(92, kColItemId), "3000");   // page 3 collected
  ASSERT_EQ(observer.Problems().size(), 1u);
  EXPECT_EQ(observer.Problems()[0].page, 2);
  // A cut-off answer is a failed fetch, not a page in a new layout.
  EXPECT_EQ(observer.Problems()[0].problem, PageProblem::NotFetched);
}

// The request log names the pages that gave nothing, beside the requests.
TEST_F(Collection, TheRequestLogNotesPagesThatGaveNothing) {
  // The log file goes to a private temporary directory so the test reads only its own entries.
  const std::string path = testing::PrivateTempDir() + "/requests.log";
  ::setenv("QUILLARK_LOG", path.c_str(), 1);
  // Makes the request log take up the path just set in the environment.
  ResetRequestLogForTests();
  market.Handle(HostRole::TaobaoSearchHost, "/search", [](const RecordedRequest& r) {
    // Page 2 answers a page with no items, which counts as a page that gave nothing.
    return OffsetOf(r.target) == 0 ? testing::Ok(PcPage(1, 48)) : testing::Ok("<html>new layout</html>");
  });
  SetRequest("连衣裙", SearchSource::PcAll, SearchSort::Popularity, 2);
  Collect();
  ::unsetenv("QUILLARK_LOG");
  // Puts the request log back to its default for the tests that follow.
  ResetRequestLogForTests();
  const std::string log = testing::ReadFile(path);
  const std::size_t note = log.find("\tNOTE\t");
  ASSERT_NE(note, std::string::npos) << log;
  // The NOTE line runs to the end of its line. It must carry page 2's address and the NoItems
  // wording.
  const std::string line = log.substr(note, log.find('\n', note) - note);
  EXPECT_NE(line.find("&s=44"), std::string::npos) << line;
  EXPECT_NE(line.find("第2页有回应但未解析到商品，网页格式可能已改变"), std::string::npos) << line;
}

// ---------------------------------------------------------------- with the real lookup

TEST_F(Collection, RealLookupFillsTheListingEndOfEveryRow) {
  // ListingEndLookup itself, as the search session puts it in.
  const ListingEndEnv env{&list, &options, &surface, /*announceLastRow=*/false};
  // The real lookup for each written row, with the list, options and surface it writes through,
  // and without announcing the last row.
  collection.lookup = [env](RowId row) { ListingEndLookup(row, 0, env); };
  market.Handle(HostRole::TmallMobileSearchHost, "/m/search_items.htm", [](const RecordedRequest&) {
    return testing::Ok(Fixture("tmallmobilesearchhost/search_items_p1.json"), "application/json");
  });
  // The item module answers every listing-end query with one listing end in milliseconds.
  market.Serve(HostRole::ItemModuleHost, "/modulet/jsonp.do",
               testing::Ok("jsonp_1({\"itemEnds\":1452345678000,\"sold\":12})", "application/javascript"));
  SetRequest("连衣裙", SearchSource::AppTmall, SearchSort::Default, 1, true);
  Collect();
  // All ten rows of the page get the time from the item module in the list's format.
  for (int r = 0; r < 10; ++r) EXPECT_EQ(list.Cell(r, kColListingEnd), "2016/1/9 21:21:18") << r;
  EXPECT_EQ(market.RequestsTo(HostRole::ItemModuleHost).size(), 10u);
  // The second listing-end service is not asked when the item module answered.
  EXPECT_TRUE(market.RequestsTo(HostRole::ListingEndServiceHostA).empty());
  EXPECT_EQ(MessagesEqual("数据采集完毕!"), 1);
}

}  // namespace
}  // namespace quillark
