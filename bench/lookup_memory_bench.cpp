// Memory of ten listing-end lookups at once (listing-end time and shop
// address both collected) when every item role answers 150 MB: each request
// stops at its profile's cap, so the process's peak stays bounded.
//
// Run alone (peak memory is the process's): bench/lookup_memory_bench
// Counters: peak_MB is the process's peak resident size (getrusage), base_MB
// the resident size before the lookups, cap_MB the lookup profile's body cap.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/resident_memory.h"
#include "core/lookup/listing_end_lookup.h"
#include "core/model/search_options.h"
#include "core/model/text_table.h"
#include "core/web/http.h"
#include "tests/support/fake_marketplace.h"

namespace {

using quillark::HostRole;
using quillark::testing::FakeMarketplace;
using quillark::testing::Response;

constexpr std::size_t kAnswerBytes = 150u * 1024 * 1024;
constexpr int kLookups = 10;
constexpr int kColumns = 12;  // the search list

double PeakMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

double CurrentMb() { return quillark::bench::ResidentMb(); }

void BM_TenLookupsAgainst150MbAnswers(benchmark::State& state) {
  FakeMarketplace market;
  Response huge = quillark::testing::Ok("<html><body>item page without the markers ");
  huge.fault = Response::Fault::Large;
  huge.largeBytes = kAnswerBytes;
  market.Serve(HostRole::ItemModuleHost, "/modulet/jsonp.do", huge);
  for (HostRole role : {HostRole::TaobaoItemHost, HostRole::TmallItemHost, HostRole::TmallMobileItemHost})
    market.Serve(role, "/item.htm", huge);
  market.Serve(HostRole::ListingEndServiceHostA, "/seo/item-off.htm", quillark::testing::Ok("<ul></ul>"));
  market.Serve(HostRole::ListingEndServiceHostB, "/", quillark::testing::Ok("<p></p>"));

  quillark::SearchOptions options;
  options.SetLookup({true, true});
  const double base = CurrentMb();
  int written = 0;
  for (auto _ : state) {
    quillark::TextTable list(kColumns);
    for (int i = 0; i < kLookups; ++i) {
      std::vector<std::string> row(kColumns);
      row[2] = std::to_string(600000000000 + i);
      row[7] = (i % 2 == 0 ? "https://item.taobao.com/item.htm?id=" : "https://detail.tmall.com/item.htm?id=") + row[2];
      list.AppendRow(std::move(row));
    }
    quillark::ListingEndEnv env;
    env.list = &list;
    env.options = &options;
    env.announceLastRow = false;
    env.pauseMs = 0;
    std::vector<std::thread> lookups;
    for (int row = 1; row <= kLookups; ++row)
      lookups.emplace_back([&env, row] { quillark::ListingEndLookup(row, 0, env); });
    for (auto& t : lookups) t.join();
    written += list.RowCount();
  }
  state.counters["peak_MB"] = PeakMb();
  state.counters["base_MB"] = base;
  state.counters["cap_MB"] = static_cast<double>(quillark::BodyCapBytes(quillark::RequestProfile::Lookup)) / 1048576.0;
  state.counters["requests"] = static_cast<double>(market.Requests().size());
  benchmark::DoNotOptimize(written);
}

BENCHMARK(BM_TenLookupsAgainst150MbAnswers)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
