// The login window's cost at start-up and at its first open. The main window
// starts as the program starts it (QUILLARK_BENCH_SHARE_GL=0 leaves out the
// OpenGL sharing the browser engine asks for, as before the login window
// existed, see window_bench_main.cpp); the browser engine must not be loaded
// by then. The login
// window's first open runs once per process: it loads the module and the
// engine and shows the fake login page.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QtTest/QTest>
#include <memory>

#include "core/threads/threads.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/login_wall.h"
#include "ui/main_window.h"
#include "ui/session/login_host.h"

namespace {

bool EngineLoaded() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

void BM_MainWindowStart(benchmark::State& state) {
  quillark::testing::FakeMarketplace market;
  for (auto _ : state) {
    auto window = std::make_unique<quillark::ui::MainWindow>();
    window->show();
    QApplication::processEvents();
    state.PauseTiming();
    quillark::WaitForWorkers(10000);
    window.reset();
    state.ResumeTiming();
  }
  state.counters["engine_loaded"] = EngineLoaded() ? 1 : 0;
}
BENCHMARK(BM_MainWindowStart)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LoginWindowFirstOpen(benchmark::State& state) {
  quillark::testing::FakeMarketplace market;
  quillark::testing::ServeLoginWall(market, quillark::testing::WallKind::Redirect);
  auto window = std::make_unique<quillark::ui::MainWindow>();
  window->show();
  for (auto _ : state) {
    quillark::ui::OpenLoginWindow();
    QWidget* login = quillark::ui::LoginWindowIfOpened();
    // Not linked against the engine (that would load it at start): the view
    // is read through its properties.
    auto* view = login != nullptr ? login->findChild<QWidget*>(QStringLiteral("登录浏览器")) : nullptr;
    const bool shown = view != nullptr && QTest::qWaitFor(
                                              [&] { return view->property("title").toString() == QStringLiteral("登录"); },
                                              60000);
    if (!shown) state.SkipWithError("the login page did not show");
  }
  state.counters["engine_loaded"] = EngineLoaded() ? 1 : 0;
  quillark::WaitForWorkers(10000);
}
BENCHMARK(BM_LoginWindowFirstOpen)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
