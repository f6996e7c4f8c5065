// Suggestion words: a whole run against the fake marketplace with injected
// latency, set against its floor (requests one after another, each waiting
// the latency), and removing repeated lines from a large output.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bench/resident_memory.h"
#include "core/keywords/suggestions.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "tests/support/demo_keywords.h"
#include "tests/support/fake_marketplace.h"

namespace {

using namespace quillark;

// 2 sources x 5 seeds x 2 passes, 10 words an answer, 20 ms an answer: pass 1
// asks 10 times and finds 100 words, pass 2 asks 200 times.
void BM_SuggestionRun(benchmark::State& state) {
  constexpr int kLatencyMs = 20;
  testing::FakeMarketplace market;
  testing::ServeKeywordRoutes(market, kLatencyMs, 10);
  SuggestionSourceSet sources{};
  Tick(sources, SuggestionSource::TaobaoSearch);
  Tick(sources, SuggestionSource::TmallSearch);
  const std::string seeds = G("连衣裙\r\n半身裙\r\nT恤\r\n衬衫\r\n牛仔裤\r\n");
  for (auto _ : state) {
    market.ClearRequests();
    std::size_t words = 0;
    const auto start = std::chrono::steady_clock::now();
    CollectSuggestions(seeds, sources, 2, {[&](const std::string&) { ++words; }, {}});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto requests = market.Requests().size();
    const double floor = static_cast<double>(requests) * kLatencyMs / 1000.0;
    state.counters["requests"] = static_cast<double>(requests);
    state.counters["words"] = static_cast<double>(words);
    state.counters["run_s"] = seconds;
    state.counters["floor_s"] = floor;
    state.counters["run_over_floor"] = seconds / floor;
    state.counters["overhead_ms_per_request"] = (seconds - floor) * 1000.0 / static_cast<double>(requests);
  }
}
BENCHMARK(BM_SuggestionRun)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

// Three passes against answers of 1,000 words, one seed, the two default
// sources: every word of a pass seeds the next, so without a bound pass 3
// would ask millions of seeds. The run gets `budget_s` (the argument); when
// it has not ended by then it is stopped. Counters: whether it ended on its
// own, its time, the requests and words, and the growth of resident memory
// over the run (sampled every 100 ms).
void BM_SuggestionRunThreeLoops1000Words(benchmark::State& state) {
  const auto budget = std::chrono::seconds(state.range(0));
  testing::FakeMarketplace market;
  testing::ServeKeywordRoutes(market, 0, 1000);
  SuggestionSourceSet sources{};
  Tick(sources, SuggestionSource::TaobaoSearch);
  Tick(sources, SuggestionSource::TmallSearch);
  for (auto _ : state) {
    market.ClearRequests();
    const double baseline = quillark::bench::ResidentMb();
    std::atomic<double> peak{baseline};
    auto token = std::make_shared<CancelToken>();
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watch([&] {
      const auto deadline = std::chrono::steady_clock::now() + budget;
      std::unique_lock lock(mutex);
      while (!done) {
        if (std::chrono::steady_clock::now() >= deadline) {
          token->Cancel();
          break;
        }
        ended.wait_for(lock, std::chrono::milliseconds(100));
        const double now = quillark::bench::ResidentMb();
        if (now > peak) peak = now;
      }
    });
    std::size_t words = 0;
    const auto start = std::chrono::steady_clock::now();
    bool completed = false;
    {
      CancelScope scope(token);
      completed = CollectSuggestions(G("连衣裙"), sources, 3, {[&](const std::string&) { ++words; }, {}});
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    ended.notify_all();
    watch.join();
    state.counters["completed"] = completed ? 1 : 0;
    state.counters["run_s"] = seconds;
    state.counters["requests"] = static_cast<double>(market.Requests().size());
    state.counters["words"] = static_cast<double>(words);
    state.counters["rss_growth_MB"] = peak - baseline;
  }
}
BENCHMARK(BM_SuggestionRunThreeLoops1000Words)->Arg(120)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// 1,000,000 output lines of which about one in four repeats an earlier one,
// the shape of a three-pass run's output.
void BM_DedupeLines1M(benchmark::State& state) {
  std::string text;
  text.reserve(24u << 20);
  const std::string& stem = G("连衣裙");
  for (int i = 0; i < 1'000'000; ++i) {
    text += stem;
    text += std::to_string((static_cast<unsigned>(i) * 2654435761u) % 750'000u);
    text += G("女夏");
    text += "\r\n";
  }
  std::size_t kept = 0;
  for (auto _ : state) {
    const std::string out = DedupeLines(text);
    kept = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["output_MB"] = static_cast<double>(kept) / 1e6;
}
BENCHMARK(BM_DedupeLines1M)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
