// Keyword search: a whole PC collection with listing-end lookups against the
// fake marketplace with latency on every answer, page cutting over a large
// page, and sorting a large list.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "core/lists/list_operations.h"
#include "core/lists/search_list.h"
#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/search/pattern_table.h"
#include "core/search/pc_search.h"
#include "core/lookup/listing_end_lookup.h"
#include "core/search/search_collection.h"
#include "core/text/charset.h"
#include "core/text/text.h"
#include "core/threads/threads.h"
#include "tests/support/fake_marketplace.h"

namespace {

using namespace quillark;
using testing::FakeMarketplace;
using testing::Fixture;
using testing::RecordedRequest;
using testing::Response;

constexpr int kLatencyMs = 50;
constexpr int kPages = 10;
constexpr int kLookupPauseMs = 500;  // the lookup's pause after its first source
constexpr int kWorkers = 10;

Response Slow(std::string body) {
  Response r = testing::Ok(std::move(body));
  r.delayMs = kLatencyMs;
  return r;
}

// Wall time of a 10-page collection whose every lookup is answered by its
// first source. The floor is what the prescribed waits alone cost: the pages
// one after another, and one 500 ms pause per row spread over ten workers.
void BM_PcCollectionWithListingEnd(benchmark::State& state) {
  FakeMarketplace market;
  const std::string first = Fixture("taobaosearchhost/search_all_s0.html");
  const std::string later = Fixture("taobaosearchhost/search_all_s44.html");
  market.Handle(HostRole::TaobaoSearchHost, "/search", [&](const RecordedRequest& r) {
    return Slow(r.target.ends_with("&s=0") ? first : later);
  });
  market.Serve(HostRole::ItemModuleHost, "/modulet/jsonp.do", Slow("jsonp_1({\"itemEnds\":1452345678000,\"sold\":12})"));

  double wall = 0, startCall = 0;
  int rows = 0;
  for (auto _ : state) {
    TextTable list(kSearchColumnCount);
    SearchOptions options;
    options.SetRequest(SearchRequest{G("连衣裙"), kPages, SearchSource::PcAll, SearchSort::Popularity});
    options.SetLookup(LookupChoices{true, false});
    RecordingSurface surface;
    ThreadPool pool;
    const PatternTable patterns = DefaultPatternTable();
    SearchCollection collection(list, options, surface, pool, patterns);
    const ListingEndEnv env{&list, &options, &surface, /*announceLastRow=*/false};
    collection.lookup = [env](RowId row) { ListingEndLookup(row, 0, env); };

    const auto t0 = std::chrono::steady_clock::now();
    StartSearchCollection(collection);
    const auto t1 = std::chrono::steady_clock::now();
    collection.CurrentRun()->WaitFinished(600000);
    const auto t2 = std::chrono::steady_clock::now();
    startCall = std::chrono::duration<double>(t1 - t0).count();
    wall = std::chrono::duration<double>(t2 - t0).count();
    rows = list.RowCount();
    pool.WaitIdle();
  }
  const double floor = kPages * kLatencyMs / 1000.0 + rows * (kLookupPauseMs / 1000.0) / kWorkers;
  state.counters["rows"] = rows;
  state.counters["wall_s"] = wall;
  state.counters["floor_s"] = floor;
  state.counters["ratio"] = wall / floor;
  state.counters["start_call_ms"] = startCall * 1000;  // the caller's thread is back at once
}
BENCHMARK(BM_PcCollectionWithListingEnd)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Cutting a page of 440 items (about 300 KB) into rows.
void BM_ParsePcSearchPage(benchmark::State& state) {
  const std::string one = Utf8ToGbk(Fixture("taobaosearchhost/search_all_s44.html"));
  const auto open = one.find("\"auctions\":[") + 12;
  const auto close = one.find("],\"recommendAuctions\"");
  std::string items = one.substr(open, close - open);
  std::string many = items;
  for (int i = 1; i < 10; ++i) many += "," + items;
  const std::string page = one.substr(0, open) + many + one.substr(close);
  std::size_t count = 0;
  for (auto _ : state) {
    count = ParsePcSearchPage(page, SearchSource::PcAll).items.size();
    benchmark::DoNotOptimize(count);
  }
  state.counters["items"] = static_cast<double>(count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_ParsePcSearchPage)->Unit(benchmark::kMillisecond);

// Header-click sort of a large list on a price column.
void BM_SortListByColumn(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<TextTable::Row> rows;
  unsigned seed = 12345;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    TextTable::Row r(kSearchColumnCount);
    r[kColSerial] = std::to_string(i + 1);
    r[kColSalePrice] = FormatNumber((seed % 100000) / 100.0);
    rows.push_back(std::move(r));
  }
  TextTable list(kSearchColumnCount);
  bool ascending = true;
  for (auto _ : state) {
    state.PauseTiming();
    list.ReplaceAll(rows);
    state.ResumeTiming();
    SortListByColumn(list, kColSalePrice, ascending);
    ascending = !ascending;
  }
}
BENCHMARK(BM_SortListByColumn)->Arg(444)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
