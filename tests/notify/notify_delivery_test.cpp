// Delivery through whole watch runs: the outbox written with the alerts,
// one digest per channel and run, a failed digest sent again at the next
// run and never twice, the give-up rule, the streak rule for failures, the
// robots' rate limits and a watch's own choice of channels.
#include "core/notify/delivery.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/text/charset.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/fake_robots.h"
#include "tests/watch/watch_test_support.h"

namespace quillark {
namespace {

using testing::ItemOnPage;
using testing::SearchEntry;
using testing::SearchRows;
using testing::SearchWatch;

// A fixture with a fake marketplace that serves fake robots, a watch store on the folder's
// database, and two saved channels. The channel named ding keeps the default kind, which reaches
// the DingTalk host (see To below), and fs is a signed Feishu channel. One atomic clock in
// milliseconds drives the watches, the deliveries and the robots.
class NotifyDelivery : public testing::WatchFolder {
 protected:
  // robots_ takes market_ in its initializer. This only works because market_ is declared before
  // robots_, and members are built in the order they are declared.
  NotifyDelivery() : robots_(testing::ServeRobots(market_)), store_(DbPath()) {
    NotifyChannel ding;
    ding.name = "ding";
    ding.secrets.token = "ding-token";
    NotifyChannel fs;
    fs.name = "fs";
    fs.kind = ChannelKind::Feishu;
    fs.secrets.token = "fs-token";
    fs.secrets.secret = "fs-secret";
    // The fake robot checks signatures with the secret it is told here; a later test gives it a
    // different secret to force a refusal.
    robots_->SetSecret("fs-token", "fs-secret");
    // The robots read the same clock as the deliveries, so the timestamps in signatures and the
    // rate-limit windows follow the simulated time.
    robots_->SetClock([this] { return nowMs_.load(); });
    SaveChannels(ChannelsPath(), {ding, fs});
  }
  std::string ChannelsPath() const { return (dir_ / "notify.ini").string(); }

  // A default WatchChannels sends to every saved channel (watches a and b below reach both ding
  // and fs). A list of names in the second field limits sending to those names, and an empty list
  // sends to none.
  std::int64_t AddWatch(const std::string& keyword, WatchChannels channels = {}) {
    Watch w = SearchWatch(keyword);
    w.channels = std::move(channels);
    return store_.Add(w, 1000);
  }

  // Each Delivery reads the channels file when it is built and uses the fixture's clock. A new one
  // per run stands for a fresh process that knows only what is in the database.
  std::unique_ptr<Delivery> NewDelivery() {
    DeliveryOptions o;
    o.clockMs = [this] { return nowMs_.load(); };
    return std::make_unique<Delivery>(ChannelsPath(), o);
  }

  // One run of the watch under `delivery`, the market showing `items` (or failing).
  WatchRunResult Run(Delivery& delivery, std::int64_t id, const std::vector<ItemOnPage>& items,
                     CollectionEnd end = CollectionEnd::Finished) {
    WatchRunOptions o;
    // Watch runs count in seconds, so the millisecond clock is divided by 1000.
    const std::int64_t now = nowMs_ / 1000;
    o.clock = [now] { return now; };
    // Attach hooks the delivery into the run options before RunWatch, so the run's alerts reach
    // the outbox. The rate-limit test shows digests become pending even when SendRun is never
    // called.
    delivery.Attach(o);
    return RunWatch(
        store_, id,
        [&](const Watch& w, const std::function<bool()>&) {
          WatchCollected c;
          c.entry = SearchEntry(w, now, end);
          c.rows = SearchRows(items);
          return c;
        },
        o);
  }

  // Reads the outbox table straight from SQLite with the state name ("pending", "sent" or
  // "failed") as the parameter. Return codes are not checked.
  int Outbox(const char* state) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(store_.History().Connection(), "SELECT COUNT(*) FROM outbox WHERE state = ?", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, state, -1, SQLITE_STATIC);
    sqlite3_step(s);
    const int n = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    return n;
  }

  std::vector<testing::RobotReceived> To(HostRole role) const {
    std::vector<testing::RobotReceived> out;
    for (const auto& got : robots_->Inbox())
      if (got.role == role) out.push_back(got);
    return out;
  }

  const std::vector<ItemOnPage> day0_{{"1", "100", "10"}, {"2", "50", "10"}};
  // Running day0 and then day1 gives three alerts per watch: one price change, one gone and one
  // new.
  const std::vector<ItemOnPage> day1_{{"1", "110", "10"}, {"3", "70", "1"}};  // 1 dearer, 2 gone, 3 new
  testing::FakeMarketplace market_;
  std::shared_ptr<testing::FakeRobots> robots_;
  WatchStore store_;
  std::atomic<std::int64_t> nowMs_{1700000000000};
};

// ding gets watches a, b and onlyDing, which is 3 × 3 = 9 alerts in one digest. fs gets only a and
// b, which is 6. The watch "none" reaches no channel.
TEST_F(NotifyDelivery, OneDigestPerChannelAndRunWithEveryWatchOfIt) {
  const std::int64_t a = AddWatch("连衣裙"), b = AddWatch("衬衫"), onlyDing = AddWatch("裤子", {false, {"ding"}}),
                     none = AddWatch("帽子", {false, {}});
  {
    auto d = NewDelivery();
    for (std::int64_t id : {a, b, onlyDing, none}) Run(*d, id, day0_);
    EXPECT_TRUE(d->SendRun(store_).empty());
  }
  EXPECT_TRUE(robots_->Inbox().empty()) << "a run without alerts sends nothing";
  nowMs_ += 3600000;
  auto d = NewDelivery();
  // Nothing is left over from the first round, since it had no alerts.
  EXPECT_TRUE(d->SendPending(store_).empty());
  for (std::int64_t id : {a, b, onlyDing, none}) EXPECT_EQ(Run(*d, id, day1_).alerts.size(), 3u);
  EXPECT_TRUE(d->SendRun(store_).empty());

  const auto ding = To(HostRole::DingTalkRobotHost), fs = To(HostRole::FeishuRobotHost);
  ASSERT_EQ(ding.size(), 1u);
  ASSERT_EQ(fs.size(), 1u);
  EXPECT_EQ(ding[0].title, "Quillark 监控提醒：9条");
  for (const char* heading : {"#### 搜索 连衣裙：新上架1条，已消失1条，价格变动1条", "#### 搜索 衬衫：", "#### 搜索 裤子："})
    EXPECT_NE(ding[0].text.find(heading), std::string::npos) << heading << "\n" << ding[0].text;
  EXPECT_EQ(ding[0].text.find("帽子"), std::string::npos);
  EXPECT_NE(fs[0].text.find("Quillark 监控提醒：6条"), std::string::npos);
  EXPECT_EQ(fs[0].text.find("裤子"), std::string::npos);
  EXPECT_TRUE(fs[0].signedRequest);
  // One outbox row per channel and run: two rows, both sent.
  EXPECT_EQ(Outbox("sent"), 2);
  EXPECT_EQ(Outbox("pending"), 0);
}

TEST_F(NotifyDelivery, AFailedDigestGoesAgainAtTheNextRunAndNeverTwice) {
  const std::int64_t id = AddWatch("连衣裙");
  Run(*NewDelivery(), id, day0_);
  // Queued answers are taken in order of sending: the 503 goes to ding and the frequency-limit
  // answer to fs. Both are kinds of failure that can be tried again, so both problems are
  // non-final.
  robots_->Queue(testing::Status(503, "busy"));
  robots_->Queue(testing::Ok(R"({"code":11232,"msg":"frequency limited"})"));
  {
    auto d = NewDelivery();
    Run(*d, id, day1_);
    const auto problems = d->SendRun(store_);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].reason, "HTTP 503");
    EXPECT_FALSE(problems[0].final);
    EXPECT_EQ(problems[1].channel, "fs");
  }
  EXPECT_EQ(Outbox("pending"), 2);
  // Queued answers stand in for the robots, so nothing reaches an inbox.
  EXPECT_TRUE(robots_->Inbox().empty());
  LastDelivery last = LastDeliveryTo(store_, "ding");
  EXPECT_EQ(last.state, LastDelivery::State::Pending);
  EXPECT_EQ(last.reason, "HTTP 503");

  // Fifteen minutes on, a fresh delivery sends both pending digests.
  nowMs_ += 900000;
  EXPECT_TRUE(NewDelivery()->SendPending(store_).empty());
  EXPECT_EQ(To(HostRole::DingTalkRobotHost).size(), 1u);
  EXPECT_EQ(To(HostRole::FeishuRobotHost).size(), 1u);
  EXPECT_NE(To(HostRole::DingTalkRobotHost)[0].text.find("价格变动"), std::string::npos);
  // Accepted once: later runs, in this process or another, never send it again.
  EXPECT_TRUE(NewDelivery()->SendPending(store_).empty());
  // A second store on the same database file shows that the sent state lives in the database, not
  // in memory.
  WatchStore other(DbPath());
  EXPECT_TRUE(NewDelivery()->SendPending(other).empty());
  EXPECT_EQ(robots_->Inbox().size(), 2u);
  EXPECT_EQ(LastDeliveryTo(store_, "ding").state, LastDelivery::State::Sent);
}

// The watch lists fs first, yet the queued 500 goes to ding. Sending follows the order of the
// saved channels, not the order of the watch's list.
TEST_F(NotifyDelivery, RefusedAtOnceOrAfterFiveAttemptsOverAnHour) {
  const std::int64_t id = AddWatch("连衣裙", {false, {"fs", "ding"}});
  robots_->SetSecret("fs-token", "another-secret");  // the channel signs with the wrong one
  Run(*NewDelivery(), id, day0_);
  robots_->Queue(testing::Status(500, "down"));  // taken by ding, the first channel
  {
    auto d = NewDelivery();
    Run(*d, id, day1_);
    const auto problems = d->SendRun(store_);
    ASSERT_EQ(problems.size(), 2u);
    for (const DeliveryProblem& p : problems) {
      if (p.channel == "fs") {
        // A wrong signature is refused at once: final, with Feishu's code 19021 at the start of
        // the reason.
        EXPECT_TRUE(p.final);
        EXPECT_EQ(p.reason.rfind("code 19021", 0), 0u);
      } else {
        EXPECT_FALSE(p.final);
      }
    }
  }
  // Attempts 2 to 5 within the hour keep it pending; the sixth, an hour on, gives up.
  for (int attempt = 2; attempt <= 6; ++attempt) {
    // Attempts 2 to 5 come at +10, +20, +30 and +40 minutes and stay pending. The sixth comes at
    // +70 minutes, past the hour, and gives up.
    nowMs_ += attempt < 6 ? 600000 : 1800000;
    robots_->Queue(testing::Status(500, "down"));
    const auto problems = NewDelivery()->SendPending(store_);
    ASSERT_EQ(problems.size(), 1u) << attempt;
    EXPECT_EQ(problems[0].channel, "ding");
    EXPECT_EQ(problems[0].final, attempt == 6) << attempt;
  }
  // Two failed rows: fs refused at once and ding given up.
  EXPECT_EQ(Outbox("failed"), 2);
  EXPECT_TRUE(NewDelivery()->SendPending(store_).empty());
  EXPECT_EQ(LastDeliveryTo(store_, "ding").state, LastDelivery::State::Failed);
  EXPECT_TRUE(robots_->Inbox().empty());
}

// Each of the three failed runs yields one alert, yet only the first is sent, so the streak rule
// lives in delivery, not in the run.
TEST_F(NotifyDelivery, AFailingMarketIsToldOnceAndItsRecoveryOnce) {
  const std::int64_t id = AddWatch("连衣裙", {false, {"ding"}});
  Run(*NewDelivery(), id, day0_);
  for (int i = 0; i < 3; ++i) {
    nowMs_ += 3600000;
    auto d = NewDelivery();
    EXPECT_EQ(Run(*d, id, {}, CollectionEnd::Failed).alerts.size(), 1u);
    d->SendRun(store_);
  }
  ASSERT_EQ(robots_->Inbox().size(), 1u);
  EXPECT_NE(robots_->Inbox()[0].text.find("采集失败"), std::string::npos);
  nowMs_ += 3600000;
  auto d = NewDelivery();
  Run(*d, id, day0_);  // the same market: no alert, but it works again
  d->SendRun(store_);
  ASSERT_EQ(robots_->Inbox().size(), 2u);
  EXPECT_NE(robots_->Inbox()[1].text.find("搜索 连衣裙：恢复正常"), std::string::npos) << robots_->Inbox()[1].text;
  // The recovery notice counts as one item in the title.
  EXPECT_NE(robots_->Inbox()[1].title.find("1条"), std::string::npos);
  // A new streak is told again.
  nowMs_ += 3600000;
  auto again = NewDelivery();
  Run(*again, id, {}, CollectionEnd::Failed);
  again->SendRun(store_);
  EXPECT_EQ(robots_->Inbox().size(), 3u);
}

// Each run is compared with the one before, so alternating day1 and day0 makes every one of the 25
// runs produce alerts.
TEST_F(NotifyDelivery, RobotsRateLimitsLeaveTheRestForTheNextRun) {
  const std::int64_t id = AddWatch("连衣裙", {false, {"ding"}});
  Run(*NewDelivery(), id, day0_);
  // 25 runs whose digests all failed to go (their ends never sent them).
  for (int i = 0; i < 25; ++i) {
    nowMs_ += 1000;
    Run(*NewDelivery(), id, i % 2 == 0 ? day1_ : day0_);
  }
  EXPECT_EQ(Outbox("pending"), 25);
  EXPECT_TRUE(NewDelivery()->SendPending(store_).empty());
  EXPECT_EQ(robots_->Inbox().size(), 20u) << "at most 20 a minute to one DingTalk robot";
  EXPECT_EQ(Outbox("pending"), 5);
  // 61 seconds moves past the one-minute window, so the remaining 5 go.
  nowMs_ += 61000;
  NewDelivery()->SendPending(store_);
  EXPECT_EQ(robots_->Inbox().size(), 25u);
  // Oldest first.
  EXPECT_NE(robots_->Inbox()[0].text.find("已消失"), std::string::npos);
}

// With the store given, RemoveChannel drops the name from every watch and marks that channel's
// pending digest failed. A second removal of the same name returns an error.
TEST_F(NotifyDelivery, ARemovedChannelLeavesEveryWatchAndItsDigestsGo) {
  const std::int64_t id = AddWatch("连衣裙", {false, {"ding", "fs"}});
  Run(*NewDelivery(), id, day0_);
  Run(*NewDelivery(), id, day1_);
  EXPECT_EQ(Outbox("pending"), 2);
  EXPECT_EQ(RemoveChannel(ChannelsPath(), "ding", &store_), "");
  EXPECT_NE(RemoveChannel(ChannelsPath(), "ding", &store_), "");
  EXPECT_EQ(store_.Get(id)->channels.names, std::vector<std::string>{"fs"});
  EXPECT_EQ(LoadChannels(ChannelsPath()).channels.size(), 1u);
  EXPECT_EQ(Outbox("failed"), 1);
  NewDelivery()->SendPending(store_);
  EXPECT_TRUE(To(HostRole::DingTalkRobotHost).empty());
  EXPECT_EQ(To(HostRole::FeishuRobotHost).size(), 1u);
}

}  // namespace
}  // namespace quillark
