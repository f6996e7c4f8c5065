// Cost of the request routines themselves on loopback: a small answer (what
// a lookup sees per item) and a 4 MB search page (what a scraper sees).
#include <benchmark/benchmark.h>

#include "core/web/http.h"
#include "tests/support/fake_marketplace.h"

namespace {

using quillark::HostRole;
using quillark::testing::FakeMarketplace;
using quillark::testing::Ok;

FakeMarketplace& Market() {
  static FakeMarketplace* m = [] {
    auto* market = new FakeMarketplace();
    market->Serve(HostRole::TaobaoSearchHost, "/small", Ok("jsonp({\"ok\":1})"));
    std::string page;
    page.reserve(4 << 20);
    while (page.size() < (4u << 20)) page += "<div class=\"item\"><a href=\"//item.taobao.com/item.htm?id=1\">x</a></div>\n";
    market->Serve(HostRole::TaobaoSearchHost, "/large", Ok(page));
    return market;
  }();
  return *m;
}

template <std::string (*Fetch)(const std::string&)>
void Run(benchmark::State& state, const char* path) {
  const std::string url = Market().Url(HostRole::TaobaoSearchHost, path);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string body = Fetch(url);
    bytes += body.size();
    benchmark::DoNotOptimize(body.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  Market().ClearRequests();
}

std::string Com(const std::string& url) { return quillark::HttpComRequest(url); }
std::string Inet(const std::string& url) { return quillark::HttpInetRequest(url); }
std::string Api(const std::string& url) { return quillark::HttpApiRequest(url); }

void BM_ComSmall(benchmark::State& s) { Run<Com>(s, "/small"); }
void BM_InetSmall(benchmark::State& s) { Run<Inet>(s, "/small"); }
void BM_ApiSmall(benchmark::State& s) { Run<Api>(s, "/small"); }
void BM_ComLarge(benchmark::State& s) { Run<Com>(s, "/large"); }
void BM_InetLarge(benchmark::State& s) { Run<Inet>(s, "/large"); }
void BM_ApiLarge(benchmark::State& s) { Run<Api>(s, "/large"); }

BENCHMARK(BM_ComSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InetSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApiSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InetLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApiLarge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
