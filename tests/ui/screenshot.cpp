// quillark-screenshot FILE [PAGE]: the main window after a two-page demo
// collection with listing-end times, saved as a picture (for the README);
// PAGE (0-based) switches to that tab page first.
#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "app/globals.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"
#include "tests/ui/ui_test_support.h"
#include "ui/main_window.h"
#include "ui/program_start.h"
#include "ui/search_context.h"

int main(int argc, char** argv) {
  using namespace quillark;
  using namespace quillark::ui::testing;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  ui::SetUpLook();
  CreateGlobals();
  testing::FakeMarketplace market;
  testing::ServeBusyMarketplace(market, 20);
  MessageRecorder messages;
  ui::MainWindow window;
  window.show();
  auto* collect = PrepareListingEndCollection(window, 2);
  collect->click();
  const bool done = WaitUntil(
      [&] {
        auto run = window.Context().collection.CurrentRun();
        return run && run->Progress().finished;
      },
      120000);
  if (argc > 2) {
    window.Tabs()->setCurrentIndex(std::atoi(argv[2]));
    QTest::qWait(1500);  // the page's analysis runs on a worker
  }
  QTest::qWait(300);
  const bool saved = window.grab().save(QString::fromLocal8Bit(argv[1]));
  RequestStop();
  WaitForWorkers(5000);
  return done && saved ? 0 : 1;
}
