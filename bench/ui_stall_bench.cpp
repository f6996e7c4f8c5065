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
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <thread>
#include <ctime>

#include "app/globals.h"
#include "app/search_session.h"
#include "tests/support/demo_item.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"
#include "tests/ui/ui_test_support.h"
#include "ui/item/program_folder.h"
#include "ui/main_window.h"
#include "ui/program_start.h"
#include "ui/table_model.h"
#include "ui/search/collect_tab.h"
#include "ui/page_source/page_source_tab.h"
#include "ui/qt_text.h"
#include "core/page_source/page_kinds.h"
#include "core/search/pattern_table.h"
#include "core/threads/threads.h"
#include <QPlainTextEdit>
#include <QRadioButton>
#include <fstream>
#include <iterator>
#include "ui/keywords/suggest_tab.h"
#include "tests/support/demo_keywords.h"
#include "bench/stall_probe.h"
#include "core/model/surface.h"
#include "app/watch_jobs.h"
#include "core/history/history_store.h"
#include "core/watch/watch.h"
#include "core/watch/watch_store.h"
#include "ui/watch/background_watches.h"
#include "ui/watch/watch_window.h"
#include <QMenu>
#include <QElapsedTimer>

using quillark::bench::StallProbe;
#include "core/lists/search_list.h"

namespace {

using namespace quillark;
using namespace quillark::ui::testing;

// The end of a run in the real window: every worker stops before the window
// goes; a run that did not get done skips with `error`. Returns `done`.
bool EndWindowRun(benchmark::State& state, bool done, const char* error) {
  RequestStop();
  WaitForWorkers(5000);
  ResetStopForTests();
  if (!done) state.SkipWithError(error);
  return done;
}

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

    StallProbe probe;
    const bool finished = RunUnderProbe(
        probe, [&] { collect->click(); },
        [&] {
          auto run = window.Search().collection.CurrentRun();
          return run && run->Progress().finished && collect->isEnabled();
        },
        300000, 50);
    const double seconds = probe.Seconds();
    window.Page<ui::CollectTab>()->ListModel()->Drain();
    probe.Report(state);
    state.counters["collection_s"] = seconds;
    state.counters["rows"] = window.Page<ui::CollectTab>()->ListModel()->rowCount();
    state.counters["messages"] = static_cast<double>(messages.boxes.size());
    if (!EndWindowRun(state, finished, "the collection did not finish within 300 s")) break;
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

    StallProbe probe;
    QElapsedTimer sinceSaved;
    RunUnderProbe(
        probe,
        [&] {
          session.collection.onRunEnd(run, SearchRequest{"x", 10, SearchSource::PcAll, SearchSort::Popularity},
                                      LookupChoices{}, 0);
        },
        [&] {
          if (!saved) return false;
          if (!sinceSaved.isValid()) sinceSaved.start();
          return sinceSaved.elapsed() >= 100;  // the refresh lands too
        },
        60000);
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

    StallProbe probe;
    std::atomic<bool> written{false};
    qint64 writerNs = 0;
    std::thread writer;
    RunUnderProbe(
        probe,
        [&] {
          writer = std::thread([&] {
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
        },
        [&] { return written && model->rowCount() == kRows; }, 300000);
    writer.join();
    probe.Report(state);
    state.counters["writer_s"] = static_cast<double>(writerNs) / 1e9;
    state.counters["mirrored_s"] = probe.Seconds();
    state.counters["rows"] = model->rowCount();
  }
}
BENCHMARK(BM_WindowStallAppending100kRows)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();


// The longest stall while tab 4 parses a 5 MB paste (the Taobao category
// sample with ordinary markup between copies, about 1,500 items) and fills
// its list: from the click on 采集, whose handler copies the box's text, to
// the last row shown. The paste itself (the box taking 5 MB) is timed apart.
void BM_WindowStallParsingPastedPage(benchmark::State& state) {
  std::ifstream in(std::string(QUILLARK_FIXTURE_DIR) + "/page_source/taobao-category.html", std::ios::binary);
  const std::string sample(std::istreambuf_iterator<char>(in), {});
  std::string filler;
  for (int i = 0; i < 36; ++i)
    filler += "<li class=\"cat-item\"><a href=\"//list.example.com/c/" + std::to_string(5000 + i) +
              "\" target=\"_blank\">连衣裙 新款 夏季</a></li>\n";
  std::string paste;
  int copies = 0;
  for (; paste.size() < 5u * 1024 * 1024; ++copies) paste += sample + filler;
  const QString text = QString::fromStdString(paste);
  for (auto _ : state) {
    MessageRecorder messages;
    PatternTable patterns = DefaultPatternTable();
    ui::PageSourceTab tab(patterns);
    tab.show();
    QElapsedTimer pasteClock;
    pasteClock.start();
    tab.SourceBox()->setPlainText(text);
    // The box lays out and paints what it was given before the parse starts.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    const qint64 pasteNs = pasteClock.nsecsElapsed();
    // What copying the whole box and converting it at once would cost the
    // window thread (the tab copies in slices and converts on the worker).
    {
      QElapsedTimer t;
      t.start();
      const QString copy = tab.SourceBox()->toPlainText();
      state.counters["copy_text_ms"] = static_cast<double>(t.nsecsElapsed()) / 1e6;
      t.restart();
      const std::string gbk = ui::ToGbk(copy);
      state.counters["to_gbk_ms"] = static_cast<double>(t.nsecsElapsed()) / 1e6;
    }
    tab.KindButton(PageKind::TaobaoCategory)->click();

    StallProbe probe;
    RunUnderProbe(
        probe,
        [&] {
          QTimer::singleShot(0, [&] { tab.findChild<QPushButton*>(QString::fromUtf8("按钮手动数据采集"))->click(); });
        },
        [&] { return tab.ListModel()->rowCount() == 2 * copies; }, 120000);
    probe.Report(state);
    state.counters["paste_ms"] = static_cast<double>(pasteNs) / 1e6;
    state.counters["parsed_and_shown_s"] = probe.Seconds();
    state.counters["rows"] = tab.ListModel()->rowCount();
    WaitForWorkers(5000);
  }
}
BENCHMARK(BM_WindowStallParsingPastedPage)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The longest stall of the window thread while 20,000 suggestion words
// stream into tab 7's output box: 100 seeds, two sources, 100 words an
// answer, answered at once, so the worker finds words as fast as it can.
void BM_WindowStallStreaming20kWords(benchmark::State& state) {
  for (auto _ : state) {
    testing::FakeMarketplace market;
    testing::ServeKeywordRoutes(market, 0, 100);
    MessageRecorder messages;
    ui::MainWindow window;
    window.show();
    auto* tab = window.Page<ui::SuggestTab>();
    QString seeds;
    for (int i = 0; i < 100; ++i) seeds += QStringLiteral("seed%1\n").arg(i);
    tab->InputBox()->setPlainText(seeds);
    // The window's first paint is not part of the run.
    if (!QTest::qWaitForWindowExposed(&window)) state.SkipWithError("the window was never shown");
    QTest::qWait(100);

    StallProbe probe;
    RunUnderProbe(
        probe, [&] { tab->Collect(); }, [&] { return !tab->Running() && !messages.boxes.empty(); }, 300000);
    probe.Report(state);
    state.counters["run_s"] = probe.Seconds();
    state.counters["lines"] = tab->OutputBox()->document()->blockCount() - 1;
  }
}
BENCHMARK(BM_WindowStallStreaming20kWords)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}  // namespace

// The longest stall of the window thread while tab 6 saves an item's 5 main,
// 5 colour and 30 description pictures, every answer 50 ms late.
void BM_WindowStallDuringItemPictures(benchmark::State& state) {
  for (auto _ : state) {
    testing::FakeMarketplace market;
    testing::ServeBusyMarketplace(market);
    testing::ServeManyPicturesItem(market, 50, 5, 5, 30);
    QTemporaryDir folder;
    ui::SetProgramFolderForTests(folder.path());
    MessageRecorder messages(QMessageBox::Cancel);
    ui::MainWindow window;
    window.show();
    auto* link = window.findChild<QLineEdit*>(U8("编辑框单品采集网址"));
    auto* pictures = window.findChild<QPushButton*>(U8("按钮单品图片采集"));
    link->setText(QString::fromStdString(
        market.Url(HostRole::TmallItemHost, std::string(testing::kManyPicturesPath) + "?id=1")));
    // Start-up work (the pattern table arriving) is not tab 6's.
    if (!WaitUntil([&] { return window.findChild<QPushButton*>(U8("按钮数据采集"))->isEnabled(); })) {
      state.SkipWithError("the window never finished starting");
      break;
    }

    StallProbe probe;
    const bool finished = RunUnderProbe(
        probe, [&] { pictures->click(); }, [&] { return !messages.boxes.empty() && pictures->isEnabled(); }, 120000);
    const double seconds = probe.Seconds();
    probe.Report(state);
    state.counters["pictures_s"] = seconds;
    state.counters["files"] = static_cast<double>(QDir(folder.path() + "/1").count() - 2);
    ui::SetProgramFolderForTests({});
    if (!EndWindowRun(state, finished, "the pictures were not saved within 120 s")) break;
  }
}
BENCHMARK(BM_WindowStallDuringItemPictures)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The longest stall of the window thread while a watch of tab 1's 10-page
// search with listing-end lookups (50 ms per answer) runs in the background
// with the watch window open: its first run, which records the base
// (base_…), then 立即运行 after every price moved, whose hundreds of alerts
// reach the watch window and the status bar (alerts_…). The store is read
// and written on workers; the window only shows what they send.
void BM_WindowStallDuringBackgroundWatch(benchmark::State& state) {
  QTemporaryDir data;
  ::setenv("QUILLARK_DATA_DIR", data.path().toLocal8Bit().constData(), 1);
  for (auto _ : state) {
    testing::FakeMarketplace market;
    testing::ServeBusyMarketplace(market, 50);
    MessageRecorder messages;
    ui::MainWindow window;
    window.show();
    if (PrepareListingEndCollection(window, 10) == nullptr) {
      state.SkipWithError("the window never became ready to collect");
      break;
    }
    window.ShowWatches();
    ui::WatchWindow* watches = window.Watches();
    if (!WaitUntil([&] { return watches->Snapshots() > 0; })) {
      state.SkipWithError("the watch window never showed the store");
      break;
    }
    const auto ran = [&] {
      return !watches->ShownWatches().empty() && watches->ShownWatches()[0].lastResult != WatchResult::None &&
             !window.BackgroundRuns().Running();
    };

    StallProbe base;
    const bool based = RunUnderProbe(
        base, [&] { watches->AddMenu()->actions().at(0)->trigger(); }, ran, 600000, 50);
    base.Report(state, "base_");
    state.counters["base_s"] = base.Seconds();

    market.Handle(HostRole::TaobaoSearchHost, "/search", [](const testing::RecordedRequest& r) {
      testing::Response answer = testing::PcSearchAnswer(r);
      const std::string marker = "\"view_price\":\"";
      for (std::size_t at = answer.body.find(marker); at != std::string::npos;
           at = answer.body.find(marker, at + marker.size())) {
        const std::size_t from = at + marker.size();
        answer.body.replace(from, answer.body.find('"', from) - from, "1.00");
      }
      return answer;
    });
    StallProbe alerts;
    const bool alerted = based && RunUnderProbe(
                                      alerts,
                                      [&] {
                                        watches->Select({watches->ShownWatches()[0].id});
                                        watches->RunNow();
                                      },
                                      [&] { return !watches->ShownAlerts().empty() && ran(); }, 600000, 50);
    alerts.Report(state, "alerts_");
    state.counters["alerts_s"] = alerts.Seconds();
    state.counters["alerts"] = static_cast<double>(watches->ShownAlerts().size());
    state.counters["tab_rows"] = window.Search().list.RowCount();  // stays 0: the tab is not touched
    if (!EndWindowRun(state, alerted, "the watch did not run twice within the wait")) break;
  }
}
BENCHMARK(BM_WindowStallDuringBackgroundWatch)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The `i`th of many price alerts of 100 watches, made at `at`, unread.
Alert PriceAlert(int i, std::int64_t at) {
  Alert a;
  a.at = at;
  a.watchId = i % 100 + 1;
  a.kind = AlertKind::Price;
  a.query = "keyword " + std::to_string(i % 100);
  a.itemId = std::to_string(520000000000LL + i);
  a.change = "+6.0%";
  a.oldValue = "59.00";
  a.newValue = "62.54";
  a.title = std::string(60, 'x');
  return a;
}

// The window thread while the history holds many alerts (state.range(0)):
// opening the watch window (open_…), a one-page watch running in the
// background with the window open (cycle_…), and selecting the first 1,000
// listed alerts and marking them read (select_…). `shown_alerts` is how many
// alerts the window holds after opening.
void BM_WindowStallWithManyAlerts(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    QTemporaryDir data;
    ::setenv("QUILLARK_DATA_DIR", data.path().toLocal8Bit().constData(), 1);
    const std::int64_t now = std::time(nullptr);
    std::int64_t watchId = 0;
    {
      WatchStore store(DefaultHistoryPath());
      std::vector<Alert> alerts(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) alerts[static_cast<std::size_t>(i)] = PriceAlert(i, now - (count - i) * 60);
      if (!store.AddAlerts(alerts)) {
        state.SkipWithError("the alerts could not be stored");
        break;
      }
      Watch w;
      SearchRequest request;
      request.keyword = "dress";
      request.pageCount = 1;
      SetSearchJob(request, {}, w);
      w.schedule = WatchSchedule{ScheduleKind::Every, 60};
      w.enabled = true;
      watchId = store.Add(w, now + 3600);  // not due before the cycle below asks
    }
    testing::FakeMarketplace market;
    testing::ServeBusyMarketplace(market, 0);
    MessageRecorder messages;
    ui::MainWindow window;
    window.show();
    if (!WaitForWorkers(10000)) {
      state.SkipWithError("the window's start-up did not end");
      break;
    }
    StallProbe open;
    ui::WatchWindow* watches = nullptr;
    const bool opened = RunUnderProbe(
        open, [&] { window.ShowWatches(); },
        [&] {
          watches = window.Watches();
          return watches != nullptr && !watches->ShownAlerts().empty() && window.BackgroundRuns().Idle();
        },
        600000, 20);
    open.Report(state, "open_");
    state.counters["open_s"] = open.Seconds();
    if (!opened) {
      state.SkipWithError("the watch window never showed the alerts");
      break;
    }
    state.counters["shown_alerts"] = static_cast<double>(watches->ShownAlerts().size());

    StallProbe cycle;
    const std::int64_t later = now + 2 * 3600;
    const bool ran = RunUnderProbe(
        cycle,
        [&] {
          window.BackgroundRuns().SetClockForTests([later] { return later; });
          window.BackgroundRuns().CheckDue();
        },
        [&] {
          const auto w = WatchStore(DefaultHistoryPath()).Get(watchId);
          return w && w->lastResult != WatchResult::None && window.BackgroundRuns().Idle() &&
                 !watches->ShownWatches().empty() && watches->ShownWatches()[0].lastResult != WatchResult::None;
        },
        600000, 20);
    cycle.Report(state, "cycle_");
    state.counters["cycle_s"] = cycle.Seconds();

    std::vector<std::int64_t> picked;
    for (std::size_t r = 0; r < std::min<std::size_t>(1000, watches->ShownAlerts().size()); ++r)
      picked.push_back(watches->ShownAlerts()[r].id);
    const QString unreadAfter = QString::number(count - static_cast<int>(picked.size())) + U8("条未读提醒");
    StallProbe select;
    const bool marked = ran && RunUnderProbe(
                                   select,
                                   [&] {
                                     watches->SelectAlerts(picked);
                                     watches->MarkRead();
                                   },
                                   [&] { return watches->StatusLabel()->text().contains(unreadAfter); }, 600000, 20);
    select.Report(state, "select_");
    state.counters["select_s"] = select.Seconds();
    if (!EndWindowRun(state, marked, "the background run or the marking did not end within the wait")) break;
  }
}
BENCHMARK(BM_WindowStallWithManyAlerts)->Arg(20000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// What showing one snapshot costs the window thread: 100 watches and 10,000
// alerts (a year of a busy watch), as a run's end or a change sends them.
void BM_WatchWindowShowsSnapshot(benchmark::State& state) {
  ui::BackgroundWatches background(std::string{});
  RecordingSurface surface;
  ui::WatchWindow window(background, surface);
  window.show();
  ui::WatchSnapshot snapshot;
  for (int i = 0; i < 100; ++i) {
    Watch w;
    w.id = i + 1;
    w.search.keyword = "keyword " + std::to_string(i);
    w.nextDue = 1765700000 + i * 60;
    snapshot.watches.push_back(w);
  }
  for (int i = 0; i < 10000; ++i) {
    Alert a = PriceAlert(i, 1765700000 - i * 60);
    a.id = i + 1;
    a.read = i >= 50;
    snapshot.alerts.push_back(a);
  }
  for (auto _ : state) {
    ui::WatchSnapshot copy = snapshot;
    QElapsedTimer t;
    t.start();
    window.Show(std::move(copy));
    QCoreApplication::processEvents();  // the views lay out and paint what changed
    state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
  }
}
BENCHMARK(BM_WatchWindowShowsSnapshot)->Iterations(20)->Unit(benchmark::kMillisecond)->UseManualTime();
