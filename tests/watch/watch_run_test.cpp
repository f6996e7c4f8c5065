// Whole watch runs: what a run records (base, alerts, next due) for each way
// a collection ends, the lease around the collection, and runs through the
// real sessions against the fake marketplace as the market moves a day.
#include "core/watch/watch_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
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
};

WatchCollector Handing(const Prepared& p, std::int64_t started, int* calls = nullptr) {
  return [p, started, calls](const Watch& w, const std::function<bool()>&) {
    if (calls != nullptr) ++*calls;
    WatchCollected c;
    c.entry = SearchEntry(w, started, p.end);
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

}  // namespace
}  // namespace quillark
