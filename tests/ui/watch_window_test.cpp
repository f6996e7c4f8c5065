// The 监控 window on the real main window against the fake marketplace:
// 添加 takes a job from tabs 1, 5 and 6 with their own checks, a new watch
// runs at once in the background and records its base, 立即运行 after a price
// moved gives alerts (unread first and bold, 标记已读), a due watch runs in
// the background with a line in the status bar and a desktop notice, a
// paused one does not, and closing the main window during a background run
// stops it as stopped and still due.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTimeEdit>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>

#include "app/globals.h"
#include "app/rank_session.h"
#include "app/search_session.h"
#include "app/shop_session.h"
#include "app/watch_jobs.h"
#include "core/history/history_store.h"
#include "core/notify/channels.h"
#include "core/notify/delivery.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "core/watch/watch_store.h"
#include "tests/support/demo_rank.h"
#include "tests/support/demo_shop.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/fake_robots.h"
#include "tests/support/marketplace_pages.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/item/item_tab.h"
#include "ui/main_window.h"
#include "ui/program_start.h"
#include "ui/rank/rank_group.h"
#include "ui/shop/shop_tab.h"
#include "ui/update_window.h"
#include "ui/watch/background_watches.h"
#include "ui/watch/desktop_notice.h"
#include "ui/watch/watch_window.h"

namespace quillark::ui {
namespace {

using namespace quillark::ui::testing;
using quillark::testing::RecordedRequest;

// 添加's menu, in order.
enum Source { kSearch = 0, kShop = 1, kRankItem = 2, kRankSeller = 3 };

// The search page with the first item's sale price set to `price`.
std::function<quillark::testing::Response(const RecordedRequest&)> FirstItemAt(std::string price) {
  return [price](const RecordedRequest& r) {
    quillark::testing::Response answer = quillark::testing::PcSearchAnswer(r);
    const std::string marker = "\"view_price\":\"";
    const std::size_t at = answer.body.find(marker);
    if (at != std::string::npos) {
      const std::size_t from = at + marker.size();
      answer.body.replace(from, answer.body.find('"', from) - from, price);
    }
    return answer;
  };
}

class WatchWindowTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    SetDesktopNoticeHook([this](const QString& title, const QString& text) { notices << title + U8("|") + text; });
    quillark::testing::ServeBusyMarketplace(market);
    OpenWindow();
  }
  void TearDown() override {
    MainWindowFixture::TearDown();
    SetDesktopNoticeHook({});
  }

  WatchWindow* OpenWatches() {
    QTest::mouseClick(Button("按钮监控"), Qt::LeftButton);
    WatchWindow* watches = window->Watches();
    EXPECT_NE(watches, nullptr);
    if (watches != nullptr) {
      EXPECT_TRUE(WaitUntil([&] { return watches->Snapshots() > 0; }));
    }
    return watches;
  }
  static void AddFrom(WatchWindow* watches, Source source) { watches->AddMenu()->actions().at(source)->trigger(); }

  // Tab 1 set to one page of 连衣裙 on the PC search.
  void OnePageOfDresses() {
    TypeText(Find<QLineEdit>("编辑框1"), U8("连衣裙"));
    Find<QSlider>("滑块条1")->setValue(1);
  }
  // The watch's row text in column `column` (empty when not shown).
  static QString Cell(WatchWindow* watches, std::int64_t id, int column) {
    const auto& shown = watches->ShownWatches();
    for (std::size_t r = 0; r < shown.size(); ++r)
      if (shown[r].id == id) return watches->WatchesModel()->item(static_cast<int>(r), column)->text();
    return {};
  }
  static const Watch* Shown(WatchWindow* watches, std::int64_t id) {
    for (const Watch& w : watches->ShownWatches())
      if (w.id == id) return &w;
    return nullptr;
  }
  // Waits until the watch shows a run that started at or after `since` and has ended.
  static bool RanSince(WatchWindow* watches, std::int64_t id, std::int64_t since, int ms = 60000) {
    return WaitUntil(
        [&] {
          const Watch* w = Shown(watches, id);
          return w != nullptr && w->lastRunAt >= since && w->lastResult != WatchResult::None &&
                 Cell(watches, id, 6) != U8("运行中");
        },
        ms);
  }
  std::int64_t OnlyWatch(WatchWindow* watches) {
    EXPECT_TRUE(WaitUntil([&] { return watches->ShownWatches().size() == 1u; }));
    return watches->ShownWatches().empty() ? 0 : watches->ShownWatches().front().id;
  }

  QStringList notices;
};

TEST_F(WatchWindowTest, AddRefusesWhatTheTabItselfRefusesWithTheTabsOwnMessage) {
  MessageRecorder messages;
  WatchWindow* watches = OpenWatches();
  ASSERT_NE(watches, nullptr);
  ShopTab* shop = window->Page<ShopTab>();
  RankGroup* rank = window->Page<ItemTab>()->Rank();
  struct Case {
    const char* what;
    std::function<void()> set;
    QPushButton* tabButton;  // gives the tab's own message for the same state
    Source source;
  };
  const Case cases[] = {
      {"no keyword", [] {}, Button("按钮数据采集"), kSearch},
      {"no address", [&] { shop->AddressBox()->clear(); }, shop->CollectButton(), kShop},
      {"a Taobao shop", [&] { shop->AddressBox()->setText(U8("http://shop123.taobao.com")); }, shop->CollectButton(),
       kShop},
      {"no item", [&] { rank->ItemBox()->clear(); }, rank->ItemButton(), kRankItem},
      {"an item link without an id", [&] { rank->ItemBox()->setText(U8("https://item.taobao.com/item.htm")); },
       rank->ItemButton(), kRankItem},
      {"no seller", [&] { rank->SellerBox()->clear(); }, rank->SellerButton(), kRankSeller},
      {"no keyword for the rank",
       [&] {
         rank->SellerBox()->setText(U8("奇栗小铺"));
         rank->KeywordBox()->clear();
       },
       rank->SellerButton(), kRankSeller},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set();
    messages.boxes.clear();
    QTest::mouseClick(c.tabButton, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return messages.boxes.size() == 1u; }));
    const QString tabSays = messages.boxes[0].text;
    AddFrom(watches, c.source);
    ASSERT_TRUE(WaitUntil([&] { return messages.boxes.size() == 2u; }));
    EXPECT_EQ(messages.boxes[1].text, tabSays);
  }

  // The shop box's hint is no address, and a label that cannot be a host
  // name is refused too (the tab would run it and get nothing, every time).
  for (const auto& [address, told] : {std::pair{"类比这样的格式：http://handuyishe.tmall.com", "请输入要采集的首页！"},
                                      std::pair{"http://bad_name!.tmall.com", "店铺地址无效"}}) {
    messages.boxes.clear();
    shop->AddressBox()->setText(U8(address));
    AddFrom(watches, kShop);
    ASSERT_TRUE(WaitUntil([&] { return messages.boxes.size() == 1u; })) << address;
    EXPECT_TRUE(messages.boxes[0].text.startsWith(U8(told))) << messages.boxes[0].text.toStdString();
  }
  // Nothing was added: a fresh read still shows no watch.
  const int seen = watches->Snapshots();
  watches->Refresh();
  ASSERT_TRUE(WaitUntil([&] { return watches->Snapshots() > seen; }));
  EXPECT_TRUE(watches->ShownWatches().empty());
}

TEST_F(WatchWindowTest, AddTakesTheJobOfEachTabAsItStandsWithTheScheduleAndRulesSet) {
  MessageRecorder messages;
  quillark::testing::ShopDemo demo;
  demo.items = 5;
  quillark::testing::ServeShop(market, demo);
  quillark::testing::ServeRankDemo(market, 0);
  WatchWindow* watches = OpenWatches();
  ASSERT_NE(watches, nullptr);

  TypeText(Find<QLineEdit>("编辑框1"), U8("连衣裙"));
  Find<QSlider>("滑块条1")->setValue(2);
  Find<QRadioButton>("单选框销量")->click();
  watches->IntervalBox()->setValue(30);
  watches->IntervalUnitBox()->setCurrentIndex(1);  // minutes
  watches->PriceBox()->setValue(8);
  AddFrom(watches, kSearch);

  ShopTab* shop = window->Page<ShopTab>();
  shop->AddressBox()->setText(U8("http://myshop.tmall.com"));
  shop->CategoryBox()->setChecked(true);
  watches->ScheduleKindBox()->setCurrentIndex(1);  // daily
  watches->DailyTimeBox()->setTime(QTime(7, 45));
  AddFrom(watches, kShop);

  RankGroup* rank = window->Page<ItemTab>()->Rank();
  rank->ItemBox()->setText(QString::fromStdString("https://item.taobao.com/item.htm?id=" +
                                                  std::to_string(quillark::testing::kRankDemoItem)));
  rank->KeywordBox()->setPlainText(U8("短裙\n连衣裙\n短裙"));
  AddFrom(watches, kRankItem);

  ASSERT_TRUE(WaitUntil([&] { return watches->ShownWatches().size() == 3u; }));
  const Watch& search = watches->ShownWatches()[0];
  EXPECT_EQ(search.kind, CollectionKind::Search);
  EXPECT_EQ(search.search.keyword, G("连衣裙"));
  EXPECT_EQ(search.search.pageCount, 2);
  EXPECT_EQ(search.search.sort, SearchSort::Sales);
  EXPECT_EQ(search.schedule.kind, ScheduleKind::Every);
  EXPECT_EQ(search.schedule.minutes, 30);
  EXPECT_EQ(search.rules.pricePercent, 8);
  EXPECT_EQ(search.rules.salesPercent, AlertRules{}.salesPercent);
  const Watch& shopWatch = watches->ShownWatches()[1];
  EXPECT_EQ(shopWatch.kind, CollectionKind::Shop);
  EXPECT_EQ(shopWatch.shop.address, "http://myshop.tmall.com");
  EXPECT_TRUE(shopWatch.shop.category);
  EXPECT_FALSE(shopWatch.shop.stock);
  EXPECT_EQ(shopWatch.schedule.kind, ScheduleKind::Daily);
  EXPECT_EQ(shopWatch.schedule.minutes, 7 * 60 + 45);
  const Watch& rankWatch = watches->ShownWatches()[2];
  EXPECT_EQ(rankWatch.kind, CollectionKind::Rank);
  EXPECT_EQ(rankWatch.rank.mode, RankMode::Item);
  EXPECT_EQ(rankWatch.rank.target, std::to_string(quillark::testing::kRankDemoItem));
  EXPECT_EQ(rankWatch.rank.keywords, (std::vector<std::string>{G("短裙"), G("连衣裙")}));
  EXPECT_EQ(watches->WatchesModel()->item(0, 3)->text(), U8("每30分钟"));
  EXPECT_EQ(watches->WatchesModel()->item(1, 3)->text(), U8("每天 07:45"));
  EXPECT_TRUE(messages.boxes.empty()) << messages.Texts().join(U8(" / ")).toStdString();

  // Each is due at once and runs in the background, one after another,
  // leaving the tabs' lists alone.
  for (const Watch& w : std::vector<Watch>(watches->ShownWatches()))
    EXPECT_TRUE(RanSince(watches, w.id, 1)) << w.id;
  EXPECT_EQ(window->Search().list.RowCount(), 0);
  EXPECT_EQ(shop->Session().list.RowCount(), 0);
  EXPECT_EQ(rank->Session().list.RowCount(), 0);
}

TEST_F(WatchWindowTest, RunNowAfterAPriceMovedGivesAlertsShownUnreadFirstAndBoldUntilMarkedRead) {
  MessageRecorder messages;
  WatchWindow* watches = OpenWatches();
  ASSERT_NE(watches, nullptr);
  OnePageOfDresses();
  AddFrom(watches, kSearch);
  const std::int64_t id = OnlyWatch(watches);
  ASSERT_NE(id, 0);
  // The first run, in the background at once, only records its base.
  ASSERT_TRUE(RanSince(watches, id, 1));
  EXPECT_EQ(Shown(watches, id)->lastResult, WatchResult::Finished);
  EXPECT_TRUE(watches->ShownAlerts().empty());
  EXPECT_EQ(Cell(watches, id, 6), U8("完成"));

  // The first item's price moves twice, each time before a 立即运行.
  std::vector<std::int64_t> alertIds;
  for (const char* price : {"1.00", "500.00"}) {
    SCOPED_TRACE(price);
    market.Handle(HostRole::TaobaoSearchHost, "/search", FirstItemAt(price));
    const std::size_t before = watches->ShownAlerts().size();
    watches->Select({id});
    QTest::mouseClick(Find<QPushButton>("按钮监控立即运行"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return watches->ShownAlerts().size() == before + 1; }, 60000));
    const Alert& newest = watches->ShownAlerts().front();
    EXPECT_EQ(newest.kind, AlertKind::Price);
    EXPECT_EQ(newest.newValue, price);
    EXPECT_FALSE(newest.read);
    alertIds.push_back(newest.id);
    ASSERT_TRUE(RanSince(watches, id, 1));
    EXPECT_EQ(Cell(watches, id, 6), U8("完成，1条提醒"));
  }
  // The status bar names the latest; tab 1's list was never touched.
  EXPECT_TRUE(window->WatchNoticePane()->text().contains(U8("连衣裙"))) << window->WatchNoticePane()->text().toStdString();
  EXPECT_TRUE(window->WatchNoticePane()->text().contains(U8("价格变动1条")));
  EXPECT_EQ(window->Search().list.RowCount(), 0);

  // Both unread: the newer on top, both bold.
  QAbstractItemModel* model = watches->AlertsModel();
  ASSERT_EQ(model->rowCount(), 2);
  const auto bold = [&](int row) { return model->data(model->index(row, 0), Qt::FontRole).value<QFont>().bold(); };
  EXPECT_TRUE(bold(0));
  EXPECT_TRUE(bold(1));
  // 标记已读 on the newer: the older unread one comes first now, in bold.
  watches->SelectAlerts({alertIds[1]});
  QTest::mouseClick(Find<QPushButton>("按钮监控标记已读"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return watches->ShownAlerts().back().read; }));
  EXPECT_EQ(watches->ShownAlerts().front().id, alertIds[0]);
  EXPECT_TRUE(bold(0));
  EXPECT_FALSE(bold(1));
  EXPECT_EQ(model->data(model->index(0, 2)).toString(), U8("价格变动"));
  // With nothing selected it marks every unread one.
  watches->SelectAlerts({});
  watches->MarkRead();
  ASSERT_TRUE(WaitUntil([&] { return watches->ShownAlerts().front().read; }));
  EXPECT_FALSE(bold(0));
  EXPECT_TRUE(watches->StatusLabel()->text().contains(U8("0条未读提醒"))) << watches->StatusLabel()->text().toStdString();
}

// A digest the robot did not take shows in the status line as `watch run`
// prints it, without the robot's token.
TEST_F(WatchWindowTest, ADeliveryThatFailedShowsInTheStatusLine) {
  MessageRecorder messages;
  auto robots = quillark::testing::ServeRobots(market);
  NotifyChannel ding;
  ding.name = "ding";
  ding.secrets.token = "ding-token-0123456789";
  ASSERT_TRUE(SaveChannels(ChannelsFileBeside(DefaultHistoryPath()), {ding}));
  WatchWindow* watches = OpenWatches();
  ASSERT_NE(watches, nullptr);
  OnePageOfDresses();
  AddFrom(watches, kSearch);
  const std::int64_t id = OnlyWatch(watches);
  ASSERT_NE(id, 0);
  ASSERT_TRUE(RanSince(watches, id, 1));  // the base: no alert, nothing sent

  robots->Queue(quillark::testing::Status(500, "busy"));
  market.Handle(HostRole::TaobaoSearchHost, "/search", FirstItemAt("1.00"));
  watches->Select({id});
  QTest::mouseClick(Find<QPushButton>("按钮监控立即运行"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return window->WatchNoticePane()->text().contains(U8("通知未送达：ding：")); }, 60000))
      << window->WatchNoticePane()->text().toStdString();
  EXPECT_TRUE(window->WatchNoticePane()->text().contains(U8("500")));
  EXPECT_FALSE(window->WatchNoticePane()->text().contains(U8("ding-token")));
  EXPECT_TRUE(robots->Inbox().empty());
}

TEST_F(WatchWindowTest, ADueWatchRunsInTheBackgroundWithAStatusLineAndANoticeAndAPausedOneDoesNot) {
  MessageRecorder messages;
  WatchWindow* watches = OpenWatches();
  ASSERT_NE(watches, nullptr);
  OnePageOfDresses();
  AddFrom(watches, kSearch);  // every hour
  const std::int64_t id = OnlyWatch(watches);
  ASSERT_TRUE(RanSince(watches, id, 1));
  watches->close();  // the runs go on without the watch window
  EXPECT_TRUE(notices.isEmpty());  // a base is no news

  // Two hours on, with the price moved: the next look finds it due.
  market.Handle(HostRole::TaobaoSearchHost, "/search", FirstItemAt("1.00"));
  const std::int64_t later = std::time(nullptr) + 2 * 3600;
  window->BackgroundRuns().SetClockForTests([later] { return later; });
  window->BackgroundRuns().CheckDue();
  ASSERT_TRUE(WaitUntil([&] { return !window->WatchNoticePane()->text().isEmpty(); }, 60000));
  EXPECT_TRUE(window->WatchNoticePane()->text().contains(U8("连衣裙：价格变动1条")))
      << window->WatchNoticePane()->text().toStdString();
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices[0].startsWith(U8("Quillark 监控提醒|"))) << notices[0].toStdString();
  EXPECT_EQ(window->Search().list.RowCount(), 0);
  ASSERT_TRUE(WaitUntil([&] { return window->BackgroundRuns().Idle(); }, 60000));
  auto stored = WatchStore(DefaultHistoryPath()).Get(id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->lastRunAt, later);
  EXPECT_GT(stored->nextDue, later);

  // Paused, it is not run however late it is.
  watches->show();
  watches->Select({id});
  QTest::mouseClick(Find<QPushButton>("按钮监控暂停启用"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return Shown(watches, id) != nullptr && !Shown(watches, id)->enabled; }));
  EXPECT_EQ(Cell(watches, id, 7), U8("已暂停"));
  const std::int64_t muchLater = later + 24 * 3600;
  window->BackgroundRuns().SetClockForTests([muchLater] { return muchLater; });
  window->BackgroundRuns().CheckDue();
  ASSERT_TRUE(WaitUntil([&] { return window->BackgroundRuns().Idle(); }, 60000));
  stored = WatchStore(DefaultHistoryPath()).Get(id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->lastRunAt, later);
}

TEST_F(WatchWindowTest, RemoveAsksFirstAndKeepsTheAlertsAsRecords) {
  MessageRecorder messages(QMessageBox::No);
  WatchWindow* watches = OpenWatches();
  ASSERT_NE(watches, nullptr);
  OnePageOfDresses();
  AddFrom(watches, kSearch);
  const std::int64_t id = OnlyWatch(watches);
  ASSERT_TRUE(RanSince(watches, id, 1));
  market.Handle(HostRole::TaobaoSearchHost, "/search", FirstItemAt("1.00"));
  watches->Select({id});
  watches->RunNow();
  ASSERT_TRUE(WaitUntil([&] { return watches->ShownAlerts().size() == 1u; }, 60000));

  watches->Select({id});
  watches->Remove();
  ASSERT_EQ(messages.boxes.size(), 1u);  // 否: nothing goes
  messages.Answer(QMessageBox::Yes);
  watches->Remove();
  ASSERT_TRUE(WaitUntil([&] { return watches->ShownWatches().empty(); }));
  EXPECT_EQ(watches->ShownAlerts().size(), 1u);
  EXPECT_EQ(watches->ShownAlerts().front().query, G("连衣裙"));
}

// A history with more alerts than a page: the window reads a page at a
// time, lists only the last half year, selects by id, and reads nothing
// while it is closed, whatever runs in the background.
TEST_F(WatchWindowTest, TheAlertListReadsAPageAtATimeOfTheLastHalfYearAndNothingWhileClosed) {
  MessageRecorder messages;
  const std::int64_t now = std::time(nullptr);
  constexpr int kRecent = 450;
  {
    WatchStore store(DefaultHistoryPath());
    std::vector<Alert> alerts;
    for (int i = 0; i < kRecent + 5; ++i) {
      Alert a;
      // Five older than the list's half year, then one a minute up to now.
      a.at = i < 5 ? now - (kListedAlertDays + 1) * 24 * 3600 - i : now - (kRecent + 5 - i) * 60;
      a.watchId = 1;
      a.kind = AlertKind::Price;
      a.query = G("连衣裙");
      a.itemId = std::to_string(520000000 + i);
      alerts.push_back(a);
    }
    ASSERT_TRUE(store.AddAlerts(alerts));
  }
  WatchWindow* watches = OpenWatches();
  ASSERT_NE(watches, nullptr);
  const auto listedOnly = [&] {
    for (const Alert& a : watches->ShownAlerts())
      if (a.at < now - kListedAlertSeconds) return false;
    return true;
  };
  ASSERT_EQ(watches->ShownAlerts().size(), static_cast<std::size_t>(WatchWindow::kAlertPageRows));
  EXPECT_TRUE(listedOnly());
  EXPECT_EQ(watches->ShownAlerts().front().at, now - 60) << "the newest first";
  EXPECT_TRUE(watches->StatusLabel()->text().contains(U8("450条未读提醒"))) << watches->StatusLabel()->text().toStdString();

  // Scrolled to the end, the list reads the next page, until the half year's end.
  QAbstractItemModel* model = watches->AlertsModel();
  for (std::size_t expected : {400u, 450u}) {
    ASSERT_TRUE(model->canFetchMore({}));
    model->fetchMore({});
    ASSERT_TRUE(WaitUntil([&] { return watches->ShownAlerts().size() == expected; })) << expected;
  }
  EXPECT_FALSE(model->canFetchMore({}));
  EXPECT_TRUE(listedOnly());
  EXPECT_EQ(model->rowCount(), kRecent);

  // Every other one of the first hundred selected, then 标记已读.
  std::vector<std::int64_t> picked;
  for (int r = 0; r < 100; r += 2) picked.push_back(watches->ShownAlerts()[static_cast<std::size_t>(r)].id);
  watches->SelectAlerts(picked);
  watches->MarkRead();
  ASSERT_TRUE(WaitUntil([&] { return watches->StatusLabel()->text().contains(U8("400条未读提醒")); }))
      << watches->StatusLabel()->text().toStdString();
  for (std::int64_t id : picked) {
    for (const Alert& a : watches->ShownAlerts()) {
      if (a.id == id) {
        EXPECT_TRUE(a.read) << id;
      }
    }
  }

  // Closed, it hears nothing of a background run: no snapshot is read for it.
  watches->close();
  ASSERT_TRUE(WaitUntil([&] { return window->BackgroundRuns().Idle(); }));
  const int seen = watches->Snapshots();
  Watch due;
  SearchRequest request;
  request.keyword = G("连衣裙");
  request.pageCount = 1;
  ASSERT_TRUE(SetSearchJob(request, {}, due).empty());
  due.schedule = WatchSchedule{ScheduleKind::Every, 60};
  due.enabled = true;
  const std::int64_t id = WatchStore(DefaultHistoryPath()).Add(due, now);
  ASSERT_NE(id, 0);
  window->BackgroundRuns().CheckDue();
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto w = WatchStore(DefaultHistoryPath()).Get(id);
        return w && w->lastResult != WatchResult::None && window->BackgroundRuns().Idle();
      },
      60000));
  EXPECT_EQ(watches->Snapshots(), seen);
  // Open again, it reads afresh.
  watches->show();
  ASSERT_TRUE(WaitUntil([&] { return watches->Snapshots() > seen && watches->ShownWatches().size() == 1u; }));
}

// Last in this file: it ends the program (the process-wide stop and the
// globals), as closing the window does.
TEST(WatchShutdown, ClosingTheMainWindowDuringABackgroundRunStopsItAsStoppedAndStillDue) {
  // Slow pages: ten of them take far longer than the test waits.
  ClosingProgram program(300);
  ASSERT_TRUE(program.data.isValid());
  MainWindow* window = program.Window();
  ASSERT_TRUE(WaitUntil([&] { return window->findChild<QPushButton*>(U8("按钮数据采集"))->isEnabled(); }));
  TypeText(window->findChild<QLineEdit*>(U8("编辑框1")), U8("连衣裙"));
  window->findChild<QSlider*>(U8("滑块条1"))->setValue(10);
  window->ShowWatches();
  window->Watches()->AddMenu()->actions().at(kSearch)->trigger();
  // Under way: the first search page was asked for.
  ASSERT_TRUE(
      WaitUntil([&] { return window->BackgroundRuns().Running() && !program.market.RequestsTo(HostRole::TaobaoSearchHost).empty(); }, 30000));
  const std::int64_t closedAt = std::time(nullptr);

  EXPECT_TRUE(CloseLastWindow(window));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(EndProgram(program.windows, 15000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  // Saved as stopped, and still due: the next start runs it again.
  WatchStore store(DefaultHistoryPath());
  const std::vector<Watch> saved = store.List();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].lastResult, WatchResult::Stopped);
  EXPECT_LE(saved[0].nextDue, closedAt + 1);
  const std::vector<HistoryEntry> collections = store.History().List();
  ASSERT_EQ(collections.size(), 1u);
  EXPECT_EQ(collections[0].end, CollectionEnd::Stopped);
  ResetStopForTests();
  CreateGlobals();
}

}  // namespace
}  // namespace quillark::ui
