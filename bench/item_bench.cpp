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

// A hostile description: 10,000 pictures (one address, each fetched and
// saved under its own number) of the argument's size in KB. A run stops at
// 1,000 description pictures and at 2 GB in all; the counters show what it
// wrote and what it left out.
void BM_BoundedItemPictures(benchmark::State& state) {
  const auto pictureBytes = static_cast<std::size_t>(state.range(0)) * 1024;
  testing::FakeMarketplace market;
  testing::Response picture;
  picture.fault = testing::Response::Fault::Large;
  picture.body = "\xFF\xD8";
  picture.largeBytes = pictureBytes;
  market.Serve(HostRole::TmallItemHost, "/big/p.jpg", picture);
  const std::string img = "//img.tmallitemhost.localhost:" + std::to_string(market.Port());
  std::string description = "var desc='<p>";
  for (int i = 0; i < 10000; ++i) description += "<img src=\"" + img + "/big/p.jpg\" />";
  description += "</p>';";
  market.Serve(HostRole::TmallItemHost, "/big/desc.js", testing::Ok(description));
  market.Serve(HostRole::TmallItemHost, "/big/item.htm",
               testing::Ok("<script>TShop.Setup({\"api\":{\"descUrl\":\"" + img + "/big/desc.js\"}});</script>"));
  std::string dir = (std::filesystem::temp_directory_path() / "quillark-item-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string link = market.Url(HostRole::TmallItemHost, "/big/item.htm?id=1");
  ItemPictureRun run;
  for (auto _ : state) run = CollectItemPictures(link, dir);
  state.counters["files"] = static_cast<double>(run.files.size());
  state.counters["written_MB"] = static_cast<double>(run.bytesFetched) / (1024.0 * 1024.0);
  state.counters["left_out"] = run.leftOutOverCount + run.leftOutOverBytes;
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(BM_BoundedItemPictures)->Arg(600)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
