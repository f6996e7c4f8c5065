// The 历史记录 window on the real main window: two collections of one keyword
// with a price changed between them are saved as they end, then listed,
// compared, exported, opened into tab 1's list and deleted.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/globals.h"
#include "app/search_session.h"
#include "app/shop_session.h"
#include "core/history/comparison.h"
#include "core/history/history_store.h"
#include "core/lists/search_list.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "tests/support/demo_shop.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/history/history_window.h"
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
  {
    HistoryStore store(DefaultHistoryPath());
    HistoryEntry e;
    e.query = G("连衣裙");
    e.schema = "search";
    TextTable::Row row(kSearchColumnCount);
    row[kColItemId] = "523000001";
    row[kColSalePrice] = "59.00";
    for (const auto& [end, at] :
         {std::pair{CollectionEnd::Finished, 1700000000}, std::pair{CollectionEnd::Failed, 1700086400}}) {
      e.end = end;
      e.startedAt = e.endedAt = at;
      const std::vector<TextTable::Row> rows =
          end == CollectionEnd::Failed ? std::vector<TextTable::Row>{} : std::vector<TextTable::Row>{row};
      ASSERT_NE(store.Save(e, rows), 0);
    }
  }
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

}  // namespace
}  // namespace quillark::ui
