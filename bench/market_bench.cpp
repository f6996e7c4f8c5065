// The whole market report of a 100,000-row search list: the word dictionary
// loaded from jieba's data (as a process does once), then every section, the
// titles cut by the segmenter. The titles are the demo marketplace's varied
// ones; prices, sales texts ("1.2万+人付款" among them), sellers and Tmall
// addresses vary with the item.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "core/analysis/market.h"
#include "core/lists/search_list.h"
#include "core/session/session_store.h"
#include "core/text/charset.h"
#include "core/text/text.h"
#include "core/words/segmenter.h"
#include "tests/support/marketplace_pages.h"

namespace {

using namespace quillark;
using Clock = std::chrono::steady_clock;

MarketList SearchListOf(int rows) {
  MarketList list;
  list.rows.reserve(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    // One row in twenty repeats an earlier item, as pages overlap.
    const std::uint64_t id = 523000000ull + static_cast<std::uint64_t>(i % 20 == 19 ? i / 2 : i);
    const std::uint64_t h = testing::ItemHash(id);
    TextTable::Row row(kSearchColumnCount);
    row[kColItemId] = std::to_string(id);
    row[kColListPrice] = std::to_string(78 + h % 520) + ".00";
    if (h % 5 != 0) row[kColSalePrice] = std::to_string(39 + h % 260) + ".00";
    const std::uint64_t sales = (h >> 12) % 3000;
    row[kColSales] = sales > 2500 ? FormatNumber(static_cast<double>(sales) / 100) + G("万+人付款")
                                  : std::to_string(sales) + G("人付款");
    row[kColTitle] = Utf8ToGbk(testing::ItemTitle(id));
    row[kColSeller] = Utf8ToGbk(testing::ItemSeller(id) + std::to_string(h % 400));
    row[kColItemUrl] = std::string(testing::ItemIsTmall(id) ? "http://detail.tmall.com" : "http://item.taobao.com") +
                       "/item.htm?id=" + row[kColItemId];
    list.rows.push_back(std::move(row));
  }
  return list;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU time of the process: on a shared machine the wall time also holds the
// time spent waiting for a core.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Load + report, as the command line and the window's first analysis run.
void BM_MarketReportWithDictionaryLoad(benchmark::State& state) {
  const MarketList list = SearchListOf(static_cast<int>(state.range(0)));
  double load = 0, report = 0, loadCpu = 0, reportCpu = 0;
  std::size_t words = 0, shops = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const double cpuStart = CpuSeconds();
    const LoadedWords loaded = LoadWordDictionary(DefaultWordSources(DataFolder()));
    if (!loaded.dictionary) {
      state.SkipWithError(loaded.problem.c_str());
      return;
    }
    const Clock::time_point loadedAt = Clock::now();
    const double cpuLoaded = CpuSeconds();
    const WordDictionary& dictionary = *loaded.dictionary;
    const MarketReport r =
        AnalyseMarket(list, [&dictionary](std::string_view utf8) { return CutWords(dictionary, utf8); });
    const Clock::time_point done = Clock::now();
    loadCpu = cpuLoaded - cpuStart;
    reportCpu = CpuSeconds() - cpuLoaded;
    benchmark::DoNotOptimize(r.overview.hhi);
    load = Seconds(loadedAt - start);
    report = Seconds(done - loadedAt);
    words = r.words.size();
    shops = r.shops.size();
  }
  state.counters["load_s"] = load;
  state.counters["report_s"] = report;
  state.counters["load_cpu_s"] = loadCpu;
  state.counters["report_cpu_s"] = reportCpu;
  state.counters["words"] = static_cast<double>(words);
  state.counters["shops"] = static_cast<double>(shops);
}
BENCHMARK(BM_MarketReportWithDictionaryLoad)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sections that need no words: what a report costs beside the cutting.
void BM_MarketReportWithoutWords(benchmark::State& state) {
  const MarketList list = SearchListOf(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(AnalyseMarket(list, nullptr).overview.hhi);
}
BENCHMARK(BM_MarketReportWithoutWords)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
