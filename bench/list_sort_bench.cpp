// A header click on a long list: SortListByColumn over 100,000 shop rows,
// timed as a whole (keys read, order built, rows moved), since all of it
// runs under the table's lock and holds every writer that long.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/lists/list_operations.h"
#include "core/lists/shop_list.h"
#include "core/model/text_table.h"
#include "core/text/charset.h"

namespace quillark {
namespace {

constexpr int kRows = 100000;

// Rows as a shop collection writes them: serials in list order, prices with
// many ties, a stock count, a title (no leading number: every key 0).
std::vector<TextTable::Row> ShopRows() {
  std::vector<TextTable::Row> rows;
  rows.reserve(kRows);
  unsigned state = 12345;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 8) & 0xFFFFFu;
  };
  for (int i = 0; i < kRows; ++i) {
    TextTable::Row r(kShopColumnCount);
    const unsigned long long id = 5300000000ull + static_cast<unsigned long long>(i) * 7;
    r[kShopColSerial] = std::to_string(i + 1);
    r[kShopColItemId] = std::to_string(id);
    const unsigned price = 59 + next() % 400;
    r[kShopColListPrice] = std::to_string(price) + ".00";
    r[kShopColSalePrice] = std::to_string(price - next() % 20) + ".90";
    r[kShopColStock] = std::to_string(next() % 5000);
    r[kShopColTitle] = G("店铺宝贝") + std::to_string(id);
    r[kShopColItemUrl] = "http://detail.tmall.com/item.htm?id=" + std::to_string(id);
    rows.push_back(std::move(r));
  }
  return rows;
}

const std::vector<TextTable::Row>& Rows() {
  static const std::vector<TextTable::Row> rows = ShopRows();
  return rows;
}

// Arguments: the column clicked, and whether the rows start in the reverse
// of the order sorted (the serials of a list sorted descending, clicked
// again ascending: every row lands before all the others).
void BM_SortShopListByHeader(benchmark::State& state) {
  const int column = static_cast<int>(state.range(0));
  const bool reversed = state.range(1) != 0;
  std::vector<TextTable::Row> start = Rows();
  if (reversed) std::vector<TextTable::Row>(start.rbegin(), start.rend()).swap(start);
  TextTable list(kShopColumnCount);
  for (auto _ : state) {
    state.PauseTiming();
    list.ReplaceAll(start);
    state.ResumeTiming();
    SortListByColumn(list, column, true);
  }
  state.counters["rows"] = kRows;
}
BENCHMARK(BM_SortShopListByHeader)
    ->ArgNames({"column", "reversed"})
    ->Args({kShopColSalePrice, 0})
    ->Args({kShopColStock, 0})
    ->Args({kShopColSerial, 1})
    ->Args({kShopColTitle, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quillark

BENCHMARK_MAIN();
