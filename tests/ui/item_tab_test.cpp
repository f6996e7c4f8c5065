/*
 * Drives the item tab and the collect tab's list menu in the real main window against the fake
 * marketplace, covering picture collection, the category and listing-end queries, and saving a
 * selected row's first picture. The fixture makes a scratch folder the program folder and swaps
 * folder opening for a hook that appends each folder to `opened`, so a test can check which folder
 * would have been shown without opening one. A shared Gate lets a route hold its answer until the
 * test opens it, which exposes the busy button state while the event loop keeps running.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "app/globals.h"
#include "app/search_session.h"
#include "core/lists/search_list.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "tests/item/item_scratch.h"
#include "tests/support/demo_item.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/gate.h"
#include "tests/support/marketplace_pages.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/item/item_tab.h"
#include "ui/item/program_folder.h"
#include "ui/main_window.h"
#include "ui/search/collect_tab.h"
#include "ui/table_model.h"

namespace quillark::ui {
namespace {

namespace fs = std::filesystem;
using namespace quillark::ui::testing;
using H = HostRole;

using quillark::testing::Gate;

class ItemTabTest : public MainWindowFixture {
 protected:
  // The routes, the program folder override and the open-folder hook are all in place before
  // OpenWindow, so the window starts against the scratch folder and every open request lands in
  // `opened`.
  void SetUp() override {
    quillark::testing::ServeBusyMarketplace(market);
    quillark::testing::ServeItemDemo(market, 0);
    SetProgramFolderForTests(QString::fromStdString(scratch.Path()));
    SetOpenFolderHook([this](const QString& folder) { opened << folder; });
    OpenWindow();
  }
  // The gate opens first so that any handler still blocked in Wait returns before the base
  // teardown runs. The hook and both folder overrides are then set back to empty so they do not
  // carry into the next test.
  void TearDown() override {
    gate->Open();
    MainWindowFixture::TearDown();
    SetOpenFolderHook({});
    SetProgramFolderForTests({});
    SetUserFolderForTests({});
  }

  QLineEdit* Link() const { return Find<QLineEdit>("编辑框单品采集网址"); }
  QLineEdit* Result() const { return Find<QLineEdit>("编辑框单品查询结果"); }
  // The link carries id 524375412093, which is the folder name the picture tests expect below the
  // program folder.
  QString TaobaoLink() const {
    return QString::fromStdString(market.Url(H::TaobaoItemHost, "/pictures/item.htm?id=524375412093"));
  }

  quillark::testing::ScratchFolder scratch;
  // Held in a shared_ptr so each route lambda keeps its own copy of the pointer. A held route
  // blocks in Wait until a test or TearDown opens the gate.
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  QStringList opened;
};

TEST_F(ItemTabTest, PicturesRunOnAWorkerAndTheAnswerOpensTheFolder) {
  // The page is held back: the window must keep working while it waits.
  const std::string page = quillark::testing::ItemFixture(market, "taobaoitemhost/item_pictures.htm");
  // The handler blocks on the gate, so the request stays open until the test opens it and the
  // button's busy caption and disabled state can be checked.
  market.Handle(H::TaobaoItemHost, "/pictures/item.htm", [gate = gate, page](const quillark::testing::RecordedRequest&) {
    gate->Wait();
    return quillark::testing::Ok(page);
  });
  QPushButton* pictures = Button("按钮单品图片采集");
  EXPECT_EQ(pictures->text(), U8("点击采集图片"));
  MessageRecorder messages(QMessageBox::Ok);
  Link()->setText(TaobaoLink());
  QTest::mouseClick(pictures, Qt::LeftButton);
  EXPECT_EQ(pictures->text(), U8("图片采集中"));
  EXPECT_FALSE(pictures->isEnabled());
  // Waits until the held request has reached the market, so the check below runs while the worker
  // is actually waiting.
  ASSERT_TRUE(market.WaitForRequests(1, 10000));
  bool ticked = false;
  // A zero-delay timer firing shows the main thread still handles events while the worker waits on
  // the gate.
  QTimer::singleShot(0, [&] { ticked = true; });
  EXPECT_TRUE(WaitUntil([&] { return ticked; }));  // events flow while the page is out
  EXPECT_TRUE(messages.boxes.empty());
  gate->Open();

  // Opening the gate lets the page through, and the button turning back on marks the end of the
  // run.
  ASSERT_TRUE(WaitUntil([&] { return pictures->isEnabled(); }));
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, U8("采集完毕！是否打开查看？"));
  EXPECT_EQ(messages.boxes[0].icon, QMessageBox::Question);
  EXPECT_EQ(messages.boxes[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(pictures->text(), U8("点击采集图片"));
  // Answering Ok to the question opens the item's folder, which is named by the id and sits below
  // the scratch program folder.
  EXPECT_EQ(opened, QStringList{QString::fromStdString(scratch / "524375412093")});
  EXPECT_TRUE(fs::exists(scratch / "524375412093/首图1.jpg"));
  // The clipboard is expected to hold the page converted from GBK to UTF-8, and it is polled with
  // WaitUntil.
  EXPECT_TRUE(WaitUntil([&] { return QApplication::clipboard()->text() == QString::fromStdString(GbkToUtf8(page)); }));

  // Cancel leaves the folder closed and the caption back.
  messages.Answer(QMessageBox::Cancel);
  // The second run meets a gate that is already open, so its request is answered at once. Because
  // Cancel is the answer this time, `opened` keeps its single entry.
  QTest::mouseClick(pictures, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return pictures->isEnabled(); }));
  EXPECT_EQ(messages.boxes.size(), 2u);
  EXPECT_EQ(opened.size(), 1);
  EXPECT_EQ(pictures->text(), U8("点击采集图片"));
}

TEST_F(ItemTabTest, AFolderThatCannotBeWrittenIsReportedByName) {
  // A plain file stands where the item's folder goes.
  const std::string plain = scratch / "524375412093";
  // A plain file at the item folder's path stops that folder from being created. The warning must
  // name that path, and nothing is opened.
  quillark::testing::WriteWholeFile(plain, "x");
  MessageRecorder messages(QMessageBox::Ok);
  Link()->setText(TaobaoLink());
  QTest::mouseClick(Button("按钮单品图片采集"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return Button("按钮单品图片采集")->isEnabled(); }));
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_TRUE(messages.boxes[0].text.contains(QString::fromStdString(plain))) << messages.boxes[0].text.toStdString();
  EXPECT_EQ(messages.boxes[0].icon, QMessageBox::Warning);
  EXPECT_TRUE(opened.isEmpty());
}

// An installed program's folder cannot be written (here: a folder below a
// plain file, which even root cannot write): pictures go to the user's
// documents folder, and the messages name it.
TEST_F(ItemTabTest, AnUnwritableProgramFolderSendsPicturesToTheDocumentsFolder) {
  // A folder below a plain file can never be created, so the program folder cannot be written. The
  // pictures therefore go to a Quillark folder inside the user folder set next.
  const std::string plain = scratch / "plain";
  quillark::testing::WriteWholeFile(plain, "x");
  SetProgramFolderForTests(QString::fromStdString(plain + "/bin"));
  SetUserFolderForTests(QString::fromStdString(scratch / "documents"));
  const std::string documents = scratch / "documents/Quillark";
  MessageRecorder messages(QMessageBox::Ok);
  Link()->setText(TaobaoLink());
  QTest::mouseClick(Button("按钮单品图片采集"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return Button("按钮单品图片采集")->isEnabled(); }));
  EXPECT_TRUE(fs::exists(documents + "/524375412093/首图1.jpg"));
  ASSERT_EQ(messages.boxes.size(), 1u);
  // The message puts the saved location first, then a blank line, then the usual question.
  EXPECT_EQ(messages.boxes[0].text,
            U8("图片保存在：") + QString::fromStdString(documents + "/524375412093") +
                U8("\n\n采集完毕！是否打开查看？"));
  EXPECT_EQ(opened, QStringList{QString::fromStdString(documents + "/524375412093")});

  // The list's first-picture entry likewise.
  auto* tab = window->Page<CollectTab>();
  // The row carries an id, an item link and a picture URL. Drain is called before selectRow so
  // that the view already has the row to select.
  TextTable::Row cells(kSearchColumnCount);
  cells[kColItemId] = "524375412093";
  cells[kColItemUrl] = "http://item.taobao.com/item.htm?id=524375412093";
  cells[kColPictureUrl] = market.Url(H::TaobaoItemHost, "/demo/first.jpg");
  window->Search().list.AppendRow(cells);
  tab->ListModel()->Drain();
  tab->ListView()->selectRow(0);
  // Action 3 of the list menu is the first-picture entry.
  QAction* entry = tab->ListMenu()->actions()[3];
  entry->trigger();
  // Both conditions are polled together: the entry must be enabled again and a second message must
  // have appeared.
  ASSERT_TRUE(WaitUntil([&] { return entry->isEnabled() && messages.boxes.size() == 2; }, 20000));
  // The list entry saves the picture directly in the documents folder as 首图<id>.jpg, so its
  // message names that folder itself rather than an item folder.
  EXPECT_EQ(messages.boxes.back().text,
            U8("图片保存在：") + QString::fromStdString(documents) + U8("\n\n采集完毕！是否打开查看？"));
  EXPECT_EQ(quillark::testing::ReadWholeFile(documents + "/首图524375412093.jpg"),
            quillark::testing::DemoPictureBytes("/demo/first.jpg"));
}

// What failed is said in the end message; the folder can still be opened.
TEST_F(ItemTabTest, FailedPicturesAreNamedInTheEndMessage) {
  // The first main picture answers 500. The run still ends with the question, now as a warning
  // that counts and names the failed file.
  market.Serve(H::TaobaoItemHost, "/bao/main1.jpg", quillark::testing::Status(500, "<html>500 ERROR PAGE</html>"));
  MessageRecorder messages(QMessageBox::Ok);
  Link()->setText(TaobaoLink());
  QTest::mouseClick(Button("按钮单品图片采集"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return Button("按钮单品图片采集")->isEnabled(); }));
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, U8("下载失败 1 个：524375412093/首图1.jpg\n\n采集完毕！是否打开查看？"));
  EXPECT_EQ(messages.boxes[0].icon, QMessageBox::Warning);
  EXPECT_EQ(messages.boxes[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
  // Even after a failure, Ok still opens the folder.
  EXPECT_EQ(opened.size(), 1);
}

TEST_F(ItemTabTest, QueriesShareTheResultBoxAndWaitOnWorkers) {
  QPushButton* category = Button("按钮所在类目查询");
  QPushButton* listingEnd = Button("按钮下架时间查询");
  EXPECT_EQ(category->text(), U8("查询所在类目"));
  EXPECT_EQ(listingEnd->text(), U8("查询下架时间"));
  MessageRecorder messages(QMessageBox::Ok);

  // A link without an id: the message, no request, the box stays empty.
  Result()->setText(U8("earlier"));
  // This link has no id parameter. The click shows the message, sends no request and empties the
  // result box, which held "earlier".
  Link()->setText(U8("https://item.taobao.com/item.htm?spm=1"));
  // Clearing first means the emptiness check below only sees requests from this click.
  market.ClearRequests();
  QTest::mouseClick(listingEnd, Qt::LeftButton);
  EXPECT_EQ(messages.Texts(), QStringList{U8("请检查网址是否正确！")});
  EXPECT_TRUE(Result()->text().isEmpty());
  EXPECT_TRUE(market.Requests().empty());

  // The category: both buttons wait while the answer is held back.
  market.Handle(H::CategoryInfoHost, "/catinfo", [gate = gate](const quillark::testing::RecordedRequest&) {
    gate->Wait();
    return quillark::testing::Ok(quillark::testing::Fixture("categoryinfohost/catinfo.json") + "\n");
  });
  Link()->setText(TaobaoLink());
  QTest::mouseClick(category, Qt::LeftButton);
  EXPECT_FALSE(category->isEnabled());
  EXPECT_FALSE(listingEnd->isEnabled());
  gate->Open();
  ASSERT_TRUE(WaitUntil([&] { return category->isEnabled(); }));
  EXPECT_TRUE(listingEnd->isEnabled());
  EXPECT_EQ(Result()->text(), U8("女装/女士精品>>连衣裙"));

  // The listing end: the weekday, a blank and the time.
  QTest::mouseClick(listingEnd, Qt::LeftButton);
  // The result box is emptied on the click itself, before the worker's answer arrives.
  EXPECT_TRUE(Result()->text().isEmpty());
  ASSERT_TRUE(WaitUntil([&] { return listingEnd->isEnabled(); }, 20000));
  EXPECT_TRUE(Result()->text().startsWith(U8("下架时间：星期"))) << Result()->text().toStdString();

  // 清空数据 empties both boxes.
  QTest::mouseClick(Button("按钮单品采集清空"), Qt::LeftButton);
  EXPECT_TRUE(Link()->text().isEmpty());
  EXPECT_TRUE(Result()->text().isEmpty());
}

TEST_F(ItemTabTest, TheListEntrySavesTheSelectedRowsFirstPicture) {
  auto* tab = window->Page<CollectTab>();
  TextTable& list = window->Search().list;
  TextTable::Row cells(kSearchColumnCount);
  cells[kColItemId] = "524375412093";
  cells[kColItemUrl] = "http://item.taobao.com/item.htm?id=524375412093";
  // The picture URL carries a suffix after '?', yet the saved file is named after the item id and
  // matches the bytes served for /demo/first.jpg.
  cells[kColPictureUrl] = market.Url(H::TaobaoItemHost, "/demo/first.jpg?TB1x_!!0-item_pic.jpg");
  list.AppendRow(cells);
  tab->ListModel()->Drain();
  QAction* entry = tab->ListMenu()->actions()[3];
  MessageRecorder messages(QMessageBox::Ok);

  // No row selected: nothing at all.
  list.SetSelectedRow(-1);
  market.ClearRequests();
  entry->trigger();
  EXPECT_TRUE(entry->isEnabled());
  EXPECT_TRUE(market.Requests().empty());
  EXPECT_TRUE(fs::is_empty(scratch.Path()));

  // The row is selected through the view this time, and the entry stays disabled while its
  // download runs.
  tab->ListView()->selectRow(0);
  entry->trigger();
  EXPECT_FALSE(entry->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return entry->isEnabled() && !messages.boxes.empty(); }, 20000));
  EXPECT_EQ(messages.Texts(), QStringList{U8("采集完毕！是否打开查看？")});
  // The list entry opens the program folder itself, not a folder per item.
  EXPECT_EQ(opened, QStringList{QString::fromStdString(scratch.Path())});
  EXPECT_EQ(quillark::testing::ReadWholeFile(scratch / "首图524375412093.jpg"),
            quillark::testing::DemoPictureBytes("/demo/first.jpg"));
}

}  // namespace
}  // namespace quillark::ui
