// The 历史记录 window on the real main window: two collections of one keyword
// with a price changed between them are saved as they end, then listed,
// compared, exported, opened into tab 1's list and deleted.
#include <gtest/gtest.h>

#include <QChart>
#include <QDateTimeAxis>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineSeries>
#include <QTableView>
#include <QValueAxis>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <cstdlib>
#include <map>
#include <fstream>
#include <iterator>

#include "app/globals.h"
#include "app/search_session.h"
#include "app/shop_session.h"
#include "core/history/comparison.h"
#include "core/history/history_store.h"
#include "core/lists/rank_list.h"
#include "core/lists/search_list.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "tests/support/demo_shop.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/history/history_window.h"
#include "ui/history/trend_window.h"
#include "ui/main_window.h"
#include "ui/search/collect_tab.h"
#include "ui/shop/shop_tab.h"
#include "ui/table_model.h"

namespace quillark::ui {
namespace {

using namespace quillark::ui::testing;
using quillark::testing::FakeMarketplace;
using quillark::testing::RecordedRequest;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The search page with the first item's sale price changed to 1.00.
quillark::testing::Response CheaperFirstItem(const RecordedRequest& r) {
  quillark::testing::Response answer = quillark::testing::PcSearchAnswer(r);
  const std::string marker = "\"view_price\":\"";
  const std::size_t at = answer.body.find(marker);
  if (at != std::string::npos) {
    const std::size_t from = at + marker.size();
    answer.body.replace(from, answer.body.find('"', from) - from, "1.00");
  }
  return answer;
}

class HistoryWindowTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    quillark::testing::ServeBusyMarketplace(market);
    OpenWindow();
  }

  std::size_t Saved() { return HistoryStore(DefaultHistoryPath()).List().size(); }

  // One page of 连衣裙, then waits until it is in the history.
  void CollectOnePage() {
    const std::size_t before = Saved();
    // The save can land before the window has taken the run's end and
    // enabled 采集 again; a click on the disabled button would do nothing.
    ASSERT_TRUE(WaitUntil([&] { return Find<QPushButton>("按钮数据采集")->isEnabled(); }));
    Find<QSlider>("滑块条1")->setValue(1);
    QTest::mouseClick(Find<QPushButton>("按钮数据采集"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Saved() == before + 1; }, 60000));
  }

  // A collection of 连衣裙 saved as the sessions save one, with these rows.
  static void SaveSearch(std::int64_t at, CollectionEnd end, const std::vector<TextTable::Row>& rows) {
    HistoryEntry e;
    e.query = G("连衣裙");
    e.schema = "search";
    e.end = end;
    e.startedAt = e.endedAt = at;
    ASSERT_NE(HistoryStore(DefaultHistoryPath()).Save(e, rows), 0);
  }

};

TEST_F(HistoryWindowTest, SavedCollectionsAreComparedExportedOpenedAndDeleted) {
  MessageRecorder messages(QMessageBox::Yes);
  TypeText(Find<QLineEdit>("编辑框1"), U8("连衣裙"));
  CollectOnePage();
  market.Handle(HostRole::TaobaoSearchHost, "/search", &CheaperFirstItem);
  CollectOnePage();

  CollectTab* tab = window->Page<CollectTab>();
  QTest::mouseClick(Find<QPushButton>("按钮历史记录"), Qt::LeftButton);
  HistoryWindow* history = tab->History();
  ASSERT_NE(history, nullptr);
  ASSERT_EQ(history->ShownIds().size(), 2u);
  EXPECT_EQ(history->CollectionsModel()->item(0, 2)->text(), U8("连衣裙"));
  EXPECT_EQ(history->CollectionsModel()->item(0, 6)->text(), U8("完成"));
  history->Filter()->setText(U8("衬衫"));
  EXPECT_TRUE(history->ShownIds().empty());
  history->Filter()->setText(U8("连衣"));
  const std::vector<std::int64_t> ids = history->ShownIds();
  ASSERT_EQ(ids.size(), 2u);

  // 对比: the first item's price changed, nothing else did.
  history->Select(ids);
  history->Compare();
  const TextTable& comparison = history->Comparison();
  ASSERT_EQ(comparison.RowCount(), 1);
  EXPECT_EQ(comparison.Cell(0, kCmpChange), G("价格变化"));
  EXPECT_EQ(comparison.Cell(0, kCmpNewPrice), "1.00");
  EXPECT_EQ(history->ComparisonModel()->rowCount(), 1);

  // The comparison exports like every list: CSV first and default, or a workbook.
  for (const char* name : {"/diff.csv", "/diff.xlsx"}) {
    SaveDialogRecorder dialog(dataDir.path() + name);
    history->ExportComparison();
    ASSERT_EQ(dialog.shown, 1);
    ASSERT_EQ(dialog.filters.size(), 2);
    EXPECT_TRUE(dialog.filters[0].startsWith(U8("EXCEL文件（*.csv）")));
    EXPECT_TRUE(dialog.filters[1].startsWith(U8("Excel 工作簿（*.xlsx）")));
    EXPECT_EQ(dialog.suffix, "csv");
  }
  const std::string csv = ReadAll((dataDir.path() + "/diff.csv").toStdString());
  EXPECT_TRUE(csv.starts_with(ComparisonListSchema().csvHeader + "\r\n"));
  EXPECT_TRUE(ReadAll((dataDir.path() + "/diff.xlsx").toStdString()).starts_with("PK"));

  // 打开 over a list with rows asks first; 否 keeps the list.
  TextTable& list = window->Search().list;
  const int rowsNow = list.RowCount();
  history->Select({ids.back()});
  messages.Answer(QMessageBox::No);
  history->Open();
  ASSERT_FALSE(messages.boxes.empty());
  EXPECT_EQ(list.RowCount(), rowsNow);
  messages.Answer(QMessageBox::Yes);
  list.AppendRow(TextTable::Row(kSearchColumnCount, "x"));
  history->Open();
  const auto saved = HistoryStore(DefaultHistoryPath()).Load(ids.back());
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(list.Snapshot(), saved->rows);

  // 删除, confirmed.
  history->Select({ids.front()});
  history->Delete();
  EXPECT_EQ(history->ShownIds(), std::vector<std::int64_t>{ids.back()});
  EXPECT_EQ(Saved(), 1u);
}

TEST_F(HistoryWindowTest, AFailedCollectionIsNeverComparedAndNoExportLandsOnTheHistoryFile) {
  MessageRecorder messages;
  // Saved as the sessions save them: a good collection, then one whose pages
  // could not be fetched at all.
  TextTable::Row row(kSearchColumnCount);
  row[kColItemId] = "523000001";
  row[kColSalePrice] = "59.00";
  SaveSearch(1700000000, CollectionEnd::Finished, {row});
  SaveSearch(1700086400, CollectionEnd::Failed, {});
  QTest::mouseClick(Find<QPushButton>("按钮历史记录"), Qt::LeftButton);
  HistoryWindow* history = window->Page<CollectTab>()->History();
  ASSERT_NE(history, nullptr);
  ASSERT_EQ(history->ShownIds().size(), 2u);
  EXPECT_EQ(history->CollectionsModel()->item(0, 6)->text(), U8("失败"));
  EXPECT_EQ(history->CollectionsModel()->item(1, 6)->text(), U8("完成"));

  history->Select(history->ShownIds());
  history->Compare();
  ASSERT_TRUE(WaitUntil([&] { return messages.boxes.size() == 1u; }));  // the surface posts its message
  EXPECT_TRUE(messages.boxes[0].text.contains(U8("不能用于对比"))) << messages.boxes[0].text.toStdString();
  EXPECT_EQ(history->Comparison().RowCount(), 0);  // not 已消失 for every item

  // An export never lands on the history's own file.
  SaveDialogRecorder dialog(QString::fromStdString(DefaultHistoryPath()));
  history->ExportComparison();
  ASSERT_TRUE(WaitUntil([&] { return messages.boxes.size() == 2u; }));
  EXPECT_TRUE(messages.boxes[1].text.contains(U8("不能导出到历史记录文件"))) << messages.boxes[1].text.toStdString();
  EXPECT_EQ(HistoryStore(DefaultHistoryPath()).List().size(), 2u);
}

TEST_F(HistoryWindowTest, AHistoryThatCannotBeWrittenIsToldUntilASaveWorksAgain) {
  const QString blocked = dataDir.path() + "/plain-file";
  std::ofstream(blocked.toStdString()) << "x";
  window->Search().historyPath = (blocked + "/history.sqlite3").toStdString();
  TypeText(Find<QLineEdit>("编辑框1"), U8("连衣裙"));
  Find<QSlider>("滑块条1")->setValue(1);
  QTest::mouseClick(Find<QPushButton>("按钮数据采集"), Qt::LeftButton);
  const auto told = [&] { return window->ProgressPane()->text().contains(U8("历史记录不可用")); };
  ASSERT_TRUE(WaitUntil(told, 60000)) << window->ProgressPane()->text().toStdString();

  // Once a save works again the pane no longer says so.
  window->Search().historyPath = DefaultHistoryPath();
  CollectOnePage();
  EXPECT_TRUE(WaitUntil([&] { return !told(); })) << window->ProgressPane()->text().toStdString();
}

TEST_F(HistoryWindowTest, ShopCollectionsReachTheOpenWindowAndOpenIntoTheShopList) {
  MessageRecorder messages(QMessageBox::Yes);
  quillark::testing::ShopDemo demo;
  demo.items = 30;
  quillark::testing::ServeShop(market, demo);
  QTest::mouseClick(Find<QPushButton>("按钮历史记录"), Qt::LeftButton);
  HistoryWindow* history = window->Page<CollectTab>()->History();
  ASSERT_NE(history, nullptr);
  ASSERT_TRUE(history->ShownIds().empty());

  // A shop collection ending while the window is open shows up in it.
  ShopTab* shop = window->Page<ShopTab>();
  shop->AddressBox()->setText(U8("http://myshop.tmall.com"));
  QTest::mouseClick(shop->CollectButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return history->ShownIds().size() == 1u; }, 30000));
  EXPECT_EQ(history->CollectionsModel()->item(0, 1)->text(), U8("店铺"));

  // 打开 replaces tab 5's rows (after asking) and brings tab 5 to the front;
  // tab 1's list is left alone.
  TextTable& rows = shop->Session().list;
  const auto saved = HistoryStore(DefaultHistoryPath()).Load(history->ShownIds().front());
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->rows.size(), 30u);
  rows.AppendRow({"x"});
  history->Select(history->ShownIds());
  history->Open();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_TRUE(messages.boxes[0].text.startsWith(U8("天猫店铺商品采集列表中已有数据"))) << messages.boxes[0].text.toStdString();
  EXPECT_EQ(rows.Snapshot(), saved->rows);
  EXPECT_EQ(window->Tabs()->currentWidget(), shop);
  EXPECT_EQ(window->Search().list.RowCount(), 0);
}

// The points of each line of the 走势 chart by its name, times in seconds.
std::map<QString, std::vector<std::pair<std::int64_t, double>>> ChartLines(QChart* chart) {
  std::map<QString, std::vector<std::pair<std::int64_t, double>>> lines;
  for (QAbstractSeries* s : chart->series()) {
    auto* line = qobject_cast<QLineSeries*>(s);
    if (line == nullptr) continue;
    auto& points = lines[line->name()];
    for (const QPointF& p : line->points()) points.emplace_back(static_cast<std::int64_t>(p.x()) / 1000, p.y());
  }
  return lines;
}

using Line = std::vector<std::pair<std::int64_t, double>>;

// 走势 for a keyword: the item picked in the comparison, else in tab 1's
// list; the price and sales each on a value axis of its own over a time axis.
TEST_F(HistoryWindowTest, TrendDrawsThePickedItemsPriceAndSalesAcrossTheKeywordsCollections) {
  MessageRecorder messages;
  auto row = [](const char* id, const char* price, const char* sales) {
    TextTable::Row r(kSearchColumnCount);
    r[kColItemId] = id;
    r[kColSalePrice] = price;
    r[kColSales] = G(sales);
    return r;
  };
  SaveSearch(1700000000, CollectionEnd::Finished, {row("523000001", "59.00", "100"), row("523000002", "10", "5")});
  SaveSearch(1700086400, CollectionEnd::Failed, {});
  SaveSearch(1700172800, CollectionEnd::Finished, {row("523000002", "12", "6")});  // 523000001 absent
  SaveSearch(1700259200, CollectionEnd::Stopped, {row("523000001", "49.00", "1.2万"), row("523000002", "11", "")});
  QTest::mouseClick(Find<QPushButton>("按钮历史记录"), Qt::LeftButton);
  HistoryWindow* history = window->Page<CollectTab>()->History();
  ASSERT_NE(history, nullptr);
  const std::vector<std::int64_t> ids = history->ShownIds();
  ASSERT_EQ(ids.size(), 4u);

  // No item picked anywhere: the user is asked to pick one.
  history->Select({ids.front()});
  QTest::mouseClick(Find<QPushButton>("按钮历史走势"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return messages.boxes.size() == 1u; }));
  EXPECT_TRUE(messages.boxes[0].text.contains(U8("请先在列表或对比结果中选择一个商品"))) << messages.boxes[0].text.toStdString();
  EXPECT_EQ(history->TrendView(), nullptr);

  // The first and last collections compared; the price change's item picked.
  history->Select({ids.front(), ids.back()});
  history->Compare();
  ASSERT_EQ(history->Comparison().Cell(0, kCmpItemId), "523000001");
  history->ComparisonView()->selectionModel()->select(history->ComparisonModel()->index(0, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  history->ShowTrend();
  ASSERT_TRUE(WaitUntil([&] { return history->TrendView() != nullptr && history->TrendView()->isVisible(); }));
  TrendWindow* trend = history->TrendView();
  EXPECT_EQ(trend->objectName(), U8("走势窗口"));
  QChart* chart = trend->Chart();
  EXPECT_EQ(ChartLines(chart), (std::map<QString, Line>{{U8("价格"), {{1700000000, 59}, {1700259200, 49}}},
                                                         {U8("销量"), {{1700000000, 100}, {1700259200, 12000}}}}));
  ASSERT_EQ(chart->axes(Qt::Horizontal).size(), 1);
  EXPECT_NE(qobject_cast<QDateTimeAxis*>(chart->axes(Qt::Horizontal).front()), nullptr);
  ASSERT_EQ(chart->axes(Qt::Vertical).size(), 2);  // 价格 left, 销量 right
  for (QAbstractSeries* s : chart->series()) {
    ASSERT_EQ(s->attachedAxes().size(), 2);
    auto* value = qobject_cast<QValueAxis*>(s->attachedAxes()[1]);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->titleText(), s->name());
    EXPECT_EQ(value->alignment(), s->name() == U8("价格") ? Qt::AlignLeft : Qt::AlignRight);
    EXPECT_FALSE(value->isReverse());
  }

  // With nothing picked in the comparison, the item selected in tab 1's list.
  history->ComparisonView()->clearSelection();
  TextTable& list = window->Search().list;
  TextTable::Row picked(kSearchColumnCount);
  picked[kColItemId] = "523000002";
  list.AppendRow(picked);
  list.SetSelectedRow(list.RowCount() - 1);
  history->ShowTrend();
  ASSERT_TRUE(WaitUntil([&] { return trend->Chart() != chart; }));
  EXPECT_EQ(ChartLines(trend->Chart()),
            (std::map<QString, Line>{{U8("价格"), {{1700000000, 10}, {1700172800, 12}, {1700259200, 11}}},
                                     {U8("销量"), {{1700000000, 5}, {1700172800, 6}}}}));

  // An item the keyword never had: said, and the chart stays as it was.
  list.SetCell(list.RowCount() - 1, kColItemId, "1");
  chart = trend->Chart();
  history->ShowTrend();
  ASSERT_TRUE(WaitUntil([&] { return messages.boxes.size() == 2u; }));
  EXPECT_TRUE(messages.boxes[1].text.contains(U8("没有价格或销量"))) << messages.boxes[1].text.toStdString();
  EXPECT_EQ(trend->Chart(), chart);
}

// 走势 for a rank query: one line per keyword and end, not-found rows left
// out, the place axis turned so that place 1 is at the top.
TEST_F(HistoryWindowTest, RankTrendDrawsEachKeywordAndEndOnAReversedPlaceAxis) {
  {
    HistoryStore store(DefaultHistoryPath());
    HistoryEntry e;
    e.kind = CollectionKind::Rank;
    e.query = "590001";
    e.source = G("单品查询");
    e.schema = "rank";
    auto row = [](const char* end, const char* overall) {
      TextTable::Row r(kRankColumnCount);
      r[kRankColKeyword] = G("裙");
      r[kRankColEnd] = G(end);
      r[kRankColOverall] = G(overall);
      return r;
    };
    e.startedAt = 1700000000;
    ASSERT_NE(store.Save(e, {row("电脑端", "20"), row("手机端", "前3页未找到")}), 0);
    e.startedAt = 1700086400;
    ASSERT_NE(store.Save(e, {row("电脑端", "4"), row("手机端", "50")}), 0);
    e.source = G("旺旺查询");  // a seller of the same text: another query
    e.startedAt = 1700172800;
    ASSERT_NE(store.Save(e, {row("电脑端", "1")}), 0);
  }
  QTest::mouseClick(Find<QPushButton>("按钮历史记录"), Qt::LeftButton);
  HistoryWindow* history = window->Page<CollectTab>()->History();
  ASSERT_NE(history, nullptr);
  ASSERT_EQ(history->ShownIds().size(), 3u);
  history->Select({history->ShownIds().back()});
  QTest::mouseClick(Find<QPushButton>("按钮历史走势"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return history->TrendView() != nullptr && history->TrendView()->isVisible(); }));
  QChart* chart = history->TrendView()->Chart();
  EXPECT_EQ(ChartLines(chart), (std::map<QString, Line>{{U8("裙 电脑端"), {{1700000000, 20}, {1700086400, 4}}},
                                                         {U8("裙 手机端"), {{1700086400, 50}}}}));
  ASSERT_EQ(chart->axes(Qt::Vertical).size(), 1);
  auto* place = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).front());
  ASSERT_NE(place, nullptr);
  EXPECT_TRUE(place->isReverse());
  EXPECT_LE(place->min(), 4);
  EXPECT_GE(place->max(), 50);
}

}  // namespace
}  // namespace quillark::ui
