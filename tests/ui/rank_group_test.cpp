// Tab 6's rank group in the main window: the checks before any request, the
// buttons while a query runs, 停止, the list, 导出 and 清空数据, and rank
// queries in the 历史记录 window (打开, 对比).
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <atomic>
#include <fstream>
#include <memory>

#include "app/rank_session.h"
#include "app/search_session.h"
#include "core/history/history_store.h"
#include "core/lists/list_operations.h"
#include "core/lists/rank_list.h"
#include "core/rank/rank_query.h"
#include "core/text/charset.h"
#include "tests/support/demo_rank.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/gate.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/history/history_window.h"
#include "ui/item/item_tab.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"
#include "ui/rank/rank_group.h"
#include "ui/search/collect_tab.h"
#include "ui/table_model.h"

namespace quillark::ui {
namespace {

using namespace quillark::ui::testing;
using quillark::testing::ListedItem;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
std::string ReadAll(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RankGroupTest : public MainWindowFixture {
 protected:
  // Serves the busy marketplace and a rank listing in which only the keyword 短裙 is arranged by the
  // test. Every other keyword gets the demo listing.
  void SetUp() override {
    quillark::testing::ServeBusyMarketplace(market);  // the pattern file among them
    // 短裙: the item on PC page `day + 1`, first place; on the app's first
    // request only on day 0.
    quillark::testing::ServeRankListing(market, [day = day_](const std::string& keyword, bool app, int page)
                                                    -> std::optional<std::vector<ListedItem>> {
      // The lambda captures the shared_ptr by value. Later writes to *day_ from the test therefore
      // reach the listing callback, and the atomic lets the two threads share it.
      if (keyword != "短裙") return quillark::testing::RankDemoListing(keyword, app, page);
      auto items = quillark::testing::FillerItems(7, app, page);
      const ListedItem item{quillark::testing::kRankDemoItem, quillark::testing::kRankDemoSeller};
      if (!app && page == *day + 1) items[0] = item;
      if (app && page == 1 && *day == 0) items[0] = item;
      return items;
    });
    OpenWindow();
    // The rank group lives inside the item tab, so it is reached through that page.
    group = window->Page<ItemTab>()->Rank();
  }
  // Opening the gate first releases any request a test left held. Only then does the fixture's own
  // teardown run.
  void TearDown() override {
    gate->Open();
    MainWindowFixture::TearDown();
  }

  // The group is idle only when both query buttons are enabled. Each is disabled while a query
  // runs.
  bool Idle() const { return group->ItemButton()->isEnabled() && group->SellerButton()->isEnabled(); }
  // Reopens the default history store on every call, so it counts what has been saved to disk so
  // far.
  std::size_t Saved() { return HistoryStore(DefaultHistoryPath()).List().size(); }

  RankGroup* group = nullptr;
  std::shared_ptr<std::atomic<int>> day_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<quillark::testing::Gate> gate = std::make_shared<quillark::testing::Gate>();
};

TEST_F(RankGroupTest, ChecksComeBeforeAnyRequestAndTheButtonsFollowTheQuery) {
  MessageRecorder messages;
  EXPECT_EQ(group->objectName(), U8("分组框15"));
  // The keyword box starts with the sample keywords. They are converted from GBK, and their CRLF
  // line ends are shown as LF.
  EXPECT_EQ(group->KeywordBox()->toPlainText(), FromGbk(RankSampleKeywords()).replace(U8("\r\n"), U8("\n")));
  QTest::mouseClick(group->ItemButton(), Qt::LeftButton);  // no link
  group->ItemBox()->setText(U8("https://item.taobao.com/item.htm?id=") +
                            QString::number(quillark::testing::kRankDemoItem));
  // The link is set now, but the box still holds the sample keywords. The check rejects them with
  // the same message as an empty box.
  QTest::mouseClick(group->ItemButton(), Qt::LeftButton);  // the sample keywords
  QTest::mouseClick(group->SellerButton(), Qt::LeftButton);  // no seller
  group->KeywordBox()->setPlainText(U8("\n  \n"));
  QTest::mouseClick(group->ItemButton(), Qt::LeftButton);  // no keyword
  // Each of the four clicks must raise exactly one box, in the order listed below.
  ASSERT_TRUE(WaitUntil([&] { return messages.boxes.size() == 4; }));
  EXPECT_EQ(messages.Texts(), (QStringList{U8("请检查网址是否正确！"), U8("请在查询关键词输入框中每行输入一个关键词"),
                                           U8("请输入旺旺ID"), U8("请在查询关键词输入框中每行输入一个关键词")}));
  // None of the rejected clicks reached the search host.
  EXPECT_TRUE(market.RequestsTo(HostRole::TaobaoSearchHost).empty());
  EXPECT_TRUE(Idle());
  EXPECT_FALSE(group->StopButton()->isEnabled());

  // A query held at its first page: both query buttons wait, 停止 works.
  quillark::testing::HoldRoute(market, HostRole::TaobaoSearchHost, "/search", gate);
  group->KeywordBox()->setPlainText(U8("雪纺连衣裙"));
  QTest::mouseClick(group->ItemButton(), Qt::LeftButton);
  EXPECT_FALSE(group->ItemButton()->isEnabled());
  EXPECT_FALSE(group->SellerButton()->isEnabled());
  EXPECT_TRUE(group->StopButton()->isEnabled());
  // Waits for the held first page to be requested, so that 停止 acts on a query that is really
  // running.
  ASSERT_TRUE(market.WaitForRequests(1, 30000));
  auto* pane = Find<QLabel>("采集进度");
  ASSERT_TRUE(WaitUntil([&] { return pane->text().contains(U8("排名查询：关键词 1/1，电脑端第1页")); }))
      << pane->text().toStdString();
  QTest::mouseClick(group->StopButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
  EXPECT_FALSE(group->StopButton()->isEnabled());
  // A stopped query leaves no rows in the list but still saves one history entry, marked as
  // stopped.
  EXPECT_TRUE(group->ProgressText().startsWith(U8("排名查询已停止")));
  EXPECT_EQ(group->ListModel()->rowCount(), 0);
  ASSERT_TRUE(WaitUntil([&] { return Saved() == 1; }, 30000));
  EXPECT_EQ(HistoryStore(DefaultHistoryPath()).List().front().end, CollectionEnd::Stopped);
}

TEST_F(RankGroupTest, AQueryFillsTheListWhichExportsClearsAndComesBackFromTheHistory) {
  // Any question box is answered Yes.
  MessageRecorder messages(QMessageBox::Yes);
  group->ItemBox()->setText(QString::number(quillark::testing::kRankDemoItem));
  group->KeywordBox()->setPlainText(U8("短裙\n雪纺连衣裙\n"));
  QTest::mouseClick(group->ItemButton(), Qt::LeftButton);
  // The list rows are checked separately below, because the history entry and the idle buttons can
  // arrive before the view's rows.
  ASSERT_TRUE(WaitUntil([&] { return Saved() == 1 && Idle(); }, 60000));
  ASSERT_TRUE(WaitUntil([&] { return group->ListModel()->rowCount() == 4; }));
  // A reference to the session's table. The later checks read the same table after further queries
  // and after clearing.
  TextTable& list = group->Session().list;
  // On day 0, 短裙 is first on both the PC page and the app's first page. Rows 0 and 1 are its two
  // ends, and row 1 is the app end.
  EXPECT_EQ(GbkToUtf8(list.Cell(0, kRankColOverall)), "1");
  EXPECT_EQ(GbkToUtf8(list.Cell(1, kRankColEnd)), "手机端");
  EXPECT_EQ(GbkToUtf8(list.Cell(1, kRankColOverall)), "1");
  EXPECT_EQ(GbkToUtf8(list.Cell(2, kRankColKeyword)), "雪纺连衣裙");
  EXPECT_EQ(group->ListModel()->data(group->ListModel()->index(2, kRankColOverall)).toString(), U8("5"));

  // 导出 writes the list as the command line would.
  QTemporaryDir dir;
  {
    SaveDialogRecorder dialog(dir.filePath("rank.csv"));
    QTest::mouseClick(Find<QPushButton>("按钮排名导出"), Qt::LeftButton);
    EXPECT_EQ(dialog.shown, 1);
  }
  // The exported file must match, byte for byte, the CSV the list operations produce for the same
  // schema and rows.
  EXPECT_EQ(ReadAll(dir.filePath("rank.csv")), ExportListCsvText(RankListSchema(), list));

  // A second query of the same item: on PC page 2 now and gone from the app.
  *day_ = 1;
  group->KeywordBox()->setPlainText(U8("短裙"));
  QTest::mouseClick(group->ItemButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return Saved() == 2 && Idle(); }, 60000));
  // The second query adds two rows to the four already there.
  ASSERT_TRUE(WaitUntil([&] { return group->ListModel()->rowCount() == 6; }));
  // Serial numbers continue from the earlier rows instead of restarting for each query.
  EXPECT_EQ(list.Cell(5, kRankColSerial), "6");  // numbering goes on

  QTest::mouseClick(Find<QPushButton>("按钮排名清空"), Qt::LeftButton);
  // Clearing empties the list, but the history entries saved by both queries remain.
  EXPECT_EQ(group->ListModel()->rowCount(), 0);

  QTest::mouseClick(Find<QPushButton>("按钮历史记录"), Qt::LeftButton);
  HistoryWindow* history = window->Page<CollectTab>()->History();
  ASSERT_NE(history, nullptr);
  // Both rank queries appear in the history window. Column 1 shows their kind and column 2 shows
  // the queried item.
  ASSERT_EQ(history->ShownIds().size(), 2u);
  EXPECT_EQ(history->CollectionsModel()->item(0, 1)->text(), U8("排名"));
  EXPECT_EQ(history->CollectionsModel()->item(0, 2)->text(), QString::number(quillark::testing::kRankDemoItem));

  history->Select(history->ShownIds());
  // Compares the two selected queries. The PC row moves down, and the app row is reported as gone
  // because the second query found nothing there.
  history->Compare();
  const TextTable& changes = history->RankComparison();
  ASSERT_EQ(changes.RowCount(), 2) << GbkToUtf8(ExportListCsvText(RankComparisonListSchema(), changes));
  EXPECT_EQ(GbkToUtf8(changes.Cell(0, kRankCmpChange)), "下降");
  EXPECT_EQ(GbkToUtf8(changes.Cell(0, kRankCmpNewOverall)), "49");
  EXPECT_EQ(GbkToUtf8(changes.Cell(1, kRankCmpChange)), "跌出");
  EXPECT_EQ(history->RankComparisonModel()->columnCount(), kRankComparisonColumnCount);

  // 打开 puts the older query back into the emptied rank list and shows tab 6.
  const std::int64_t older = history->ShownIds().back();
  history->Select({older});
  history->Open();
  const auto saved = HistoryStore(DefaultHistoryPath()).Load(older);
  ASSERT_TRUE(saved.has_value());
  // The reopened list holds exactly the saved rows of that entry.
  EXPECT_EQ(list.Snapshot(), saved->rows);
  EXPECT_EQ(window->Tabs()->currentWidget(), window->Page<ItemTab>());
  // Opening a rank entry leaves the search list untouched.
  EXPECT_EQ(window->Search().list.RowCount(), 0);
}

}  // namespace
}  // namespace quillark::ui
