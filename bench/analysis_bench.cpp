// The two analyses over large search lists: a user who collects ten pages
// for many keywords without clearing can reach tens of thousands of rows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/analysis/listing_end.h"
#include "core/analysis/price_bands.h"
#include "core/lists/search_list.h"

namespace quillark {
namespace {

// Builds synthetic search rows in which only the item id, sale price, sales and listing end
// columns are set.
std::vector<TextTable::Row> List(int rows) {
  std::vector<TextTable::Row> list;
  list.reserve(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    TextTable::Row row(kSearchColumnCount);
    // Ids are distinct: 520000000000 plus the row index.
    row[kColItemId] = std::to_string(520000000000LL + i);
    // Prices cycle from 10.00 up to 999.00, since i % 990 runs 0 to 989.
    row[kColSalePrice] = std::to_string(10 + i % 990) + ".00";
    row[kColSales] = std::to_string(i % 5000);
    // Listing ends spread over August 1 to 14, without zero padding. For example, i = 25 gives
    // "2016/8/12 1:25:55": day 1 + 25 % 14 = 12, hour 25 % 24 = 1, seconds 175 % 60 = 55.
    row[kColListingEnd] = "2016/8/" + std::to_string(1 + i % 14) + " " + std::to_string(i % 24) + ":" +
                          std::to_string(i % 60) + ":" + std::to_string((i * 7) % 60);
    list.push_back(std::move(row));
  }
  return list;
}

void BM_ListingEndGrid(benchmark::State& state) {
  const auto list = List(static_cast<int>(state.range(0)));
  // The list is built outside the timed loop, so only ComputeListingEndGrid is measured. The
  // reference time of August 5 lies inside the generated days.
  for (auto _ : state) benchmark::DoNotOptimize(ComputeListingEndGrid(list, true, {2016, 8, 5, 9, 0, 0}));
  // Throughput is counted in rows, so the 440 and 44000 cases compare per row.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// 44000 is 100 times 440, the size of a long unclearred list.
BENCHMARK(BM_ListingEndGrid)->Arg(440)->Arg(44000);

void BM_FiveMinuteDetail(benchmark::State& state) {
  const auto list = List(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ComputeFiveMinuteDetail(list, 13, 1, {2016, 8, 5, 9, 0, 0}));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FiveMinuteDetail)->Arg(440)->Arg(44000);

void BM_PriceBands(benchmark::State& state) {
  const auto list = List(static_cast<int>(state.range(0)));
  PriceBandChoices choices;
  choices.bandCount = 10;
  for (auto _ : state) benchmark::DoNotOptimize(ComputePriceBands(list, choices));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PriceBands)->Arg(440)->Arg(44000);

}  // namespace
}  // namespace quillark

BENCHMARK_MAIN();
