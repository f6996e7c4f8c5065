// Tabs 2 and 3: the checks of the tab switch, the grid and the chart the
// analyses fill, the five-minute detail window and the exports.
#include <gtest/gtest.h>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QValueAxis>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/search_session.h"
#include "core/analysis/dates.h"
#include "core/model/bar_chart.h"
#include "core/text/charset.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/analysis/five_minute_window.h"
#include "ui/grid_model.h"
#include "ui/analysis/listing_end_tab.h"
#include "ui/main_window.h"
#include "ui/analysis/price_band_tab.h"
#include "ui/table_model.h"
#include "ui/search/collect_tab.h"

namespace quillark::ui {
namespace {

using namespace quillark::ui::testing;
using quillark::testing::FakeMarketplace;

// Formats the date fields unpadded and the time fields zero-padded to two digits, so hour 14,
// minute 7 and second 33 end in "14:07:33". snprintf cuts anything past the 64-byte buffer.
std::string TimeText(const LocalDateTime& t) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%d/%d/%d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buffer;
}

// Each test gets a fresh main window over a fake marketplace that serves the busy pages.
class AnalysisTabsTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    // The fake pages are served before the window opens, so the window finds them in place from
    // the start.
    quillark::testing::ServeBusyMarketplace(market);
    OpenWindow();
  }
  // Rows of (sale price, sales, listing end) in the search list's layout.
  void AddRows(const std::vector<std::array<std::string, 3>>& rows) {
    // Numbering carries on from the list's current row count. On an empty list the first row gets
    // "1" and the id 1001, the second 1002. The detail window later shows those ids.
    int n = window->Search().list.RowCount();
    for (const auto& r : rows) {
      ++n;
      // Each triple fills the last three columns, in order: sale price, sales, listing end.
      window->Search().list.AppendRow({std::to_string(n), "1", std::to_string(1000 + n), "", r[0], r[1], r[2]});
    }
    // The collect tab's list model is drained once all rows are appended, before the test switches
    // tabs.
    window->Page<CollectTab>()->ListModel()->Drain();
  }
  QTabWidget* Tabs() { return window->Tabs(); }

};

TEST_F(AnalysisTabsTest, SwitchingPagesChecksTheSecondRowFirst) {
  struct Case {
    const char* name;
    std::vector<std::array<std::string, 3>> rows;
    int page;
    const char* message;  // null: the analysis starts
  };
  // A listing end one day ahead counts as a present time for the page-2 check.
  const std::string soon = TimeText(AddDays(LocalNow(), 1));
  const Case cases[] = {
      {"empty list, page 2", {}, 1, "采集下架时间忘记采集了吧！"},
      {"one row counts as empty", {{"10", "5", soon}}, 1, "采集下架时间忘记采集了吧！"},
      {"empty list, page 3", {}, 2, "采集的数据部不完整！"},
      {"price without buyers", {{"10", "5", ""}, {"20", "", ""}}, 2, "采集的数据部不完整！"},
      {"times present", {{"10", "5", soon}, {"20", "7", soon}}, 1, nullptr},
      {"prices and buyers present", {{"10", "5", ""}, {"20", "7", ""}}, 2, nullptr},
  };
  // An analysis that publishes a result bumps its version. Comparing the version before and after
  // a switch shows whether that analysis ran.
  auto gridVersion = [&] { return window->Page<ListingEndTab>()->Grid().Version(); };
  auto chartVersion = [&] { return window->Page<PriceBandTab>()->Chart().Version(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageRecorder messages;
    window->Search().list.Clear();
    AddRows(c.rows);
    // Going back to page 0 first makes the next setCurrentIndex a real change. Qt signals no
    // change when the index stays the same, so no check would run.
    Tabs()->setCurrentIndex(0);
    const auto grid = gridVersion();
    const auto chart = chartVersion();
    Tabs()->setCurrentIndex(c.page);
    if (c.message) {
      ASSERT_TRUE(WaitUntil([&] { return !messages.boxes.empty(); }));
      // The extra wait gives any second message time to appear, so the test can check there is
      // exactly one.
      QTest::qWait(50);
      EXPECT_EQ(messages.Texts(), QStringList{U8(c.message)});
      // Neither analysis ran.
      EXPECT_EQ(gridVersion(), grid);
      EXPECT_EQ(chartVersion(), chart);
    } else {
      // The page's own analysis runs and publishes its result, without a message.
      ASSERT_TRUE(WaitUntil([&] { return c.page == 1 ? gridVersion() != grid : chartVersion() != chart; }));
      EXPECT_TRUE(messages.boxes.empty());
    }
  }

  // With both checks passing, every switch to page 2 or 3 runs that page's analysis again.
  window->Search().list.Clear();
  AddRows({{"10", "5", soon}, {"20", "7", soon}});
  // Alternating pages makes each step a real tab change. Each change must rerun that page's
  // analysis.
  for (int page : {1, 2, 1, 2}) {
    SCOPED_TRACE(page);
    const auto grid = gridVersion();
    const auto chart = chartVersion();
    Tabs()->setCurrentIndex(page);
    ASSERT_TRUE(WaitUntil([&] { return page == 1 ? gridVersion() != grid : chartVersion() != chart; }));
  }
}

// Tomorrow's first two rows end at 14:07:33 with sales 5 and 7, so the 14-15 row gets 2 items and
// 12 sales, written "2/12". The third row has no listing end and is not counted.
TEST_F(AnalysisTabsTest, PageTwoFillsTheGridAndACellOpensTheDetail) {
  LocalDateTime tomorrow = AddDays(LocalNow(), 1);
  tomorrow.hour = 14;
  tomorrow.minute = 7;
  tomorrow.second = 33;
  AddRows({{"10", "5", TimeText(tomorrow)}, {"20", "7", TimeText(tomorrow)}, {"30", "2.5", ""}});
  // With 人气 the first three rows would not count (promoted items).
  QTest::mouseClick(window->findChild<QRadioButton*>(U8("单选框销量")), Qt::LeftButton);
  MessageRecorder messages;
  Tabs()->setCurrentIndex(1);
  TextGridModel* grid = window->Page<ListingEndTab>()->GridModel();
  // The grid fills asynchronously, so the test polls the 14-15 cell before checking the header and
  // label texts.
  ASSERT_TRUE(WaitUntil([&] { return grid->index(15, 2).data().toString() == "2/12"; }));
  EXPECT_TRUE(grid->index(0, 2).data().toString().startsWith(U8("星期")));
  EXPECT_EQ(grid->index(15, 0).data().toString(), U8("14点-15点"));
  EXPECT_EQ(window->Page<ListingEndTab>()->GridView()->columnWidth(1), 150);
  EXPECT_TRUE(messages.boxes.empty());
  const QString explanation = window->findChild<QLabel*>(U8("标签2"))->text();
  EXPECT_TRUE(explanation.contains(U8("表格内的数字代表采集到的数据中在该时间段内，有多少件商品下架/总共卖出了多少件。")));
  EXPECT_TRUE(explanation.contains(U8("一句话：找到竞争程度低（数字小）的热卖时间段下架。")));

  // The listing-end grid's export: an empty header line, then 25 lines.
  QTemporaryDir dir;
  {
    SaveDialogRecorder dialog(dir.filePath("grid.csv"));
    QTest::mouseClick(window->findChild<QPushButton*>(U8("按钮导出下架时间")), Qt::LeftButton);
  }
  // The file is read in binary so the CRLF line ends reach the count unchanged.
  std::ifstream in(dir.filePath("grid.csv").toStdString(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.substr(0, 2), "\r\n");
  int lines = 0;
  for (std::size_t p = 0; (p = bytes.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  // There are 26 CRLFs: one ends the empty header line and 25 end the lines after it.
  EXPECT_EQ(lines, 26);
  // An export that cannot be written is reported, not passed over.
  {
    // The folder does not exist, so the write fails and the error text of the failure must reach
    // the message.
    SaveDialogRecorder dialog(dir.filePath("no-such-folder/grid.csv"));
    QTest::mouseClick(window->findChild<QPushButton*>(U8("按钮导出下架时间")), Qt::LeftButton);
  }
  ASSERT_TRUE(WaitUntil([&] { return !messages.boxes.empty(); }));
  EXPECT_TRUE(messages.Texts().back().startsWith(U8("导出失败，原来的文件未改变："))) << messages.Texts().back().toStdString();
  EXPECT_TRUE(messages.Texts().back().contains("No such file or directory"));
  messages.boxes.clear();

  // A click on the cell opens the five-minute window with both items in 05-10.
  QTableView* view = window->Page<ListingEndTab>()->GridView();
  // A click at the centre of the 14-15 cell opens that hour's five-minute detail window.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(grid->index(15, 2)).center());
  FiveMinuteWindow* detail = window->Page<ListingEndTab>()->DetailWindow();
  ASSERT_NE(detail, nullptr);
  EXPECT_TRUE(detail->isVisible());
  EXPECT_FALSE(detail->testAttribute(Qt::WA_QuitOnClose));  // closing the main window still ends the program
  EXPECT_EQ(detail->windowTitle(),
            U8("表格内数据为 销售量/下架时间。横坐标为5分钟一个区间的细分时间段。纵坐标为具体时间段内下架的商品明细。"
               "注：若为05分，则在05-10区间内."));
  TextGridModel* detailModel = detail->Model();
  EXPECT_EQ(detailModel->index(0, 2).data().toString(), U8("05-10分"));
  EXPECT_EQ(detailModel->index(1, 0).data().toString(), U8("第1家"));
  // The cell reads sales 5, minute and second 07:33, then item id 1001. Minute 07 puts the item in
  // the 05-10 column.
  EXPECT_EQ(detailModel->index(1, 2).data().toString(), U8("5/07:33/////1001"));
  EXPECT_EQ(detailModel->index(2, 2).data().toString(), U8("7/07:33/////1002"));
  EXPECT_EQ(detail->Grid()->columnWidth(1), 80);

  // A right click on an item makes it current; 复制本款链接 copies its link.
  QTableView* detailView = detail->Grid();
  // The view's context-menu signal is emitted directly at the second item's centre. The menu is
  // closed at once so it does not stay open over the later steps.
  emit detailView->customContextMenuRequested(detailView->visualRect(detailModel->index(2, 2)).center());
  detail->Menu()->close();
  EXPECT_EQ(detailView->currentIndex(), detailModel->index(2, 2));
  ASSERT_EQ(detail->Menu()->actions().size(), 1);
  EXPECT_EQ(detail->Menu()->actions()[0]->text(), U8("复制本款链接"));
  detail->Menu()->actions()[0]->trigger();
  // The test polls until the clipboard text ends with the link built from item id 1002.
  EXPECT_TRUE(WaitUntil([] { return QApplication::clipboard()->text().endsWith("/item.htm?&id=1002"); }));

  // A header cell opens nothing new and changes nothing.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(grid->index(0, 3)).center());
  EXPECT_EQ(detailModel->index(1, 2).data().toString(), U8("5/07:33/////1001"));
}

TEST_F(AnalysisTabsTest, PageThreeDrawsTheBandsAsBars) {
  // Prices 10 to 60 fall into the bands 10-20 through 50-60, and 40-50 holds the price 40. Price
  // 60 lands in the last band, 50-60, so its upper end counts. Each band holds one row, so the
  // bars read 5, 10, 15, 20 and 25.
  AddRows({{"10", "5", ""}, {"20", "10", ""}, {"30", "15", ""}, {"40", "20", ""}, {"60", "25", ""}});
  Tabs()->setCurrentIndex(2);
  QChart* chart = window->Page<PriceBandTab>()->ChartView()->chart();
  auto bars = [&]() -> QBarSet* {
    const auto series = chart->series();
    if (series.isEmpty()) return nullptr;
    auto* bar = qobject_cast<QBarSeries*>(series.front());
    return bar && !bar->barSets().isEmpty() ? bar->barSets().front() : nullptr;
  };
  // The chart is drawn asynchronously. The test polls until the first bar series holds five values
  // before it reads the axes.
  ASSERT_TRUE(WaitUntil([&] { return bars() && bars()->count() == 5; }));
  auto* categories = qobject_cast<QBarCategoryAxis*>(chart->axes(Qt::Horizontal).value(0));
  ASSERT_NE(categories, nullptr);
  EXPECT_EQ(categories->categories(), (QStringList{"10-20", "20-30", "30-40", "40-50", "50-60"}));
  EXPECT_EQ(categories->titleText(), U8("价格区间"));
  auto* values = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0));
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->titleText(), U8("销售量均值"));
  EXPECT_EQ(values->max(), 30.0);  // the largest sales, 25, rounded up to the next half step
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(bars()->at(i), 5.0 * (i + 1)) << i;

  // 分析 shows the summary box; ten bands make it 160 high.
  QPlainTextEdit* summary = window->Page<PriceBandTab>()->SummaryBox();
  EXPECT_TRUE(summary->isHidden());
  // The ten-band option with 分析 redraws the chart with ten bars and gives the summary box its 160
  // height. Both changes arrive later, so the test polls for them together.
  window->findChild<QRadioButton*>(U8("单选框十等分"))->click();
  QTest::mouseClick(window->findChild<QPushButton*>(U8("按钮定价分析")), Qt::LeftButton);
  EXPECT_FALSE(summary->isHidden());
  ASSERT_TRUE(WaitUntil([&] { return bars() && bars()->count() == 10 && summary->maximumHeight() == 160; }))
      << (bars() ? bars()->count() : -1) << " " << summary->maximumHeight();
  // Band 1 holds only the price-10 row, one seller with 5 sales.
  EXPECT_TRUE(summary->toPlainText().startsWith(U8("  图形1：有1家共销售5件；")));

  // Typing a lower bound selects the custom range; an empty upper bound is refused.
  auto* custom = window->findChild<QRadioButton*>(U8("单选框自定义筛选"));
  EXPECT_FALSE(custom->isChecked());
  // Typing into the lower-bound edit checks the custom option by itself and unchecks the default
  // one.
  QTest::keyClicks(window->findChild<QLineEdit*>(U8("编辑框最低")), "50");
  EXPECT_TRUE(custom->isChecked());
  EXPECT_FALSE(window->findChild<QRadioButton*>(U8("单选框默认筛选"))->isChecked());
  MessageRecorder messages;
  QTest::mouseClick(window->findChild<QPushButton*>(U8("按钮定价分析")), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !messages.boxes.empty(); }));
  // The upper-bound edit was left empty, so the run is refused with a single message.
  EXPECT_EQ(messages.Texts(), QStringList{U8("自定义区间不能为空！")});
}

}  // namespace
}  // namespace quillark::ui
