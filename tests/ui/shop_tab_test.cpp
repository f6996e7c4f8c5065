// Tab 5 in the real main window against the fake marketplace: its controls
// as designed, a collection with thumbnails, pictures that follow their rows
// through header sorts, the stop button, export and clear.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "app/globals.h"
#include "app/shop_session.h"
#include "core/history/history_store.h"
#include "core/lists/shop_list.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "tests/support/demo_shop.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/gate.h"
#include "tests/support/marketplace_pages.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"
#include "ui/shop/shop_list_model.h"
#include "ui/shop/shop_tab.h"
#include "ui/table_model.h"

namespace quillark::ui {
namespace {

using namespace quillark::ui::testing;
using quillark::testing::FakeMarketplace;

// Every test gets the busy marketplace and the real main window with tab 5 taken from it; shop
// pages are served per test through ServeShop, since item counts and latency differ.
class ShopTabTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    quillark::testing::ServeBusyMarketplace(market);
    OpenWindow();
    tab = window->Page<ShopTab>();
    ASSERT_NE(tab, nullptr);
    // Small stock-wait and reveal-pace values keep a run's own waits short, so runs of dozens of
    // items end within the tests' timeouts.
    tab->Session().collection.stockWaitMs = 20;
    tab->Session().collection.revealPaceMs = 5;
  }
  // Serves a demo shop of `items` items; `detailLatencyMs` delays each detail answer, which keeps
  // a run under way long enough to be stopped.
  void ServeShop(int items, int detailLatencyMs = 0) {
    quillark::testing::ShopDemo demo;
    demo.items = items;
    demo.detailLatencyMs = detailLatencyMs;
    quillark::testing::ServeShop(market, demo);
  }
  void StartCollection(const char* address = "http://myshop.tmall.com") {
    tab->AddressBox()->setText(U8(address));
    QTest::mouseClick(tab->CollectButton(), Qt::LeftButton);
  }
  // Polls up to 30 s for the tab's current run to exist and report finished; WaitFinished(0) only
  // checks, without blocking the window thread, so posted updates keep arriving. False if there is
  // no run yet or it never ends.
  bool WaitForRun() {
    return WaitUntil([&] {
      const auto run = tab->Session().collection.CurrentRun();
      return run && run->WaitFinished(0);
    }, 30000);
  }
  // The picture the view shows at `row`, or a null pixmap.
  QImage Picture(int row) {
    return tab->PictureModel()->index(row, kShopColPicture).data(Qt::DecorationRole).value<QPixmap>().toImage();
  }
  // Builds what the row's picture must be: the demo thumbnail of the item id in that row of the
  // session's list, decoded and scaled to 100x100 ignoring aspect ratio. Comparing it with
  // Picture(row) only holds if the picture model's rows follow the list's rows.
  QImage Expected(int row) {
    const std::uint64_t id = std::strtoull(tab->Session().list.Cell(row, kShopColItemId).c_str(), nullptr, 10);
    const std::string bytes = quillark::testing::ShopItemThumbnail(id);
    QPixmap p;
    p.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()));
    return p.scaled(100, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).toImage();
  }

  ShopTab* tab = nullptr;
};

TEST_F(ShopTabTest, ControlsStartAsDesigned) {
  EXPECT_TRUE(tab->AddressBox()->text().startsWith(U8("类比这样的格式：http://")));
  EXPECT_EQ(tab->AddressBox()->objectName(), U8("编辑框店铺采集"));
  for (QCheckBox* box : {tab->CategoryBox(), tab->MobilePriceBox(), tab->StockBox(), tab->ThumbnailBox(),
                         tab->RatingBox(), tab->AttributeBox()})
    EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
  EXPECT_TRUE(tab->CollectButton()->isEnabled());
  EXPECT_FALSE(tab->StopButton()->isEnabled());
  const ListSchema& schema = ShopListSchema();
  // The tab's list has 16 columns; each header must be the schema's GBK title decoded, and each
  // width the schema's width.
  ASSERT_EQ(tab->ListModel()->columnCount(), 16);
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(tab->ListModel()->headerData(c, Qt::Horizontal).toString(), FromGbk(schema.columns[c].title));
    EXPECT_EQ(tab->ListView()->columnWidth(c), schema.columns[c].width);
  }

  // A press of the left button empties the address box, typed text too.
  QTest::mouseClick(tab->AddressBox(), Qt::LeftButton);
  EXPECT_TRUE(tab->AddressBox()->text().isEmpty());
  tab->AddressBox()->setText("http://x.tmall.com");
  QTest::mousePress(tab->AddressBox(), Qt::LeftButton);
  EXPECT_TRUE(tab->AddressBox()->text().isEmpty());

  // 手机价/付款数 never stays ticked; 库存量/售件数 warns on focus.
  QTest::mouseClick(tab->MobilePriceBox(), Qt::LeftButton);
  // The box unticks itself at once and explains why in a balloon; the stock box is not ticked
  // here, only focused, to show its warning.
  EXPECT_FALSE(tab->MobilePriceBox()->isChecked());
  EXPECT_EQ(tab->LastBalloon(), U8("不稳定，暂停使用"));
  QFocusEvent focus(QEvent::FocusIn);
  QApplication::sendEvent(tab->StockBox(), &focus);
  EXPECT_EQ(tab->LastBalloon(), U8("不稳定，很缓慢"));
}

TEST_F(ShopTabTest, ChecksShowTheirMessage) {
  MessageRecorder messages;
  tab->AddressBox()->clear();
  // An empty address and a taobao address each give their own message, in that order, and neither
  // lets a single request reach the shop host.
  QTest::mouseClick(tab->CollectButton(), Qt::LeftButton);
  StartCollection("http://abc.taobao.com");
  ASSERT_TRUE(WaitUntil([&] { return messages.boxes.size() == 2; }));
  EXPECT_EQ(messages.Texts(), (QStringList{U8("请输入要采集的首页！"), U8("抱歉，暂时不支持淘宝店铺！")}));
  EXPECT_TRUE(market.RequestsTo(HostRole::TmallMobileShopDomain).empty());
}

TEST_F(ShopTabTest, PicturesAreRevealedAndFollowTheirRowsThroughSorts) {
  ServeShop(48);
  // The tester reports model inconsistencies as warnings while rows and pictures arrive and the
  // sorts reorder them.
  QAbstractItemModelTester tester(tab->PictureModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
  tab->ThumbnailBox()->click();
  tab->RatingBox()->click();
  StartCollection();
  ASSERT_TRUE(WaitForRun());
  // Pictures are revealed after the rows, so the wait covers the last row's picture, not only the
  // row count.
  ASSERT_TRUE(WaitUntil([&] { return tab->ListModel()->rowCount() == 48 && !Picture(47).isNull(); }));
  EXPECT_EQ(tab->ListView()->verticalHeader()->defaultSectionSize(), 102);
  // Each header click sorts the list by that column; after every sort, all 48 rows must still show
  // their own item's thumbnail, matched by item id.
  for (int column : {kShopColRating, kShopColItemId, kShopColTitle, kShopColSerial}) {
    tab->ListView()->horizontalHeader()->sectionClicked(column);
    for (int row = 0; row < 48; ++row) {
      ASSERT_EQ(Picture(row).size(), QSize(100, 100)) << row;
      EXPECT_TRUE(Picture(row) == Expected(row)) << "row " << row << " after sorting by " << column;
    }
  }
  // Ticking the rating box fills the rating column; row 0's value must be the demo's rating for
  // that row's item.
  EXPECT_EQ(tab->Session().list.Cell(0, kShopColRating),
            quillark::testing::ShopItemRating(std::strtoull(tab->Session().list.Cell(0, kShopColItemId).c_str(),
                                                           nullptr, 10)));
}

// A thumbnail answered with an error page is no picture, and the progress
// pane says how many failed.
TEST_F(ShopTabTest, FailedThumbnailsAreCountedInTheProgressPane) {
  ServeShop(3);
  // Only item 1's thumbnail answers with a 500 error page; that body is no image, so exactly one
  // picture fails and the run still ends with all 3 rows.
  market.Serve(HostRole::TmallItemHost,
               "/pic/" + std::to_string(quillark::testing::ShopItemId(1)) + ".jpg_100x100q100.jpg",
               quillark::testing::Status(500, "<html>500 ERROR PAGE</html>"));
  tab->ThumbnailBox()->click();
  StartCollection();
  ASSERT_TRUE(WaitForRun());
  ASSERT_TRUE(WaitUntil([&] { return tab->ListModel()->rowCount() == 3; }));
  EXPECT_TRUE(tab->ProgressText().contains(U8("1张首图未能下载"))) << tab->ProgressText().toStdString();
  const auto run = tab->Session().collection.CurrentRun();
  EXPECT_EQ(run->Progress().picturesFailed, 1);
}

TEST_F(ShopTabTest, StopEndsTheRunAndKeepsItsRows) {
  // 240 items with 400 ms per detail answer keep the run going long after the first rows appear,
  // so the stop lands mid-run.
  ServeShop(240, 400);
  tab->RatingBox()->click();
  StartCollection();
  ASSERT_TRUE(WaitUntil([&] { return tab->StopButton()->isEnabled() && tab->Session().list.RowCount() > 0; }));
  QTest::mouseClick(tab->StopButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !tab->StopButton()->isEnabled(); }));
  EXPECT_TRUE(tab->ProgressText().startsWith(U8("店铺采集已停止")));
  // Rows gathered before the stop stay in the list, and the collect button is usable again.
  const int rows = tab->Session().list.RowCount();
  EXPECT_GT(rows, 0);
  EXPECT_TRUE(tab->CollectButton()->isEnabled());
}

// What the window's closing asks of the tab: every collection under way
// stops and is saved, the earlier one as well as the newest.
TEST_F(ShopTabTest, ClosingStopsAndSavesEveryCollectionUnderWay) {
  // 72 demo items; the gate holds every listing request whose page value is not "1", so each run
  // gets only its first page before blocking.
  ServeShop(72);
  // Both walks hold at their second page.
  const auto walk = std::make_shared<quillark::testing::Gate>();
  const std::string listing = "/shop/shop_auction_search.do";
  market.Handle(HostRole::TmallMobileShopDomain, listing,
                [walk, answer = market.HandlerOf(HostRole::TmallMobileShopDomain, listing)](
                    const quillark::testing::RecordedRequest& r) {
                  if (quillark::testing::QueryValue(r.target, "p") != "1") walk->Wait();
                  return answer(r);
                });
  int saves = 0;
  // The hook counts history saves made by the tab; closing must make one for each run.
  tab->SetHistorySavedHook([&saves] { ++saves; });
  std::vector<std::shared_ptr<CollectionRun>> runs;
  for (const char* address : {"http://first.tmall.com", "http://second.tmall.com"}) {
    StartCollection(address);
    runs.push_back(tab->Session().collection.CurrentRun());
    ASSERT_TRUE(WaitUntil([&] { return runs.back()->Progress().page == 2; }));
  }
  // The stop comes while both walks are blocked inside the gate; opening the gate afterwards lets
  // their pending requests return and the runs notice the stop.
  window->StopCollections();
  walk->Open();
  for (const auto& run : runs) EXPECT_EQ(run->State(), RunState::Stopped);
  ASSERT_TRUE(WaitUntil([&] { return saves == 2; }, 30000));
  const std::vector<HistoryEntry> saved = HistoryStore(DefaultHistoryPath()).List();
  ASSERT_EQ(saved.size(), 2u);
  for (const HistoryEntry& e : saved) {
    EXPECT_EQ(e.end, CollectionEnd::Stopped) << e.query;
    // Each saved entry has only page 1's rows, 24 of the shop's 72, because the gate never let
    // page 2 through.
    EXPECT_EQ(e.rowCount, 24) << e.query;
  }
}

TEST_F(ShopTabTest, ExportWritesTheSixteenFieldsAndClearEmptiesListAndBox) {
  ServeShop(3);
  StartCollection();
  ASSERT_TRUE(WaitForRun());
  QTemporaryDir dir;
  const QString path = dir.filePath("shop.csv");
  {
    SaveDialogRecorder dialog(path);
    QTest::mouseClick(window->findChild<QPushButton*>(U8("按钮店铺导出")), Qt::LeftButton);
    EXPECT_EQ(dialog.shown, 1);
  }
  std::ifstream in(path.toStdString(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The CSV begins with the schema's header line ending in CRLF; four newlines are the header plus
  // the 3 collected rows.
  EXPECT_TRUE(bytes.starts_with(ShopListSchema().csvHeader + "\r\n"));
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 4);
  // Or a workbook, the dialog's second choice.
  {
    // Export called directly; the recorder answers with an .xlsx path and records the dialog's
    // filters, the second being the workbook choice.
    SaveDialogRecorder dialog(dir.filePath("shop.xlsx"));
    tab->Export();
    ASSERT_EQ(dialog.filters.size(), 2);
    EXPECT_TRUE(dialog.filters[1].startsWith(U8("Excel 工作簿（*.xlsx）")));
  }
  std::ifstream book(dir.filePath("shop.xlsx").toStdString(), std::ios::binary);
  // An .xlsx workbook is a zip archive, whose bytes begin with "PK".
  EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(book)), std::istreambuf_iterator<char>()).starts_with("PK"));

  // Clearing empties both the list model and the address box.
  QTest::mouseClick(window->findChild<QPushButton*>(U8("按钮店铺清空")), Qt::LeftButton);
  EXPECT_EQ(tab->ListModel()->rowCount(), 0);
  EXPECT_TRUE(tab->AddressBox()->text().isEmpty());
}

}  // namespace
}  // namespace quillark::ui
