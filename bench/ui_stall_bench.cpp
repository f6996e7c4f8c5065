// The longest stall of the window thread while the main window runs a
// 10-page collection with listing-end lookups against the fake marketplace
// (50 ms per answer, the lookups' real 500 ms pauses). A 5 ms precise timer
// on the window thread measures how late it fires; the longest lateness is
// the longest time the window could not answer the user. On a loaded
// machine that includes time the thread waited for a core, so the window
// thread's own CPU time between two ticks is reported beside it: the
// longest stretch of work the window itself did at once.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <thread>
#include <ctime>

#include "app/globals.h"
#include "app/search_session.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"
#include "tests/ui/ui_test_support.h"
#include "ui/main_window.h"
#include "ui/program_start.h"
#include "ui/table_model.h"
#include "ui/search/collect_tab.h"
#include "bench/stall_probe.h"

using quillark::bench::StallProbe;

namespace {

using namespace quillark;
using namespace quillark::ui::testing;

void BM_WindowStallDuringCollection(benchmark::State& state) {
  for (auto _ : state) {
    testing::FakeMarketplace market;
    testing::ServeBusyMarketplace(market, 50);
    MessageRecorder messages;
    ui::MainWindow window;
    window.show();
    auto* collect = PrepareListingEndCollection(window, 10);
    if (collect == nullptr) {
      state.SkipWithError("the window never became ready to collect");
      break;
    }

    QEventLoop loop;
    StallProbe probe;
    QTimer done;
    done.setInterval(50);
    bool finished = false;
    QObject::connect(&done, &QTimer::timeout, [&] {
      auto run = window.Search().collection.CurrentRun();
      finished = run && run->Progress().finished && collect->isEnabled();
      if (finished) loop.quit();
    });
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    probe.Start();
    done.start();
    collect->click();
    loop.exec();
    const double seconds = probe.Seconds();
    probe.Stop();
    window.Page<ui::CollectTab>()->ListModel()->Drain();
    probe.Report(state);
    state.counters["collection_s"] = seconds;
    state.counters["rows"] = window.Page<ui::CollectTab>()->ListModel()->rowCount();
    state.counters["messages"] = static_cast<double>(messages.boxes.size());
    RequestStop();
    WaitForWorkers(5000);
    ResetStopForTests();
    if (!finished) {
      state.SkipWithError("the collection did not finish within 300 s");
      break;
    }
  }
}
BENCHMARK(BM_WindowStallDuringCollection)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The longest stall of the window thread while a worker appends 100,000
// filled rows to the search list as fast as it can (a whole-shop collection
// or a large import does the like). The list view mirrors every row.
void BM_WindowStallAppending100kRows(benchmark::State& state) {
  constexpr int kRows = 100000;
  for (auto _ : state) {
    ui::MainWindow window;
    window.show();
    TextTable& list = window.Search().list;
    auto* model = window.Page<ui::CollectTab>()->ListModel();

    QEventLoop loop;
    StallProbe probe;
    std::atomic<bool> written{false};
    qint64 writerNs = 0;
    QTimer done;
    done.setInterval(20);
    QObject::connect(&done, &QTimer::timeout, [&] {
      if (written && model->rowCount() == kRows) loop.quit();
    });
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    probe.Start();
    done.start();
    std::thread writer([&] {
      QElapsedTimer w;
      w.start();
      for (int i = 0; i < kRows; ++i) {
        const std::string id = std::to_string(520000000000LL + i);
        list.AppendRow({std::to_string(i + 1), std::to_string(i / 44 + 1), id, "99.00", "59.00", "1200",
                        "2026/12/14 10:20:30", "http://item.taobao.com/item.htm?id=" + id, "title " + id,
                        "http://img.alicdn.com/" + id + ".jpg", "seller", ""});
      }
      writerNs = w.nsecsElapsed();
      written = true;
    });
    loop.exec();
    writer.join();
    probe.Stop();
    probe.Report(state);
    state.counters["writer_s"] = static_cast<double>(writerNs) / 1e9;
    state.counters["mirrored_s"] = probe.Seconds();
    state.counters["rows"] = model->rowCount();
  }
}
BENCHMARK(BM_WindowStallAppending100kRows)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ui::SetUpLook();
  CreateGlobals();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
