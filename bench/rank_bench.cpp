// A rank query at its worst: 10 keywords, the item on neither end, 20 pages
// each, every answer 50 ms late. The requests go one after another (20 PC
// pages and 10 app requests a keyword, 300 in all), so the floor is 15 s.
// Reported: the wall time against that floor, and the window's longest stall
// while tab 6's rank group runs the same query.
#include <benchmark/benchmark.h>

#include <QPlainTextEdit>
#include <QLineEdit>
#include <QTabWidget>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/rank_session.h"
#include "bench/stall_probe.h"
#include "core/rank/rank_query.h"
#include "core/search/pattern_table.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "tests/support/demo_rank.h"
#include "tests/support/fake_marketplace.h"
#include "tests/ui/ui_test_support.h"
#include "ui/item/item_tab.h"
#include "ui/main_window.h"
#include "ui/rank/rank_group.h"

namespace {

using namespace quillark;
using quillark::bench::StallProbe;

constexpr int kKeywords = 10;
constexpr int kLatencyMs = 50;
// Each keyword costs kRankMaxPages PC pages plus half as many app requests, and the integer
// halving drops the remainder of an odd limit. With a limit of 20 this gives 10 × (20 + 10) = 300
// requests.
constexpr int kRequests = kKeywords * (kRankMaxPages + kRankMaxPages / 2);
// The floor is the request count times the latency, since the requests run one after another. The
// 1000.0 keeps the division in floating point.
constexpr double kFloorSeconds = kRequests * kLatencyMs / 1000.0;

std::vector<std::string> Keywords() {
  std::vector<std::string> k;
  // Numbering one word from 1 to 10 keeps every keyword distinct, so ServeAbsentItem can tell them
  // apart. The strings stay UTF-8 here, and each benchmark converts them for its own input.
  for (int i = 1; i <= kKeywords; ++i) k.push_back("连衣裙" + std::to_string(i));
  return k;
}

// Every keyword's pages full of other items.
void ServeAbsentItem(testing::FakeMarketplace& market) {
  const auto keywords = Keywords();
  // The lambda holds its own copy of the list and uses a keyword's position plus one as the filler
  // seed. Any keyword outside the list gets no listing.
  testing::ServeRankListing(
      market,
      [keywords](const std::string& keyword, bool app, int page) -> std::optional<std::vector<testing::ListedItem>> {
        for (std::size_t i = 0; i < keywords.size(); ++i)
          if (keywords[i] == keyword) return testing::FillerItems(static_cast<int>(i) + 1, app, page);
        return std::nullopt;
      },
      kLatencyMs);
}

void Report(benchmark::State& state, double seconds, std::size_t requests) {
  state.counters["wall_s"] = seconds;
  state.counters["floor_s"] = kFloorSeconds;
  state.counters["wall_over_floor"] = seconds / kFloorSeconds;
  state.counters["requests"] = static_cast<double>(requests);
}

void BM_RankQuery(benchmark::State& state) {
  for (auto _ : state) {
    testing::FakeMarketplace market;
    ServeAbsentItem(market);
    RecordingSurface surface;
    const PatternTable patterns = DefaultPatternTable();
    RankSession session(surface, patterns);
    RankRequest request;
    request.target = "999999999999";
    for (const std::string& k : Keywords()) request.keywords.push_back(Utf8ToGbk(k));
    // The clock starts only after the market, session and request are built, so only the query is
    // timed.
    const auto start = std::chrono::steady_clock::now();
    StartRankQuery(session.query, request);
    // A wait that runs out leaves finished false. The counters are still reported before the
    // iteration is marked as failed.
    const bool finished = session.query.CurrentRun()->WaitFinished(120000);
    Report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
           market.Requests().size());
    state.counters["rows"] = session.list.RowCount();
    // Lets the worker threads settle before the market, surface and session are destroyed at the
    // end of the loop body.
    WaitForWorkers(5000);
    if (!finished) state.SkipWithError("the query did not finish within 120 s");
  }
}
// Real time is measured because the query runs on worker threads while this thread only waits.
BENCHMARK(BM_RankQuery)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_RankWindowStall(benchmark::State& state) {
  for (auto _ : state) {
    testing::FakeMarketplace market;
    ServeAbsentItem(market);
    ui::testing::MessageRecorder messages;
    ui::MainWindow window;
    window.show();
    auto* tab = window.Page<ui::ItemTab>();
    window.Tabs()->setCurrentWidget(tab);
    ui::RankGroup* group = tab->Rank();
    // The target reaches the query as an item address carrying the same id as BM_RankQuery's
    // target.
    group->ItemBox()->setText(QStringLiteral("https://item.taobao.com/item.htm?id=999999999999"));
    QString keywords;
    for (const std::string& k : Keywords()) keywords += QString::fromStdString(k) + "\n";
    group->KeywordBox()->setPlainText(keywords);

    StallProbe probe;
    const bool finished = RunUnderProbe(
        probe, [&] { group->QueryItem(); },
        [&] {
          // A null run, before the query has started one, counts as not finished.
          const auto run = group->Session().query.CurrentRun();
          return run && run->Progress().finished;
        },
        120000);
    Report(state, probe.Seconds(), market.Requests().size());
    probe.Report(state);
    // The stop is requested, the workers are waited for, and only then is the stop cleared, so
    // later benchmarks start unstopped.
    RequestStop();
    WaitForWorkers(5000);
    ResetStopForTests();
    if (!finished) state.SkipWithError("the query did not finish within 120 s");
  }
}
BENCHMARK(BM_RankWindowStall)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
