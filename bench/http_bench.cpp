// Cost of the request routines themselves on loopback: a small answer (what
// a lookup sees per item) and a 4 MB search page (what a scraper sees); and
// how promptly a stop or a time-out ends a transfer that waits on a silent
// server.
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/threads/threads.h"
#include "core/web/http.h"
#include "tests/support/fake_marketplace.h"

namespace {

using quillark::HostRole;
using quillark::testing::FakeMarketplace;
using quillark::testing::Ok;
using Clock = std::chrono::steady_clock;

// Long enough to outlast any stop or time-out measured here, short enough
// that the server's workers are free again soon.
constexpr int kSilentMs = 2500;

FakeMarketplace& Market() {
  static FakeMarketplace* m = [] {
    auto* market = new FakeMarketplace();
    market->Serve(HostRole::TaobaoSearchHost, "/small", Ok("jsonp({\"ok\":1})"));
    std::string page;
    page.reserve(4 << 20);
    while (page.size() < (4u << 20)) page += "<div class=\"item\"><a href=\"//item.taobao.com/item.htm?id=1\">x</a></div>\n";
    market->Serve(HostRole::TaobaoSearchHost, "/large", Ok(page));
    auto silent = Ok("late");
    silent.delayMs = kSilentMs;
    market->Serve(HostRole::TaobaoSearchHost, "/silent", silent);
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

// From the stop request to the routine's return, while the server holds the
// request unanswered.
void BM_StopLatency(benchmark::State& state) {
  const std::string url = Market().Url(HostRole::TaobaoSearchHost, "/silent");
  for (auto _ : state) {
    quillark::ResetStopForTests();
    Market().ClearRequests();
    auto result = std::async(std::launch::async, [&url] { return quillark::HttpInetRequest(url); });
    if (!Market().WaitForRequests(1, 10000)) state.SkipWithError("the request never reached the server");
    const auto stopAt = Clock::now();
    quillark::RequestStop();
    benchmark::DoNotOptimize(result.get());
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - stopAt).count());
  }
  quillark::ResetStopForTests();
  std::this_thread::sleep_for(std::chrono::milliseconds(kSilentMs));  // let the server's workers go
}

// A one-second time-out against a silent server: the whole call.
void BM_ComTimeOut1s(benchmark::State& state) {
  const std::string url = Market().Url(HostRole::TaobaoSearchHost, "/silent");
  for (auto _ : state) benchmark::DoNotOptimize(quillark::HttpComRequest(url, quillark::HttpMethod::Get, {}, nullptr, nullptr, 1));
  Market().ClearRequests();
}

BENCHMARK(BM_ComSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InetSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApiSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InetLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApiLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopLatency)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComTimeOut1s)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
