/*
 * Drives the listing-end lookup against a fake marketplace whose four sources (the item module,
 * two listing-end services and the item page) are set for each scenario. Each test then checks the
 * returned time, the cells written to the list, the requests every host received and what the
 * surface showed. A fixture wires a twelve-column list, options and a recording surface into the
 * lookup's env, empties the shared cookie jar, pins the time zone and cuts pauses to 1 ms.
 * Row-mode calls pass a row id and 0, and single-item calls pass 0 and an item number. Further
 * tests cover which texts count as no time, date normalisation, cookie merging across concurrent
 * lookups, pauses and stopping.
 */
#include "core/lookup/listing_end_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/model/search_options.h"
#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::Fixture;
using testing::RecordedRequest;
using testing::Response;
using H = HostRole;

// The same id is in both item URLs, and the request test expects it in every source's query or
// body.
constexpr const char* kItemId = "524375412093";
constexpr const char* kTaobaoUrl = "http://item.taobao.com/item.htm?id=524375412093";
constexpr const char* kTmallUrl = "http://detail.tmall.com/item.htm?id=524375412093";

// Every test sees the zone the placeholder table was written for, unless it
// says otherwise; the original zone comes back afterwards.
class ScopedZone {
 public:
  // The current TZ is saved, if set, before it is replaced. tzset makes the C time functions read
  // the new zone at once.
  explicit ScopedZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old, had_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  // Puts the saved zone back, or removes TZ when none was set, so one test's zone does not carry
  // into the next.
  ~ScopedZone() {
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// What each source answers in a scenario.
enum class Module { Ends, NoEnds, Down };
// Found and Unknown/NotFound are answers with content that do or do not yield a time; Down is a
// server failure.
enum class ServiceA { Found, Unknown, Down };
enum class ServiceB { Found, NotFound, Down };
enum class ItemPage { Ends, OffShelf, Down };

// An HTTP 500 with an empty body stands for a failing source in every scenario.
Response Down() { return testing::Status(500, ""); }

class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      // The jar is shared by all lookups, so it is emptied under its mutex; cookies from an
      // earlier test would otherwise show in the Cookie headers checked here.
      std::lock_guard<std::mutex> lock(ListingEndCookies().mutex);
      ListingEndCookies().jar.clear();
    }
    // The first flag turns on the listing-end lookup and the second the shop-address lookup. Tests
    // that need the shop address set both.
    options.SetLookup({true, false});
    env.list = &list;
    env.options = &options;
    env.surface = &surface;
    env.announceLastRow = false;
    // Keeps the pauses inside the lookup to 1 ms; the pause tests restore the 500 ms default.
    env.pauseMs = 1;
  }

  // Installs one answer per source. Calling it again replaces the earlier answers for the same
  // paths, which is what lets the scenario loop reuse one fixture.
  void Answer(Module module, ServiceA a, ServiceB b, ItemPage page) {
    switch (module) {
      case Module::Ends:
        // The module fixtures are served as GBK JavaScript, the charset the real endpoint
        // declares.
        market.ServeFixture(H::ItemModuleHost, "/modulet/jsonp.do", "itemmodulehost/item_sales_properties.js",
                            "application/javascript; charset=GBK");
        break;
      case Module::NoEnds:
        market.ServeFixture(H::ItemModuleHost, "/modulet/jsonp.do",
                            "itemmodulehost/item_sales_properties_no_ends.js", "application/javascript; charset=GBK");
        break;
      case Module::Down: market.Serve(H::ItemModuleHost, "/modulet/jsonp.do", Down()); break;
    }
    switch (a) {
      case ServiceA::Found:
        market.ServeFixture(H::ListingEndServiceHostA, "/seo/item-off.htm", "listingendservicehosta/item_off.html");
        break;
      case ServiceA::Unknown:
        market.ServeFixture(H::ListingEndServiceHostA, "/seo/item-off.htm",
                            "listingendservicehosta/item_off_unknown.html");
        break;
      case ServiceA::Down: market.Serve(H::ListingEndServiceHostA, "/seo/item-off.htm", Down()); break;
    }
    switch (b) {
      case ServiceB::Found:
        market.ServeFixture(H::ListingEndServiceHostB, "/", "listingendservicehostb/shxj_query.html");
        break;
      case ServiceB::NotFound:
        market.ServeFixture(H::ListingEndServiceHostB, "/", "listingendservicehostb/shxj_query_not_found.html");
        break;
      case ServiceB::Down: market.Serve(H::ListingEndServiceHostB, "/", Down()); break;
    }
    switch (page) {
      case ItemPage::Ends:
        market.ServeFixture(H::TaobaoItemHost, "/item.htm", "taobaoitemhost/item.htm", "text/html; charset=gbk");
        break;
      case ItemPage::OffShelf:
        market.ServeFixture(H::TaobaoItemHost, "/item.htm", "taobaoitemhost/item_off_shelf.htm",
                            "text/html; charset=gbk");
        break;
      case ItemPage::Down: market.Serve(H::TaobaoItemHost, "/item.htm", Down()); break;
    }
  }

  // Returns the new row's id, which is what row-mode lookups take.
  RowId AddRow(const std::string& id, const std::string& url) {
    RowId row = kNoRow;
    // Cells follow the search list's columns. The running number comes from the row count, the id
    // goes in column 2 and the URL in column 7, while column 6 (listing end) and column 11 (shop
    // address) stay empty for the lookup to fill.
    list.AppendRow({std::to_string(list.RowCount() + 1), "1", id, "268.00", "198.00", "3000", "", url, "title",
                    "pic", "nick", ""},
                   &row);
    return row;
  }

  // The item address on the fake item host is what both services must receive in their request
  // bodies.
  std::string ItemAddress(const std::string& id) const {
    return market.Url(H::TaobaoItemHost, "/item.htm?id=" + id);
  }

  FakeMarketplace market;
  // Asia/Shanghai is UTC+8, whose zero time reads 1970/1/1 08:00:00, the text the lookup writes
  // when no source has a time.
  ScopedZone zone{"Asia/Shanghai"};
  // Twelve columns, matching the cells AddRow fills.
  TextTable list{12};
  SearchOptions options;
  RecordingSurface surface;
  ListingEndEnv env;
};

// Empty text, the UTC+8 zero time written several ways and the listed placeholder dates count as
// no time. A second past zero, the UTC zero while the zone is UTC+8, a bare 2015/01/01 and a
// single space do not.
TEST(NoTimeTextTest, PlaceholdersAndZeroTimeCountAsNoTime) {
  ScopedZone zone("Asia/Shanghai");
  for (const char* text : {"", "1970/1/1 08:00:00", "1970/1/1", "1970/01/01 00:00:00", "1970/01/08 08:00:00",
                           "01/01 08:00:00", "0001/01/01 00:00:00", "2015/01/01 08:00:00"}) {
    EXPECT_TRUE(IsNoTimeText(text)) << text;
  }
  for (const char* text : {"2016/1/9 21:21:18", "1970/1/1 08:00:01", "1970/1/1 00:00:00", "2015/01/01", " "}) {
    EXPECT_FALSE(IsNoTimeText(text)) << text;
  }
}

// The machine zone's own epoch also counts: UTC-5 gives 1969/12/31 19:00:00 and UTC+5:30 gives
// 1970/1/1 05:30:00. The UTC+8 text counts in every zone.
TEST(NoTimeTextTest, OwnZoneZeroTimeCountsInEveryZone) {
  struct Case { const char* tz; const char* zero; };
  for (Case c : {Case{"UTC", "1970/1/1 00:00:00"}, Case{"America/New_York", "1969/12/31 19:00:00"},
                 Case{"Asia/Kolkata", "1970/1/1 05:30:00"}}) {
    ScopedZone zone(c.tz);
    EXPECT_TRUE(IsNoTimeText(c.zero)) << c.tz;
    EXPECT_TRUE(IsNoTimeText("1970/1/1 08:00:00")) << c.tz;  // the stored texts still count
    EXPECT_FALSE(IsNoTimeText("2016/1/9 21:21:18")) << c.tz;
  }
}

// NormalizeDateText turns year-month-day characters into slashes and leaves dashed dates alone.
// NormalizeDashText then swaps dashes for slashes and keeps the leading zeros. Empty text stays
// empty through both.
TEST(NoTimeTextTest, Normalisation) {
  struct Case { std::string in, date, both; };
  for (const Case& c : {
           Case{G("2016年1月9日 21:21:18"), "2016/1/9 21:21:18", "2016/1/9 21:21:18"},
           Case{"2016-01-10 09:30:00", "2016-01-10 09:30:00", "2016/01/10 09:30:00"},
           Case{G("1970年1月1日"), "1970/1/1", "1970/1/1"},
           Case{"", "", ""},
       }) {
    EXPECT_EQ(NormalizeDateText(c.in), c.date);
    EXPECT_EQ(NormalizeDashText(NormalizeDateText(c.in)), c.both);
  }
}

// Sources are tried in the order module, service A, service B, item page. The first real time
// wins, is written to column 6 and is returned, and no later source gets a request.
TEST_F(LookupTest, SourcesAreAskedInOrderUntilOneGivesATime) {
  struct Case {
    const char* name;
    Module module;
    ServiceA a;
    ServiceB b;
    ItemPage page;
    std::string expected;
    std::vector<H> asked;
  };
  const std::vector<H> all = {H::ItemModuleHost, H::ListingEndServiceHostA, H::ListingEndServiceHostB,
                              H::TaobaoItemHost};
  // Service B's dashed time comes back with slashes. When no source has a time, the UTC+8 zero
  // text is still returned and written.
  const std::vector<Case> cases = {
      {"item module", Module::Ends, ServiceA::Found, ServiceB::Found, ItemPage::Ends, "2016/1/9 21:21:18",
       {H::ItemModuleHost}},
      {"service A, dated with year-month-day characters", Module::NoEnds, ServiceA::Found, ServiceB::Found,
       ItemPage::Ends, "2016/1/9 21:21:18", {H::ItemModuleHost, H::ListingEndServiceHostA}},
      {"service B", Module::NoEnds, ServiceA::Unknown, ServiceB::Found, ItemPage::Ends, "2016/01/10 09:30:00",
       {H::ItemModuleHost, H::ListingEndServiceHostA, H::ListingEndServiceHostB}},
      {"item page after service B's not-found sentence", Module::NoEnds, ServiceA::Unknown, ServiceB::NotFound,
       ItemPage::Ends, "2016/1/13 04:05:09", all},
      {"item page after every service failed", Module::Down, ServiceA::Down, ServiceB::Down, ItemPage::Ends,
       "2016/1/13 04:05:09", all},
      {"nothing anywhere leaves the zero time", Module::NoEnds, ServiceA::Unknown, ServiceB::NotFound,
       ItemPage::OffShelf, "1970/1/1 08:00:00", all},
      {"all servers failing", Module::Down, ServiceA::Down, ServiceB::Down, ItemPage::Down, "1970/1/1 08:00:00",
       all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests and rows are reset for each case, so the counts below belong to this case alone.
    market.ClearRequests();
    list.Clear();
    Answer(c.module, c.a, c.b, c.page);
    RowId row = AddRow(kItemId, kTaobaoUrl);
    EXPECT_EQ(ListingEndLookup(row, 0, env), c.expected);
    EXPECT_EQ(list.CellOf(row, 6), c.expected);
    EXPECT_EQ(list.CellOf(row, 11), "");  // shop address not asked for
    for (H role : all) {
      bool expectAsked = std::find(c.asked.begin(), c.asked.end(), role) != c.asked.end();
      // Each source up to the one that answered is asked exactly once, and every source after it
      // gets no request.
      EXPECT_EQ(market.RequestsTo(role).size(), expectAsked ? 1u : 0u) << HostRoleName(role);
    }
  }
}

TEST_F(LookupTest, RequestsCarryTheItemAsEachSourceExpectsIt) {
  // The first three sources give no time, so all four are reached and every request shape can be
  // checked in a single lookup.
  Answer(Module::NoEnds, ServiceA::Unknown, ServiceB::NotFound, ItemPage::Ends);
  RowId row = AddRow(kItemId, kTaobaoUrl);
  {
    std::lock_guard<std::mutex> lock(ListingEndCookies().mutex);
    // A jar set before the lookup must go out with the item-page request and not with service A's.
    ListingEndCookies().jar = "cna=AbC123; t=77";
  }
  ListingEndLookup(row, 0, env);
  const std::string item = ItemAddress(kItemId);

  auto module = market.RequestsTo(H::ItemModuleHost);
  ASSERT_EQ(module.size(), 1u);
  EXPECT_EQ(module[0].method, "GET");
  EXPECT_EQ(module[0].target, "/modulet/jsonp.do?id=524375412093&name=itemSalesProperties");

  // Both services get this same User-Agent and a form POST that carries the full item address
  // rather than the bare id.
  const std::string serviceAgent =
      "Mozilla/5.0 (MSIE 9.0; qdesk 2.5.1277.202; Windows NT 6.1; WOW64; Trident/7.0; rv:11.0) like Gecko";
  auto a = market.RequestsTo(H::ListingEndServiceHostA);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].method, "POST");
  EXPECT_EQ(a[0].target, "/seo/item-off.htm");
  EXPECT_EQ(a[0].body, "flagLink=flagLink&word=" + item);
  EXPECT_EQ(a[0].Header("User-Agent"), serviceAgent);
  EXPECT_FALSE(a[0].HasHeader("Cookie"));

  auto b = market.RequestsTo(H::ListingEndServiceHostB);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].method, "POST");
  EXPECT_EQ(b[0].target, "/?do=tool.shxj:query");
  EXPECT_EQ(b[0].body, "url=" + item);
  EXPECT_EQ(b[0].Header("User-Agent"), serviceAgent);

  auto page = market.RequestsTo(H::TaobaoItemHost);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].method, "GET");
  EXPECT_EQ(page[0].target, "/item.htm?id=524375412093");
  // The item page gets a different agent from the services, and it carries the jar's cookies.
  EXPECT_EQ(page[0].Header("User-Agent"),
            "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/39.0.2171.99 Safari/537.36 LBBROWSER");
  EXPECT_EQ(page[0].Header("Cookie"), "cna=AbC123; t=77");
}

// With the listing-end option off the lookup returns a fixed text at once: no request, no cell
// change and no surface event, even though announceLastRow is set.
TEST_F(LookupTest, ListingEndOptionOffSendsNothingAndChangesNothing) {
  Answer(Module::Ends, ServiceA::Found, ServiceB::Found, ItemPage::Ends);
  options.SetLookup({false, true});
  env.announceLastRow = true;
  RowId row = AddRow(kItemId, kTaobaoUrl);
  auto before = list.RowCells(list.IndexOf(row));
  list.SetChangeListener([] {});  // journal on from here: any write would show in it
  EXPECT_EQ(ListingEndLookup(row, 0, env), G("已结束"));
  EXPECT_TRUE(market.Requests().empty());
  EXPECT_EQ(list.RowCells(list.IndexOf(row)), before);
  EXPECT_TRUE(list.DrainChanges().empty());
  EXPECT_TRUE(surface.Events().empty());
}

// A zero row with an item number selects single-item mode. The number goes into the module query
// as given, the shop-address host is not asked, and neither the list nor the surface is touched,
// even with the listing-end option off.
TEST_F(LookupTest, SingleItemModeTouchesNoListWhateverTheOptions) {
  Answer(Module::Ends, ServiceA::Found, ServiceB::Found, ItemPage::Ends);
  options.SetLookup({false, true});  // would stop or extend a row-mode lookup
  env.announceLastRow = true;
  AddRow(kItemId, kTmallUrl);
  list.SetChangeListener([] {});  // journal on from here: any write would show in it
  EXPECT_EQ(ListingEndLookup(0, 5243754120931LL, env), "2016/1/9 21:21:18");
  auto module = market.RequestsTo(H::ItemModuleHost);
  ASSERT_EQ(module.size(), 1u);
  EXPECT_EQ(module[0].target, "/modulet/jsonp.do?id=5243754120931&name=itemSalesProperties");
  EXPECT_TRUE(market.RequestsTo(H::TmallMobileItemHost).empty());
  EXPECT_TRUE(list.DrainChanges().empty());
  EXPECT_TRUE(surface.Events().empty());
}

// For kTmallUrl the shop address comes from TmallMobileItemHost and its mobile link is rewritten
// to the desktop form; a GBK page reads like the UTF-8 one. Any other URL, including one with the
// host name in capitals, uses the item page. No cookie goes with either request.
TEST_F(LookupTest, ShopAddressOfTmallAndTaobaoItems) {
  const std::string tmallGbkPage = Utf8ToGbk(Fixture("tmallmobileitemhost/item.htm"));
  struct Case {
    const char* name;
    std::string itemUrl;
    bool gbkTmallPage;
    H asked;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Tmall item: mobile shop link made the desktop one", kTmallUrl, false, H::TmallMobileItemHost,
       "http://yanggaorong.tmall.com"},
      {"Tmall item page in GBK", kTmallUrl, true, H::TmallMobileItemHost, "http://yanggaorong.tmall.com"},
      {"Taobao item", kTaobaoUrl, false, H::TaobaoItemHost, "http://shop105766.taobao.com"},
      {"TMALL in capitals is a Taobao item", "http://detail.TMALL.com/item.htm?id=524375412093", false,
       H::TaobaoItemHost, "http://shop105766.taobao.com"},
  };
  options.SetLookup({true, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    market.ClearRequests();
    Answer(Module::Ends, ServiceA::Found, ServiceB::Found, ItemPage::Ends);
    if (c.gbkTmallPage)
      market.Serve(H::TmallMobileItemHost, "/item.htm", testing::Ok(tmallGbkPage, "text/html; charset=gbk"));
    else
      market.ServeFixture(H::TmallMobileItemHost, "/item.htm", "tmallmobileitemhost/item.htm",
                          "text/html; charset=utf-8");
    RowId row = AddRow(kItemId, c.itemUrl);
    EXPECT_EQ(ListingEndLookup(row, 0, env), "2016/1/9 21:21:18");
    EXPECT_EQ(list.CellOf(row, 11), c.expected);
    EXPECT_EQ(list.CellOf(row, 6), "2016/1/9 21:21:18");
    auto shop = market.RequestsTo(c.asked);
    ASSERT_EQ(shop.size(), 1u);
    EXPECT_EQ(shop[0].target, "/item.htm?id=524375412093");
    EXPECT_FALSE(shop[0].HasHeader("Cookie"));
    // The other host must get nothing, so the choice of host is exact.
    H other = c.asked == H::TaobaoItemHost ? H::TmallMobileItemHost : H::TaobaoItemHost;
    EXPECT_TRUE(market.RequestsTo(other).empty());
  }
}

TEST_F(LookupTest, MissingShopLinkIsFetchedOnceMoreThenWrittenAsBareScheme) {
  // Answers of the Taobao item page in turn; the lookup must stop after two.
  struct Case {
    const char* name;
    std::vector<std::string> pages;
    std::string expected;
  };
  const std::string good = Fixture("taobaoitemhost/item.htm");
  const std::string none = Fixture("taobaoitemhost/item_off_shelf.htm");
  for (const Case& c : {Case{"second answer has it", {none, good}, "http://shop105766.taobao.com"},
                        Case{"empty answer, then the link", {"", good}, "http://shop105766.taobao.com"},
                        Case{"never", {none, none, good}, "http://"}}) {
    SCOPED_TRACE(c.name);
    market.ClearRequests();
    Answer(Module::Ends, ServiceA::Found, ServiceB::Found, ItemPage::Ends);
    auto served = std::make_shared<std::atomic<size_t>>(0);
    market.Handle(H::TaobaoItemHost, "/item.htm", [pages = c.pages, served](const RecordedRequest&) {
      // Counts the answers served; std::min keeps serving the last page once the list runs out.
      size_t n = (*served)++;
      return testing::Ok(pages[std::min(n, pages.size() - 1)], "text/html; charset=gbk");
    });
    options.SetLookup({true, true});
    RowId row = AddRow(kItemId, kTaobaoUrl);
    ListingEndLookup(row, 0, env);
    EXPECT_EQ(list.CellOf(row, 11), c.expected);
    // The module supplies the time, so both item-page requests are shop-address fetches: the first
    // one and a single retry.
    EXPECT_EQ(market.RequestsTo(H::TaobaoItemHost).size(), 2u);
  }
}

// Every time source fails, yet the shop address is still fetched and written beside the returned
// zero time.
TEST_F(LookupTest, ShopAddressIsWrittenEvenWithoutATime) {
  Answer(Module::Down, ServiceA::Down, ServiceB::Down, ItemPage::Down);
  market.ServeFixture(H::TmallMobileItemHost, "/item.htm", "tmallmobileitemhost/item.htm", "text/html; charset=utf-8");
  options.SetLookup({true, true});
  RowId row = AddRow(kItemId, kTmallUrl);
  EXPECT_EQ(ListingEndLookup(row, 0, env), "1970/1/1 08:00:00");
  EXPECT_EQ(list.CellOf(row, 11), "http://yanggaorong.tmall.com");
}

// The completion message shows only when announceLastRow is set and the looked-up row is the
// list's last; IdAt(lookedUp - 1) turns the 1-based position into a row id.
TEST_F(LookupTest, CompletionMessageOnlyForTheLastRowWhenAsked) {
  struct Case {
    const char* name;
    int rows;
    int lookedUp;
    bool announce;
    bool shown;
  };
  for (Case c : {Case{"last row, menu command", 3, 3, true, true}, Case{"not the last row", 3, 2, true, false},
                 Case{"last row, collection task", 3, 3, false, false}, Case{"only row", 1, 1, true, true}}) {
    SCOPED_TRACE(c.name);
    Answer(Module::Ends, ServiceA::Found, ServiceB::Found, ItemPage::Ends);
    list.Clear();
    surface.Clear();
    for (int i = 0; i < c.rows; ++i) AddRow(kItemId, kTaobaoUrl);
    env.announceLastRow = c.announce;
    ListingEndLookup(list.IdAt(c.lookedUp - 1), 0, env);
    EXPECT_EQ(surface.Messages(), c.shown ? std::vector<std::string>{G("数据采集完毕!")} : std::vector<std::string>{});
  }
}

TEST_F(LookupTest, MenuCommandLooksUpTheSelectedRow) {
  Answer(Module::Ends, ServiceA::Found, ServiceB::Found, ItemPage::Ends);
  AddRow("111", kTaobaoUrl);
  AddRow("222", kTaobaoUrl);

  // With no row selected (-1) nothing is sent and nothing is shown.
  list.SetSelectedRow(-1);
  LookupSelectedRowListingEnd(env);
  EXPECT_TRUE(market.Requests().empty());
  EXPECT_TRUE(surface.Events().empty());

  list.SetSelectedRow(1);
  LookupSelectedRowListingEnd(env);  // announces even though env says not to
  auto module = market.RequestsTo(H::ItemModuleHost);
  ASSERT_EQ(module.size(), 1u);
  EXPECT_EQ(module[0].target, "/modulet/jsonp.do?id=222&name=itemSalesProperties");
  // Only the selected row's id is sent, and only that row's column 6 changes.
  EXPECT_EQ(list.Cell(1, 6), "2016/1/9 21:21:18");
  EXPECT_EQ(list.Cell(0, 6), "");
  EXPECT_EQ(surface.Messages(), std::vector<std::string>{G("数据采集完毕!")});
}

TEST_F(LookupTest, ZeroTimeOfTheMachineZoneLeadsToTheNextSource) {
  // On a machine outside UTC+8 the item module's missing number reads as
  // that zone's zero time; it must still count as no time.
  for (const char* tz : {"UTC", "America/New_York"}) {
    SCOPED_TRACE(tz);
    ScopedZone zone(tz);
    market.ClearRequests();
    Answer(Module::NoEnds, ServiceA::Found, ServiceB::Found, ItemPage::Ends);
    RowId row = AddRow(kItemId, kTaobaoUrl);
    EXPECT_EQ(ListingEndLookup(row, 0, env), "2016/1/9 21:21:18");
    // The module has no end time, and service A is asked only because the zone's own zero text was
    // read as no time.
    EXPECT_EQ(market.RequestsTo(H::ListingEndServiceHostA).size(), 1u);
  }
}

TEST_F(LookupTest, ConcurrentLookupsKeepEveryCookie) {
  Answer(Module::Down, ServiceA::Down, ServiceB::Down, ItemPage::Ends);
  {
    std::lock_guard<std::mutex> lock(ListingEndCookies().mutex);
    ListingEndCookies().jar = "keep=1; gone=2";
  }
  // Each answer sets its own cookie; one also deletes "gone". No answer goes
  // out before all ten requests are in, so every lookup sends the jar as it
  // was before any answer: a jar overwritten rather than merged would keep
  // one lookup's cookie only. The wait stays below the request's 5 s time-out.
  const std::string page = Fixture("taobaoitemhost/item.htm");
  // Every handler call counts itself in, wakes the others and waits up to 3 s for all ten to
  // arrive before answering.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
  };
  auto gate = std::make_shared<Gate>();
  market.Handle(H::TaobaoItemHost, "/item.htm", [page, gate](const RecordedRequest& r) {
    {
      std::unique_lock lock(gate->mutex);
      ++gate->arrived;
      gate->changed.notify_all();
      gate->changed.wait_for(lock, std::chrono::seconds(3), [&] { return gate->arrived >= 10; });
    }
    // The id is the text after id=, which AddRow set to 0 through 9. Item 5's answer also sets
    // gone=deleted, after which the jar must hold no gone= entry.
    std::string id = r.target.substr(r.target.find("id=") + 3);
    Response answer = testing::Ok(page, "text/html; charset=gbk");
    answer.headers.push_back({"Set-Cookie", "c" + id + "=v" + id + "; Path=/; HttpOnly"});
    if (id == "5") answer.headers.push_back({"Set-Cookie", "gone=deleted; Path=/"});
    return answer;
  });
  for (int i = 0; i < 10; ++i) AddRow(std::to_string(i), kTaobaoUrl);

  ThreadPool pool;
  // The module and both services are down, so each looked-up row reaches the item page. WaitIdle
  // returns once every queued row id has been looked up.
  pool.Create([&](int row, int) { ListingEndLookup(row, 0, env); }, 10);
  for (int i = 0; i < 10; ++i) pool.AddTask(list.IdAt(i));
  pool.WaitIdle();

  // Every row gets the item page's time, which shows that each concurrent lookup wrote to its own
  // row.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(list.Cell(i, 6), "2016/1/13 04:05:09") << i;
  std::string jar;
  {
    std::lock_guard<std::mutex> lock(ListingEndCookies().mutex);
    jar = ListingEndCookies().jar;
  }
  for (int i = 0; i < 10; ++i) {
    std::string item = "c" + std::to_string(i) + "=v" + std::to_string(i);
    // Wrapping the jar in "; " and ";" makes each pair match whole, never as part of a longer name
    // or value.
    EXPECT_NE(("; " + jar + ";").find("; " + item + ";"), std::string::npos) << item << " missing from " << jar;
  }
  EXPECT_NE(("; " + jar + ";").find("; keep=1;"), std::string::npos) << jar;
  EXPECT_EQ(jar.find("gone="), std::string::npos) << jar;
  for (const auto& r : market.RequestsTo(H::TaobaoItemHost))
    EXPECT_NE(r.Header("Cookie").find("keep=1"), std::string::npos);

  // A later lookup sends what the earlier answers set.
  market.ClearRequests();
  // A lookup after the concurrent ones must send cookies set by their answers, c9=v9 among them.
  ListingEndLookup(1, 0, env);
  auto later = market.RequestsTo(H::TaobaoItemHost);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_NE(later[0].Header("Cookie").find("c9=v9"), std::string::npos);
}

TEST_F(LookupTest, RealPausesAfterTheModuleAndBeforeTheShopAddress) {
  Answer(Module::Ends, ServiceA::Found, ServiceB::Found, ItemPage::Ends);
  options.SetLookup({true, true});
  // The default pause must be 500 ms. With the shop address on, one lookup pauses after the module
  // answer and again before the shop fetch, so it takes at least 2 × 500 = 1000 ms.
  env.pauseMs = ListingEndEnv{}.pauseMs;
  EXPECT_EQ(env.pauseMs, 500);
  RowId row = AddRow(kItemId, kTaobaoUrl);
  auto t0 = std::chrono::steady_clock::now();
  ListingEndLookup(row, 0, env);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
  EXPECT_EQ(list.CellOf(row, 11), "http://shop105766.taobao.com");
}

TEST_F(LookupTest, PausesKeepTheWindowResponsiveThroughTheHook) {
  Answer(Module::Ends, ServiceA::Found, ServiceB::Found, ItemPage::Ends);
  options.SetLookup({true, true});
  env.pauseMs = 500;
  std::vector<int> waits;
  std::mutex m;
  // The hook takes the place of the plain sleep and records each pause length. It is cleared
  // afterwards so that later tests sleep normally.
  SetPumpingWaitHook([&](int ms) {
    std::lock_guard<std::mutex> lock(m);
    waits.push_back(ms);
    return true;
  });
  RowId row = AddRow(kItemId, kTaobaoUrl);
  ListingEndLookup(row, 0, env);
  SetPumpingWaitHook(nullptr);
  EXPECT_EQ(waits, (std::vector<int>{500, 500}));
}

TEST_F(LookupTest, StopLeavesTheListAlone) {
  Answer(Module::NoEnds, ServiceA::Found, ServiceB::Found, ItemPage::Ends);
  RowId row = AddRow(kItemId, kTaobaoUrl);
  // A stop requested before the lookup ends it before any cell is written or service A is asked.
  // ResetStopForTests clears the stop so that later tests run.
  RequestStop();
  ListingEndLookup(row, 0, env);
  ResetStopForTests();
  EXPECT_EQ(list.CellOf(row, 6), "");
  EXPECT_TRUE(market.RequestsTo(H::ListingEndServiceHostA).empty());
}

}  // namespace
}  // namespace quillark
