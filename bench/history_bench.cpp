// The collection history and the workbook export at the sizes users reach:
// a ten-page collection with lookups is about 4,400 rows once a keyword is
// watched daily with several sources; a year of daily runs of many keywords
// gives thousands of saved collections.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/search_rows.h"
#include "core/history/comparison.h"
#include "core/history/history_store.h"
#include "core/history/trend.h"
#include "core/lists/rank_list.h"
#include "core/lists/search_list.h"
#include "core/text/text.h"
#include "core/lists/xlsx.h"
#include "core/text/charset.h"
#include "core/text/text.h"

namespace quillark {
namespace {

namespace fs = std::filesystem;

// priceShift is passed to FillSearchRow for every row. The comparison benchmarks use 0 and 3 for
// their two collections, and the trend file uses the day number.
std::vector<TextTable::Row> Rows(int n, int priceShift) {
  std::vector<TextTable::Row> rows(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) bench::FillSearchRow(rows[static_cast<std::size_t>(i)], i, priceShift);
  return rows;
}

// Sets no kind, unlike the rank entry built further down. endedAt is always 60 seconds after the
// start.
HistoryEntry Entry(const std::string& keyword, std::int64_t started) {
  HistoryEntry e;
  e.query = keyword;
  e.source = G("PC--全网");
  e.sort = G("人气");
  e.pages = 10;
  e.startedAt = started;
  e.endedAt = started + 60;
  e.schema = "search";
  return e;
}

// The folder name carries the process id so that concurrent benchmark processes never share files.
// Removing the file together with its -wal and -shm companions makes every call start a fresh
// SQLite database.
std::string Scratch(const char* name) {
  const fs::path dir = fs::temp_directory_path() / ("quillark_history_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / name;
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
  return file.string();
}

void BM_SaveCollection(benchmark::State& state) {
  const auto rows = Rows(static_cast<int>(state.range(0)), 0);
  HistoryStore store(Scratch("save.sqlite3"));
  // t rises each iteration, so each saved collection gets its own start time.
  std::int64_t t = 0;
  // Every iteration adds another 4400-row collection to the same file, so later saves go into an
  // ever larger database.
  for (auto _ : state) benchmark::DoNotOptimize(store.Save(Entry(G("连衣裙"), ++t), rows));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveCollection)->Arg(4400)->Unit(benchmark::kMillisecond);

// Opening the file as each save does (the window and the command line open
// it per save), then the save.
void BM_OpenAndSaveCollection(benchmark::State& state) {
  const auto rows = Rows(4400, 0);
  const std::string path = Scratch("open_save.sqlite3");
  std::int64_t t = 0;
  for (auto _ : state) {
    // The store is opened inside the timed loop, so each iteration pays the open cost as well as
    // the save.
    HistoryStore store(path);
    benchmark::DoNotOptimize(store.Save(Entry(G("连衣裙"), ++t), rows));
  }
}
BENCHMARK(BM_OpenAndSaveCollection)->Unit(benchmark::kMillisecond);

void BM_ListCollections(benchmark::State& state) {
  const std::string path = Scratch("list.sqlite3");
  {
    HistoryStore store(path);
    const auto rows = Rows(3, 0);
    // Fills the file with state.range(0) three-row collections spread over 50 keywords, "连衣裙0" to
    // "连衣裙49". The enclosing block closes this store before the timed one opens the file.
    for (int i = 0; i < state.range(0); ++i) store.Save(Entry(G("连衣裙") + std::to_string(i % 50), i), rows);
  }
  HistoryStore store(path);
  for (auto _ : state) benchmark::DoNotOptimize(store.List());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListCollections)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LoadAndCompare(benchmark::State& state) {
  const std::string path = Scratch("compare.sqlite3");
  std::int64_t a = 0, b = 0;
  {
    HistoryStore store(path);
    // a and b hold the ids that Save returns, which Load takes below.
    a = store.Save(Entry(G("连衣裙"), 1), Rows(4400, 0));
    b = store.Save(Entry(G("连衣裙"), 2), Rows(4400, 3));
  }
  HistoryStore store(path);
  const SavedListLayout& layout = *SavedListLayoutNamed("search");
  for (auto _ : state) {
    // Both 4400-row collections are loaded inside the loop, so this figure includes reading them.
    // BM_Compare times the comparison alone.
    const auto older = store.Load(a);
    const auto newer = store.Load(b);
    benchmark::DoNotOptimize(CompareCollections(older->rows, newer->rows, layout));
  }
}
BENCHMARK(BM_LoadAndCompare)->Unit(benchmark::kMillisecond);

void BM_Compare(benchmark::State& state) {
  const auto older = Rows(4400, 0), newer = Rows(4400, 3);
  const SavedListLayout& layout = *SavedListLayoutNamed("search");
  for (auto _ : state) benchmark::DoNotOptimize(CompareCollections(older, newer, layout));
}
BENCHMARK(BM_Compare)->Unit(benchmark::kMillisecond);

void BM_WriteXlsx(benchmark::State& state) {
  const auto rows = Rows(static_cast<int>(state.range(0)), 0);
  const XlsxSheet sheet = XlsxSheetOf(SearchListSchema(), G("数据采集"));
  const std::string path = Scratch("list.xlsx");
  // Each iteration overwrites the same workbook file.
  for (auto _ : state) benchmark::DoNotOptimize(WriteXlsxFile(path, sheet, rows));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteXlsx)->Arg(10000)->Unit(benchmark::kMillisecond);

// A year of daily collections of one keyword, ~100 rows each (two or three
// pages): the item's trend as 走势 and `history trend` load it.
std::string YearOfSearches() {
  // The static makes the year file be built once per process, and
  // BM_TrendOfItemLoadingEveryCollection reuses it. The file holds 730 collections: 365 days for
  // each of two keywords, with the second keyword saved 60 seconds after the first each day.
  static const std::string path = [] {
    const std::string p = Scratch("trend.sqlite3");
    HistoryStore store(p);
    for (int day = 0; day < 365; ++day) store.Save(Entry(G("连衣裙"), 1700000000 + day * 86400), Rows(100, day));
    // Other keywords in the same file, as a real history has.
    for (int day = 0; day < 365; ++day) store.Save(Entry(G("衬衫"), 1700000000 + day * 86400 + 60), Rows(100, day));
    return p;
  }();
  return path;
}

void BM_TrendOfItem(benchmark::State& state) {
  HistoryStore store(YearOfSearches());
  const TrendRequest request{CollectionKind::Search, G("连衣裙"), "590000000005", {}, {}};
  std::size_t points = 0;
  // Only the point count of the first series is kept, for the counter. The slower benchmark
  // reports the same counter so the two results can be checked against each other.
  for (auto _ : state) points = LoadTrend(store, request).series[0].points.size();
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_TrendOfItem)->Unit(benchmark::kMillisecond);

// The same trend read the plain way, every collection loaded whole: what the
// single filtered query saves.
void BM_TrendOfItemLoadingEveryCollection(benchmark::State& state) {
  HistoryStore store(YearOfSearches());
  HistoryFilter filter{CollectionKind::Search, G("连衣裙"), true};
  std::size_t points = 0;
  for (auto _ : state) {
    points = 0;
    // The filter's kind and keyword narrow the list. Each matching collection is then loaded whole
    // and scanned until the first row with the item id.
    for (const HistoryEntry& e : store.List(filter)) {
      const auto c = store.Load(e.id);
      for (const auto& row : c->rows)
        if (row[kColItemId] == "590000000005") {
          // Adds 1 only when the row's sale price parses as an amount.
          points += AmountInText(row[kColSalePrice]).has_value();
          break;
        }
    }
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_TrendOfItemLoadingEveryCollection)->Unit(benchmark::kMillisecond);

// A year of daily rank queries of one item on 10 keywords, both ends.
void BM_TrendOfRank(benchmark::State& state) {
  const std::string path = Scratch("rank_trend.sqlite3");
  {
    HistoryStore store(path);
    // Each day saves 20 rows, one for each of the 10 keywords on each of the two ends.
    for (int day = 0; day < 365; ++day) {
      std::vector<TextTable::Row> rows;
      for (int k = 0; k < 10; ++k)
        for (const char* end : {"电脑端", "手机端"}) {
          TextTable::Row r(kRankColumnCount);
          r[kRankColKeyword] = G("连衣裙") + std::to_string(k);
          r[kRankColEnd] = G(end);
          // A row gets the not-found text when (day + k) % 9 is 0, and a rank from 1 to 200
          // otherwise. For example, day 3 and k = 2 give 1 + 23 % 200 = 24.
          r[kRankColOverall] = (day + k) % 9 == 0 ? G("前5页未找到") : std::to_string(1 + (day * 7 + k) % 200);
          r[kRankColItemId] = "590000000005";
          r[kRankColTitle] = G("2026夏季新款雪纺连衣裙女装中长款显瘦气质裙子");
          rows.push_back(std::move(r));
        }
      HistoryEntry e;
      e.kind = CollectionKind::Rank;
      e.query = "590000000005";
      e.source = G("单品查询");
      e.startedAt = 1700000000 + day * 86400;
      e.schema = "rank";
      store.Save(e, rows);
    }
  }
  HistoryStore store(path);
  const TrendRequest request{CollectionKind::Rank, "590000000005", {}, {}, G("单品查询")};
  std::size_t series = 0;
  // Counts the series that LoadTrend returns for the item.
  for (auto _ : state) series = LoadTrend(store, request).series.size();
  state.counters["series"] = static_cast<double>(series);
}
BENCHMARK(BM_TrendOfRank)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillark

BENCHMARK_MAIN();
