// A whole-shop collection: 240 items on ten pages with all four detail
// options and thumbnails, every answer 50 ms late, the 2 s stock wait real.
// Reported beside the wall time: the floor that the waits themselves set, the
// process's peak memory, and the window's longest stall during a collection
// in tab 5 and during header sorts of 5,000 rows with pictures.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QEventLoop>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <string>

#include "app/globals.h"
#include "app/shop_session.h"
#include "bench/stall_probe.h"
#include "core/lists/shop_list.h"
#include "core/threads/threads.h"
#include "tests/support/demo_shop.h"
#include "tests/support/fake_marketplace.h"
#include "tests/ui/ui_test_support.h"
#include "ui/main_window.h"
#include "ui/program_start.h"
#include "ui/shop/shop_list_model.h"
#include "ui/shop/shop_tab.h"
#include "ui/table_model.h"

namespace {

using namespace quillark;
using quillark::bench::StallProbe;

constexpr int kItems = 240;
constexpr int kLatencyMs = 50;
constexpr int kDetailWorkers = 24;
constexpr int kRequestsPerRow = 5;  // stock, item module, category, package, rating
constexpr int kStockWaitMs = 2000;

// The least time the waits allow: the first rows arrive with page 1, their
// stock requests wait 2 s from then, and 24 workers take the rows in turns
// of five requests each (the thumbnails and the later pages run meanwhile).
double FloorSeconds() {
  const int turns = (kItems + kDetailWorkers - 1) / kDetailWorkers;
  return (kLatencyMs + kStockWaitMs + turns * kRequestsPerRow * kLatencyMs) / 1000.0;
}

// Peak resident memory since the last reset, in MB (Linux).
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double PeakMemoryMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

testing::ShopDemo BenchShop() {
  testing::ShopDemo demo;
  demo.items = kItems;
  demo.latencyMs = kLatencyMs;
  return demo;
}

void TickAll(ShopOptions& o) { o.category = o.stock = o.attributes = o.rating = o.thumbnails = true; }

void BM_ShopCollection(benchmark::State& state) {
  for (auto _ : state) {
    testing::FakeMarketplace market(64);  // enough server workers for 24 + 10 clients
    testing::ServeShop(market, BenchShop());
    RecordingSurface surface;
    ShopSession session(surface);
    session.collection.revealPaceMs = -1;
    TickAll(session.options);
    ResetPeakMemory();
    const auto start = std::chrono::steady_clock::now();
    StartShopCollection(session.collection, "http://benchshop.tmall.com");
    const bool finished = session.collection.CurrentRun()->WaitFinished(120000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["wall_s"] = seconds;
    state.counters["floor_s"] = FloorSeconds();
    state.counters["wall_over_floor"] = seconds / FloorSeconds();
    state.counters["peak_rss_mb"] = PeakMemoryMb();
    state.counters["rows"] = session.list.RowCount();
    state.counters["thumbnails"] = static_cast<double>(session.thumbnails.Count());
    state.counters["requests"] = static_cast<double>(market.Requests().size());
    RequestStop();
    WaitForWorkers(5000);
    ResetStopForTests();
    if (!finished) state.SkipWithError("the collection did not finish within 120 s");
  }
}
BENCHMARK(BM_ShopCollection)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ShopWindowStall(benchmark::State& state) {
  for (auto _ : state) {
    testing::FakeMarketplace market(64);
    testing::ServeShop(market, BenchShop());
    ui::testing::MessageRecorder messages;
    ui::MainWindow window;
    window.show();
    auto* tab = window.Page<ui::ShopTab>();
    window.Tabs()->setCurrentWidget(tab);
    for (QCheckBox* b : {tab->CategoryBox(), tab->StockBox(), tab->ThumbnailBox(), tab->RatingBox(), tab->AttributeBox()})
      b->click();
    tab->AddressBox()->setText("http://benchshop.tmall.com");

    // The collection in the window, until its last detail is written.
    StallProbe probe;
    const bool finished = RunUnderProbe(
        probe, [&] { tab->Collect(); },
        [&] {
          const auto run = tab->Session().collection.CurrentRun();
          return run && run->Progress().finished;
        },
        120000, 50);
    probe.Report(state, "collect_");
    state.counters["collect_s"] = probe.Seconds();
    RequestStop();
    WaitForWorkers(5000);
    ResetStopForTests();
    if (!finished) {
      state.SkipWithError("the collection did not finish within 120 s");
      break;
    }

    // 5,000 rows, each with its own picture revealed, sorted by header
    // clicks while the view shows pictures.
    tab->Clear();
    TextTable& list = tab->Session().list;
    std::vector<RowId> ids;
    for (int i = 0; i < 5000; ++i) {
      const std::uint64_t item = testing::ShopItemId(i);
      RowId id = kNoRow;
      list.AppendRow({"", std::to_string(i + 1), std::to_string(item), std::to_string(59 + i % 200), "", "", "",
                      std::to_string(i % 89), std::to_string(item % 997)},
                     &id);
      tab->Session().thumbnails.Put(id, testing::ShopItemThumbnail(item));
      ids.push_back(id);
    }
    tab->Session().thumbnails.Reveal(ids);
    tab->ListModel()->Drain();
    QEventLoop sortLoop;
    StallProbe sortProbe;
    int clicks = 0;
    QTimer clicker;
    clicker.setInterval(100);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
      const int columns[] = {kShopColItemId, kShopColListPrice, kShopColSold, kShopColStock, kShopColSerial};
      tab->ListView()->horizontalHeader()->sectionClicked(columns[clicks % 5]);
      if (++clicks == 10) sortLoop.quit();
    });
    sortProbe.Start();
    clicker.start();
    sortLoop.exec();
    QTimer::singleShot(100, &sortLoop, &QEventLoop::quit);  // the last repaint
    sortLoop.exec();
    sortProbe.Stop();
    sortProbe.Report(state, "sort5000_");
    state.counters["pictures_decoded"] = tab->PictureModel()->DecodedCount();
  }
}
BENCHMARK(BM_ShopWindowStall)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
