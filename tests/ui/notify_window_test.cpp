// The 通知 window of the 监控 window on the real main window, against fake
// group robots on loopback: 添加 saves a channel through the core's checks
// and lists it with its secrets masked, 测试 shows each selected channel's own
// answer, 删除 asks first and takes the channel off the watches, and a watch
// added with a channel choice keeps it.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "core/history/history_store.h"
#include "core/notify/channels.h"
#include "core/text/charset.h"
#include "core/notify/delivery.h"
#include "core/watch/watch_store.h"
#include "tests/support/fake_robots.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/watch/notify_window.h"
#include "ui/watch/watch_window.h"

namespace quillark::ui {
namespace {

using namespace quillark::ui::testing;

// Column of the channel list where 测试 writes each channel's result, and column of the watch list
// that shows a watch's channel choice.
constexpr int kTestColumn = 5;
constexpr int kWatchChannelsColumn = 8;

class NotifyWindowTest : public MainWindowFixture {
 protected:
  // The fake robots and the busy marketplace are served on the fixture's market before OpenWindow,
  // so the main window's first requests already find them.
  void SetUp() override {
    robots = quillark::testing::ServeRobots(market);
    quillark::testing::ServeBusyMarketplace(market);
    OpenWindow();
  }

  // The channels file sits beside the history file, so the test and the window read and write the
  // same file.
  static std::string ChannelsPath() { return ChannelsFileBeside(DefaultHistoryPath()); }
  // Two robots already in the file: one that takes messages, one whose key the service refuses.
  static void SaveTwoRobots() {
    NotifyChannel ding;
    ding.name = "ding";
    ding.secrets.token = "ding-token-0123456789";
    NotifyChannel wecom;
    wecom.name = "wecom";
    wecom.kind = ChannelKind::WeCom;
    wecom.secrets.key = "wrong-key";
    ASSERT_TRUE(SaveChannels(ChannelsPath(), {ding, wecom}));
  }

  // Waits for at least one snapshot and at least one channel load, so both the watch list and the
  // channel menu reflect the files before the test acts.
  WatchWindow* OpenWatches() {
    QTest::mouseClick(Button("按钮监控"), Qt::LeftButton);
    WatchWindow* watches = window->Watches();
    EXPECT_NE(watches, nullptr);
    if (watches != nullptr) {
      EXPECT_TRUE(WaitUntil([&] { return watches->Snapshots() > 0 && watches->Channels()->Loads() > 0; }));
    }
    return watches;
  }
  // The load count is taken before the click, and the wait is for it to grow. That way the
  // returned window shows a fresh read of the channels file, not the read made when the watch
  // window opened.
  NotifyWindow* OpenChannels(WatchWindow* watches) {
    const int loads = watches->Channels()->Loads();
    QTest::mouseClick(watches->findChild<QPushButton*>(U8("按钮监控通知")), Qt::LeftButton);
    EXPECT_TRUE(watches->Channels()->isVisible());
    EXPECT_TRUE(WaitUntil([&] { return watches->Channels()->Loads() > loads; }));
    return watches->Channels();
  }
  // Looks a channel up by name in Shown and uses its index as the model row, which relies on Shown
  // and the model rows keeping the same order. An unknown name yields an empty QString, so
  // comparisons fail instead of crashing.
  static QString Cell(NotifyWindow* channels, const std::string& name, int column) {
    const auto& shown = channels->Shown();
    for (std::size_t r = 0; r < shown.size(); ++r)
      if (shown[r].name == name) return channels->Model()->item(static_cast<int>(r), column)->text();
    return {};
  }
  // Null unless exactly one watch is shown, so waits can poll until the single stored watch
  // appears.
  static const Watch* OnlyWatch(WatchWindow* watches) {
    return watches->ShownWatches().size() == 1u ? &watches->ShownWatches().front() : nullptr;
  }

  std::shared_ptr<quillark::testing::FakeRobots> robots;
};

TEST_F(NotifyWindowTest, AddSavesTheChannelThroughTheCoresChecksAndListsItMasked) {
  MessageRecorder messages;
  WatchWindow* watches = OpenWatches();
  ASSERT_NE(watches, nullptr);
  NotifyWindow* channels = OpenChannels(watches);
  QTest::mouseClick(channels->findChild<QPushButton*>(U8("按钮通知添加")), Qt::LeftButton);
  ChannelDialog* dialog = channels->Dialog();
  ASSERT_TRUE(dialog->isVisible());
  // Every secret field must echo as password dots, checked field by field with the name streamed
  // on failure.
  for (const char* secret : {"编辑框通知令牌", "编辑框通知Key", "编辑框通知加签密钥", "编辑框通知密码"})
    EXPECT_EQ(dialog->Field(secret)->echoMode(), QLineEdit::Password) << secret;

  const std::string token = "tok-abcdefghijkl-7788";
  const std::string secret = "SEC-signing-secret-9911";
  // The combo index is the ChannelKind value cast to int, so the combo's entries must follow the
  // enum order.
  dialog->KindBox()->setCurrentIndex(static_cast<int>(ChannelKind::DingTalk));
  TypeText(dialog->Field("编辑框通知令牌"), QString::fromStdString(token));
  TypeText(dialog->Field("编辑框通知加签密钥"), QString::fromStdString(secret));
  QPushButton* ok = dialog->findChild<QPushButton*>(U8("按钮通知渠道确定"));

  // A name the core refuses: its message, the dialog stays with what was typed, the file is untouched.
  TypeText(dialog->Field("编辑框通知名称"), U8("团队 群"));
  QTest::mouseClick(ok, Qt::LeftButton);
  // The refusal must name NAME and must not echo the typed token; the dialog keeps its fields and
  // the file stays empty.
  ASSERT_TRUE(WaitUntil([&] { return messages.boxes.size() == 1u; }));
  EXPECT_TRUE(messages.boxes[0].text.contains(U8("NAME"))) << messages.boxes[0].text.toStdString();
  EXPECT_FALSE(messages.boxes[0].text.contains(QString::fromStdString(token)));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(LoadChannels(ChannelsPath()).channels.empty());

  dialog->Field("编辑框通知名称")->clear();
  TypeText(dialog->Field("编辑框通知名称"), U8("team-1"));
  // Loads is read before OK so that the wait below sees the reload that follows the save, not an
  // earlier one.
  const int loads = channels->Loads();
  QTest::mouseClick(ok, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return channels->Loads() > loads && channels->Shown().size() == 1u; }));
  EXPECT_FALSE(dialog->isVisible());

  const ChannelsRead saved = LoadChannels(ChannelsPath());
  ASSERT_EQ(saved.channels.size(), 1u);
  EXPECT_EQ(saved.channels[0].name, "team-1");
  EXPECT_EQ(saved.channels[0].kind, ChannelKind::DingTalk);
  EXPECT_EQ(saved.channels[0].secrets.token, token);
  EXPECT_EQ(saved.channels[0].secrets.secret, secret);

  // Listed as `notify list` lists it: no secret whole anywhere in the row.
  EXPECT_EQ(Cell(channels, "team-1", 1), U8("dingtalk"));
  // The target cell equals MaskedTarget of the saved channel; with token "tok-abcdefghijkl-7788"
  // it ends in ****7788, its last four characters. Every column is then checked so that neither
  // secret appears whole.
  EXPECT_EQ(Cell(channels, "team-1", 2), QString::fromStdString(MaskedTarget(saved.channels[0])));
  EXPECT_TRUE(Cell(channels, "team-1", 2).contains(U8("****7788")));
  for (int c = 0; c < channels->Model()->columnCount(); ++c) {
    EXPECT_FALSE(Cell(channels, "team-1", c).contains(QString::fromStdString(token))) << c;
    EXPECT_FALSE(Cell(channels, "team-1", c).contains(QString::fromStdString(secret))) << c;
  }
  // The watch window's choice offers it now.
  bool offered = false;
  // After the save, the watch window's channel menu offers the new name too.
  for (QAction* a : watches->ChannelsMenu()->actions()) offered = offered || a->text() == U8("team-1");
  EXPECT_TRUE(offered);
}

TEST_F(NotifyWindowTest, TestSendsTheTestMessageAndShowsEachChannelsOwnResult) {
  SaveTwoRobots();
  MessageRecorder messages;
  WatchWindow* watches = OpenWatches();
  ASSERT_NE(watches, nullptr);
  NotifyWindow* channels = OpenChannels(watches);
  ASSERT_EQ(channels->Shown().size(), 2u);

  channels->Select({"ding", "wecom"});
  QTest::mouseClick(channels->findChild<QPushButton*>(U8("按钮通知测试")), Qt::LeftButton);
  // Each selected row gets its own result: ding reads "ok", while wecom starts with 失败：, carries
  // the service's code 93000 and hides its key.
  ASSERT_TRUE(WaitUntil([&] {
    return Cell(channels, "ding", kTestColumn) == U8("ok") &&
           Cell(channels, "wecom", kTestColumn).startsWith(U8("失败："));
  }));
  EXPECT_TRUE(Cell(channels, "wecom", kTestColumn).contains(U8("93000"))) << Cell(channels, "wecom", kTestColumn).toStdString();
  EXPECT_FALSE(Cell(channels, "wecom", kTestColumn).contains(U8("wrong-key")));
  // One message reached the fake robots, the ding one, carrying its token and the test text.
  const auto inbox = robots->Inbox();
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].token, "ding-token-0123456789");
  EXPECT_NE(inbox[0].text.find("Quillark 通知测试"), std::string::npos);
  // Results go only to the cells; no message box appears.
  EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(NotifyWindowTest, RemoveAsksFirstAndTakesTheChannelOffEveryWatch) {
  SaveTwoRobots();
  {
    WatchStore store(DefaultHistoryPath());
    Watch w;
    w.search.keyword = Utf8ToGbk("连衣裙");
    w.channels = WatchChannels{false, {"ding", "wecom"}};
    ASSERT_NE(store.Add(w, 1000), 0);
  }
  // The recorder answers No to every box until Answer changes it.
  MessageRecorder messages(QMessageBox::No);
  WatchWindow* watches = OpenWatches();
  ASSERT_NE(watches, nullptr);
  NotifyWindow* channels = OpenChannels(watches);
  ASSERT_TRUE(WaitUntil([&] { return OnlyWatch(watches) != nullptr; }));

  channels->Select({"ding"});
  QPushButton* remove = channels->findChild<QPushButton*>(U8("按钮通知删除"));
  QTest::mouseClick(remove, Qt::LeftButton);
  // The question is asked during the click itself, so one box is there without waiting.
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_TRUE(messages.boxes[0].text.contains(U8("ding")));
  EXPECT_EQ(messages.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
  // No: nothing changes.
  const int loads = channels->Loads();
  channels->Reload();
  ASSERT_TRUE(WaitUntil([&] { return channels->Loads() > loads; }));
  EXPECT_EQ(LoadChannels(ChannelsPath()).channels.size(), 2u);

  messages.Answer(QMessageBox::Yes);
  // The channel is selected again before the second click.
  channels->Select({"ding"});
  QTest::mouseClick(remove, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return channels->Shown().size() == 1u; }));
  EXPECT_EQ(channels->Shown()[0].name, "wecom");
  EXPECT_EQ(FindChannel(LoadChannels(ChannelsPath()).channels, "ding"), nullptr);
  // The watch list refreshes after the removal, so the wait polls until the watch keeps only
  // wecom, in the store and in its channels column.
  ASSERT_TRUE(WaitUntil([&] {
    const Watch* w = OnlyWatch(watches);
    return w != nullptr && w->channels.names == std::vector<std::string>{"wecom"};
  }));
  EXPECT_EQ(watches->WatchesModel()->item(0, kWatchChannelsColumn)->text(), U8("wecom"));
}

TEST_F(NotifyWindowTest, AWatchAddedWithAChannelChoiceKeepsItAndTheSelectedOnesTakeANewOne) {
  SaveTwoRobots();
  MessageRecorder messages;
  WatchWindow* watches = OpenWatches();
  ASSERT_NE(watches, nullptr);
  // The wait is for the channels file to reach the menu before any choice is made.
  ASSERT_TRUE(WaitUntil([&] { return watches->ChannelsMenu()->actions().size() == 5; }));  // 全部, 不通知, |, ding, wecom
  // Triggers every action whose text matches the caption; a caption with no match does nothing.
  auto choose = [&](const char* caption) {
    for (QAction* a : watches->ChannelsMenu()->actions())
      if (a->text() == U8(caption)) a->trigger();
  };
  choose("wecom");
  EXPECT_FALSE(watches->ChosenChannels().all);
  EXPECT_EQ(watches->ChosenChannels().names, std::vector<std::string>{"wecom"});

  // The watch is added from tab 1 with keyword 连衣裙 and slider value 1, and it takes the channel
  // choice made just before.
  TypeText(Find<QLineEdit>("编辑框1"), U8("连衣裙"));
  Find<QSlider>("滑块条1")->setValue(1);
  watches->AddMenu()->actions().at(0)->trigger();  // from tab 1
  ASSERT_TRUE(WaitUntil([&] { return OnlyWatch(watches) != nullptr; }));
  const std::int64_t id = OnlyWatch(watches)->id;
  EXPECT_EQ(watches->WatchesModel()->item(0, kWatchChannelsColumn)->text(), U8("wecom"));
  {
    WatchStore store(DefaultHistoryPath());
    const auto stored = store.List();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_FALSE(stored[0].channels.all);
    EXPECT_EQ(stored[0].channels.names, std::vector<std::string>{"wecom"});
  }

  // 不通知 for the selected watch, then every channel again.
  struct Case {
    const char* choice;
    bool all;
    const char* shown;
  };
  for (const Case& c : {Case{"不通知", false, "不通知"}, Case{"全部渠道", true, "全部渠道"}}) {
    SCOPED_TRACE(c.choice);
    choose(c.choice);
    // The choice is made first; then 按钮监控设置通知 applies the current choice to the selected watch.
    watches->Select({id});
    QTest::mouseClick(watches->findChild<QPushButton*>(U8("按钮监控设置通知")), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] {
      const Watch* w = OnlyWatch(watches);
      return w != nullptr && w->channels.all == c.all && w->channels.names.empty() &&
             watches->WatchesModel()->item(0, kWatchChannelsColumn)->text() == U8(c.shown);
    }));
  }
  // No step in this test raises a message box.
  EXPECT_TRUE(messages.boxes.empty());
}

}  // namespace
}  // namespace quillark::ui
