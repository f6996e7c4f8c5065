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
#include "app/search_session.h"
#include "core/model/bar_chart.h"
#include "core/model/text_grid.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"
#include "tests/ui/ui_test_support.h"
#include "ui/search/collect_tab.h"
#include "ui/grid_model.h"
#include "ui/analysis/listing_end_tab.h"
#include "ui/main_window.h"
#include "ui/analysis/price_band_tab.h"
#include "ui/program_start.h"
#include "ui/table_model.h"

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
  if (collect == nullptr) {
    std::fprintf(stderr, "%s: the window never became ready to collect\n", argv[0]);
    return 1;
  }
  collect->click();
  const bool done = WaitUntil(
      [&] {
        auto run = window.Search().collection.CurrentRun();
        // The window has taken the end in too: 采集 is back and the completion box came.
        return run && run->Progress().finished && collect->isEnabled() && !messages.boxes.empty();
      },
      120000);
  window.Page<ui::CollectTab>()->ListModel()->Drain();  // rows still on their way to the view
  window.UpdateProgress();
  bool shown = true;
  if (argc > 2) {
    // Pages 2 and 3 analyse the list on a worker and publish a new grid or
    // chart; it is drawn from the core object once it is there.
    const int page = std::atoi(argv[2]);
    auto& grid = window.Page<ui::ListingEndTab>()->Grid();
    auto& chart = window.Page<ui::PriceBandTab>()->Chart();
    const auto gridBefore = grid.Version();
    const auto chartBefore = chart.Version();
    window.Tabs()->setCurrentIndex(page);
    if (page == 1) {
      shown = WaitUntil([&] { return grid.Version() != gridBefore; });
      window.Page<ui::ListingEndTab>()->GridModel()->Refresh();
    } else if (page == 2) {
      shown = WaitUntil([&] { return chart.Version() != chartBefore; });
      window.Page<ui::PriceBandTab>()->RefreshChart();
      window.Page<ui::PriceBandTab>()->RefreshSummary();
    }
  }
  const bool saved = window.grab().save(QString::fromLocal8Bit(argv[1]));
  RequestStop();
  WaitForWorkers(5000);
  return done && shown && saved ? 0 : 1;
}
