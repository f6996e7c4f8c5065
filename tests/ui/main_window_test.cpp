// The main window and tab 1 driven as a user would, against the fake
// marketplace on loopback.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QButtonGroup>
#include <QClipboard>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <fstream>
#include <iterator>

#include "app/globals.h"
#include "app/search_session.h"
#include "core/lists/search_list.h"
#include "core/lookup/listing_end_lookup.h"
#include "core/text/charset.h"
#include "core/text/encoding.h"
#include "core/threads/threads.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/search/collect_tab.h"
#include "ui/main_window.h"
#include "ui/table_model.h"
#include "ui/qt_text.h"

namespace quillark::ui {
namespace {

using namespace quillark::ui::testing;
using quillark::testing::FakeMarketplace;

class MainWindowTest : public MainWindowFixture {
 protected:
  // Routes are set before OpenWindow, as the fixture requires, so that the start-up fetches are
  // served too.
  void SetUp() override {
    quillark::testing::ServeBusyMarketplace(market);
    OpenWindow();
  }

  QRadioButton* Radio(const char* name) const { return Find<QRadioButton>(name); }
  // The session's text table is the source that the view's model mirrors.
  TextTable& List() { return window->Search().list; }
  TextTableModel* Model() { return window->Page<CollectTab>()->ListModel(); }
  QString ModelCell(int row, int column) { return Model()->index(row, column).data().toString(); }

  // Each cell is passed through G before it goes into the table, and Drain is called so the model
  // shows the new rows before the test reads them.
  void AddRows(const std::vector<std::vector<const char*>>& rows) {
    for (const auto& r : rows) {
      TextTable::Row cells;
      for (const char* c : r) cells.push_back(G(c));
      List().AppendRow(cells);
    }
    Model()->Drain();
  }
};

TEST_F(MainWindowTest, FrameTabsStatusBarAndMenusAsDesigned) {
  EXPECT_EQ(window->size(), QSize(953, 668));
  EXPECT_TRUE(window->windowTitle().startsWith(U8("Quillark          Tovrel制作（微信号：")));
  EXPECT_TRUE(window->windowTitle().contains(U8("   官网：")));
  EXPECT_TRUE(window->windowTitle().endsWith(U8("）")));

  auto* tabs = Find<QTabWidget>("高级选择夹1");
  const char* captions[] = {"【1】数据采集", "【2】下架时间分析", "【3】市场定价分析", "【4】手动采集",
                            "【5】天猫店铺商品采集", "【6】单品采集", "【7】下拉词采集", "【8】历史价格查询",
                            "【9】小工具"};
  ASSERT_EQ(tabs->count(), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(tabs->tabText(i), U8(captions[i]));

  // The latest-version text is empty because OpenWindow cleared LatestVersion, and pane 4 has no
  // fixed text here because its prefix and suffix are checked below.
  const char* paneTexts[] = {"当前版本：", "3.95", "最新版本：", "", nullptr};
  const int widths[] = {65, 80, 65, 90, 360};
  for (int i = 0; i < 5; ++i) {
    QLabel* pane = window->StatusPane(i);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->width(), widths[i]) << i;
    if (paneTexts[i]) {
      EXPECT_EQ(pane->text(), U8(paneTexts[i])) << i;
    }
  }
  EXPECT_TRUE(window->StatusPane(4)->text().startsWith(U8("交流微信号： ")));
  EXPECT_TRUE(window->StatusPane(4)->text().endsWith(U8("    Tovrel  懂技术的电商人")));

  EXPECT_EQ(Find<QLabel>("透明标签20")->text(), U8("点击访问Quillark官网"));
  auto* contact = Find<QTextBrowser>("超文本浏览框2");
  EXPECT_EQ(contact->size(), QSize(100, 24));
  // The contact page is fetched over the network, so its text arrives only after a while.
  EXPECT_TRUE(WaitUntil([&] { return contact->toPlainText().contains(U8("联系作者")); }));

  auto* menu = Find<QMenu>("数据采集菜单");
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), 4);
  const char* entries[] = {"复制链接", "删除该条数据", "查询该条数据的下架时间", "下载该条数据的首图"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(actions[i]->text(), U8(entries[i]));
  EXPECT_TRUE(actions[3]->isEnabled());
  auto* shopMenu = Find<QMenu>("店铺数据菜单");
  ASSERT_EQ(shopMenu->actions().size(), 1);
  EXPECT_EQ(shopMenu->actions()[0]->text(), U8("复制该款链接"));

  // The pattern table was asked for once, from the maker's site.
  EXPECT_EQ(market.RequestsTo(HostRole::MakerSiteHost).size(), 2u);  // zhengzhe.txt and qq.html
}

TEST_F(MainWindowTest, TabOneControlsStartWithTheirDesignDefaults) {
  for (const char* name : {"编辑框1", "按钮数据采集", "按钮数据采集清空", "按钮数据采集导出", "按钮去除天猫搜数据",
                           "透明标签商品数", "透明标签_显示数", "滑块条1", "超级列表框数据采集", "高级表格下架时间",
                           "按钮导出下架时间", "标签2", "编辑框最低", "编辑框最高", "按钮定价分析", "柱状图控件1",
                           "编辑框数据展示"})
    EXPECT_NE(window->findChild<QWidget*>(U8(name)), nullptr) << name;
  EXPECT_EQ(Button("按钮数据采集")->text(), U8("采集"));
  EXPECT_EQ(Button("按钮去除天猫搜数据")->text(), U8("一键去除天猫数据"));
  for (const char* name : {"单选框全网", "单选框人气", "单选框下架时间不采集", "单选框店铺地址不采集"})
    EXPECT_TRUE(Radio(name)->isChecked()) << name;
  for (const char* name : {"单选框天猫card", "单选框APP淘宝", "单选框APP天猫", "单选框销量", "单选框综合",
                           "单选框下架时间采集", "单选框店铺地址采集"})
    EXPECT_FALSE(Radio(name)->isChecked()) << name;

  auto* slider = Find<QSlider>("滑块条1");
  EXPECT_EQ(slider->minimum(), 1);
  EXPECT_EQ(slider->maximum(), 10);
  EXPECT_EQ(slider->value(), 3);
  auto* pages = Find<QLabel>("透明标签_显示数");
  EXPECT_EQ(pages->text(), U8("前3页"));
  // Moving the slider updates both the label and the page count in the session's search request.
  slider->setValue(5);
  EXPECT_EQ(pages->text(), U8("前5页"));
  EXPECT_EQ(window->Search().options.Request().pageCount, 5);

  auto* list = Find<QTableView>("超级列表框数据采集");
  const char* titles[] = {"序号", "页数", "商品ID", "一口价", "促销价", "付款数/收货数", "下架时间", "商品网址",
                          "商品标题", "首图地址", "卖家旺旺", "店铺地址"};
  const int widths[] = {40, 40, 80, 60, 60, 90, 130, 70, 100, 70, 110, 70};
  ASSERT_EQ(Model()->columnCount(), 12);
  for (int c = 0; c < 12; ++c) {
    EXPECT_EQ(Model()->headerData(c, Qt::Horizontal).toString(), U8(titles[c]));
    EXPECT_EQ(list->columnWidth(c), widths[c]) << c;
  }

  // The balloon on 人气 when it gets the focus.
  QFocusEvent focus(QEvent::FocusIn);
  // The focus event is sent straight to the radio button, and the tab records the balloon text it
  // would show.
  QApplication::sendEvent(Radio("单选框人气"), &focus);
  EXPECT_EQ(window->Page<CollectTab>()->LastBalloon(), U8("官方内测取消人气排序中，可能采集为空"));
}

TEST_F(MainWindowTest, SourceChoiceDecidesTheSortChoices) {
  struct Case {
    const char* source;
    bool appSource;
  };
  const Case cases[] = {{"单选框APP淘宝", true}, {"单选框全网", false}, {"单选框APP天猫", true},
                        {"单选框天猫card", false}};
  // For each case the 销量 button is clicked first whenever it is visible, which in this order
  // happens before each app source; that app source must then move the choice to 综合, and the PC
  // source that follows must move it back to 人气.
  for (const Case& c : cases) {
    // Leave 销量 selected first: a PC source must reset it to 人气.
    if (!Radio("单选框销量")->isHidden()) QTest::mouseClick(Radio("单选框销量"), Qt::LeftButton);
    QTest::mouseClick(Radio(c.source), Qt::LeftButton);
    SCOPED_TRACE(c.source);
    EXPECT_EQ(Radio("单选框人气")->isHidden(), c.appSource);
    EXPECT_EQ(Radio("单选框销量")->isHidden(), c.appSource);
    EXPECT_FALSE(Radio("单选框综合")->isHidden());
    EXPECT_EQ(Radio("单选框人气")->isChecked(), !c.appSource);
    EXPECT_FALSE(Radio("单选框销量")->isChecked());
    EXPECT_EQ(Radio("单选框综合")->isChecked(), c.appSource);
    // The session's request sort follows the visible choice: Default for app sources, Popularity
    // for the others.
    EXPECT_EQ(window->Search().options.Request().sort, c.appSource ? SearchSort::Default : SearchSort::Popularity);
  }
}

TEST_F(MainWindowTest, InputChecksShowOneMessageAndStartNothing) {
  struct Case {
    const char* keyword;
    bool source;
    bool sort;
    const char* message;
  };
  const Case cases[] = {
      {"", false, false, "请检查是搜索关键词是否为空！"},
      {"", true, true, "请检查是搜索关键词是否为空！"},
      {"连衣裙", false, true, "数据来源未选择！"},
      {"连衣裙", true, false, "数据筛选方式未选择！"},
  };
  for (const Case& c : cases) {
    MessageRecorder messages;
    Find<QLineEdit>("编辑框1")->setText(U8(c.keyword));
    QRadioButton* source = Radio("单选框全网");
    QRadioButton* sort = Radio("单选框人气");
    // Exclusivity is turned off so that both radios can be left unchecked; it is turned back on,
    // with both checked, at the end of each case, so every case starts from the same state.
    source->group()->setExclusive(false);
    sort->group()->setExclusive(false);
    source->setChecked(c.source);
    sort->setChecked(c.sort);
    QTest::mouseClick(Button("按钮数据采集"), Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return !messages.boxes.empty(); })) << c.message;
    // Posted calls are drained, so a second message that arrives late would still show up in the
    // single-entry comparison.
    ASSERT_TRUE(WaitForPostedCalls());
    EXPECT_EQ(messages.Texts(), QStringList{U8(c.message)});
    EXPECT_TRUE(Button("按钮数据采集")->isEnabled());
    source->setChecked(true);
    sort->setChecked(true);
    source->group()->setExclusive(true);
    sort->group()->setExclusive(true);
  }
  // None of the four cases may add a row or send a search request.
  EXPECT_EQ(List().RowCount(), 0);
  EXPECT_TRUE(market.RequestsTo(HostRole::TaobaoSearchHost).empty());
}

TEST_F(MainWindowTest, WholeCollectionFillsTheListWhileTheWindowStaysLive) {
  // The tester fails at once on any model signal or index that breaks QAbstractItemModel's rules
  // while rows stream in.
  QAbstractItemModelTester tester(Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  MessageRecorder messages;
  // Answers that take a while, as the live marketplace's do, so the progress shows.
  quillark::testing::ServeBusyMarketplace(market, 150);
  // The real lookup with short pauses, so the test stays quick.
  SearchSession& search = window->Search();
  // The lookup is the real one with 10 ms pauses and announceLastRow off. The lambda holds its own
  // copy of the environment, so the environment lives as long as the lambda does.
  ListingEndEnv quick{&search.list, &search.options, &search.surface, /*announceLastRow=*/false};
  quick.pauseMs = 10;
  search.collection.lookup = [quick](RowId row) { ListingEndLookup(row, 0, quick); };
  TypeText(Find<QLineEdit>("编辑框1"), U8("连衣裙"));
  QTest::mouseClick(Radio("单选框下架时间采集"), Qt::LeftButton);
  // Two pages, so the progress text shows "/2页" and the row count is page 1's plus page 2's.
  Find<QSlider>("滑块条1")->setValue(2);
  QPushButton* collect = Button("按钮数据采集");
  QStringList paneTexts;
  // These texts are captured before the run, to check afterwards that the progress text went into
  // its own pane.
  for (int i = 0; i < 5; ++i) paneTexts << window->StatusPane(i)->text();
  QTest::mouseClick(collect, Qt::LeftButton);
  EXPECT_FALSE(collect->isEnabled());  // at once: a second press is not possible

  bool progressSeen = false;
  bool rowsSeenWhileRunning = false;  // the list fills as the workers write, not at the end
  ASSERT_TRUE(WaitUntil(
      [&] {
        // The progress text is refreshed on each poll so that the pane holds the current state
        // when it is read.
        window->UpdateProgress();
        // Page p of 2, then lookups done of queued.
        const QString progress = window->ProgressPane()->text();
        if (progress.contains(U8("/2页")) && progress.contains(U8("下架时间查询 "))) progressSeen = true;
        auto run = window->Search().collection.CurrentRun();
        const bool finished = run && run->Progress().finished;
        if (!finished && Model()->rowCount() > 0) rowsSeenWhileRunning = true;
        // The run counts as done only when all three hold: the button is enabled again, the run
        // reports finished, and the completion box has appeared.
        return collect->isEnabled() && finished && !messages.boxes.empty();
      },
      30000));
  Model()->Drain();
  EXPECT_TRUE(progressSeen);
  EXPECT_TRUE(rowsSeenWhileRunning);
  EXPECT_EQ(messages.Texts(), QStringList{U8("数据采集完毕!")});
  // 48 rows come from page 1 and 44 from page 2, as served by the busy marketplace.
  ASSERT_EQ(Model()->rowCount(), 48 + 44);
  EXPECT_EQ(ModelCell(0, kColSerial), "1");
  EXPECT_EQ(ModelCell(0, kColPage), "1");
  EXPECT_EQ(ModelCell(0, kColItemId), "523001000");
  EXPECT_EQ(ModelCell(0, kColTitle), QString::fromStdString(quillark::testing::ItemTitle(523001000)));
  // Row 48 is the first row of page 2.
  EXPECT_EQ(ModelCell(48, kColPage), "2");
  for (int r = 0; r < Model()->rowCount(); ++r) {
    // The lookup option was selected, so every row needs a listing-end time.
    EXPECT_FALSE(ModelCell(r, kColListingEnd).isEmpty()) << r;
    // The mirror holds exactly what the table holds.
    for (int c = 0; c < 12; ++c) ASSERT_EQ(ModelCell(r, c), FromGbk(List().Cell(r, c))) << r << "," << c;
  }
  // The item count comes from the fake search answer, not from the rows collected.
  EXPECT_EQ(Find<QLabel>("透明标签商品数")->text(), U8("共1234567件商品"));
  // The five panes keep their texts; progress went beside them.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(window->StatusPane(i)->text(), paneTexts[i]) << i;
}

// The item module answers a listing-end time fixed by the item id, and item
// pages a shop link fixed by it, so every row's lookups can be checked
// against the row's own 商品ID.
constexpr long long kEndsBaseMs = 1452345678000LL;
// Takes the text after the first "id=" up to the next '&'. For example, "?id=523001000&x=1" gives
// "523001000". With no '&' after it, find returns npos, so the length is huge and substr takes the
// rest of the string. A target with no "id=" gives "0".
std::string IdParam(const std::string& target) {
  const auto pos = target.find("id=");
  if (pos == std::string::npos) return "0";
  return target.substr(pos + 3, target.find('&', pos) - pos - 3);
}
// Only the last five digits of the id matter, each counted as one second. For example, 523001000 %
// 100000 is 1000, so the result is the base plus 1000000 ms.
long long EndsOf(const std::string& id) { return kEndsBaseMs + std::stoll(id) % 100000 * 1000; }
// The expected text goes through the same MillisToLocalTime and NormalizeDashText calls, so the
// expectation tracks whatever format those produce.
std::string ExpectedEnd(const std::string& id) {
  return NormalizeDashText(MillisToLocalTime(std::to_string(EndsOf(id))));
}
std::string ExpectedShop(const std::string& id, bool tmall) {
  return tmall ? "http://shop" + id + ".tmall.com" : "http://shop" + id + ".taobao.com";
}
void ServeLookupsByItemId(FakeMarketplace& market) {
  market.Handle(HostRole::ItemModuleHost, "/modulet/jsonp.do", [](const quillark::testing::RecordedRequest& r) {
    auto answer = quillark::testing::Ok("jsonp1({\"itemEnds\":" + std::to_string(EndsOf(IdParam(r.target))) + ",\"x\":1})",
                                        "application/javascript");
    // The 100 ms delay keeps many lookups in flight while rows are sorted and deleted around them.
    answer.delayMs = 100;  // long enough for many sorts and deletes to land among the lookups
    return answer;
  });
  market.Handle(HostRole::TaobaoItemHost, "/item.htm", [](const quillark::testing::RecordedRequest& r) {
    return quillark::testing::Ok("<a data-spm=\"d21\" href=\"//shop" + IdParam(r.target) + ".taobao.com\">", "text/html");
  });
  market.Handle(HostRole::TmallMobileItemHost, "/item.htm", [](const quillark::testing::RecordedRequest& r) {
    // The anchor text is sent as GBK bytes under a matching charset, so the page is served in that
    // encoding.
    return quillark::testing::Ok("<a class=\"go-shop cell\" href=\"//shop" + IdParam(r.target) + ".m.tmall.com\">" +
                                     Utf8ToGbk("进入店铺") + "</a>",
                                 "text/html; charset=gbk");
  });
}

TEST_F(MainWindowTest, SortingAndDeletingDuringACollectionKeepsEveryLookupOnItsOwnRow) {
  QAbstractItemModelTester tester(Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  MessageRecorder messages;
  quillark::testing::ServeBusyMarketplace(market, 60);
  ServeLookupsByItemId(market);
  SearchSession& search = window->Search();
  ListingEndEnv quick{&search.list, &search.options, &search.surface, /*announceLastRow=*/false};
  quick.pauseMs = 5;
  search.collection.lookup = [quick](RowId row) { ListingEndLookup(row, 0, quick); };
  TypeText(Find<QLineEdit>("编辑框1"), U8("连衣裙"));
  QTest::mouseClick(Radio("单选框下架时间采集"), Qt::LeftButton);
  QTest::mouseClick(Radio("单选框店铺地址采集"), Qt::LeftButton);
  Find<QSlider>("滑块条1")->setValue(3);
  QTest::mouseClick(Button("按钮数据采集"), Qt::LeftButton);

  // As a user would: header clicks on 付款数, 商品ID and 序号, and deletes,
  // while pages arrive and lookups write.
  CollectTab* tab = window->Page<CollectTab>();
  // Each poll clicks the next header in this cycle of four columns.
  const int columns[] = {kColSales, kColItemId, kColSerial, kColPictureUrl};
  int deleted = 0, clicks = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        auto run = window->Search().collection.CurrentRun();
        // Once the run reports finished, the poll stops disturbing the list and only waits for the
        // completion box.
        if (run && run->Progress().finished) return !messages.boxes.empty();
        if (Model()->rowCount() > 0) {
          tab->SortByHeader(columns[clicks++ % 4]);
          // Every third click deletes a row chosen by clicks % rowCount, so the position changes
          // from one deletion to the next.
          if (clicks % 3 == 0) {
            List().SetSelectedRow(clicks % Model()->rowCount());
            tab->DeleteRow();
            ++deleted;
          }
        }
        // Returning false keeps the poll running until the run finishes.
        return false;
      },
      60000));
  Model()->Drain();
  ASSERT_GT(deleted, 0);
  ASSERT_GT(clicks, 5);
  // 3 pages give 48 + 44 + 44 rows, so every row is present except those deleted.
  EXPECT_EQ(List().RowCount(), 48 + 44 + 44 - deleted);  // nothing lost but what was deleted
  int checked = 0;
  for (int r = 0; r < List().RowCount(); ++r) {
    const std::string id = List().Cell(r, kColItemId);
    if (id.empty()) continue;  // a slot whose page was still loading when it was deleted
    const bool tmall = List().Cell(r, kColItemUrl).find("tmall") != std::string::npos;
    // Each result is derived from the row's own item id, so a lookup written to a moved row would
    // break this check.
    EXPECT_EQ(List().Cell(r, kColListingEnd), ExpectedEnd(id)) << "row " << r << " item " << id;
    EXPECT_EQ(List().Cell(r, kColShopUrl), ExpectedShop(id, tmall)) << "row " << r << " item " << id;
    for (int c = 0; c < 12; ++c) ASSERT_EQ(ModelCell(r, c), FromGbk(List().Cell(r, c))) << r << "," << c;
    ++checked;
  }
  // Requiring more than 100 checked rows keeps skipped empty slots from hiding a run that wrote
  // almost nothing.
  EXPECT_GT(checked, 100);
}

TEST_F(MainWindowTest, StopEndsTheCollectionAndKeepsItsRows) {
  MessageRecorder messages;
  quillark::testing::ServeBusyMarketplace(market);
  // Page 1 answers at once, later pages hang until the client goes away.
  market.Handle(HostRole::TaobaoSearchHost, "/search", [](const quillark::testing::RecordedRequest& r) {
    auto answer = quillark::testing::PcSearchAnswer(r);
    // Only the page with offset "&s=0" answers; every later page hangs for 60 s.
    if (r.target.find("&s=0") == std::string::npos) answer.delayMs = 60000;
    return answer;
  });
  // Lookups hang too, so some run and the rest wait in the queue.
  market.Handle(HostRole::ItemModuleHost, "/modulet/jsonp.do", [](const quillark::testing::RecordedRequest& r) {
    auto answer = quillark::testing::ItemModuleAnswer(r);
    answer.delayMs = 60000;
    return answer;
  });
  QPushButton* collect = Button("按钮数据采集");
  QPushButton* stop = Button("按钮停止采集");
  EXPECT_FALSE(stop->isEnabled());  // nothing runs yet
  TypeText(Find<QLineEdit>("编辑框1"), U8("连衣裙"));
  QTest::mouseClick(Radio("单选框下架时间采集"), Qt::LeftButton);
  Find<QSlider>("滑块条1")->setValue(3);
  QTest::mouseClick(collect, Qt::LeftButton);
  EXPECT_FALSE(collect->isEnabled());
  EXPECT_TRUE(stop->isEnabled());
  // Page 1's rows are in and page 2 is asked for.
  ASSERT_TRUE(WaitUntil([&] {
    auto run = window->Search().collection.CurrentRun();
    // The wait ends when page 1's 48 rows are written and the request for page 2 has been sent and
    // is hanging.
    return run && run->Progress().rowsWritten == 48 && market.RequestsTo(HostRole::TaobaoSearchHost).size() == 2;
  }));
  auto run = window->Search().collection.CurrentRun();
  const auto t0 = std::chrono::steady_clock::now();
  QTest::mouseClick(stop, Qt::LeftButton);
  // Stop re-enables collect without waiting for the hanging requests.
  EXPECT_TRUE(collect->isEnabled());  // at once
  EXPECT_FALSE(stop->isEnabled());
  window->UpdateProgress();
  EXPECT_TRUE(window->ProgressPane()->text().contains(U8("采集已停止")));
  // The page in flight and the running lookups end; the queued ones never start.
  ASSERT_TRUE(WaitUntil([&] { return run->Progress().scraperFinished && run->Progress().lookupsDone == 48; }));
  // The hangs last 60 s, so ending within 10 s shows that the requests in flight were cut off.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));  // the hangs are 60 s
  // At most 10 lookup requests reach the module, so the queued lookups never went out.
  EXPECT_LE(market.RequestsTo(HostRole::ItemModuleHost).size(), 10u);
  EXPECT_EQ(market.RequestsTo(HostRole::TaobaoSearchHost).size(), 2u);
  Model()->Drain();
  // The list holds slots for all three pages, but only page 1's 48 rows carry item ids.
  ASSERT_EQ(Model()->rowCount(), 48 + 44 + 44);
  for (int r = 0; r < 48; ++r) EXPECT_FALSE(ModelCell(r, kColItemId).isEmpty()) << r;
  // The short wait gives any late completion message time to arrive before its absence is checked.
  QTest::qWait(50);
  EXPECT_TRUE(messages.boxes.empty());  // no "数据采集完毕!"
  EXPECT_FALSE(run->Announced());
  EXPECT_TRUE(collect->isEnabled());
  EXPECT_FALSE(stop->isEnabled());
}

TEST_F(MainWindowTest, HeaderClicksSortNumericallyAndAlternate) {
  // Reset so that the two clicks below bring the count to exactly 2.
  window->Search().listClicks = 0;
  // Column 5 holds "10", "2" and "33". Sorting them as numbers gives 2, 10, 33, where text order
  // would give 10, 2, 33.
  AddRows({{"1", "1", "a", "", "", "10"}, {"2", "1", "b", "", "", "2"}, {"3", "1", "c", "", "", "33"}});
  QHeaderView* header = window->Page<CollectTab>()->ListView()->horizontalHeader();
  // The point lies 10 pixels inside section 5, vertically centred on the header.
  const QPoint at(header->sectionViewportPosition(5) + 10, header->height() / 2);
  auto column = [&] {
    QStringList out;
    for (int r = 0; r < Model()->rowCount(); ++r) out << ModelCell(r, 5);
    return out;
  };
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(column(), (QStringList{"2", "10", "33"}));
  // 序号 "2" now leads, so whole rows moved, not just that column's cells.
  EXPECT_EQ(ModelCell(0, 0), "2");  // whole rows move, 序号 with them
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(column(), (QStringList{"33", "10", "2"}));
  EXPECT_EQ(window->Search().listClicks, 2);
}

TEST_F(MainWindowTest, ExportWritesTheListAsGbkCsv) {
  AddRows({{"1", "1", "1001", "99.00", "59.00", "100人付款", "", "http://detail.tmall.com/item.htm?id=1001",
            "雪纺连衣裙", "", "韩都衣舍", ""},
           {"2", "1", "1002", "", "", "", "", "", "a,b", "", "", ""}});
  QTemporaryDir dir;
  const QString path = dir.filePath("out.csv");
  {
    // The file starts out as 5000 bytes, more than the export writes, so an exact match proves the
    // old content was replaced rather than overwritten in part.
    std::ofstream(path.toStdString(), std::ios::binary) << std::string(5000, 'x');  // replaced entirely
    SaveDialogRecorder dialog(path);
    QTest::mouseClick(Button("按钮数据采集导出"), Qt::LeftButton);
    EXPECT_EQ(dialog.shown, 1);
    EXPECT_EQ(dialog.objectName, U8("通用对话框1"));
    ASSERT_FALSE(dialog.filters.isEmpty());
    EXPECT_TRUE(dialog.filters.front().startsWith(U8("EXCEL文件（*.csv）")));
    EXPECT_EQ(dialog.suffix, "csv");
  }
  std::ifstream in(path.toStdString(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The expected bytes are a header and rows encoded with G, each line ending in CRLF. The field
  // holding a comma is quoted, and the plain-ASCII second row needs no conversion.
  const std::string expected =
      G("序号,页数,商品ID,一口价,促销价,付款数/收货数,下架时间,商品网址,商品标题,首图地址,卖家旺旺,店铺地址") + "\r\n" +
      G("1,1,1001,99.00,59.00,100人付款,,http://detail.tmall.com/item.htm?id=1001,雪纺连衣裙,,韩都衣舍,") + "\r\n" +
      "2,1,1002,,,,,,\"a,b\",,,\r\n";
  EXPECT_EQ(bytes, expected);

  // A folder that does not exist: the user is told, nothing is written.
  {
    MessageRecorder messages;
    // The dialog returns a path inside a missing folder, so the write fails and a message box
    // reports it.
    SaveDialogRecorder dialog(dir.filePath("no-such-folder/out.csv"));
    QTest::mouseClick(Button("按钮数据采集导出"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !messages.boxes.empty(); }));
    EXPECT_TRUE(messages.Texts().front().startsWith(U8("导出失败，原来的文件未改变：")));
  }

  // Cancelling the dialog writes nothing.
  const QString other = dir.filePath("never.csv");
  // An empty path stands for a cancelled dialog.
  SaveDialogRecorder cancel{QString()};
  QTest::mouseClick(Button("按钮数据采集导出"), Qt::LeftButton);
  EXPECT_EQ(cancel.shown, 1);
  EXPECT_FALSE(QFile::exists(other));
}

TEST_F(MainWindowTest, ClearRemoveTmallAndTheRowMenu) {
  AddRows({{"1", "1", "11", "", "", "", "", "http://detail.tmall.com/item.htm?id=11"},
           {"2", "1", "12", "", "", "", "", "http://item.taobao.com/item.htm?id=12"},
           {"3", "1", "13", "", "", "", "", "http://detail.TMALL.com/item.htm?id=13"}});
  // The third row's "TMALL" is in capitals and stays, because the match is case-sensitive.
  QTest::mouseClick(Button("按钮去除天猫搜数据"), Qt::LeftButton);
  ASSERT_EQ(Model()->rowCount(), 2);
  EXPECT_EQ(ModelCell(0, 2), "12");
  EXPECT_EQ(ModelCell(1, 2), "13");  // capitals do not count

  CollectTab* tab = window->Page<CollectTab>();
  QTableView* view = tab->ListView();
  // Right click on the second row selects it; 复制链接 copies its address.
  const QRect second = view->visualRect(Model()->index(1, 2));
  // The signal is emitted with the point directly, and the menu is closed right away so the test
  // does not block on it.
  emit view->customContextMenuRequested(second.center());
  tab->ListMenu()->close();
  EXPECT_EQ(List().SelectedRow(), 1);
  tab->ListMenu()->actions()[0]->trigger();
  EXPECT_TRUE(WaitUntil([] { return QApplication::clipboard()->text() == "http://detail.TMALL.com/item.htm?id=13"; }));

  // 查询该条数据的下架时间 on the last row: the time, then the completion message.
  MessageRecorder messages;
  // Listing-end collection is switched on before the menu lookup is triggered.
  QTest::mouseClick(Radio("单选框下架时间采集"), Qt::LeftButton);
  QAction* lookup = tab->ListMenu()->actions()[2];
  lookup->trigger();
  // The action stays disabled while its lookup runs and is enabled again when the lookup ends.
  EXPECT_FALSE(lookup->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return lookup->isEnabled() && !messages.boxes.empty(); }));
  Model()->Drain();
  EXPECT_FALSE(ModelCell(1, kColListingEnd).isEmpty());
  EXPECT_EQ(messages.Texts(), QStringList{U8("数据采集完毕!")});

  // A right click on empty space leaves no row selected; copying gives empty text.
  emit view->customContextMenuRequested(QPoint(5, view->viewport()->height() - 3));
  tab->ListMenu()->close();
  EXPECT_EQ(List().SelectedRow(), -1);
  tab->ListMenu()->actions()[0]->trigger();
  EXPECT_TRUE(WaitUntil([] { return QApplication::clipboard()->text().isEmpty(); }));

  // 删除该条数据 removes the selected row.
  view->selectRow(0);
  tab->ListMenu()->actions()[1]->trigger();
  ASSERT_EQ(Model()->rowCount(), 1);
  EXPECT_EQ(ModelCell(0, 2), "13");

  // 清空 empties the list and the keyword box, nothing else.
  Find<QLineEdit>("编辑框1")->setText(U8("连衣裙"));
  QTest::mouseClick(Button("按钮数据采集清空"), Qt::LeftButton);
  EXPECT_EQ(Model()->rowCount(), 0);
  EXPECT_TRUE(Find<QLineEdit>("编辑框1")->text().isEmpty());
  // Clearing leaves the option choices as they were.
  EXPECT_TRUE(Radio("单选框下架时间采集")->isChecked());
}

}  // namespace
}  // namespace quillark::ui
