// quillark-cli watch run --due over 50 due watches, each a one-page keyword
// search, against the fake marketplace answering every request 50 ms late.
// The watches run one after another, so the floor is the requests the run
// sends times the latency; the figure to watch is the wall time over it
// (process start, the history's writes, the comparisons and the alerts are
// what the run adds).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/text/charset.h"
#include "core/watch/watch_store.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"

namespace {

using namespace quillark;

constexpr int kWatches = 50;

// Argument: the latency of every answer in ms.
void BM_WatchRunDue(benchmark::State& state) {
  const int latencyMs = static_cast<int>(state.range(0));
  testing::FakeMarketplace market;
  testing::ServeBusyMarketplace(market, latencyMs);
  std::string dir = (std::filesystem::temp_directory_path() / "quillark-watch-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no scratch folder");
    return;
  }
  setenv("QUILLARK_HOSTS", market.WriteHostsFile(dir + "/hosts").c_str(), 1);
  const std::string command = std::string(QUILLARK_CLI) + " watch run --due >/dev/null 2>&1";
  std::size_t requests = 0;
  int iteration = 0;
  bool failed = false;
  double slowest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A history of its own each time, with every watch due.
    const std::string data = dir + "/data" + std::to_string(iteration++);
    setenv("QUILLARK_DATA_DIR", data.c_str(), 1);
    {
      WatchStore store(data + "/history.sqlite3");
      for (int i = 0; i < kWatches; ++i) {
        Watch w;
        w.search.keyword = G("连衣裙") + std::to_string(i);
        w.search.pageCount = 1;
        store.Add(w, std::time(nullptr));
      }
    }
    market.ClearRequests();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    failed = failed || std::system(command.c_str()) != 0;
    slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    // Only the search pages wait the latency (the pattern file answers at once).
    requests = market.RequestsTo(HostRole::TaobaoSearchHost).size();
    state.ResumeTiming();
  }
  if (failed) state.SkipWithError("watch run --due failed");
  const double floorSeconds = static_cast<double>(requests) * latencyMs / 1000.0;
  // The slowest of the runs against the floor: the goal holds for every run.
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["floor_s"] = floorSeconds;
  state.counters["slowest_s"] = slowest;
  if (floorSeconds > 0) state.counters["slowest_over_floor"] = slowest / floorSeconds;
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(BM_WatchRunDue)->Arg(50)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
