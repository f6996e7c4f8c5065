// The item picture tool against the fake marketplace: an item with 5 main,
// 5 colour and 30 description pictures, every answer 50 ms late. The tool
// asks one request after another (page, pictures, description), so its
// floor is the number of requests times the latency; the figure to watch is
// the wall time over that floor.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/item/item_pictures.h"
#include "tests/support/demo_item.h"
#include "tests/support/fake_marketplace.h"

namespace {

using namespace quillark;

constexpr int kMain = 5, kColour = 5, kDescription = 30;
// The page, each picture and the description.
constexpr int kRequests = 1 + kMain + kColour + 1 + kDescription;

// Argument: the latency of every answer in ms (0 shows the cost of the
// requests themselves).
void BM_ItemPictures(benchmark::State& state) {
  const int latencyMs = static_cast<int>(state.range(0));
  testing::FakeMarketplace market;
  testing::ServeManyPicturesItem(market, latencyMs, kMain, kColour, kDescription);
  std::string dir = (std::filesystem::temp_directory_path() / "quillark-item-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string link = market.Url(HostRole::TmallItemHost, std::string(testing::kManyPicturesPath) + "?id=1");
  std::size_t files = 0;
  for (auto _ : state) {
    const ItemPictureRun run = CollectItemPictures(link, dir);
    files = run.files.size();
  }
  const double floorSeconds = kRequests * latencyMs / 1000.0;
  state.counters["files"] = static_cast<double>(files);
  state.counters["floor_s"] = floorSeconds;
  if (floorSeconds > 0)
    state.counters["wall_over_floor"] = benchmark::Counter(static_cast<double>(state.iterations()) * floorSeconds,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(BM_ItemPictures)->Arg(50)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
