// The watch store on real database files: watches kept whole, due
// selection, alerts and their read flag, the lease, and a history file of
// the schema before watches brought up to date.
#include "core/watch/watch_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "core/history/history_store.h"
#include "core/text/charset.h"
#include "tests/watch/watch_test_support.h"

namespace quillark {
namespace {

using testing::SearchWatch;
using WatchStoreTest = testing::WatchFolder;

TEST_F(WatchStoreTest, KeepsEveryKindOfWatchWhole) {
  Watch search = SearchWatch("连衣裙");
  search.search.source = SearchSource::AppTaobao;
  search.search.sort = SearchSort::Default;
  search.search.pageCount = 7;
  search.lookups.collectShopAddress = true;
  search.rules.pricePercent = 2.5;
  search.rules.newAndGone = false;
  Watch shop;
  shop.kind = CollectionKind::Shop;
  shop.shop.address = "http://demo.tmall.com";
  shop.shop.stock = shop.shop.rating = true;
  shop.schedule = *ParseDaily("07:05");
  Watch rank;
  rank.kind = CollectionKind::Rank;
  rank.rank.mode = RankMode::Seller;
  rank.rank.target = G("奇栗小铺");
  rank.rank.keywords = {G("雪纺连衣裙"), G("连衣裙 夏季")};
  rank.rank.pages = 4;
  rank.rules.rankPlaces = 9;

  WatchStore store(DbPath());
  ASSERT_TRUE(store.Ok()) << store.Note();
  const std::int64_t ids[] = {store.Add(search, 100), store.Add(shop, 200), store.Add(rank, 300)};
  for (std::int64_t id : ids) EXPECT_GT(id, 0) << store.Note();

  WatchStore again(DbPath());  // another connection reads the same
  const std::vector<Watch> all = again.List();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].search.keyword, G("连衣裙"));
  EXPECT_EQ(all[0].search.source, SearchSource::AppTaobao);
  EXPECT_EQ(all[0].search.sort, SearchSort::Default);
  EXPECT_EQ(all[0].search.pageCount, 7);
  EXPECT_TRUE(all[0].lookups.collectShopAddress);
  EXPECT_FALSE(all[0].lookups.collectListingEnd);
  EXPECT_DOUBLE_EQ(all[0].rules.pricePercent, 2.5);
  EXPECT_FALSE(all[0].rules.newAndGone);
  EXPECT_EQ(all[0].nextDue, 100);  // due at once
  EXPECT_EQ(all[0].lastResult, WatchResult::None);
  EXPECT_EQ(all[1].shop.address, "http://demo.tmall.com");
  EXPECT_TRUE(all[1].shop.stock && all[1].shop.rating);
  EXPECT_FALSE(all[1].shop.category || all[1].shop.attributes);
  EXPECT_EQ(all[1].schedule.kind, ScheduleKind::Daily);
  EXPECT_EQ(all[1].schedule.minutes, 7 * 60 + 5);
  EXPECT_EQ(WatchQuery(all[1]), "demo");  // the shop's label, as the history saves it
  EXPECT_EQ(all[2].rank.mode, RankMode::Seller);
  EXPECT_EQ(all[2].rank.keywords, rank.rank.keywords);
  EXPECT_EQ(all[2].rank.pages, 4);
  EXPECT_EQ(all[2].rules.rankPlaces, 9);

  EXPECT_TRUE(again.SetEnabled(ids[1], false));
  EXPECT_FALSE(again.Get(ids[1])->enabled);
  EXPECT_TRUE(again.Remove(ids[0]));
  EXPECT_FALSE(again.Remove(ids[0]));
  EXPECT_FALSE(again.Get(ids[0]).has_value());
  EXPECT_FALSE(again.SetEnabled(ids[0], true));
  EXPECT_EQ(again.List().size(), 2u);
}

TEST_F(WatchStoreTest, DueAreTheEnabledOnesWhoseTimeCame) {
  WatchStore store(DbPath());
  const std::int64_t a = store.Add(SearchWatch("a"), 1000);
  const std::int64_t b = store.Add(SearchWatch("b"), 900);
  const std::int64_t c = store.Add(SearchWatch("c"), 2000);
  const std::int64_t off = store.Add(SearchWatch("off"), 500);
  store.SetEnabled(off, false);
  const auto ids = [&](std::int64_t now) {
    std::vector<std::int64_t> out;
    for (const Watch& w : store.Due(now)) out.push_back(w.id);
    return out;
  };
  EXPECT_EQ(ids(899), std::vector<std::int64_t>{});
  EXPECT_EQ(ids(1000), (std::vector<std::int64_t>{b, a}));  // longest overdue first
  EXPECT_EQ(ids(5000), (std::vector<std::int64_t>{b, a, c}));
  // A run moves the due time; a stopped one keeps it.
  store.RecordRun(b, 1000, WatchResult::Finished, "", 0, 4600, 0);
  store.RecordRun(a, 1000, WatchResult::Stopped, "", 0, 1000, 0);
  EXPECT_EQ(ids(3000), (std::vector<std::int64_t>{a, c}));
}

TEST_F(WatchStoreTest, AlertsUnreadFirstSinceAndMarkedRead) {
  WatchStore store(DbPath());
  const Watch w = SearchWatch("连衣裙");
  std::vector<Alert> alerts;
  for (int i = 0; i < 4; ++i) {
    Alert a;
    a.at = 100 * (i + 1);
    a.watchId = i < 3 ? 1 : 2;
    a.kind = static_cast<AlertKind>(i);
    a.query = G("连衣裙");
    a.itemId = std::to_string(523000000 + i);
    a.title = G("雪纺\t连衣裙");
    alerts.push_back(a);
  }
  ASSERT_TRUE(store.AddAlerts(alerts));
  for (const Alert& a : alerts) EXPECT_GT(a.id, 0);
  EXPECT_EQ(store.MarkRead({alerts[0].id, alerts[2].id, 9999}), 2);
  EXPECT_EQ(store.MarkRead({alerts[0].id}), 0);  // already read

  const auto filter = [](bool unreadOnly, std::int64_t since, std::int64_t watchId) {
    AlertFilter f;
    f.unreadOnly = unreadOnly;
    f.since = since;
    f.watchId = watchId;
    return f;
  };
  const auto kinds = [&](const AlertFilter& f) {
    std::vector<AlertKind> out;
    for (const Alert& a : store.Alerts(f)) out.push_back(a.kind);
    return out;
  };
  using K = AlertKind;
  EXPECT_EQ(kinds({}), (std::vector<K>{K::Gone, K::Sales, K::NewItem, K::Price}));  // unread first
  EXPECT_EQ(kinds(filter(true, 0, 0)), (std::vector<K>{K::Gone, K::Sales}));
  EXPECT_EQ(kinds(filter(false, 300, 0)), (std::vector<K>{K::Sales, K::Price}));
  EXPECT_EQ(kinds(filter(false, 0, 2)), (std::vector<K>{K::Sales}));
  const Alert read = store.Alerts(filter(false, 300, 0)).back();
  EXPECT_TRUE(read.read);
  EXPECT_EQ(read.title, G("雪纺\t连衣裙"));
  EXPECT_EQ(read.query, G("连衣裙"));
}

// The window's list: pages read from the index alone, unread first and the
// newest first within each, only alerts of the last half year (older ones
// stay in the history), and 标记已读 for all leaving what came meanwhile.
TEST_F(WatchStoreTest, TheAlertListIsPagedUnreadFirstNewestFirstWithinHalfAYear) {
  WatchStore store(DbPath());
  const std::int64_t now = 400LL * 24 * 3600;
  const std::int64_t since = now - kListedAlertSeconds;
  // Ten alerts a day apart back from now, and two older than the list's start.
  std::vector<Alert> alerts;
  for (int i = 0; i < 12; ++i) {
    Alert a;
    a.at = i < 10 ? now - i * 24 * 3600 : since - (i - 9) * 24 * 3600;
    a.watchId = 1;
    a.itemId = std::to_string(i);
    alerts.push_back(a);
  }
  ASSERT_TRUE(store.AddAlerts(alerts));
  // Three of the listed ones and one old one read.
  ASSERT_EQ(store.MarkRead({alerts[1].id, alerts[4].id, alerts[7].id, alerts[11].id}), 4);

  const auto items = [&](int offset, int count) {
    std::vector<std::string> out;
    for (const Alert& a : store.AlertPage(since, offset, count)) out.push_back(a.itemId);
    return out;
  };
  using V = std::vector<std::string>;
  struct Case {
    int offset, count;
    V items;
  } const cases[] = {
      {0, 100, {"0", "2", "3", "5", "6", "8", "9", "1", "4", "7"}},
      {0, 3, {"0", "2", "3"}},
      {5, 4, {"8", "9", "1", "4"}},  // across the unread / read boundary
      {7, 5, {"1", "4", "7"}},       // within the read ones
      {10, 5, {}},
      {0, 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(items(c.offset, c.count), c.items) << c.offset << "+" << c.count;

  const AlertCounts counts = store.CountAlerts(since);
  EXPECT_EQ(counts.listed, 10);
  EXPECT_EQ(counts.unread, 7);
  EXPECT_EQ(counts.newestId, alerts.back().id);
  // Older alerts are not listed but kept.
  EXPECT_EQ(store.Alerts().size(), 12u);

  // 标记已读 for all, up to the newest shown: one stored after it stays unread.
  std::vector<Alert> later(1);
  later[0].at = now;
  later[0].itemId = "later";
  ASSERT_TRUE(store.AddAlerts(later));
  EXPECT_EQ(store.MarkAllRead(since, counts.newestId), 7);
  EXPECT_EQ(items(0, 1), V{"later"});
  EXPECT_EQ(store.CountAlerts(since).unread, 1);
  for (const Alert& a : store.Alerts()) {
    if (a.itemId == "10") {
      EXPECT_FALSE(a.read) << "an old unread one stays as it was";
    }
  }
}

TEST_F(WatchStoreTest, OneLeaseHolderAtATimeUntilItExpires) {
  WatchStore first(DbPath()), second(DbPath());
  const std::int64_t id = first.Add(SearchWatch("a"), 100);
  EXPECT_EQ(first.TakeLease(id, "one", 100, 700, true), LeaseTake::Taken);
  EXPECT_EQ(second.TakeLease(id, "two", 200, 800, true), LeaseTake::Held);
  EXPECT_EQ(first.TakeLease(id, "one", 200, 800, true), LeaseTake::Taken);  // its own again
  EXPECT_TRUE(first.RenewLease(id, "one", 900));
  EXPECT_FALSE(second.RenewLease(id, "two", 900));
  EXPECT_EQ(second.TakeLease(id, "two", 899, 1500, false), LeaseTake::Held);
  // Expired: the holder was killed or hangs; the next taker gets it.
  EXPECT_EQ(second.TakeLease(id, "two", 900, 1500, false), LeaseTake::Taken);
  EXPECT_FALSE(first.RenewLease(id, "one", 2000));
  first.ReleaseLease(id, "one");  // not its lease any more: changes nothing
  EXPECT_EQ(first.TakeLease(id, "one", 1000, 1600, false), LeaseTake::Held);
  second.ReleaseLease(id, "two");
  EXPECT_EQ(first.TakeLease(id, "one", 1000, 1600, false), LeaseTake::Taken);
  first.ReleaseLease(id, "one");

  // For a due run the watch must still be due and enabled when the lease is taken.
  first.RecordRun(id, 1000, WatchResult::Finished, "", 0, 4600, 0);
  EXPECT_EQ(first.TakeLease(id, "one", 1100, 1700, true), LeaseTake::NotDue);
  EXPECT_EQ(first.TakeLease(id, "one", 1100, 1700, false), LeaseTake::Taken);
  first.ReleaseLease(id, "one");
  first.SetEnabled(id, false);
  EXPECT_EQ(first.TakeLease(id, "one", 5000, 5600, true), LeaseTake::NotDue);
  EXPECT_EQ(first.TakeLease(4242, "one", 5000, 5600, false), LeaseTake::NoWatch);
}

// The schema the history had before watches (version 2), as a file of an
// earlier version of the program leaves it, with one collection saved.
constexpr const char* kVersion2File =
    "CREATE TABLE collections(id INTEGER PRIMARY KEY, kind TEXT NOT NULL, query TEXT NOT NULL,"
    "  source TEXT NOT NULL DEFAULT '', sort TEXT NOT NULL DEFAULT '', pages INTEGER NOT NULL DEFAULT 0,"
    "  listing_end INTEGER NOT NULL DEFAULT 0, shop_address INTEGER NOT NULL DEFAULT 0,"
    "  started_at INTEGER NOT NULL, ended_at INTEGER NOT NULL, state TEXT NOT NULL, list_schema TEXT NOT NULL,"
    "  row_count INTEGER NOT NULL);"
    "CREATE TABLE collection_rows(collection_id INTEGER NOT NULL, position INTEGER NOT NULL,"
    "  cells BLOB NOT NULL, PRIMARY KEY(collection_id, position)) WITHOUT ROWID;"
    "ALTER TABLE collections ADD COLUMN pages_without_items TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE collections ADD COLUMN pages_not_fetched TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX collections_by_query ON collections(query, started_at);"
    "INSERT INTO collections(kind, query, source, sort, pages, started_at, ended_at, state, list_schema, row_count)"
    "  VALUES('search', '连衣裙', 'PC--全网', '人气', 1, 1000, 1010, 'finished', 'search', 0);"
    "PRAGMA user_version=2;";

TEST_F(WatchStoreTest, AnEarlierHistoryFileGainsWatchesAndKeepsItsCollections) {
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, kVersion2File, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  WatchStore store(DbPath());
  ASSERT_TRUE(store.Ok()) << store.Note();
  const std::vector<HistoryEntry> old = store.History().List();
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old[0].query, G("连衣裙"));
  EXPECT_EQ(old[0].end, CollectionEnd::Finished);

  const std::int64_t id = store.Add(SearchWatch("连衣裙"), 2000);
  ASSERT_GT(id, 0) << store.Note();
  EXPECT_EQ(store.Due(2000).size(), 1u);
  EXPECT_EQ(store.TakeLease(id, "me", 2000, 2600, true), LeaseTake::Taken);
  std::vector<Alert> alerts(1);
  alerts[0].watchId = id;
  EXPECT_TRUE(store.AddAlerts(alerts));
  // Saved collections go on beside the watches.
  HistoryEntry e = old[0];
  EXPECT_GT(store.History().Save(e, {}), old[0].id);
  EXPECT_EQ(store.History().List().size(), 2u);
}

}  // namespace
}  // namespace quillark
