// The 市场分析窗口 opened from tab 1, tab 5 and the 历史记录 window of the
// real main window: its sections, charts, sorting and export.
#include <gtest/gtest.h>

#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QLabel>
#include <QLogValueAxis>
#include <QPieSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QTabWidget>
#include <QTableView>
#include <cstdlib>
#include <fstream>

#include "app/search_session.h"
#include "app/shop_session.h"
#include "core/history/history_store.h"
#include "core/lists/search_list.h"
#include "core/lists/shop_list.h"
#include "core/text/charset.h"
#include "core/web/hosts.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/analysis/market_window.h"
#include "ui/bar_chart_view.h"
#include "ui/history/history_window.h"
#include "ui/main_window.h"
#include "ui/search/collect_tab.h"
#include "ui/shop/shop_tab.h"

namespace quillark::ui {
namespace {

using namespace quillark::ui::testing;

// Fills only the item id, price, sales, seller, title and address cells of a
// kSearchColumnCount-wide row; every other cell keeps the Row's default. The tmall flag picks the
// host role of the address, and the overview's share rows, the pie and the shop kind column all
// read it.
TextTable::Row SearchRow(int id, const char* price, const char* sales, const char* seller, const char* title,
                         bool tmall) {
  TextTable::Row row(kSearchColumnCount);
  row[kColItemId] = std::to_string(id);
  row[kColSalePrice] = price;
  row[kColSales] = G(sales);
  row[kColSeller] = G(seller);
  row[kColTitle] = G(title);
  // The test's marketplace stands in for the Tmall item host.
  row[kColItemUrl] =
      UrlFor(tmall ? HostRole::TmallItemHost : HostRole::TaobaoItemHost, "http", "/item.htm?id=" + std::to_string(id));
  return row;
}

// Reads a column top to bottom as display text, in the order the model gives now, so a check made
// after sortByColumn sees the sorted order.
QStringList Column(QAbstractItemModel* model, int column) {
  QStringList out;
  for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, column).data().toString();
  return out;
}

// SetUp opens the real main window before each test, so window, Button and dataDir from the
// fixture are ready in every test body.
class MarketWindowTest : public MainWindowFixture {
 protected:
  void SetUp() override { OpenWindow(); }

  // Three shops, with 丙店 holding two items, one of them with an empty sales cell. The expectations
  // fix the parsed sales at 12000, 300, 9 and nothing, and only item 1 uses the TmallItemHost
  // role.
  void FillSearchList() {
    TextTable& list = window->Search().list;
    list.AppendRow(SearchRow(1, "100", "1.2万+人付款", "甲店", "夏季 连衣裙", true));
    list.AppendRow(SearchRow(2, "50", "300+人收货", "乙店", "连衣裙 长裙", false));
    list.AppendRow(SearchRow(3, "30", "9人付款", "丙店", "T恤", false));
    list.AppendRow(SearchRow(4, "80", "", "丙店", "T恤", false));
  }

  // Waits for the analysis the window started.
  MarketWindow* Analysed(MarketWindow* market) {
    EXPECT_NE(market, nullptr);
    if (market == nullptr) return nullptr;
    EXPECT_TRUE(WaitUntil([&] { return !market->Busy(); }, 30000));
    return market;
  }
};

TEST_F(MarketWindowTest, TabOneListOpensTheWindowWithItsSections) {
  FillSearchList();
  CollectTab* tab = window->Page<CollectTab>();
  Button("按钮市场分析")->click();
  // The click goes through the main window, but the analysis window is reached through the tab's
  // Market accessor.
  MarketWindow* market = Analysed(tab->Market());
  ASSERT_NE(market, nullptr);
  EXPECT_EQ(market->objectName(), U8("市场分析窗口"));
  EXPECT_TRUE(market->isVisible());
  ASSERT_NE(market->Report(), nullptr);

  QStringList tabs;
  for (int i = 0; i < market->Sections()->count(); ++i) tabs << market->Sections()->tabText(i);
  EXPECT_EQ(tabs, (QStringList{U8("概况"), U8("标题词"), U8("店铺"), U8("价格带")}));
  QAbstractItemModel* overview = market->OverviewView()->model();
  EXPECT_EQ(Column(overview, 0), (QStringList{U8("商品数"), U8("店铺数"), U8("销量合计"), U8("天猫商品占比"),
                                              U8("天猫销量占比"), U8("CR4"), U8("CR8"), U8("HHI")}));
  // Worked: 4 rows, 3 distinct sellers, and sales 12000 + 300 + 9 + 0 = 12309.
  EXPECT_EQ(Column(overview, 1).mid(0, 3), (QStringList{"4", "3", "12309"}));
  // Here the order of first appearance and the order of falling sales agree, so this holds under
  // either.
  EXPECT_EQ(Column(market->ShopView()->model(), 0), (QStringList{U8("甲店"), U8("乙店"), U8("丙店")}));
  EXPECT_EQ(market->BandView()->model()->rowCount(), 5);

  // Sortable: 商品数 ascending puts the one-item shops first, by the number.
  market->ShopView()->sortByColumn(1, Qt::AscendingOrder);
  EXPECT_EQ(Column(market->ShopView()->model(), 1), (QStringList{"1", "1", "2"}));
  // A text sort descending would give "9", "300", "12000"; this order shows the sales column
  // compares as numbers.
  market->ShopView()->sortByColumn(2, Qt::DescendingOrder);
  EXPECT_EQ(Column(market->ShopView()->model(), 2), (QStringList{"12000", "300", "9"}));

  // The pie of sales, the scatter with sales on a log axis.
  auto* pie = qobject_cast<QPieSeries*>(market->TmallPie()->chart()->series().value(0));
  ASSERT_NE(pie, nullptr);
  // The first slice holds item 1's 12000; the second sums the other three items: 300 + 9 + 0 =
  // 309.
  EXPECT_DOUBLE_EQ(pie->slices().value(0)->value(), 12000);
  EXPECT_DOUBLE_EQ(pie->slices().value(1)->value(), 309);
  QChart* scatter = market->PriceSalesScatter()->chart();
  EXPECT_EQ(scatter->axes(Qt::Vertical).size(), 1);
  EXPECT_NE(qobject_cast<QLogValueAxis*>(scatter->axes(Qt::Vertical).value(0)), nullptr);
  int points = 0;
  // Points are summed over every scatter series, so the count holds however the chart splits items
  // among series.
  for (QAbstractSeries* s : scatter->series())
    if (auto* dots = qobject_cast<QScatterSeries*>(s)) points += static_cast<int>(dots->count());
  EXPECT_EQ(points, 3);  // the item without sales has no place on a log axis

  // The word section is checked only when the report says segmentation ran, since the dictionary
  // may be absent where the tests run.
  if (market->Report()->hasWords) {
    EXPECT_EQ(market->WordView()->model()->index(0, 0).data().toString(), U8("连衣裙"));
    EXPECT_FALSE(market->WordChart()->Chart()->series().isEmpty());
  }

  // 导出 writes the workbook on a worker.
  const std::string path = dataDir.path().toStdString() + "/market.xlsx";
  SaveDialogRecorder dialog(QString::fromStdString(path));
  market->findChild<QPushButton*>(U8("按钮市场分析导出"))->click();
  EXPECT_EQ(dialog.suffix, "xlsx");
  // The click returns before the worker writes, so the test polls for the file instead of checking
  // once.
  EXPECT_TRUE(WaitUntil([&] { return std::ifstream(path).good(); }));
}

// Without jieba's data the window says so and shows every other section.
TEST_F(MarketWindowTest, MissingDictionaryLeavesTheWordsOut) {
  // Points the dictionary variable at a path under a "none" folder inside dataDir that is never
  // created, so loading must fail. The third argument 1 overwrites any value already set.
  const std::string missing = dataDir.path().toStdString() + "/none/dict.txt";
  ::setenv("QUILLARK_WORDS_DICT", missing.c_str(), 1);
  FillSearchList();
  Button("按钮市场分析")->click();
  MarketWindow* market = Analysed(window->Page<CollectTab>()->Market());
  ::unsetenv("QUILLARK_WORDS_DICT");
  ASSERT_NE(market, nullptr);
  ASSERT_NE(market->Report(), nullptr);
  EXPECT_FALSE(market->Report()->hasWords);
  EXPECT_TRUE(market->Note()->text().contains(U8("分词词典未找到：") + QString::fromStdString(missing)))
      << market->Note()->text().toStdString();
  // Tab 1 is 标题词; it stays present but disabled, while the other sections keep their rows below.
  EXPECT_FALSE(market->Sections()->isTabEnabled(1));
  EXPECT_EQ(market->OverviewView()->model()->rowCount(), 8);
  EXPECT_EQ(market->ShopView()->model()->rowCount(), 3);
}

TEST_F(MarketWindowTest, ShopTabAndHistoryOpenTheirLists) {
  ShopTab* shop = window->Page<ShopTab>();
  // The rows carry no seller, so the single shop name "someshop" expected below comes from the
  // first label of this address's host.
  shop->AddressBox()->setText(U8("https://someshop.tmall.com"));
  for (int i = 1; i <= 3; ++i) {
    TextTable::Row row(kShopColumnCount);
    row[kShopColItemId] = std::to_string(i);
    row[kShopColSalePrice] = "10";
    // Sold counts of 10, 20 and 30, all at price 10, with every address on the TmallItemHost role,
    // which is why column 5 reads 天猫.
    row[kShopColSold] = std::to_string(i * 10);
    row[kShopColTitle] = G("卫衣");
    row[kShopColItemUrl] = UrlFor(HostRole::TmallItemHost, "http", "/item.htm?id=" + std::to_string(i));
    shop->Session().list.AppendRow(row);
  }
  Button("按钮店铺市场分析")->click();
  MarketWindow* market = Analysed(shop->Market());
  ASSERT_NE(market, nullptr);
  EXPECT_EQ(Column(market->ShopView()->model(), 0), QStringList{"someshop"});
  EXPECT_EQ(Column(market->ShopView()->model(), 5), QStringList{U8("天猫")});

  // A saved search collection, analysed from the 历史记录 window.
  HistoryEntry entry;
  entry.query = G("卫衣");
  entry.schema = "search";
  const std::int64_t id = HistoryStore(DefaultHistoryPath())
                              .Save(entry, {SearchRow(7, "20", "5", "丁店", "卫衣", false)});
  ASSERT_GT(id, 0);
  CollectTab* tab = window->Page<CollectTab>();
  tab->ShowHistory();
  HistoryWindow* history = tab->History();
  history->Select({id});
  history->findChild<QPushButton*>(U8("按钮历史分析"))->click();
  // The analysis started from history is reached through the history window's MarketView, not
  // through the tab.
  MarketWindow* fromHistory = Analysed(history->MarketView());
  ASSERT_NE(fromHistory, nullptr);
  EXPECT_EQ(Column(fromHistory->ShopView()->model(), 0), QStringList{U8("丁店")});
  // The window title carries the saved entry's query.
  EXPECT_TRUE(fromHistory->windowTitle().contains(U8("卫衣")));
}

}  // namespace
}  // namespace quillark::ui
