// Tabs 7 and 9 in the real main window against the fake marketplace: the
// suggestion collection streams into its box on a worker, can be stopped,
// and the best-category query waits on a worker with its buttons disabled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/globals.h"
#include "core/keywords/suggestions.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "tests/cli/cli_process.h"
#include "tests/support/demo_keywords.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/gate.h"
#include "tests/support/marketplace_pages.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/item/program_folder.h"
#include "ui/main_window.h"
#include "ui/keywords/suggest_tab.h"
#include "ui/links/tools_tab.h"

namespace quillark::ui {
namespace {

using namespace quillark::ui::testing;
using quillark::testing::FakeMarketplace;

// The fixture serves the keyword routes before the window opens and keeps the suggestion and tools
// pages found by type. SetUp fails if either page is missing.
class KeywordTabsTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    quillark::testing::ServeBusyMarketplace(market);
    quillark::testing::ServeKeywordRoutes(market, 20, 3);
    OpenWindow();
    suggest = window->Page<SuggestTab>();
    tools = window->Page<ToolsTab>();
    ASSERT_NE(suggest, nullptr);
    ASSERT_NE(tools, nullptr);
  }

  // Sends a FocusIn event carrying the given reason straight to the widget without moving real
  // focus, so the tab's reaction to each reason can be tested.
  void Focus(QWidget* w, Qt::FocusReason reason) {
    QFocusEvent in(QEvent::FocusIn, reason);
    QApplication::sendEvent(w, &in);
  }
  // Runs 采集数据 and waits for its end; the messages shown meanwhile are in `messages`.
  bool CollectAndWait(MessageRecorder& messages, int ms = 20000) {
    Button("按钮下拉词采集")->click();
    // Both waits must pass: first the run ends, then a message is recorded. Each wait has its own
    // `ms` limit, so the call can take up to twice `ms`.
    return WaitUntil([&] { return !suggest->Running(); }, ms) && WaitUntil([&] { return !messages.boxes.empty(); }, ms);
  }

  SuggestTab* suggest = nullptr;
  ToolsTab* tools = nullptr;
};

TEST_F(KeywordTabsTest, PagesControlsAndDefaultsAsDesigned) {
  auto* tabs = Find<QTabWidget>("高级选择夹1");
  // Indexes 6 and 8 are the seventh and ninth tabs.
  EXPECT_EQ(tabs->widget(6), suggest);
  EXPECT_EQ(tabs->widget(8), tools);

  EXPECT_EQ(Find<QPlainTextEdit>("编辑框下拉词输入")->toPlainText(),
            U8("输入举例\n每行一个词\n回车换行\n连衣裙女\n连衣裙夏\n连衣裙 蕾丝\n吊带裙\n\n"));
  EXPECT_EQ(Find<QPlainTextEdit>("编辑框下拉词输出")->toPlainText(), QString());
  EXPECT_EQ(Find<QLabel>("透明标签12")->text(), U8("查询词输入："));
  EXPECT_EQ(Find<QLabel>("透明标签13")->text(), U8("查询结果输出："));
  EXPECT_EQ(Find<QGroupBox>("分组框14")->title(), U8("功能选择"));
  // Each entry gives a check box's object name, its caption and whether it starts ticked. Only the
  // two search boxes start ticked.
  const struct {
    const char* name;
    const char* caption;
    bool ticked;
  } boxes[] = {{"选择框下拉淘宝搜索", "淘宝搜索", true},  {"选择框下拉天猫搜索", "天猫搜索", true},
               {"选择框下拉淘宝APP", "淘宝APP", false},   {"选择框下拉天猫APP", "天猫APP", false},
               {"选择框下拉京东搜索", "京东搜索", false}, {"选择框下拉京东搜索相关词", "京东搜索相关词", false}};
  for (const auto& b : boxes) {
    auto* box = Find<QCheckBox>(b.name);
    EXPECT_EQ(box->text(), U8(b.caption));
    EXPECT_EQ(box->isChecked(), b.ticked) << b.name;
  }
  auto* slider = Find<QSlider>("滑块条下拉词");
  EXPECT_EQ(slider->minimum(), 1);
  EXPECT_EQ(slider->maximum(), 3);
  EXPECT_EQ(slider->value(), 1);
  auto* loops = Find<QLabel>("透明标签下拉词循环次数");
  EXPECT_EQ(loops->text(), U8("查询循环次数  1  次"));
  // The loop-count label follows the slider, moving from 1 to 3 here.
  slider->setValue(3);
  EXPECT_EQ(loops->text(), U8("查询循环次数  3  次"));
  const char* buttons[][2] = {{"按钮下拉词采集", "采集数据"}, {"按钮下拉词去重", "去除重复"},
                              {"按钮下拉词复制", "复制结果"}, {"按钮下拉词导出", "导出TXT"},
                              {"按钮下拉词清空", "清空数据"}, {"按钮下拉词停止", "停止"},
                              {"按钮最优类目查询", "点击查询"}, {"按钮最优类目清空", "清空数据"},
                              {"按钮下拉词加入分词词典", "加入分词词典"}};
  for (const auto& b : buttons) EXPECT_EQ(Button(b[0])->text(), U8(b[1]));
  // Stop stays disabled while nothing runs.
  EXPECT_FALSE(Button("按钮下拉词停止")->isEnabled());

  EXPECT_EQ(Find<QGroupBox>("分组框12")->title(), U8("关键词最优类目查询"));
  EXPECT_EQ(Find<QLabel>("透明标签10")->text(), U8("关键词："));
  EXPECT_EQ(Find<QLabel>("透明标签11")->text(), U8("最优类目："));
  // These two are only looked up; their text is not checked.
  Find<QLineEdit>("编辑框最优类目关键词");
  Find<QLineEdit>("编辑框最优类目");
}

TEST_F(KeywordTabsTest, FocusEmptiesOnlyTheSampleText) {
  QPlainTextEdit* input = suggest->InputBox();
  // The first mouse focus empties the untouched sample text.
  Focus(input, Qt::MouseFocusReason);
  EXPECT_EQ(input->toPlainText(), QString());
  TypeText(input, U8("连衣裙"));
  // Once the box holds the user's own text, neither a mouse focus nor a return from another window
  // empties it.
  Focus(input, Qt::MouseFocusReason);
  Focus(input, Qt::ActiveWindowFocusReason);  // back from another window
  EXPECT_EQ(input->toPlainText(), U8("连衣裙"));
  // A sample that was edited is the user's text.
  input->setPlainText(SuggestTab::SampleText() + U8("x"));
  Focus(input, Qt::TabFocusReason);
  EXPECT_EQ(input->toPlainText(), SuggestTab::SampleText() + U8("x"));
}

// Typed lines arrive as separate seeds, words stream in while the run goes
// on, the buttons wait, and the message follows the last word.
TEST_F(KeywordTabsTest, CollectionStreamsWordsAndAnnouncesTheEnd) {
  suggest->InputBox()->clear();
  // Typing 裙, two Returns and 连衣裙 gives three lines, the middle one empty.
  TypeText(suggest->InputBox(), U8("裙"));
  QTest::keyClick(suggest->InputBox(), Qt::Key_Return);
  QTest::keyClick(suggest->InputBox(), Qt::Key_Return);
  TypeText(suggest->InputBox(), U8("连衣裙"));
  Find<QCheckBox>("选择框下拉京东搜索相关词")->setChecked(true);
  Find<QSlider>("滑块条下拉词")->setValue(2);
  suggest->OutputBox()->setPlainText(U8("旧词\n"));

  SuggestionSourceSet sources{};
  Tick(sources, SuggestionSource::TaobaoSearch);
  Tick(sources, SuggestionSource::TmallSearch);
  Tick(sources, SuggestionSource::JdRelated);
  std::string expected;
  // The expected words come from calling CollectSuggestions directly with the same three sources,
  // the same seeds in GBK with CRLF endings, and 2 passes against the same market. ClearRequests
  // then drops those requests so the checks at the end see only the window's.
  CollectSuggestions(G("裙\r\n\r\n连衣裙"), sources, 2, {[&](const std::string& w) { expected += w + "\n"; }, {}});
  market.ClearRequests();

  MessageRecorder messages;
  QString atMessage;
  // onShow copies the output at the moment the message appears, which proves every word was
  // already in before the message.
  messages.onShow = [&] { atMessage = suggest->OutputBox()->toPlainText(); };
  Button("按钮下拉词采集")->click();
  ASSERT_TRUE(suggest->Running());
  // While the run is going, collect, dedupe and clear are disabled, while stop and export stay
  // enabled.
  for (const char* name : {"按钮下拉词采集", "按钮下拉词去重", "按钮下拉词清空"}) EXPECT_FALSE(Button(name)->isEnabled()) << name;
  EXPECT_TRUE(Button("按钮下拉词停止")->isEnabled());
  EXPECT_TRUE(Button("按钮下拉词导出")->isEnabled());
  // Words show while requests are still being made.
  ASSERT_TRUE(WaitUntil([&] { return suggest->OutputBox()->toPlainText().size() > 10; }));
  EXPECT_TRUE(suggest->Running());
  EXPECT_NE(window->ProgressPane()->text(), QString());
  ASSERT_TRUE(WaitUntil([&] { return !suggest->Running(); }, 30000));
  ASSERT_TRUE(WaitUntil([&] { return !messages.boxes.empty(); }));

  // The old text stays, and the new words follow it after conversion from GBK.
  const QString all = U8("旧词\n") + QString::fromStdString(GbkToUtf8(expected));
  EXPECT_EQ(suggest->OutputBox()->toPlainText(), all);
  EXPECT_EQ(atMessage, all);
  EXPECT_EQ(messages.Texts(), QStringList{U8("下拉词采集完毕")});
  for (const char* name : {"按钮下拉词采集", "按钮下拉词去重", "按钮下拉词清空"}) EXPECT_TRUE(Button(name)->isEnabled()) << name;
  EXPECT_FALSE(Button("按钮下拉词停止")->isEnabled());
  // 裙, the empty seed and 连衣裙 were asked separately.
  EXPECT_EQ(market.RequestsTo(HostRole::JdRelatedHost).front().target, "/relationalSearch?keyword=%E8%A3%99&callback=jsonp");
  EXPECT_EQ(market.RequestsTo(HostRole::JdRelatedHost).at(1).target, "/relationalSearch?keyword=&callback=jsonp");
}

TEST_F(KeywordTabsTest, NoSourceTickedStillAnnouncesTheEnd) {
  // Every check box in the tab is unticked, yet the run still ends with its message and asks the
  // Taobao suggest host nothing.
  for (auto* box : suggest->findChildren<QCheckBox*>()) box->setChecked(false);
  MessageRecorder messages;
  ASSERT_TRUE(CollectAndWait(messages));
  EXPECT_EQ(messages.Texts(), QStringList{U8("下拉词采集完毕")});
  EXPECT_TRUE(market.RequestsTo(HostRole::TaobaoSuggestHost).empty());
}

TEST_F(KeywordTabsTest, StopEndsTheRunAndKeepsTheWords) {
  // Taobao suggest answers only after 60 s, so the run is still stuck in its first source when
  // stop is clicked.
  market.Serve(HostRole::TaobaoSuggestHost, "/sug", [] {
    auto slow = quillark::testing::Ok(quillark::testing::TaobaoSuggestAnswer("a", 3, false));
    slow.delayMs = 60000;
    return slow;
  }());
  Find<QCheckBox>("选择框下拉天猫搜索")->setChecked(false);
  Find<QCheckBox>("选择框下拉京东搜索")->setChecked(true);  // runs after 淘宝搜索, which hangs
  market.Serve(HostRole::JdSuggestHost, "/", quillark::testing::Ok(quillark::testing::JdSuggestAnswer("x", 2)));
  MessageRecorder messages;
  market.ClearRequests();
  Button("按钮下拉词采集")->click();
  // Waiting for the first request makes sure the stop lands mid-run.
  ASSERT_TRUE(market.WaitForRequests(1, 10000));
  // The output is replaced after the run started, so any word the run added would show up in the
  // check below.
  suggest->OutputBox()->setPlainText(U8("已有\n"));
  Button("按钮下拉词停止")->click();
  ASSERT_TRUE(WaitUntil([&] { return !suggest->Running(); }, 10000));
  // A short wait gives a late message or word time to appear before checking that none came.
  QTest::qWait(50);
  EXPECT_TRUE(messages.boxes.empty());
  EXPECT_EQ(suggest->OutputBox()->toPlainText(), U8("已有\n"));
  // The JD source is never asked, because stop came before its turn.
  EXPECT_TRUE(market.RequestsTo(HostRole::JdSuggestHost).empty());
  EXPECT_TRUE(Button("按钮下拉词采集")->isEnabled());
}

// Pass 2 of one answer of 10,003 words asks only its first 10,000 seeds:
// the progress pane says so while the pass runs and after it stopped, until
// the next 采集数据 or 清空数据.
TEST_F(KeywordTabsTest, TheProgressPaneSaysHowManySeedsAPassLeavesOut) {
  // The seed "a" gets kMaxSeedsPerPass + 3 words, so pass 2 has 3 more seeds than it may ask.
  const int words = static_cast<int>(kMaxSeedsPerPass) + 3;
  // Only "a" gets the large answer. Every other seed waits 60 s, which keeps pass 2 running while
  // the pane is read.
  market.Handle(HostRole::TaobaoSuggestHost, "/sug", [words](const quillark::testing::RecordedRequest& r) {
    if (quillark::testing::QueryValue(r.target, "q") == "a")
      return quillark::testing::Ok(quillark::testing::TaobaoSuggestAnswer("a", words, false));
    auto slow = quillark::testing::Ok("jsonp({\"result\":[]})");
    slow.delayMs = 60000;
    return slow;
  });
  // Of the default sources, only Tmall search is left ticked.
  Find<QCheckBox>("选择框下拉淘宝搜索")->setChecked(false);
  suggest->InputBox()->setPlainText("a");
  Find<QSlider>("滑块条下拉词")->setValue(2);
  market.ClearRequests();
  Button("按钮下拉词采集")->click();
  // Pass 1 asks one seed, so the second request belongs to pass 2.
  ASSERT_TRUE(market.WaitForRequests(2, 20000));
  const QString note = U8("第 2 遍只查询前 10000 个种子词，其余 3 个未查询");
  ASSERT_TRUE(WaitUntil([&] { return window->ProgressPane()->text().contains(note); }));
  Button("按钮下拉词停止")->click();
  ASSERT_TRUE(WaitUntil([&] { return !suggest->Running(); }, 10000));
  // The note stays after stop, prefixed with the tab's label, and only 清空数据 removes it.
  EXPECT_EQ(suggest->ProgressText(), U8("下拉词采集：") + note);
  Button("按钮下拉词清空")->click();
  EXPECT_EQ(suggest->ProgressText(), QString());
}

TEST_F(KeywordTabsTest, DedupeCopyClear) {
  suggest->OutputBox()->setPlainText(U8("a\nb\na\n\nc\nb\n\n"));
  Button("按钮下拉词去重")->click();
  // Dedupe keeps the first of each line, blank lines included. The input a, b, a, blank, c, b,
  // blank becomes a, b, blank, c in first-seen order.
  EXPECT_EQ(suggest->OutputBox()->toPlainText(), U8("a\nb\n\nc\n"));
  Button("按钮下拉词复制")->click();
  EXPECT_EQ(QApplication::clipboard()->text(), U8("a\nb\n\nc\n"));
  suggest->InputBox()->setPlainText(U8("种子"));
  Button("按钮下拉词清空")->click();
  EXPECT_EQ(suggest->OutputBox()->toPlainText(), QString());
  // Clearing empties the seed box as well as the output.
  EXPECT_EQ(suggest->InputBox()->toPlainText(), QString());
}

TEST_F(KeywordTabsTest, ExportWritesGbkLinesSilentlyAndReportsAFailure) {
  const std::string dir = quillark::testing::PrivateTempDir();
  suggest->SetExportDirectory(QString::fromStdString(dir));
  // The export path is the set directory plus a fixed file name.
  EXPECT_EQ(suggest->ExportPath(), QString::fromStdString(dir) + U8("/下拉词采集结果.txt"));
  suggest->OutputBox()->setPlainText(U8("连衣裙女\n\na b\n"));
  MessageRecorder messages;
  Button("按钮下拉词导出")->click();
  // A successful export into the set directory shows no message.
  EXPECT_TRUE(messages.boxes.empty());
  const std::string file = dir + "/下拉词采集结果.txt";
  // The file is in GBK, with CRLF after each line and the blank line kept.
  EXPECT_EQ(quillark::testing::ReadFile(file), G("连衣裙女") + "\r\n\r\na b\r\n");

  // A folder that cannot hold the file: the message names the full path.
  std::ofstream(dir + "/plain_file") << "x";
  // A directory path that is really a file makes the write fail. The message names the full file
  // path, and the earlier file is left unchanged.
  suggest->SetExportDirectory(QString::fromStdString(dir + "/plain_file"));
  Button("按钮下拉词导出")->click();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_TRUE(messages.boxes[0].text.contains(QString::fromStdString(dir) + U8("/plain_file/下拉词采集结果.txt")))
      << messages.boxes[0].text.toStdString();
  EXPECT_EQ(quillark::testing::ReadFile(file), G("连衣裙女") + "\r\n\r\na b\r\n");
}

// 加入分词词典 writes on a worker: each word once, a phrase's parts as words
// of their own, and a message for what happened.
TEST_F(KeywordTabsTest, AddsTheFoundWordsToTheUserDictionary) {
  // Neither the folder nor data/ exists yet, and the save creates them.
  const std::string dir = quillark::testing::PrivateTempDir() + "/user_words";
  const std::string file = dir + "/data/user-words.txt";
  suggest->SetUserWordsPath(QString::fromStdString(file));
  // Of these five lines, one is blank and one repeats. The phrase is split at its space, giving 4
  // words: 连衣裙女, 连衣裙, 蕾丝 and 吊带裙.
  suggest->OutputBox()->setPlainText(U8("连衣裙女\n连衣裙 蕾丝\n\n吊带裙\n连衣裙女\n"));
  MessageRecorder messages;
  const auto clickAndWait = [&] {
    // The boxes are cleared before each click, so the wait is for this click's message.
    messages.boxes.clear();
    Button("按钮下拉词加入分词词典")->click();
    return WaitUntil([&] { return !messages.boxes.empty(); }, 10000);
  };
  ASSERT_TRUE(clickAndWait());
  EXPECT_EQ(messages.boxes[0].text, U8("已加入分词词典 4 个词：") + QString::fromStdString(file));
  EXPECT_EQ(quillark::testing::ReadFile(file), "连衣裙女\n连衣裙\n蕾丝\n吊带裙\n");
  EXPECT_TRUE(Button("按钮下拉词加入分词词典")->isEnabled());

  // Every word is already in the file, so the second click adds nothing.
  ASSERT_TRUE(clickAndWait());
  EXPECT_EQ(messages.boxes[0].text, U8("没有新词加入分词词典：") + QString::fromStdString(file));

  // A data folder that is a plain file: a warning, nothing written.
  std::ofstream(dir + "/plain") << "x";
  // Here the data folder's path is a plain file, so a warning starts with the full path and the
  // plain file still holds "x".
  suggest->SetUserWordsPath(QString::fromStdString(dir + "/plain/user-words.txt"));
  ASSERT_TRUE(clickAndWait());
  EXPECT_TRUE(messages.boxes[0].text.startsWith(U8("加入分词词典失败，原来的文件未改变：") +
                                                QString::fromStdString(dir + "/plain/user-words.txt")))
      << messages.boxes[0].text.toStdString();
  EXPECT_EQ(quillark::testing::ReadFile(dir + "/plain"), "x");
  EXPECT_TRUE(Button("按钮下拉词加入分词词典")->isEnabled());
}

// The program's folder when it can be written, else the user's documents
// folder, which the message then names.
TEST_F(KeywordTabsTest, ExportGoesToTheDocumentsFolderWhenTheProgramsCannotBeWritten) {
  const std::string dir = quillark::testing::PrivateTempDir() + "/export_folders";
  std::filesystem::create_directories(dir + "/program");
  std::ofstream(dir + "/plain") << "x";
  SetUserFolderForTests(QString::fromStdString(dir + "/documents"));
  // An empty export directory makes the export pick the program folder, or the documents folder
  // when the program folder cannot be written.
  suggest->SetExportDirectory({});
  suggest->OutputBox()->setPlainText(U8("连衣裙女"));
  MessageRecorder messages;
  struct Case {
    const char* programDir;
    std::string file;
    bool named;
  } cases[] = {
      {"/program", dir + "/program/下拉词采集结果.txt", false},
      {"/plain/bin", dir + "/documents/Quillark/下拉词采集结果.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programDir);
    messages.boxes.clear();
    SetProgramFolderForTests(QString::fromStdString(dir + c.programDir));
    Button("按钮下拉词导出")->click();
    EXPECT_EQ(quillark::testing::ReadFile(c.file), G("连衣裙女"));
    // Only the fallback to the documents folder shows a message, and it names the file written.
    if (c.named) {
      ASSERT_EQ(messages.boxes.size(), 1u);
      EXPECT_EQ(messages.boxes[0].text, U8("已导出到：") + QString::fromStdString(c.file));
    } else {
      EXPECT_TRUE(messages.boxes.empty());
    }
  }
  // Both overrides are set back to empty so they do not carry into later tests.
  SetProgramFolderForTests({});
  SetUserFolderForTests({});
}

TEST_F(KeywordTabsTest, BestCategoryWaitsOnAWorkerWithItsButtonsDisabled) {
  quillark::testing::ServeKeywordRoutes(market, 0, 1);
  auto gate = std::make_shared<quillark::testing::Gate>();
  // HoldRoute keeps the category answer behind the gate until the test opens it.
  quillark::testing::HoldRoute(market, HostRole::KeywordCategoryHost, "/OtherSearch/AJAX_kfirstcategory.aspx", gate);
  auto* keyword = Find<QLineEdit>("编辑框最优类目关键词");
  auto* answer = Find<QLineEdit>("编辑框最优类目");
  keyword->setText(U8("雪纺连衣裙"));
  answer->setText(U8("旧答案"));
  Button("按钮最优类目查询")->click();
  // The click empties the old answer at once, and both buttons stay disabled while the query runs.
  EXPECT_EQ(answer->text(), QString());
  EXPECT_FALSE(Button("按钮最优类目查询")->isEnabled());
  EXPECT_FALSE(Button("按钮最优类目清空")->isEnabled());
  // The window keeps handling events while the answer is on its way.
  bool ticked = false;
  // A timer firing while the query is held shows the window still handles events.
  QTimer::singleShot(10, [&] { ticked = true; });
  ASSERT_TRUE(WaitUntil([&] { return ticked; }, 2000));
  EXPECT_TRUE(tools->QueryRunning());
  gate->Open();
  ASSERT_TRUE(WaitUntil([&] { return !tools->QueryRunning(); }));
  EXPECT_EQ(answer->text(), U8("女装/女士精品>>连衣裙"));
  EXPECT_TRUE(Button("按钮最优类目查询")->isEnabled());
  EXPECT_TRUE(Button("按钮最优类目清空")->isEnabled());

  // An empty box is sent with nothing after "nick=".
  market.ClearRequests();
  Button("按钮最优类目清空")->click();
  EXPECT_EQ(keyword->text(), QString());
  EXPECT_EQ(answer->text(), QString());
  // With an empty keyword, the query still sends exactly one request and the answer stays empty.
  Button("按钮最优类目查询")->click();
  ASSERT_TRUE(WaitUntil([&] { return !tools->QueryRunning(); }));
  EXPECT_EQ(answer->text(), QString());
  ASSERT_EQ(market.RequestsTo(HostRole::KeywordCategoryHost).size(), 1u);
  EXPECT_EQ(market.RequestsTo(HostRole::KeywordCategoryHost)[0].target, "/OtherSearch/AJAX_kfirstcategory.aspx?nick=");
}

TEST_F(KeywordTabsTest, ToolsTabTakesMoreGroupsBelowTheFirst) {
  auto* extra = new QGroupBox(U8("另一个工具"));
  // AddGroup reparents the box to the tools page and appends it below the three existing groups,
  // in the order checked next.
  tools->AddGroup(extra);
  EXPECT_EQ(extra->parentWidget(), tools);
  auto* layout = qobject_cast<QVBoxLayout*>(tools->layout());
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->itemAt(0)->widget(), Find<QGroupBox>("分组框12"));
  EXPECT_EQ(layout->itemAt(1)->widget(), Find<QGroupBox>("分组框11"));
  EXPECT_EQ(layout->itemAt(2)->widget(), Find<QGroupBox>("分组框8"));
  EXPECT_EQ(layout->itemAt(3)->widget(), extra);
}

}  // namespace
}  // namespace quillark::ui
