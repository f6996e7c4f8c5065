// Cutting a price-history reply: a usual one (20 points) and a long one whose
// every "[seconds,price]" the points pattern walks before the last 20 are kept.
#include <benchmark/benchmark.h>

#include <string>

#include "core/prices/price_history.h"

namespace {

std::string Reply(int points) {
  std::string body =
      "({\"Item\":{\"Title\":\"\\u96ea\\u7eba\\u8fde\\u8863\\u88d9 2017\",\"UsedPrice\":299.00,\"Price\":\"199.00\","
      "\"LargeImageUrl\":\"http:\\/\\/img.example\\/bao\\/item_310x310.jpg\",\"FastTrack\":\"\\u5c0f\\u5e97\","
      "\"Stars\":\"\\u2605\\u2605\\u2605\"},\"PriceHistory\":[";
  for (int i = 0; i < points; ++i) {
    if (i > 0) body += ",";
    body += "[" + std::to_string(1496246400 + i * 3600) + "," + std::to_string(100 + i % 50) + ".00]";
  }
  return body + "]})";
}

void BM_ParsePriceHistory(benchmark::State& state) {
  const std::string reply = Reply(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(quillark::ParsePriceHistory(reply));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_ParsePriceHistory)->Arg(20)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
