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
#include <QTemporaryDir>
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
#include "core/lists/search_list.h"

namespace {

using namespace quillark;

qint64 ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<qint64>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
using namespace quillark::ui::testing;

// A 5 ms precise timer on the window thread: how late it fires is how long
// the window could not answer; the thread's own CPU time between two ticks
// is the longest stretch of work it did at once.
class StallProbe {
 public:
  StallProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      longest_ = std::max(longest_, now - last_ - 5'000'000);
      last_ = now;
      const qint64 cpu = ThreadCpuNs();
      longestBusy_ = std::max(longestBusy_, cpu - lastCpu_);
      lastCpu_ = cpu;
    });
  }
  void Start() {
    lastCpu_ = ThreadCpuNs();
    clock_.start();
    timer_.start();
  }
  void Stop() { timer_.stop(); }
  double Seconds() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e9; }
  void Report(benchmark::State& state) const {
    state.counters["longest_stall_ms"] = static_cast<double>(longest_) / 1e6;
    state.counters["longest_busy_ms"] = static_cast<double>(longestBusy_) / 1e6;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0, longest_ = 0, lastCpu_ = 0, longestBusy_ = 0;
};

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

// The longest stall of the window thread while a 4,400-row collection that
// just ended is saved into the history (with the 历史记录 window open, so the
// refresh after the save is counted too).
void BM_WindowStallWhileSaving(benchmark::State& state) {
  QTemporaryDir data;
  ::setenv("QUILLARK_DATA_DIR", data.path().toLocal8Bit().constData(), 1);
  for (auto _ : state) {
    testing::FakeMarketplace market;
    testing::ServeBusyMarketplace(market, 0);
    MessageRecorder messages;
    ui::MainWindow window;
    window.show();
    SearchSession& session = window.Search();
    RowId first = kNoRow;
    session.list.AppendEmptyRows(4400, &first);
    for (int i = 0; i < 4400; ++i)
      session.list.SetCellsOf(first + i, {{kColSerial, std::to_string(i + 1)},
                                          {kColItemId, std::to_string(590000000000LL + i)},
                                          {kColSalePrice, "59.00"},
                                          {kColSales, "100"},
                                          {kColTitle, std::string(60, 'x')},
                                          {kColItemUrl, "https://item.taobao.com/item.htm?id=" + std::to_string(i)}});
    window.Page<ui::CollectTab>()->ShowHistory();
    // The list's rows are mirrored before the probe starts: only the save counts.
    window.Page<ui::CollectTab>()->ListModel()->Drain();
    QTest::qWait(200);
    std::atomic<bool> saved{false};
    const auto refresh = session.onHistorySaved;
    session.onHistorySaved = [&saved, refresh] {
      if (refresh) refresh();
      saved = true;
    };
    auto run = std::make_shared<CollectionRun>(session.surface, 10);
    run->SetRows(first, 4400);

    QEventLoop loop;
    StallProbe probe;
    QTimer done;
    done.setInterval(20);
    QObject::connect(&done, &QTimer::timeout, [&] {
      if (saved) QTimer::singleShot(100, &loop, &QEventLoop::quit);  // the refresh lands too
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    probe.Start();
    done.start();
    session.collection.onRunEnd(run, SearchRequest{"x", 10, SearchSource::PcAll, SearchSort::Popularity},
                                LookupChoices{}, 0);
    loop.exec();
    probe.Stop();
    probe.Report(state);
    state.counters["saved"] = saved ? 1 : 0;
    WaitForWorkers(5000);
  }
}
BENCHMARK(BM_WindowStallWhileSaving)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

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
