// Whole watch runs: what a run records (base, alerts, next due) for each way
// a collection ends, the lease around the collection, and runs through the
// real sessions against the fake marketplace as the market moves a day.
#include "core/watch/watch_run.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/watch_runner.h"
#include "core/collect/collection_run.h"
#include "core/model/surface.h"
#include "core/search/pattern_table.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "tests/support/demo_rank.h"
#include "tests/support/demo_watch.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"
#include "tests/watch/watch_test_support.h"

namespace quillark {
namespace {

using testing::ItemOnPage;
using testing::SearchEntry;
using testing::SearchRows;
using testing::SearchWatch;
using WatchRun = testing::WatchFolder;

// A collector that hands back a prepared collection.
struct Prepared {
  CollectionEnd end = CollectionEnd::Finished;
  std::vector<ItemOnPage> items;
  std::string verification, notStarted;
  std::vector<int> pagesNotFetched = {}, pagesWithoutItems = {};
};

// A finished collection of `items`.
Prepared Whole(std::vector<ItemOnPage> items) {
  Prepared p;
  p.items = std::move(items);
  return p;
}

WatchCollector Handing(const Prepared& p, std::int64_t started, int* calls = nullptr) {
  return [p, started, calls](const Watch& w, const std::function<bool()>&) {
    if (calls != nullptr) ++*calls;
    WatchCollected c;
    c.entry = SearchEntry(w, started, p.end);
    c.entry.pagesNotFetched = p.pagesNotFetched;
    c.entry.pagesWithoutItems = p.pagesWithoutItems;
    c.rows = SearchRows(p.items);
    c.verificationAddress = p.verification;
    c.notStarted = p.notStarted;
    return c;
  };
}

WatchRunOptions At(std::int64_t now, bool onlyIfDue = false) {
  WatchRunOptions o;
  o.clock = [now] { return now; };
  o.onlyIfDue = onlyIfDue;
  return o;
}

TEST_F(WatchRun, EachEndRecordsItsResultBaseAlertsAndNextDue) {
  WatchStore store(DbPath());
  const std::int64_t id = store.Add(SearchWatch("连衣裙"), 1000);  // every 60 minutes
  const std::vector<ItemOnPage> day1 = {{"1", "100", "10"}, {"2", "50", "10"}};
  const std::vector<ItemOnPage> day2 = {{"1", "110", "10"}, {"3", "50", "10"}};
  const struct {
    const char* what;
    Prepared collected;
    std::int64_t at;
    WatchResult result;
    std::vector<AlertKind> alerts;
    std::int64_t nextDue;
    bool newBase;
  } steps[] = {
      {"first run: only its base", {CollectionEnd::Finished, day1, "", ""}, 1000, WatchResult::Finished, {}, 4600, true},
      {"stopped: no alerts, still due", {CollectionEnd::Stopped, {}, "", ""}, 5000, WatchResult::Stopped, {}, 4600, false},
      {"nothing fetched", {CollectionEnd::Failed, {}, "", ""}, 5000, WatchResult::Failed, {AlertKind::Failed}, 8600, false},
      {"verification page", {CollectionEnd::Stopped, day2, "http://login/", ""}, 9000, WatchResult::Failed,
       {AlertKind::Failed}, 12600, false},
      {"not started", {CollectionEnd::Finished, {}, "", "bad"}, 13000, WatchResult::Failed, {AlertKind::Failed}, 16600,
       false},
      // Compared with the first run, the last that finished.
      {"changes", {CollectionEnd::Finished, day2, "", ""}, 17000, WatchResult::Finished,
       {AlertKind::Price, AlertKind::NewItem, AlertKind::Gone}, 20600, true},
      {"unchanged", {CollectionEnd::Finished, day2, "", ""}, 21000, WatchResult::Finished, {}, 24600, true},
  };
  std::int64_t base = 0;
  for (const auto& s : steps) {
    const WatchRunResult r = RunWatch(store, id, Handing(s.collected, s.at), At(s.at));
    EXPECT_EQ(r.outcome, WatchRunOutcome::Ran) << s.what;
    EXPECT_EQ(r.result, s.result) << s.what;
    std::vector<AlertKind> kinds;
    for (const Alert& a : r.alerts) {
      kinds.push_back(a.kind);
      EXPECT_GT(a.id, 0) << s.what;
    }
    EXPECT_EQ(kinds, s.alerts) << s.what;
    const Watch w = *store.Get(id);
    EXPECT_EQ(w.nextDue, s.nextDue) << s.what;
    EXPECT_EQ(w.lastResult, s.result) << s.what;
    EXPECT_EQ(w.lastRunAt, s.at) << s.what;
    EXPECT_EQ(w.lastAlerts, static_cast<int>(s.alerts.size())) << s.what;
    if (s.newBase) base = r.collectionId;
    EXPECT_EQ(w.baseCollection, base) << s.what;
    if (s.result == WatchResult::Failed) {
      EXPECT_FALSE(w.lastReason.empty()) << s.what;
      EXPECT_EQ(r.alerts[0].change, w.lastReason) << s.what;
    }
  }
  // The verification alert names the page; every collection but the one not started is in the history.
  const auto failed = store.Alerts();
  EXPECT_NE(failed[1].change.find("http://login/"), std::string::npos);
  EXPECT_EQ(store.History().List().size(), 6u);
}

TEST_F(WatchRun, TheLeaseKeepsOtherRunnersOutAndIsRenewedAndReturned) {
  WatchStore store(DbPath()), other(DbPath());
  const std::int64_t id = store.Add(SearchWatch("a"), 1000);
  // Held elsewhere: not run.
  ASSERT_EQ(other.TakeLease(id, "other", 1000, 1600, false), LeaseTake::Taken);
  int calls = 0;
  EXPECT_EQ(RunWatch(store, id, Handing({}, 1000, &calls), At(1000)).outcome, WatchRunOutcome::Busy);
  EXPECT_EQ(calls, 0);
  // Expired: taken over; while the run goes the lease is ours and renewed.
  std::int64_t now = 1600;
  WatchRunOptions options;
  options.clock = [&now] { return now; };
  const auto result = RunWatch(
      store, id,
      [&](const Watch& w, const std::function<bool()>& keepAlive) {
        EXPECT_EQ(other.TakeLease(id, "other", now, now + 600, false), LeaseTake::Held);
        now += 500;
        EXPECT_TRUE(keepAlive());
        now += 500;  // past the first expiry, inside the renewed one
        EXPECT_EQ(other.TakeLease(id, "other", now, now + 600, false), LeaseTake::Held);
        WatchCollected c;
        c.entry = SearchEntry(w, 1600);
        return c;
      },
      options);
  EXPECT_EQ(result.outcome, WatchRunOutcome::Ran);
  EXPECT_EQ(other.TakeLease(id, "other", now, now + 600, false), LeaseTake::Taken);  // returned
  other.ReleaseLease(id, "other");
  // A due run leaves a watch another runner has just run.
  EXPECT_EQ(RunWatch(store, id, Handing({}, now, &calls), At(now, true)).outcome, WatchRunOutcome::NotDue);
  EXPECT_EQ(RunWatch(store, 4242, Handing({}, now, &calls), At(now)).outcome, WatchRunOutcome::NoWatch);
  EXPECT_EQ(calls, 0);
}

TEST_F(WatchRun, ARunMissingPagesKeepsTheBaseAndTellsOnlyOfItemsItSaw) {
  WatchStore store(DbPath());
  const std::int64_t id = store.Add(SearchWatch("连衣裙"), 1000);
  const std::vector<ItemOnPage> day1 = {{"1", "100", "10"}, {"2", "50", "10"}, {"3", "50", "10"}};
  // Page 2 (item 2) missing; item 1 dearer, item 4 new on the pages fetched.
  const std::vector<ItemOnPage> partial = {{"1", "120", "10"}, {"3", "50", "10"}, {"4", "50", "10"}};
  const WatchRunResult first = RunWatch(store, id, Handing(Whole(day1), 1000), At(1000));
  const std::int64_t base = first.collectionId;
  const struct {
    const char* what;
    std::vector<int> notFetched, withoutItems;
  } cases[] = {
      {"a page not fetched", {2}, {}},
      {"a page without items", {}, {2}},
      {"both", {2}, {5, 6}},
  };
  std::int64_t at = 5000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Prepared p = Whole(partial);
    p.pagesNotFetched = c.notFetched;
    p.pagesWithoutItems = c.withoutItems;
    const WatchRunResult r = RunWatch(store, id, Handing(p, at), At(at));
    ASSERT_EQ(r.outcome, WatchRunOutcome::Ran);
    EXPECT_EQ(r.result, WatchResult::Partial);
    ASSERT_EQ(r.alerts.size(), 1u);  // neither 已消失 for item 2 nor 新上架 for item 4
    EXPECT_EQ(r.alerts[0].kind, AlertKind::Price);
    EXPECT_EQ(r.alerts[0].itemId, "1");
    const Watch w = *store.Get(id);
    EXPECT_EQ(w.baseCollection, base);
    EXPECT_EQ(w.lastResult, WatchResult::Partial);
    EXPECT_EQ(w.nextDue, at + 3600);
    const std::string missing = std::to_string(c.notFetched.size() + c.withoutItems.size());
    EXPECT_NE(w.lastReason.find(missing), std::string::npos) << GbkToUtf8(w.lastReason);
    at += 4000;
  }
  // A whole run again: compared with the old base, and the base from now on.
  const WatchRunResult whole =
      RunWatch(store, id, Handing(Whole({{"1", "100", "10"}, {"2", "50", "10"}}), at), At(at));
  ASSERT_EQ(whole.alerts.size(), 1u);
  EXPECT_EQ(whole.alerts[0].kind, AlertKind::Gone);
  EXPECT_EQ(store.Get(id)->baseCollection, whole.collectionId);
  EXPECT_TRUE(store.Get(id)->lastReason.empty());
}

TEST_F(WatchRun, ARunThatLostItsLeaseRecordsNothing) {
  WatchStore store(DbPath()), other(DbPath());
  const std::int64_t id = store.Add(SearchWatch("a"), 1000);
  const std::int64_t base =
      RunWatch(store, id, Handing(Whole({{"1", "100", "10"}}), 1000), At(1000)).collectionId;
  // Suspended past the lease: another runner took the watch over. Told by
  // the renewal, or found only when the run records.
  for (const bool renews : {true, false}) {
    SCOPED_TRACE(renews ? "told by the renewal" : "found when recording");
    std::int64_t now = 5000;
    WatchRunOptions options;
    options.clock = [&now] { return now; };
    const std::string taker = renews ? "taker one" : "taker two";
    const WatchRunResult r = RunWatch(
        store, id,
        [&](const Watch& w, const std::function<bool()>& keepAlive) {
          now += options.leaseSeconds + 100;
          EXPECT_EQ(other.TakeLease(id, taker, now, now + 600, false), LeaseTake::Taken);
          if (renews) {
            EXPECT_FALSE(keepAlive());
          }
          WatchCollected c;
          c.entry = SearchEntry(w, 5000);
          c.rows = SearchRows({{"2", "1", "1"}});
          return c;
        },
        options);
    EXPECT_EQ(r.outcome, WatchRunOutcome::LeaseLost);
    EXPECT_TRUE(r.alerts.empty());
    EXPECT_EQ(store.History().List().size(), 1u);
    EXPECT_TRUE(store.Alerts().empty());
    const Watch w = *store.Get(id);
    EXPECT_EQ(w.lastRunAt, 1000);
    EXPECT_EQ(w.nextDue, 4600);
    EXPECT_EQ(w.baseCollection, base);
    EXPECT_EQ(store.TakeLease(id, "third", now, now + 600, false), LeaseTake::Held);  // the taker's still
    other.ReleaseLease(id, taker);
  }
}

TEST_F(WatchRun, ABusyDatabaseIsWaitedForNotTakenForALostLease) {
  WatchStore store(DbPath());
  const std::int64_t id = store.Add(SearchWatch("a"), 1000);
  sqlite3_busy_timeout(store.History().Connection(), 100);  // the lock outlasts each wait
  sqlite3* locker = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &locker), SQLITE_OK);
  std::thread release;
  const WatchRunResult r = RunWatch(
      store, id,
      [&](const Watch& w, const std::function<bool()>& keepAlive) {
        // Another process writes for longer than the waits: the renewal
        // cannot tell, the lease has minutes left, so the run goes on.
        EXPECT_EQ(sqlite3_exec(locker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_TRUE(keepAlive());
        release = std::thread([locker] {
          std::this_thread::sleep_for(std::chrono::milliseconds(1500));
          sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
        });
        WatchCollected c;
        c.entry = SearchEntry(w, 1000);
        c.rows = SearchRows({{"1", "100", "10"}});
        return c;
      },
      At(1000));
  release.join();
  sqlite3_close(locker);
  EXPECT_EQ(r.outcome, WatchRunOutcome::Ran);
  EXPECT_EQ(r.result, WatchResult::Finished);
  EXPECT_GT(r.collectionId, 0);
  EXPECT_EQ(store.Get(id)->baseCollection, r.collectionId);
  EXPECT_EQ(store.Get(id)->nextDue, 4600);
}

// The fake marketplace of the demo's searches and rank keywords, moving a
// day when the test says so; every run goes through the real sessions.
class MarketRun : public WatchRun {
 protected:
  MarketRun() {
    ResetStopForTests();
    market_.ServeFixture(HostRole::MakerSiteHost, "/zhengzhe.txt", "makersitehost/zhengzhe.txt", "text/plain");
    testing::ServeBusyMarketplace(market_);
    testing::ServeRankDemo(market_, 0);
    day_ = testing::ServeWatchDemo(market_, 0);
    patterns_ = LoadPatternTable();
  }
  ~MarketRun() override {
    RequestStop();
    WaitForWorkers(5000);
    ResetStopForTests();
  }

  WatchRunResult Run(WatchStore& store, std::int64_t id) {
    WatchRunControl control;
    control.stop = std::make_shared<CancelToken>();
    return RunWatchNow(sessions_, store, id, control);
  }

  testing::FakeMarketplace market_;
  std::shared_ptr<std::atomic<int>> day_;
  RecordingSurface surface_;
  PatternTable patterns_;
  // A stopped run's scraper may still be in its page request when the run
  // returns; the sessions outlive it, since the destructor's wait for the
  // workers comes before the members go.
  WatchSessions sessions_{surface_, patterns_};
};

std::vector<Alert> OfKind(const std::vector<Alert>& alerts, AlertKind kind) {
  std::vector<Alert> out;
  for (const Alert& a : alerts)
    if (a.kind == kind) out.push_back(a);
  return out;
}

TEST_F(MarketRun, TheNextDayGivesAlertsOfEveryKind) {
  WatchStore store(DbPath());
  Watch search = SearchWatch("连衣裙");
  search.search.pageCount = 1;
  Watch rank;
  rank.kind = CollectionKind::Rank;
  rank.rank.target = std::to_string(testing::kRankDemoItem);
  rank.rank.keywords = {G("雪纺连衣裙")};
  rank.rank.pages = 1;
  const std::int64_t searchId = store.Add(search, 1), rankId = store.Add(rank, 1);

  for (std::int64_t id : {searchId, rankId}) {
    const WatchRunResult first = Run(store, id);
    EXPECT_EQ(first.result, WatchResult::Finished);
    EXPECT_TRUE(first.alerts.empty());
  }
  day_->store(1);
  const WatchRunResult s = Run(store, searchId);
  ASSERT_EQ(s.result, WatchResult::Finished);
  const auto prices = OfKind(s.alerts, AlertKind::Price);
  EXPECT_EQ(prices.size(), 8u);  // every sixth of 48, 10 % dearer
  for (const Alert& a : prices) EXPECT_EQ(a.change.substr(0, 1), "+");
  EXPECT_FALSE(OfKind(s.alerts, AlertKind::Sales).empty());
  ASSERT_EQ(OfKind(s.alerts, AlertKind::NewItem).size(), 1u);
  ASSERT_EQ(OfKind(s.alerts, AlertKind::Gone).size(), 1u);
  EXPECT_EQ(OfKind(s.alerts, AlertKind::Gone)[0].itemId, "523001004");
  EXPECT_EQ(OfKind(s.alerts, AlertKind::NewItem)[0].itemId, "1523001004");

  const WatchRunResult r = Run(store, rankId);
  ASSERT_EQ(r.result, WatchResult::Finished);
  ASSERT_EQ(r.alerts.size(), 1u);  // the PC end moved six places; the app end stayed
  EXPECT_EQ(r.alerts[0].kind, AlertKind::Rank);
  EXPECT_EQ(r.alerts[0].change, G("下降"));
  EXPECT_EQ(r.alerts[0].oldValue, "5");
  EXPECT_EQ(r.alerts[0].newValue, "11");
  EXPECT_EQ(store.Alerts().size(), s.alerts.size() + 1);
}

TEST_F(MarketRun, AMarketThatAnswersOnlyErrorsGivesOneFailureAlert) {
  market_.Serve(HostRole::TaobaoSearchHost, "/search", testing::Status(503, "busy"));
  WatchStore store(DbPath());
  Watch w = SearchWatch("连衣裙");
  w.search.pageCount = 1;
  const std::int64_t id = store.Add(w, 1);
  const WatchRunResult r = Run(store, id);
  EXPECT_EQ(r.result, WatchResult::Failed);
  ASSERT_EQ(r.alerts.size(), 1u);
  EXPECT_EQ(r.alerts[0].kind, AlertKind::Failed);
  EXPECT_EQ(r.alerts[0].change, NothingFetchedText());
  EXPECT_EQ(store.History().Entry(r.collectionId)->end, CollectionEnd::Failed);
  EXPECT_GT(store.Get(id)->nextDue, 1);  // due again at its next time, not at once
  EXPECT_EQ(store.Get(id)->baseCollection, 0);
}

TEST_F(MarketRun, AStoppedRunIsSavedAsStoppedAndStaysDue) {
  // Page 2 never answers until the server goes: the stop must end the run.
  market_.Handle(HostRole::TaobaoSearchHost, "/search", [](const testing::RecordedRequest& r) {
    testing::Response answer = testing::PcSearchAnswer(r);
    if (!r.target.ends_with("&s=0")) {
      answer.fault = testing::Response::Fault::TrickleForever;
    }
    return answer;
  });
  WatchStore store(DbPath());
  Watch w = SearchWatch("连衣裙");
  w.search.pageCount = 2;
  const std::int64_t id = store.Add(w, 1);
  WatchRunControl control;
  auto stop = std::make_shared<CancelToken>();
  control.stop = stop;
  control.onProgress = [&](const CollectionRun& run) {
    if (run.Progress().page >= 2) stop->Cancel();
  };
  const WatchRunResult r = RunWatchNow(sessions_, store, id, control);
  EXPECT_EQ(r.result, WatchResult::Stopped);
  EXPECT_TRUE(r.alerts.empty());
  EXPECT_EQ(store.History().Entry(r.collectionId)->end, CollectionEnd::Stopped);
  EXPECT_GT(store.History().Entry(r.collectionId)->rowCount, 0);
  EXPECT_EQ(store.Get(id)->nextDue, 1);
  EXPECT_EQ(store.Due(2).size(), 1u);
}

TEST_F(MarketRun, AProcessStopEndsTheRunAsStoppedNeverAsTheBase) {
  // The window closing: the process stop comes before the run starts, or
  // while its second page is on the way.
  for (const bool beforeStart : {true, false}) {
    SCOPED_TRACE(beforeStart ? "before the start" : "during page 2");
    ResetStopForTests();
    market_.ClearRequests();
    market_.Handle(HostRole::TaobaoSearchHost, "/search", [](const testing::RecordedRequest& r) {
      testing::Response answer = testing::PcSearchAnswer(r);
      if (!r.target.ends_with("&s=0")) {
        RequestStop();
        answer.fault = testing::Response::Fault::TrickleForever;
      }
      return answer;
    });
    WatchStore store(DbPath());
    Watch w = SearchWatch(beforeStart ? "连衣裙" : "雪纺连衣裙");
    w.search.pageCount = 2;
    const std::int64_t id = store.Add(w, 1);
    if (beforeStart) RequestStop();
    const WatchRunResult r = Run(store, id);
    EXPECT_EQ(r.result, WatchResult::Stopped);
    EXPECT_TRUE(r.alerts.empty());
    EXPECT_EQ(store.Get(id)->baseCollection, 0);
    EXPECT_EQ(store.Get(id)->nextDue, 1);
    if (beforeStart) {
      EXPECT_TRUE(market_.RequestsTo(HostRole::TaobaoSearchHost).empty());
    }
    WaitForWorkers(5000);
  }
  ResetStopForTests();
}

}  // namespace
}  // namespace quillark
