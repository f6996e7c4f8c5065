// Whole shop collections against the fake marketplace: rows by identity,
// the page walk, the detail options, thumbnails, and lists that the user
// sorts or clears while details still arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <unistd.h>

#include "app/shop_session.h"
#include "core/history/comparison.h"
#include "core/history/history_store.h"
#include "core/lists/list_operations.h"
#include "core/lists/shop_list.h"
#include "core/model/surface.h"
#include "core/shop/item_details.h"
#include "core/shop/shop_collection.h"
#include "core/text/charset.h"
#include "core/text/text.h"
#include "tests/support/demo_shop.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/gate.h"
#include "tests/support/wait_until.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::RecordedRequest;
using testing::WaitUntil;
using testing::ShopDemo;

// Upper bound, in milliseconds, on each wait for a run, a request or a save.
constexpr int kWaitMs = 30000;

// Each test builds its own fake marketplace, recording surface and shop session, so no state
// carries over between cases.
struct Fixture {
  FakeMarketplace market;
  RecordingSurface surface;
  ShopSession session{surface};
  Fixture() {
    // These settings are applied before any start, so every run of this fixture uses them.
    session.collection.stockWaitMs = 20;
    session.collection.revealPaceMs = -1;
  }
  // Starts a collection of the shop and waits for its end.
  void Collect(const std::string& address = "http://myshop.tmall.com") {
    // Fails the test unless the start is accepted and the current run finishes within kWaitMs.
    ASSERT_EQ(StartShopCollection(session.collection, address), ShopStart::Started);
    ASSERT_TRUE(session.collection.CurrentRun()->WaitFinished(kWaitMs));
  }
  // Gives the "p" query value of each listing request, in the order asked; atoi yields 0 when it
  // is missing.
  std::vector<int> ListingPagesAsked() const {
    std::vector<int> pages;
    for (const RecordedRequest& r : market.RequestsTo(HostRole::TmallMobileShopDomain))
      pages.push_back(std::atoi(testing::QueryValue(r.target, "p").c_str()));
    return pages;
  }
};

// Expected cell texts, each derived from the demo shop's item id alone.
std::string ExpectedCategory(std::uint64_t id) { return G("女装/女士精品/") + testing::ShopItemLeaf(id); }
std::string ExpectedListingEnd(std::uint64_t id) {
  // The demo end time is in seconds and is multiplied by 1000 to give the milliseconds
  // EpochToDateTime takes.
  return ListingEndText(EpochToDateTime(testing::ShopItemEnds(id) * 1000));
}
std::string ExpectedAttributes(std::uint64_t id) {
  return G("货号：") + std::to_string(id) + G("；颜色分类：红色；尺码：M；");
}

// Every filled cell of every row belongs to the row's own item.
void ExpectRowsOnTheirOwnItems(const ShopSession& s) {
  for (int i = 0; i < s.list.RowCount(); ++i) {
    const TextTable::Row row = s.list.RowCells(i);
    // The id is read from the row itself, so every cell is checked against its own item whatever
    // the row order. Empty detail cells are allowed, since an option may be off or its answer not
    // yet written.
    const std::uint64_t id = std::strtoull(row[kShopColItemId].c_str(), nullptr, 10);
    SCOPED_TRACE(row[kShopColItemId]);
    EXPECT_EQ(row[kShopColTitle], Utf8ToGbk(testing::ShopItemTitle(id)));
    EXPECT_NE(row[kShopColItemUrl].find("id=" + row[kShopColItemId]), std::string::npos);
    if (!row[kShopColStock].empty()) {
      EXPECT_EQ(row[kShopColStock], testing::ShopItemStock(id));
    }
    if (!row[kShopColSold].empty()) {
      EXPECT_EQ(row[kShopColSold], testing::ShopItemSold(id));
    }
    if (!row[kShopColRating].empty()) {
      EXPECT_EQ(row[kShopColRating], testing::ShopItemRating(id));
    }
    if (!row[kShopColCategory].empty()) {
      EXPECT_EQ(row[kShopColCategory], ExpectedCategory(id));
    }
    if (!row[kShopColListingEnd].empty()) {
      EXPECT_EQ(row[kShopColListingEnd], ExpectedListingEnd(id));
    }
    if (!row[kShopColAttributes].empty()) {
      EXPECT_EQ(row[kShopColAttributes], ExpectedAttributes(id));
    }
    // A picture is its own item's thumbnail, or none (an empty slot).
    if (const auto bytes = s.thumbnails.Get(s.list.IdAt(i)); bytes && !bytes->empty()) {
      EXPECT_TRUE(*bytes == testing::ShopItemThumbnail(id));
    }
  }
}

// The demo holds 48 items on listing pages of 24. The number of pages asked follows totalResults,
// and the walk always asks one page more than it counts. With total 0, pages 1 and 2 are asked and
// only page 1's 24 rows land.
TEST(ShopWalk, PageCountFromTotalResultsAndOnePageBeyond) {
  const struct {
    long long total;
    std::vector<int> pages;
    int rows;
  } cases[] = {
      {48, {1, 2, 3, 4}, 48},  // three pages (the third empty), the fourth asked and not read
      {47, {1, 2, 3}, 48},     // two pages
      {0, {1, 2}, 24},         // one page, whatever it holds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    Fixture f;
    ShopDemo demo;
    demo.items = 48;
    demo.totalResults = c.total;
    testing::ServeShop(f.market, demo);
    f.Collect();
    EXPECT_EQ(f.ListingPagesAsked(), c.pages);
    EXPECT_EQ(f.session.list.RowCount(), c.rows);
    // pageCount is one less than the number of pages asked, because the extra page asked is not
    // counted.
    EXPECT_EQ(f.session.collection.CurrentRun()->Progress().pageCount, static_cast<int>(c.pages.size()) - 1);
  }
}

// An address with no scheme and with a path still yields the label "myshop". The request host is
// that label joined to the fake shop domain, and the first request asks for p=1 with an iPhone
// agent.
TEST(ShopWalk, ListingRequestCarriesTheIphoneAgentAndTheLabelHost) {
  Fixture f;
  testing::ServeShop(f.market, ShopDemo{});
  f.Collect("myshop.tmall.com/shop/view_shop.htm");
  const auto asked = f.market.RequestsTo(HostRole::TmallMobileShopDomain);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].host, "myshop." + f.market.Host(HostRole::TmallMobileShopDomain));
  EXPECT_EQ(asked[0].target, "/shop/shop_auction_search.do?&sort=default&p=1");
  EXPECT_NE(asked[0].Header("User-Agent").find("iPhone OS 5_0"), std::string::npos);
}

TEST(ShopWalk, RowsStayContiguousAfterAFailedPageAndNumberingContinues) {
  Fixture f;
  ShopDemo demo;
  // With 24 items a page, 72 items fill pages 1 to 3, and page 4 is the empty one.
  demo.items = 72;  // four pages, the fourth empty
  demo.failingPages = {2};
  testing::ServeShop(f.market, demo);
  f.Collect();
  // Page 2 failed once and was not tried again.
  EXPECT_EQ(f.ListingPagesAsked(), (std::vector<int>{1, 2, 3, 4, 5}));
  ASSERT_EQ(f.session.list.RowCount(), 48);
  for (int i = 0; i < 48; ++i) {
    // Items 24–47 belonged to the failed page 2, so for i >= 24 row i holds item i+24.
    const int index = i < 24 ? i : i + 24;  // page 3's items follow page 1's
    // Serial numbers run 1..48 without a gap where the failed page would be.
    EXPECT_EQ(f.session.list.Cell(i, kShopColSerial), std::to_string(i + 1));
    EXPECT_EQ(f.session.list.Cell(i, kShopColItemId), std::to_string(testing::ShopItemId(index)));
  }
  const auto problems = f.session.collection.CurrentRun()->Progress().problems;
  ASSERT_GE(problems.size(), 1u);
  EXPECT_EQ(problems[0].page, 2);

  // A second collection into the list that still holds these rows.
  f.Collect();
  // The second run appends 48 more rows numbered 49–96, and row 48 holds item 0 again: rows of the
  // same item are not merged.
  ASSERT_EQ(f.session.list.RowCount(), 96);
  for (int i = 0; i < 96; ++i) EXPECT_EQ(f.session.list.Cell(i, kShopColSerial), std::to_string(i + 1));
  EXPECT_EQ(f.session.list.Cell(48, kShopColItemId), std::to_string(testing::ShopItemId(0)));
}

// Each option is ticked on its own. Every host in its list gets one request per item (30), and no
// other detail host gets any. Only its own columns are filled, and mobile price and payments stay
// empty under every option here.
TEST(ShopDetails, EachOptionAloneAsksItsOwnHostsAndFillsItsOwnCells) {
  enum Opt { None, Stock, Category, Attributes, Rating };
  const struct {
    Opt option;
    std::vector<HostRole> asked;
    std::vector<int> columns;
  } cases[] = {
      {None, {}, {}},
      {Stock, {HostRole::TmallSkipHost}, {kShopColSold, kShopColStock}},
      {Category, {HostRole::ItemModuleHost, HostRole::CategoryInfoHost}, {kShopColCategory, kShopColListingEnd}},
      {Attributes, {HostRole::TmallMobileDetailHost}, {kShopColAttributes}},
      {Rating, {HostRole::TmallRateHost}, {kShopColRating}},
  };
  // TmallItemHost is included so the check also proves that no thumbnail is fetched while
  // thumbnails are off.
  const HostRole detailHosts[] = {HostRole::TmallSkipHost, HostRole::ItemModuleHost, HostRole::CategoryInfoHost,
                                  HostRole::TmallMobileDetailHost, HostRole::TmallRateHost, HostRole::TmallItemHost};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.option));
    Fixture f;
    ShopDemo demo;
    demo.items = 30;
    testing::ServeShop(f.market, demo);
    ShopOptions& o = f.session.options;
    o.stock = c.option == Stock;
    o.category = c.option == Category;
    o.attributes = c.option == Attributes;
    o.rating = c.option == Rating;
    f.Collect();
    ASSERT_EQ(f.session.list.RowCount(), 30);
    for (HostRole role : detailHosts) {
      const bool expected = std::find(c.asked.begin(), c.asked.end(), role) != c.asked.end();
      EXPECT_EQ(f.market.RequestsTo(role).size(), expected ? 30u : 0u) << HostRoleName(role);
    }
    for (int i = 0; i < 30; ++i) {
      for (int col : {kShopColSold, kShopColStock, kShopColCategory, kShopColListingEnd, kShopColAttributes,
                      kShopColRating, kShopColMobilePrice, kShopColPayments}) {
        const bool filled = std::find(c.columns.begin(), c.columns.end(), col) != c.columns.end();
        EXPECT_EQ(!f.session.list.Cell(i, col).empty(), filled) << "row " << i << " column " << col;
      }
    }
    ExpectRowsOnTheirOwnItems(f.session);
    if (c.option == Stock) {
      // The stored agent line has no colon, so the routine's own agent goes out.
      for (const RecordedRequest& r : f.market.RequestsTo(HostRole::TmallSkipHost)) {
        // Besides the agent, each stock request must target initItemDetail with the item id and
        // carry a jQuery callback parameter.
        EXPECT_EQ(r.Header("User-Agent").find("Nexus 7"), std::string::npos);
        EXPECT_EQ(r.target.find("/core/initItemDetail.htm?&itemId="), 0u);
        EXPECT_NE(r.target.find("&callback=jQuery"), std::string::npos);
      }
    }
    if (c.option == Category) {
      // With category alone, row 0 still comes out in item 0's category.
      EXPECT_EQ(f.session.list.Cell(0, kShopColCategory), ExpectedCategory(testing::ShopItemId(0)));
    }
  }
}

// itemEnds is in milliseconds and shown eight hours ahead of UTC. 1452345678000 is 13:21:18 UTC on
// 9 January 2016, which shows as 21时21分18秒. Zero shows as 1970年1月1日8时, with zero minutes and
// seconds left out.
TEST(ShopDetails, ListingEndAndCategoryFromWhatTheAnswersSay) {
  const struct {
    const char* module;
    const char* listingEnd;
  } cases[] = {
      {R"(jsonp({"leafCategoryId":1,"itemEnds":1452345678000,"x":1}))", "2016年1月9日21时21分18秒"},
      {R"(jsonp({"leafCategoryId":1,"itemEnds":0,"x":1}))", "1970年1月1日8时"},
      {R"(jsonp({"leafCategoryId":1,"x":1}))", ""},  // no itemEnds: empty, not 1970
      {R"(jsonp({"leafCategoryId":1,"itemEnds":null,"x":1}))", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    Fixture f;
    ShopDemo demo;
    demo.items = 1;
    testing::ServeShop(f.market, demo);
    f.market.Serve(HostRole::ItemModuleHost, "/modulet/jsonp.do", testing::Ok(c.module));
    f.session.options.category = true;
    f.Collect();
    EXPECT_EQ(f.session.list.Cell(0, kShopColListingEnd), G(c.listingEnd));
    // The category path ends in leafCategoryId, here 1.
    EXPECT_EQ(f.session.list.Cell(0, kShopColCategory), G("女装/女士精品/1"));
  }
}

// The listing sends the auctionId unquoted as 12/../x. The row keeps that text as its id and in
// its address, yet with every option ticked no detail host gets a request for it.
TEST(ShopDetails, ItemIdsThatAreNotDigitsAreNeverSent) {
  Fixture f;
  testing::ServeShop(f.market, ShopDemo{});
  f.market.Serve(HostRole::TmallMobileShopDomain, "/shop/shop_auction_search.do",
                 testing::Ok(R"({"totalResults":"1","items":[{"auctionId":12/../x,"title":"t","picUrl":"//p/a.jpg","reservePrice":"1","auctionUrl":"u"}]})"));
  ShopOptions& o = f.session.options;
  o.stock = o.category = o.attributes = o.rating = true;
  f.Collect();
  ASSERT_EQ(f.session.list.RowCount(), 1);
  EXPECT_EQ(f.session.list.Cell(0, kShopColItemId), "12/../x");
  EXPECT_NE(f.session.list.Cell(0, kShopColItemUrl).find("?id=12/../x"), std::string::npos);
  for (HostRole role : {HostRole::TmallSkipHost, HostRole::ItemModuleHost, HostRole::CategoryInfoHost,
                        HostRole::TmallMobileDetailHost, HostRole::TmallRateHost})
    EXPECT_TRUE(f.market.RequestsTo(role).empty()) << HostRoleName(role);
}

// An option changed while a worker waits on its answer: ticked after its
// fetch step it writes an empty cell; unticked before the write it writes
// nothing.
TEST(ShopDetails, OptionsAreReadAgainWhenTheRowIsWritten) {
  Fixture f;
  ShopDemo demo;
  demo.items = 1;
  testing::ServeShop(f.market, demo);
  std::mutex m;
  std::condition_variable cv;
  bool asked = false, release = false;
  // The rating answer is held until the test releases it; asked tells the test that the worker has
  // reached its fetch.
  f.market.Handle(HostRole::TmallRateHost, "/list_dsr_info.htm", [&](const RecordedRequest&) {
    std::unique_lock lock(m);
    asked = true;
    cv.notify_all();
    // Capped at 20 s so a failing test cannot hold the marketplace thread forever.
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
    return testing::Ok(R"({"gradeAvg":4.9,"x":1})");
  });
  f.session.options.rating = true;
  ASSERT_EQ(StartShopCollection(f.session.collection, "http://myshop.tmall.com"), ShopStart::Started);
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return asked; }));
  }
  // While the worker waits, both cells are set to "before" and the two options are swapped, so the
  // test can tell which cells the finished row writes.
  const RowId row = f.session.list.IdAt(0);
  f.session.list.SetCellOf(row, kShopColRating, "before");
  f.session.list.SetCellOf(row, kShopColStock, "before");
  f.session.options.rating = false;
  f.session.options.stock = true;
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(f.session.collection.CurrentRun()->WaitFinished(kWaitMs));
  EXPECT_EQ(f.session.list.CellOf(row, kShopColRating), "before");  // unticked: not written
  EXPECT_EQ(f.session.list.CellOf(row, kShopColStock), "");         // ticked late: written empty
  // Stock was ticked only after the fetch step, so it was never asked for.
  EXPECT_TRUE(f.market.RequestsTo(HostRole::TmallSkipHost).empty());
}

// Five detail options and thumbnails arrive with delays while the list is sorted and rows deleted.
// Every late value must land on its own item's row, whatever its position.
TEST(ShopDetails, SortingAndDeletingWhileDetailsArriveKeepsEveryValueOnItsItem) {
  Fixture f;
  ShopDemo demo;
  demo.items = 120;
  demo.latencyMs = 5;
  demo.detailLatencyMs = 15;
  testing::ServeShop(f.market, demo);
  ShopOptions& o = f.session.options;
  o.stock = o.category = o.attributes = o.rating = o.thumbnails = true;
  ASSERT_EQ(StartShopCollection(f.session.collection, "http://myshop.tmall.com"), ShopStart::Started);
  const auto run = f.session.collection.CurrentRun();
  int clicks = 0, deleted = 0;
  const int columns[] = {kShopColItemId, kShopColStock, kShopColTitle, kShopColRating, kShopColListingEnd};
  // Polls every 10 ms. Each pass sorts by the next of five columns; every seventh pass deletes the
  // top row.
  while (!run->WaitFinished(10)) {
    SortListByColumn(f.session.list, columns[clicks % 5], NextSortAscending(f.session.listClicks));
    if (++clicks % 7 == 0 && f.session.list.RowCount() > 0 && f.session.list.DeleteRow(0)) ++deleted;
    // A bound so a run that never finishes cannot loop forever.
    ASSERT_LT(clicks, 5000);
  }
  EXPECT_GT(clicks, 3);
  // Late details never bring a deleted row back.
  EXPECT_EQ(f.session.list.RowCount(), 120 - deleted);
  ExpectRowsOnTheirOwnItems(f.session);
  for (int i = 0; i < f.session.list.RowCount(); ++i) {
    // Once the run ends, every remaining row has its stock and a thumbnail slot.
    EXPECT_FALSE(f.session.list.Cell(i, kShopColStock).empty());
    EXPECT_NE(f.session.thumbnails.Get(f.session.list.IdAt(i)), nullptr);
  }
}

TEST(ShopDetails, ClearingWhileDetailsArriveLeavesNothingOfTheOldRows) {
  Fixture f;
  ShopDemo demo;
  demo.items = 48;
  demo.detailLatencyMs = 20;
  testing::ServeShop(f.market, demo);
  ShopOptions& o = f.session.options;
  o.stock = o.rating = o.thumbnails = true;
  ASSERT_EQ(StartShopCollection(f.session.collection, "http://myshop.tmall.com"), ShopStart::Started);
  // Clearing after four requests falls mid-run, while detail answers for the old rows are still on
  // their way.
  ASSERT_TRUE(f.market.WaitForRequests(4, kWaitMs));
  f.session.ClearList();
  ASSERT_TRUE(f.session.collection.CurrentRun()->WaitFinished(kWaitMs));
  ExpectRowsOnTheirOwnItems(f.session);
  // Late thumbnails of cleared rows are not kept beyond the rows that remain.
  EXPECT_LE(f.session.thumbnails.Count(), static_cast<std::size_t>(f.session.list.RowCount()));
  // A fresh collection never shows the rows it replaced.
  f.session.ClearList();
  f.Collect();
  EXPECT_EQ(f.session.list.RowCount(), 48);
  EXPECT_EQ(f.session.list.Cell(0, kShopColSerial), "1");
  ExpectRowsOnTheirOwnItems(f.session);
}

// With thumbnails off, nothing is fetched or stored. With them on, a picture of kMaxBytes+1 bytes
// and a 500 answer both leave empty slots, so only item 0's picture is kept.
TEST(ShopThumbnails, OnlyWhenTickedAndNeverOverTheSizeLimitNorAnErrorPage) {
  Fixture f;
  ShopDemo demo;
  demo.items = 3;
  testing::ServeShop(f.market, demo);
  f.Collect();
  EXPECT_TRUE(f.market.RequestsTo(HostRole::TmallItemHost).empty());
  EXPECT_EQ(f.session.thumbnails.Count(), 0u);

  f.session.ClearList();
  f.session.options.thumbnails = true;
  const std::uint64_t big = testing::ShopItemId(1);
  f.market.Serve(HostRole::TmallItemHost, "/pic/" + std::to_string(big) + ".jpg_100x100q100.jpg",
                 testing::Ok(std::string(ThumbnailStore::kMaxBytes + 1, 'j'), "image/jpeg"));
  // An error page is no thumbnail either: an empty slot, a failed download.
  f.market.Serve(HostRole::TmallItemHost, "/pic/" + std::to_string(testing::ShopItemId(2)) + ".jpg_100x100q100.jpg",
                 testing::Status(500, "<html>500 ERROR PAGE</html>"));
  f.Collect();
  ASSERT_EQ(f.session.list.RowCount(), 3);
  EXPECT_EQ(f.session.thumbnails.Count(), 1u);
  // Unsorted, rows 1 and 2 are items 1 and 2: both have a slot, and it is empty.
  for (int row : {1, 2}) {
    const auto slot = f.session.thumbnails.Get(f.session.list.IdAt(row));
    ASSERT_NE(slot, nullptr) << row;
    EXPECT_TRUE(slot->empty()) << row;
  }
  ExpectRowsOnTheirOwnItems(f.session);
}

// None of these addresses sends a request or adds a row. The first three show their message. An
// invalid label shows none but still creates a run, which is waited for before the checks.
TEST(ShopStartChecks, MessagesAndLabelsThatMakeNoRequest) {
  const struct {
    const char* address;
    ShopStart start;
    const char* message;
  } cases[] = {
      {"", ShopStart::NoAddress, "请输入要采集的首页！"},
      {"http://shop.taobao.com", ShopStart::TaobaoShop, "抱歉，暂时不支持淘宝店铺！"},
      {"http://x.tmall.com/?from=taobao", ShopStart::TaobaoShop, "抱歉，暂时不支持淘宝店铺！"},
      {"http://bad_label.tmall.com", ShopStart::InvalidLabel, ""},
      {"http://evil:80@x.tmall.com", ShopStart::InvalidLabel, ""},
      {"no-dot-at-all", ShopStart::InvalidLabel, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    Fixture f;
    testing::ServeShop(f.market, ShopDemo{});
    EXPECT_EQ(StartShopCollection(f.session.collection, c.address), c.start);
    if (c.start == ShopStart::InvalidLabel) {
      ASSERT_TRUE(f.session.collection.CurrentRun()->WaitFinished(kWaitMs));
    }
    EXPECT_EQ(f.surface.Messages(), *c.message ? std::vector<std::string>{G(c.message)} : std::vector<std::string>{});
    EXPECT_TRUE(f.market.Requests().empty());
    EXPECT_EQ(f.session.list.RowCount(), 0);
  }
  // "taobao" is looked for as written.
  Fixture f;
  testing::ServeShop(f.market, ShopDemo{});
  f.Collect("http://myshop.tmall.com/TAOBAO");
  EXPECT_EQ(f.session.list.RowCount(), 48);
}

// Stopping a slow run mid-walk leaves it stopped with the rows it has so far, and queued rating
// lookups still report back.
TEST(ShopStop, StoppingKeepsTheRowsAndEndsTheWorkers) {
  Fixture f;
  ShopDemo demo;
  demo.items = 240;
  demo.latencyMs = 100;
  demo.detailLatencyMs = 1000;
  testing::ServeShop(f.market, demo);
  f.session.options.rating = true;
  ASSERT_EQ(StartShopCollection(f.session.collection, "http://myshop.tmall.com"), ShopStart::Started);
  ASSERT_TRUE(f.market.WaitForRequests(3, kWaitMs));
  const auto run = f.session.collection.CurrentRun();
  StopShopCollection(f.session.collection);
  ASSERT_TRUE(run->WaitFinished(kWaitMs));
  EXPECT_EQ(run->State(), RunState::Stopped);
  const int rows = f.session.list.RowCount();
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, 240);
  // Every worker of the run ends promptly: each task it queued reports back,
  // dropped or cut short.
  const auto tasksLeft = [&run] {
    const CollectionProgress p = run->Progress();
    return p.lookupsQueued - p.lookupsDone;
  };
  // Its result is not checked here; the EXPECT below reports any task still left.
  WaitUntil([&] { return tasksLeft() <= 0; }, 10000);
  EXPECT_EQ(tasksLeft(), 0);
  EXPECT_EQ(f.session.list.RowCount(), rows);
}

// The export begins with the header and CRLF. The picture column comes first and exports empty, so
// row 1 starts with ",1,".
TEST(ShopExport, HeaderAndRowsAsTheExportWrites) {
  Fixture f;
  ShopDemo demo;
  demo.items = 2;
  testing::ServeShop(f.market, demo);
  f.Collect();
  const std::string csv = ExportListCsvText(ShopListSchema(), f.session.list);
  const std::string header = G(
      "单品图片,序号,商品ID,一口价,促销价,手机价,付款数,售件数,库存量,评分,类目,下架时间,商品标题,商品网址,首图地址,属性值");
  ASSERT_EQ(csv.substr(0, header.size() + 2), header + "\r\n");
  const std::uint64_t id = testing::ShopItemId(0);
  // The first data row is the text between the header's CRLF and the next CRLF.
  const std::string firstRow = csv.substr(header.size() + 2, csv.find("\r\n", header.size() + 2) - header.size() - 2);
  EXPECT_EQ(firstRow.substr(0, 3), ",1,");  // the picture column exports as an empty field
  EXPECT_NE(firstRow.find(std::to_string(id)), std::string::npos);
}

// Shop collections saved in the history when they end, each with its own rows.
class ShopHistory : public ::testing::Test {
 protected:
  ShopHistory() {
    // The folder name joins the process id and the test name, so parallel processes and different
    // cases never share a history file.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("shop_history_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~ShopHistory() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string DbPath() const { return (dir_ / "history.sqlite3").string(); }
  // Saves of `f`'s collections go to this case's file and are counted.
  void Keep(Fixture& f) {
    f.session.historyPath = DbPath();
    f.session.onHistoryNote = [this](const std::string& note) {
      std::lock_guard lock(mutex_);
      // Empty notes are dropped. Any other note is kept, and CollectAndSave expects none.
      if (!note.empty()) notes_.push_back(note);
    };
    f.session.onHistorySaved = [this] {
      std::lock_guard lock(mutex_);
      ++saved_;
      changed_.notify_all();
    };
  }
  // Collects and waits until the collection is saved.
  void CollectAndSave(Fixture& f) {
    int before = 0;
    {
      std::lock_guard lock(mutex_);
      // The count is read before collecting, so only a save made after this point satisfies the
      // wait.
      before = saved_;
    }
    f.Collect();
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return saved_ > before; }));
    // notes_.front() is read only when the check fails, and then notes_ is not empty.
    EXPECT_TRUE(notes_.empty()) << notes_.front();
  }
  std::vector<HistoryEntry> Saved() { return HistoryStore(DbPath()).List(); }  // newest first
  int SavedCount() {
    std::lock_guard lock(mutex_);
    return saved_;
  }
  bool WaitSaved(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return saved_ >= count; });
  }

  std::filesystem::path dir_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int saved_ = 0;
  std::vector<std::string> notes_;
};

// Each saved entry must hold only the 30 rows its own run appended. The older entry, reloaded,
// must export the same bytes the list exported right after the first collection.
TEST_F(ShopHistory, EachCollectionKeepsItsOwnRowsAndExportsTheListsBytes) {
  Fixture f;
  Keep(f);
  ShopDemo demo;
  demo.items = 30;
  testing::ServeShop(f.market, demo);
  f.session.options.rating = true;
  CollectAndSave(f);
  const std::string firstExport = ExportListCsvText(ShopListSchema(), f.session.list);
  // A second collection into the same list: the saved one holds only the
  // rows it appended, numbered on from the first's.
  CollectAndSave(f);
  ASSERT_EQ(f.session.list.RowCount(), 60);

  const std::vector<HistoryEntry> saved = Saved();
  ASSERT_EQ(saved.size(), 2u);
  // The schema name stored with an entry leads back to the shop list schema.
  const SavedListLayout* layout = SavedListLayoutNamed(saved[1].schema);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->schema, &ShopListSchema());
  for (const HistoryEntry& e : saved) {
    EXPECT_EQ(e.kind, CollectionKind::Shop);
    EXPECT_EQ(e.query, "myshop");
    EXPECT_EQ(e.end, CollectionEnd::Finished);
    EXPECT_EQ(e.rowCount, 30);
    EXPECT_EQ(e.pages, 2);
  }
  HistoryStore store(DbPath());
  const auto older = store.Load(saved[1].id);
  ASSERT_TRUE(older);
  TextTable reloaded(kShopColumnCount);
  reloaded.ReplaceAll(older->rows);
  EXPECT_TRUE(ExportListCsvText(*layout->schema, reloaded) == firstExport) << "the saved shop exports other bytes";
  const auto newer = store.Load(saved[0].id);
  ASSERT_TRUE(newer);
  const std::vector<TextTable::Row> list = f.session.list.Snapshot();
  EXPECT_TRUE(newer->rows == std::vector<TextTable::Row>(list.begin() + 30, list.end()));
}

// Two collections overlap on the list: the first still walks its shop (its
// later pages held back) when the second starts, and every detail answer is
// held until both walks are done. Each run counts, stops and ends on its own
// tasks alone, and each is saved with the details of its own rows.
TEST_F(ShopHistory, OverlappingCollectionsEachEndOnTheirOwnTasks) {
  enum class Then { BothFinish, StopTheNewest, CloseTheWindow };
  const struct {
    const char* name;
    Then then;
    RunState first, second;
  } cases[] = {
      {"both finish", Then::BothFinish, RunState::Finished, RunState::Finished},
      {"stop stops the newest only", Then::StopTheNewest, RunState::Finished, RunState::Stopped},
      {"closing stops both", Then::CloseTheWindow, RunState::Stopped, RunState::Stopped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    Keep(f);
    // Earlier cases saved into the same file, so counts and entries are taken relative to this
    // number.
    const int savedBefore = SavedCount();  // by earlier cases, into the same file
    // Few detail workers, so requests held back never take every thread of
    // the fake marketplace.
    f.session.collection.detailWorkers = 2;
    f.session.options.category = true;
    ShopDemo demo;
    demo.items = 72;
    testing::ServeShop(f.market, demo);
    const auto walk = std::make_shared<testing::Gate>();
    const auto details = std::make_shared<testing::Gate>();
    const std::string listing = "/shop/shop_auction_search.do";
    // Wraps the existing listing handler, taken before it is replaced: the first shop's pages
    // other than page 1 wait on the walk gate.
    f.market.Handle(HostRole::TmallMobileShopDomain, listing,
                    [walk, answer = f.market.HandlerOf(HostRole::TmallMobileShopDomain, listing)](
                        const RecordedRequest& r) {
                      if (r.host.starts_with("first.") && testing::QueryValue(r.target, "p") != "1") walk->Wait();
                      return answer(r);
                    });
    // Category answers wait on the details gate, so no run can finish its lookups early.
    testing::HoldRoute(f.market, HostRole::ItemModuleHost, "/modulet/jsonp.do", details);

    ASSERT_EQ(StartShopCollection(f.session.collection, "http://first.tmall.com"), ShopStart::Started);
    const auto first = f.session.collection.CurrentRun();
    // Once the first shop has asked for page 2, it is held mid-walk, and only then does the second
    // start.
    ASSERT_TRUE(WaitUntil(
        [&] {
          for (const RecordedRequest& r : f.market.RequestsTo(HostRole::TmallMobileShopDomain))
            if (r.host.starts_with("first.") && testing::QueryValue(r.target, "p") == "2") return true;
          return false;
        },
        kWaitMs));
    ASSERT_EQ(StartShopCollection(f.session.collection, "http://second.tmall.com"), ShopStart::Started);
    const auto second = f.session.collection.CurrentRun();
    ASSERT_TRUE(WaitUntil([&] { return second->Progress().scraperFinished; }, kWaitMs));
    walk->Open();
    ASSERT_TRUE(WaitUntil([&] { return first->Progress().scraperFinished; }, kWaitMs));
    // With category ticked, each run queues one lookup per row: 72 each.
    EXPECT_EQ(first->Progress().lookupsQueued, 72);
    EXPECT_EQ(second->Progress().lookupsQueued, 72);
    // Both runs are listed, in the order they started.
    EXPECT_EQ(f.session.collection.RunningRuns(), (std::vector<std::shared_ptr<CollectionRun>>{first, second}));

    // StopShopCollection stops only the newest run; StopEveryShopCollection stops both.
    if (c.then == Then::StopTheNewest) StopShopCollection(f.session.collection);
    if (c.then == Then::CloseTheWindow) StopEveryShopCollection(f.session.collection);
    details->Open();
    ASSERT_TRUE(first->WaitFinished(kWaitMs));
    ASSERT_TRUE(second->WaitFinished(kWaitMs));
    EXPECT_EQ(first->State(), c.first);
    EXPECT_EQ(second->State(), c.second);
    EXPECT_TRUE(f.session.collection.RunningRuns().empty());
    ASSERT_EQ(f.session.list.RowCount(), 144);
    ExpectRowsOnTheirOwnItems(f.session);

    ASSERT_TRUE(WaitSaved(savedBefore + 2));
    std::map<std::string, HistoryEntry> saved;
    const std::vector<HistoryEntry> entries = Saved();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(savedBefore + 2));
    // The two newest entries are this case's. They are keyed by shop label, so the order in which
    // they were saved does not matter.
    for (std::size_t k = 0; k < 2; ++k) saved[entries[k].query] = entries[k];  // this case's, newest first
    ASSERT_EQ(saved.size(), 2u);
    HistoryStore store(DbPath());
    for (const auto& [label, state] : {std::pair{"first", c.first}, std::pair{"second", c.second}}) {
      SCOPED_TRACE(label);
      const HistoryEntry& e = saved[label];
      EXPECT_EQ(e.end, state == RunState::Finished ? CollectionEnd::Finished : CollectionEnd::Stopped);
      EXPECT_EQ(e.rowCount, 72);
      // Only finished runs are promised every detail; a stopped run may have saved rows without
      // them.
      if (state != RunState::Finished) continue;
      // A finished run waited for every detail of its own rows.
      const auto loaded = store.Load(e.id);
      ASSERT_TRUE(loaded);
      for (const TextTable::Row& row : loaded->rows) {
        const std::uint64_t id = std::strtoull(row[kShopColItemId].c_str(), nullptr, 10);
        EXPECT_EQ(row[kShopColCategory], ExpectedCategory(id)) << row[kShopColSerial];
        EXPECT_EQ(row[kShopColListingEnd], ExpectedListingEnd(id)) << row[kShopColSerial];
      }
    }
  }
}

// Each day uses a fresh fixture, but both save into the same history file.
TEST_F(ShopHistory, TwoCollectionsOfOneShopCompare) {
  // Day 1: fifty items, sales not asked. Day 2: two items gone, sales asked.
  // One marketplace at a time: the latest one started answers every host.
  for (const int items : {50, 48}) {
    Fixture day;
    Keep(day);
    ShopDemo demo;
    demo.items = items;
    testing::ServeShop(day.market, demo);
    day.session.options.stock = items == 48;
    CollectAndSave(day);
  }

  const std::vector<HistoryEntry> saved = Saved();
  ASSERT_EQ(saved.size(), 2u);
  HistoryStore store(DbPath());
  const auto older = store.Load(saved[1].id), newer = store.Load(saved[0].id);
  ASSERT_TRUE(older && newer);
  const std::vector<TextTable::Row> diff =
      CompareCollections(older->rows, newer->rows, *SavedListLayoutNamed(newer->entry.schema));
  std::vector<std::string> expected;
  // Expected differences: each of the 48 kept items whose sales are not "0" shows a sales change,
  // then the two vanished items 48 and 49 follow, in that order.
  for (int k = 0; k < 48; ++k) {
    const std::uint64_t id = testing::ShopItemId(k);
    if (testing::ShopItemSold(id) != "0") expected.push_back(std::to_string(id) + G(" 销量变化 ") + testing::ShopItemSold(id));
  }
  for (int k = 48; k < 50; ++k) expected.push_back(std::to_string(testing::ShopItemId(k)) + G(" 已消失 "));
  std::vector<std::string> got;
  for (const TextTable::Row& r : diff) got.push_back(r[kCmpItemId] + " " + r[kCmpChange] + " " + r[kCmpNewSales]);
  ASSERT_EQ(got.size(), expected.size());
  // Both sides are turned back to UTF-8 before comparing.
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(GbkToUtf8(got[i]), GbkToUtf8(expected[i]));
  // Old prices of a vanished item come from day 1's row.
  ASSERT_FALSE(diff.empty());
  // The last difference is the last vanished item, so its old price and title must equal those of
  // day 1's last row.
  EXPECT_EQ(diff.back()[kCmpOldPrice], older->rows.back()[kShopColSalePrice]);
  EXPECT_EQ(diff.back()[kCmpTitle], older->rows.back()[kShopColTitle]);
}

}  // namespace
}  // namespace quillark
