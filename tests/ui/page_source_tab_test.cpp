// Tab 4 driven as a user would: paste page source, choose its kind, 采集,
// sort, copy a link, export and clear.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <fstream>
#include <iterator>

#include "app/globals.h"
#include "core/page_source/page_kinds.h"
#include "core/page_source/page_source_list.h"
#include "core/search/pattern_table.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"
#include "tests/ui/ui_test_support.h"
#include "ui/main_window.h"
#include "ui/page_source/page_source_tab.h"
#include "ui/qt_text.h"
#include "ui/table_model.h"

namespace quillark::ui {
namespace {

using namespace quillark::ui::testing;

// Reads the fixture whole in binary mode, and fromStdString reads the bytes as UTF-8. A missing
// file leaves the stream failed and the page empty.
QString SamplePage(const char* name) {
  std::ifstream in(std::string(QUILLARK_FIXTURE_DIR) + "/page_source/" + name, std::ios::binary);
  return QString::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Takes the addresses the tab asks the desktop to open.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  // Registers this object as the http handler, so QDesktopServices::openUrl calls open instead of
  // starting a browser. The destructor removes it, and addresses with other schemes are not
  // caught.
  UrlRecorder() { QDesktopServices::setUrlHandler("http", this, "open"); }
  ~UrlRecorder() override { QDesktopServices::unsetUrlHandler("http"); }
  QStringList opened;
 public slots:
  void open(const QUrl& url) { opened << url.toString(); }
};

// Builds the tab on its own, without the main window, over the test's pattern table.
class PageSourceTabTest : public ::testing::Test {
 protected:
  // Warning mode makes the tester report breaks of the model contract as warnings rather than
  // aborting the run.
  void SetUp() override {
    tab = std::make_unique<PageSourceTab>(patterns);
    tab->show();
    tester = std::make_unique<QAbstractItemModelTester>(tab->ListModel(),
                                                        QAbstractItemModelTester::FailureReportingMode::Warning);
  }
  // The tester goes first, so it does not follow the model while the tab is torn down. Workers are
  // stopped and awaited before the tab is destroyed, so none posts into a deleted tab. The stop
  // flag is then reset for the next test.
  void TearDown() override {
    tester.reset();
    RequestStop();
    EXPECT_TRUE(WaitForWorkers(5000));
    tab.reset();
    ResetStopForTests();
  }
  template <typename T = QWidget>
  T* Find(const char* name) const {
    T* w = tab->findChild<T*>(U8(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
  QString Title(int column) const { return tab->ListModel()->headerData(column, Qt::Horizontal).toString(); }
  int Rows() const { return tab->ListModel()->rowCount(); }
  QString Cell(int row, int column) const { return tab->ListModel()->index(row, column).data().toString(); }
  // Paste, choose, 采集, and wait for the end message (or the rows when there is none).
  void Collect(const char* sample, PageKind kind, int rowsAfter) {
    tab->SourceBox()->setPlainText(SamplePage(sample));
    tab->KindButton(kind)->click();
    Button("按钮手动数据采集")->click();
    ASSERT_TRUE(WaitUntil([&] { return Rows() == rowsAfter; }));
  }

  // Members are built in declaration order, so the patterns, the message recorder and the URL
  // recorder exist before the tab. The campaign test changes patterns after the tab is built and
  // expects the tab to see the change.
  PatternTable patterns = DefaultPatternTable();
  MessageRecorder messages;
  UrlRecorder urls;
  std::unique_ptr<PageSourceTab> tab;
  std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(PageSourceTabTest, StartsWithNoKindChosenAndTwelveUntitledColumns) {
  EXPECT_TRUE(Find<QGroupBox>("分组框9")->title().startsWith(U8("手动网页源码获取的方式为，用谷歌浏览器打开所需的页面")));
  const std::vector<std::pair<PageKind, const char*>> radios = {
      {PageKind::TmallShop, "单选框天猫店铺采集"},      {PageKind::TaobaoShop, "单选框淘宝店铺采集"},
      {PageKind::CustomerLoss, "单选框流失顾客分析"},   {PageKind::TaobaoCategory, "单选框淘宝类目采集"},
      {PageKind::TaobaoSearch, "单选框淘宝搜索采集"},   {PageKind::TmallCategory, "单选框天猫类目采集"},
      {PageKind::TmallSearch, "单选框天猫搜索采集"},    {PageKind::TmallShopName, "单选框天猫搜索店铺名"},
      {PageKind::PromotionDeclaration, "单选框双11申报"},
  };
  // The table must name every kind PageKinds lists, one radio button each, none checked at start.
  ASSERT_EQ(radios.size(), PageKinds().size());
  for (const auto& [kind, name] : radios) {
    QRadioButton* r = Find<QRadioButton>(name);
    EXPECT_EQ(r, tab->KindButton(kind)) << name;
    EXPECT_EQ(r->text(), U8(PageKindOf(kind).caption));
    EXPECT_FALSE(r->isChecked());
  }
  ASSERT_EQ(tab->ListModel()->columnCount(), 12);
  // All 12 columns start untitled at width 50; a parse sets titles and widths later.
  for (int c = 0; c < 12; ++c) {
    EXPECT_EQ(Title(c), "");
    EXPECT_EQ(tab->ListView()->columnWidth(c), 50);
  }
  EXPECT_EQ(Button("按钮手动数据导出")->text(), U8("导出"));
  EXPECT_EQ(Button("按钮手动数据清空")->text(), U8("清空"));
}

TEST_F(PageSourceTabTest, AsksForTheSourceBeforeTheKind) {
  // The first click has no source and the second has no kind, so the two messages arrive in that
  // order and no rows are added.
  Button("按钮手动数据采集")->click();
  tab->SourceBox()->setPlainText("<html>");
  Button("按钮手动数据采集")->click();
  ASSERT_TRUE(WaitUntil([&] { return messages.boxes.size() == 2; }));
  EXPECT_EQ(messages.Texts(), (QStringList{U8("请输入要采集的源码！"), U8("请选择源码对应的功能！")}));
  EXPECT_EQ(Rows(), 0);
}

TEST_F(PageSourceTabTest, CollectWaitsForThePatternTable) {
  tab->SetPatternsReady(false);
  EXPECT_FALSE(Button("按钮手动数据采集")->isEnabled());
  tab->SourceBox()->setPlainText(SamplePage("tmall-shop.html"));
  tab->KindButton(PageKind::TmallShop)->click();
  // Collect is called directly, past the disabled button, to show that it does nothing while the
  // patterns are not ready.
  tab->Collect();
  // A parser that call had started has ended, and what it posted has run.
  ASSERT_TRUE(WaitForWorkers(5000));
  ASSERT_TRUE(WaitForPostedCalls());
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(messages.boxes.empty());
  tab->SetPatternsReady(true);
  EXPECT_TRUE(Button("按钮手动数据采集")->isEnabled());
  Button("按钮手动数据采集")->click();
  EXPECT_TRUE(WaitUntil([&] { return Rows() == 2; }));
}

TEST_F(PageSourceTabTest, AShopParseFillsTheListTitlesAndSummary) {
  // The shop sample is parsed as TaobaoShop; the summary reports the 2 items, 15050 monthly sales
  // and the sales estimate.
  Collect("tmall-shop.html", PageKind::TaobaoShop, 2);
  ASSERT_TRUE(WaitUntil([&] { return messages.boxes.size() == 1; }));
  EXPECT_EQ(messages.Texts().front(), U8("店铺数据采集完毕"));
  EXPECT_TRUE(WaitUntil([&] { return Title(5) == U8("标题"); }));
  EXPECT_EQ(tab->ListView()->columnWidth(5), 390);
  EXPECT_EQ(Title(8), "");
  EXPECT_EQ(Cell(0, 1), "5551001");
  EXPECT_EQ(Cell(1, 2), "20.5");
  EXPECT_TRUE(WaitUntil([&] {
    return Find<QLabel>("月销量标签")->text() == U8("该次采集到2件商品，累计月销15050件，月销售额约2986025元。");
  }));

  // A second parse adds its rows after these, numbered from 1; the titles of
  // the shorter set leave 6 and 7 as they were.
  Collect("promotion.html", PageKind::PromotionDeclaration, 7);
  EXPECT_EQ(Cell(2, 0), "1");
  EXPECT_EQ(Cell(2, 1), "1001");
  EXPECT_TRUE(WaitUntil([&] { return Title(4) == U8("查询结果"); }));
  EXPECT_EQ(Title(6), U8("网址"));
  EXPECT_EQ(Title(7), U8("首图地址"));
}

// A zero byte in the pasted source ends it: the items after it are not
// parsed, and the progress pane says at which byte of the text (UTF-8,
// counted from 1) it stood, until 清空.
TEST_F(PageSourceTabTest, AZeroInTheSourceEndsItAndIsReported) {
  const QString page = SamplePage("tmall-shop.html");
  tab->SourceBox()->setPlainText(page + QChar(u'\0') + page);
  const QString box = tab->SourceBox()->toPlainText();
  // The box keeps the zero character, so its index splits the text into what is parsed and what is
  // not.
  const qsizetype zero = box.indexOf(QChar(u'\0'));
  ASSERT_GT(zero, 0) << "the box keeps the zero";
  tab->KindButton(PageKind::TmallShop)->click();
  Button("按钮手动数据采集")->click();
  ASSERT_TRUE(WaitUntil([&] { return messages.boxes.size() == 1; }));
  EXPECT_EQ(Rows(), 2) << "only the copy before the zero";
  EXPECT_EQ(tab->ProgressText(),
            U8("输入在第") + QString::number(box.left(zero).toUtf8().size() + 1) + U8("字节处含零字节，其后内容未读取"));
  Button("按钮手动数据清空")->click();
  EXPECT_EQ(tab->ProgressText(), QString());
}

TEST_F(PageSourceTabTest, HeaderClicksSortWithTheListsOwnCounter) {
  Collect("taobao-category.html", PageKind::TaobaoCategory, 2);
  // The header signal is emitted directly; one counter is shared by all columns, so the first
  // click sorts ascending and the next descending, whichever column is clicked.
  tab->ListView()->horizontalHeader()->sectionClicked(4);  // 23000, 312 ascending
  EXPECT_EQ(Cell(0, 1), "8802");
  tab->ListView()->horizontalHeader()->sectionClicked(3);  // the second click sorts descending
  EXPECT_EQ(Cell(0, 1), "8802");
  EXPECT_EQ(Cell(0, 3), "158.00");
  tab->ListView()->horizontalHeader()->sectionClicked(3);
  EXPECT_EQ(Cell(0, 3), "88.00");
}

TEST_F(PageSourceTabTest, CopyLinkTakesTheRowUnderTheMouseAndNothingWithoutOne) {
  Collect("tmall-shop-name.html", PageKind::TmallShopName, 2);
  QApplication::clipboard()->setText("before");
  // No row is selected, so after the posted calls have run, the clipboard still holds "before".
  tab->CopyLink();  // no row selected
  ASSERT_TRUE(WaitForPostedCalls());
  EXPECT_EQ(QApplication::clipboard()->text(), "before");

  QTableView* view = tab->ListView();
  const QRect second = view->visualRect(tab->ListModel()->index(1, 1));
  // A right click over the centre of row 1's cell opens the one-action menu for that row.
  emit view->customContextMenuRequested(second.center());
  EXPECT_TRUE(WaitUntil([&] { return tab->ListMenu()->isVisible(); }));
  ASSERT_EQ(tab->ListMenu()->actions().size(), 1);
  EXPECT_EQ(tab->ListMenu()->actions().front()->text(), U8("复制该款链接"));
  tab->ListMenu()->actions().front()->trigger();
  // The menu is hidden after the trigger; the copied link is item 4502's, the id of the second
  // row.
  tab->ListMenu()->hide();
  const QString link = QString::fromStdString(UrlFor(HostRole::TmallItemHost, "http", "/item.htm?id=4502"));
  EXPECT_TRUE(WaitUntil([&] { return QApplication::clipboard()->text() == link; }));
}

TEST_F(PageSourceTabTest, ExportFollowsTheKindChosenAtExportTime) {
  QTemporaryDir dir;
  const QString file = dir.filePath("shop.csv");
  SaveDialogRecorder dialog(file);
  // No kind chosen: no dialog, no file.
  tab->Export();
  EXPECT_EQ(dialog.shown, 0);
  EXPECT_FALSE(QFile::exists(file));

  Collect("tmall-shop.html", PageKind::TaobaoShop, 2);
  tab->Export();
  EXPECT_EQ(dialog.shown, 1);
  std::ifstream in(file.toStdString(), std::ios::binary);
  const std::string csv(std::istreambuf_iterator<char>(in), {});
  // The CSV starts with the header of the kind chosen, ends each line with CRLF, and the first row
  // starts with number 1 and id 5551001.
  EXPECT_TRUE(csv.starts_with(G("序号,ID,原价,促销价,销售量,标题,网址,首图地址") + "\r\n1,5551001,")) << csv;

  // Or a workbook, the dialog's second choice.
  SaveDialogRecorder bookDialog(dir.filePath("shop.xlsx"));
  tab->Export();
  ASSERT_EQ(bookDialog.filters.size(), 2);
  EXPECT_TRUE(bookDialog.filters[1].startsWith(U8("Excel 工作簿（*.xlsx）")));
  std::ifstream book(dir.filePath("shop.xlsx").toStdString(), std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(book), {}).starts_with("PK"));
}

TEST_F(PageSourceTabTest, ClearEmptiesRowsTitlesSourceAndSummaryButKeepsWidths) {
  Collect("tmall-shop.html", PageKind::TmallShop, 2);
  ASSERT_TRUE(WaitUntil([&] { return !Find<QLabel>("月销量标签")->text().isEmpty() && Title(5) == U8("标题"); }));
  Button("按钮手动数据清空")->click();
  EXPECT_EQ(Rows(), 0);
  for (int c = 0; c < 12; ++c) EXPECT_EQ(Title(c), "") << c;
  // Clear resets rows, titles, source and summary, but column 5 keeps the width 390 the parse gave
  // it.
  EXPECT_EQ(tab->ListView()->columnWidth(5), 390);
  EXPECT_TRUE(tab->SourceBox()->toPlainText().isEmpty());
  EXPECT_TRUE(Find<QLabel>("月销量标签")->text().isEmpty());
}

TEST_F(PageSourceTabTest, ClearWhileTheSourceIsStillBeingCopiedAbandonsTheCopy) {
  // Enough lines that copying them takes several slices of the event loop.
  QString page = SamplePage("tmall-shop.html");
  // 100000 lines of 200 characters, about 20 MB added, so that copying the source spans several
  // slices of the event loop.
  const QString filler = QString(200, QLatin1Char('x'));
  for (int i = 0; i < 100000; ++i) page += QLatin1Char('\n') + filler;
  tab->SourceBox()->setPlainText(page);
  tab->KindButton(PageKind::TmallShop)->click();
  Button("按钮手动数据采集")->click();
  // The button stays disabled while the copy runs. If it is already enabled here, the copy ended
  // in one slice and the test would prove nothing.
  ASSERT_FALSE(Button("按钮手动数据采集")->isEnabled()) << "the copy ended in one slice; make the page longer";
  Button("按钮手动数据清空")->click();
  EXPECT_TRUE(Button("按钮手动数据采集")->isEnabled());
  EXPECT_FALSE(tab->SourceBox()->isReadOnly());
  // The slices that were queued run, before this one queued after them, and
  // find nothing to do.
  bool queuedRan = false;
  // A zero-delay timer queued now runs after the copy slices already queued, so once it fires
  // those slices have run and found nothing.
  QTimer::singleShot(0, tab.get(), [&queuedRan] { queuedRan = true; });
  ASSERT_TRUE(WaitUntil([&] { return queuedRan; }));
  EXPECT_TRUE(WaitForWorkers(5000));
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(messages.boxes.empty());

  // The tab works as before.
  Collect("tmall-shop.html", PageKind::TmallShop, 2);
}

TEST_F(PageSourceTabTest, CtrlASelectsTheWholeSourceAndCtrlShiftADoesNot) {
  QPlainTextEdit* box = tab->SourceBox();
  box->setPlainText("line one\nline two");
  box->setFocus();
  // Ctrl+Shift+A must leave the cursor without a selection.
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(box->textCursor().hasSelection());
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  // selectedText gives line breaks as U+2029, the paragraph separator, so the expected text joins
  // the lines with it.
  EXPECT_EQ(box->textCursor().selectedText(), QString("line one") + QChar(QChar::ParagraphSeparator) + "line two");
}

TEST_F(PageSourceTabTest, EveryClickOnTheDeclarationKindOpensTheCampaignPage) {
  tab->KindButton(PageKind::PromotionDeclaration)->click();
  tab->KindButton(PageKind::PromotionDeclaration)->click();
  // Each click opens the campaign page, even when the kind is already checked, giving two
  // identical entries.
  const QString campaign = QString::fromStdString(patterns.campaignUrl);
  EXPECT_TRUE(WaitUntil([&] { return urls.opened.size() == 2; }));
  EXPECT_EQ(urls.opened, (QStringList{campaign, campaign}));
  // A pattern file whose entry is no web address opens nothing.
  patterns.campaignUrl = "not an address";
  tab->KindButton(PageKind::PromotionDeclaration)->click();
  ASSERT_TRUE(WaitForPostedCalls());
  EXPECT_EQ(urls.opened.size(), 2);
}

// In the real main window the tab is the page at index 3, titled 【4】手动采集. Workers are stopped,
// awaited and reset afterwards, as in the fixture.
TEST(PageSourceInMainWindow, IsTheFourthPage) {
  quillark::testing::FakeMarketplace market;
  quillark::testing::ServeBusyMarketplace(market);
  MainWindow window;
  EXPECT_EQ(window.Tabs()->tabText(3), U8("【4】手动采集"));
  EXPECT_EQ(window.Tabs()->widget(3), window.Page<PageSourceTab>());
  RequestStop();
  EXPECT_TRUE(WaitForWorkers(5000));
  ResetStopForTests();
}

}  // namespace
}  // namespace quillark::ui

#include "page_source_tab_test.moc"
