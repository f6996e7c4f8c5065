// Delivery of one run of 50 watches raising 2,000 alerts (40 each: prices
// moved) to three channels: a signed DingTalk robot, a WeCom robot and mail
// through a loopback SMTP server. The watches' collections are handed over
// ready (as the watch tests do), so every request counted is the
// delivery's own: the goal is at most 3 a channel. Also timed: the run with
// its outbox parts written beside the alerts, and the sending at its end.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/lists/search_list.h"
#include "core/notify/delivery.h"
#include "core/text/charset.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/fake_robots.h"
#include "tests/support/fake_smtp.h"

namespace {

using namespace quillark;

// Fifty watches, each handed the same forty rows, give the 2,000 alerts of a run: 50 × 40.
constexpr int kWatches = 50;
constexpr int kItemsMoved = 40;

// Item ids, sales and titles stay the same from day to day; only the sale price moves, 100 + 10 ×
// day, so day 0 gives 100 and day 1 gives 110 for every item.
std::vector<TextTable::Row> Rows(int day) {
  std::vector<TextTable::Row> rows;
  for (int i = 0; i < kItemsMoved; ++i) {
    TextTable::Row r(kSearchColumnCount);
    r[kColItemId] = std::to_string(600000 + i);
    r[kColSalePrice] = std::to_string(100 + 10 * day);
    r[kColSales] = "10";
    r[kColTitle] = G("夏季新款雪纺连衣裙女装") + std::to_string(i);
    rows.push_back(std::move(r));
  }
  return rows;
}

WatchRunResult RunOne(WatchStore& store, std::int64_t id, int day, const WatchRunOptions& options) {
  // The collector ignores the cancel check and returns the rows prepared for `day`, so no
  // marketplace request is made; its times are one hour apart per day (day 1 is 1700003600).
  return RunWatch(
      store, id,
      [day](const Watch& w, const std::function<bool()>&) {
        WatchCollected c;
        c.entry.kind = CollectionKind::Search;
        c.entry.query = w.search.keyword;
        c.entry.schema = "search";
        c.entry.startedAt = c.entry.endedAt = 1700000000 + day * 3600;
        c.rows = Rows(day);
        return c;
      },
      options);
}

void BM_DeliverRunOf2000Alerts(benchmark::State& state) {
  testing::FakeMarketplace market;
  auto robots = testing::ServeRobots(market);
  // The token and secret given to the fake robot are the ones the ding channel carries below, so
  // its signed requests can be checked.
  robots->SetSecret("bench-ding", "SECbench");
  testing::FakeSmtp smtp;
  std::string dir = (std::filesystem::temp_directory_path() / "quillark-notify-bench-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX of the name in place through `dir.data()`, so the string
  // must keep them until this call.
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no scratch folder");
    return;
  }
  NotifyChannel ding, wecom, mail;
  ding.name = "ding";
  ding.secrets.token = "bench-ding";
  ding.secrets.secret = "SECbench";
  wecom.name = "wecom";
  wecom.kind = ChannelKind::WeCom;
  wecom.secrets.key = "bench-key";
  mail.name = "mail";
  mail.kind = ChannelKind::Email;
  mail.smtpUrl = smtp.Url();
  mail.from = "bench@example.com";
  mail.to = {"team@example.com"};
  // Delivery reads its channels back from this file when it is built inside the timed part.
  SaveChannels(dir + "/notify.ini", {ding, wecom, mail});

  double runMs = 0, sendMs = 0;
  std::size_t alerts = 0, dingRequests = 0, wecomRequests = 0, mails = 0;
  int iteration = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new database file each iteration, so alerts and history of an earlier iteration are not in
    // this one's store.
    const std::string db = dir + "/history" + std::to_string(iteration++) + ".sqlite3";
    WatchStore store(db);
    std::vector<std::int64_t> ids;
    for (int i = 0; i < kWatches; ++i) {
      Watch w;
      w.search.keyword = G("连衣裙") + std::to_string(i);
      ids.push_back(store.Add(w, 1700000000));
    }
    // Day-0 runs with empty options set each watch's base prices, untimed and without delivery.
    for (std::int64_t id : ids) RunOne(store, id, 0, {});  // the bases
    market.ClearRequests();
    // The SMTP server's mails are not cleared, so this iteration's count is the difference from
    // this figure.
    const std::size_t mailsBefore = smtp.Mails().size();
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    Delivery delivery(dir + "/notify.ini");
    delivery.SendPending(store);
    WatchRunOptions options;
    // Attaching the delivery to the options is what makes the watch runs write outbox parts beside
    // their alerts; run_with_outbox_ms also covers building the delivery and SendPending.
    delivery.Attach(options);
    alerts = 0;
    for (std::int64_t id : ids) alerts += RunOne(store, id, 1, options).alerts.size();
    const auto sending = std::chrono::steady_clock::now();
    const auto problems = delivery.SendRun(store);
    const auto end = std::chrono::steady_clock::now();
    // A reported problem skips the benchmark, naming only the first reason.
    if (!problems.empty()) state.SkipWithError(("not delivered: " + problems.front().reason).c_str());
    runMs = std::chrono::duration<double, std::milli>(sending - start).count();
    sendMs = std::chrono::duration<double, std::milli>(end - sending).count();

    state.PauseTiming();
    dingRequests = market.RequestsTo(HostRole::DingTalkRobotHost).size();
    wecomRequests = market.RequestsTo(HostRole::WeComRobotHost).size();
    mails = smtp.Mails().size() - mailsBefore;
    state.ResumeTiming();
  }
  // The counters hold the figures of the last iteration only.
  state.counters["alerts"] = static_cast<double>(alerts);
  state.counters["dingtalk_requests"] = static_cast<double>(dingRequests);
  state.counters["wecom_requests"] = static_cast<double>(wecomRequests);
  state.counters["mails"] = static_cast<double>(mails);
  state.counters["run_with_outbox_ms"] = runMs;
  state.counters["send_ms"] = sendMs;
  // The error_code overload keeps a failed removal from throwing.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(BM_DeliverRunOf2000Alerts)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same run without delivery: what the outbox parts add to the watches' own writes.
void BM_RunOf2000AlertsWithoutDelivery(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "quillark-notify-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no scratch folder");
    return;
  }
  int iteration = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WatchStore store(dir + "/history" + std::to_string(iteration++) + ".sqlite3");
    std::vector<std::int64_t> ids;
    for (int i = 0; i < kWatches; ++i) {
      Watch w;
      w.search.keyword = G("连衣裙") + std::to_string(i);
      ids.push_back(store.Add(w, 1700000000));
    }
    // Bases are set untimed; the timed day-1 runs get empty options, so no outbox parts are
    // written.
    for (std::int64_t id : ids) RunOne(store, id, 0, {});
    state.ResumeTiming();
    for (std::int64_t id : ids) RunOne(store, id, 1, {});
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(BM_RunOf2000AlertsWithoutDelivery)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
