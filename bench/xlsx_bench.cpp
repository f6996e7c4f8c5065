// The workbook export of a million-row list: its time and the process's
// peak memory. Run each case in a process of its own, since the peak is the
// process's (ru_maxrss):
//   bench/xlsx_bench --benchmark_filter=BM_XlsxRowSource
//   bench/xlsx_bench --benchmark_filter=BM_XlsxListOfRows
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/resident_memory.h"
#include "bench/search_rows.h"
#include "core/lists/search_list.h"
#include "core/lists/xlsx.h"
#include "core/text/charset.h"

namespace quillark {
namespace {

namespace fs = std::filesystem;

std::string Target() {
  const fs::path dir = fs::temp_directory_path() / ("quillark_xlsx_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return (dir / "list.xlsx").string();
}

double PeakMb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Report(benchmark::State& state, double heldMb, const std::string& path) {
  state.counters["peak_MB"] = PeakMb();
  state.counters["held_MB"] = heldMb;  // resident before the export began
  std::error_code ignored;
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path, ignored)) / (1024.0 * 1024.0);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The writer alone: each row made as it is asked for, none kept.
void BM_XlsxRowSource(benchmark::State& state) {
  const XlsxSheet sheet = XlsxSheetOf(SearchListSchema(), G("数据采集"));
  const std::string path = Target();
  const double held = bench::ResidentMb();
  for (auto _ : state) {
    int made = 0;
    TextTable::Row row;
    const int count = static_cast<int>(state.range(0));
    const bool written = WriteXlsxFileFromSource(path, sheet, [&]() -> const TextTable::Row* {
      if (made == count) return nullptr;
      bench::FillSearchRow(row, made++);
      return &row;
    });
    if (!written) state.SkipWithError("the workbook could not be written");
  }
  Report(state, held, path);
}
BENCHMARK(BM_XlsxRowSource)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// An export as the commands make it: the whole list held, then written.
void BM_XlsxListOfRows(benchmark::State& state) {
  const XlsxSheet sheet = XlsxSheetOf(SearchListSchema(), G("数据采集"));
  std::vector<TextTable::Row> rows(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < rows.size(); ++i) bench::FillSearchRow(rows[i], static_cast<int>(i));
  const std::string path = Target();
  const double held = bench::ResidentMb();
  for (auto _ : state)
    if (!WriteXlsxFile(path, sheet, rows)) state.SkipWithError("the workbook could not be written");
  Report(state, held, path);
}
BENCHMARK(BM_XlsxListOfRows)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace quillark

BENCHMARK_MAIN();
