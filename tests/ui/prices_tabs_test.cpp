// Tab 8 (price history) and the bar chart control both chart pages use.
#include <gtest/gtest.h>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QValueAxis>

#include "core/model/bar_chart.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "tests/support/demo_prices.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/gate.h"
#include "tests/ui/main_window_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/bar_chart_view.h"
#include "ui/main_window.h"
#include "ui/prices/price_history_tab.h"

namespace quillark::ui {
namespace {

using namespace quillark::ui::testing;
using quillark::testing::FakeMarketplace;
using quillark::testing::PriceHistoryReply;
using quillark::testing::PriceReplyPoint;
using quillark::testing::Response;

// The query points below are placed at whole-day offsets from this instant, so each bar's date
// label can be predicted.
constexpr long long kJune1 = 1496246400;  // 2017-06-01 00:00 at UTC+8 (the tests' zone)
// Seconds in one day; adding multiples of it to kJune1 moves a point by whole days.
constexpr long long kDay = 24 * 3600;

// Returns the first bar set of the chart's first series. It returns null when the chart has no
// series, when that series is not a QBarSeries, or when it has no sets. The waits use a non-null
// result as the sign that the tab has drawn its chart.
QBarSet* Bars(QChart* chart) {
  const auto series = chart->series();
  if (series.isEmpty()) return nullptr;
  auto* bar = qobject_cast<QBarSeries*>(series.front());
  return bar && !bar->barSets().isEmpty() ? bar->barSets().front() : nullptr;
}

// Opens the main window against a fake marketplace and keeps a pointer to the price history page,
// so each test only has to choose the reply and the link.
class PriceHistoryTabTest : public MainWindowFixture {
 protected:
  // The picture route must be served before the window opens. It serves the reply's picture URL
  // with "_240x240.jpg" appended, which is the path the tab fetches. The 300x200 image is not
  // square, so the test can check that it is scaled without stretching.
  void SetUp() override {
    quillark::testing::ServeBusyMarketplace(market);
    picture = market.Url(HostRole::PriceHistoryHost, "/pic/item");
    market.Serve(HostRole::PriceHistoryHost, "/pic/item_240x240.jpg",
                 quillark::testing::Ok(quillark::testing::GradientBitmap(300, 200), "image/jpeg"));
    OpenWindow();
    tab = window->Page<PriceHistoryTab>();
    ASSERT_NE(tab, nullptr);
    // Pins the tab's "today" to a fixed moment. The last bar's range ends on that day, so its
    // label is predictable.
    tab->SetClock([] { return LocalDateTime{2017, 7, 2, 12, 0, 0}; });
    // Index 7 is the eighth tab, the one labelled 【8】.
    window->Tabs()->setCurrentIndex(7);
  }
  // Serves a price history reply whose title and shop name contain HTML tags, so the tests can
  // check that they are shown literally. delayMs lets a test slow the reply down.
  void Answer(const std::vector<PriceReplyPoint>& points, int delayMs = 0) {
    Response r = quillark::testing::Ok(
        PriceHistoryReply("雪纺裙 <b>新款</b>", "<i>小店</i>", "★★★★", picture, points), "application/javascript");
    r.delayMs = delayMs;
    market.Serve(HostRole::PriceHistoryHost, "/ext/productLinkSearch", r);
  }
  QPushButton* QueryButton() { return window->findChild<QPushButton*>(U8("按钮历史价格查询")); }
  void Query(const QString& link) {
    window->findChild<QLineEdit*>(U8("编辑框历史最低价链接"))->setText(link);
    QTest::mouseClick(QueryButton(), Qt::LeftButton);
  }
  QChart* Chart() { return tab->ChartView()->Chart(); }

  std::string picture;
  PriceHistoryTab* tab = nullptr;
};

// The first group of checks pins the widgets' object names and captions, which the page is looked
// up by.
TEST_F(PriceHistoryTabTest, TheQueryShowsPictureTextAndChart) {
  EXPECT_EQ(window->Tabs()->tabText(7), U8("【8】历史价格查询"));
  EXPECT_EQ(window->findChild<QLabel*>(U8("透明标签14"))->text(), U8("输入单品链接："));
  EXPECT_EQ(QueryButton()->text(), U8("查询"));
  EXPECT_EQ(tab->Picture()->objectName(), U8("图片框历史价格"));
  EXPECT_EQ(tab->Picture()->size(), QSize(240, 240));

  MessageRecorder messages;
  // Two points on one day: each keeps its own bar and label.
  Answer({{kJune1, "120"}, {kJune1 + 9 * kDay, "99.5"}, {kJune1 + 9 * kDay + 3600, "95"}, {kJune1 + 19 * kDay, "120"}});
  Query(U8("https://item.taobao.com/item.htm?id=1&ali_trackid=2:mm"));
  // The button is enabled again and the chart has a bar set only when the whole query, picture
  // included, has finished.
  ASSERT_TRUE(WaitUntil([&] { return QueryButton()->isEnabled() && Bars(Chart()); }));

  const auto requests = market.RequestsTo(HostRole::PriceHistoryHost);
  ASSERT_EQ(requests.size(), 2u);
  // The link is sent percent-encoded in full. Even '_' becomes %5F, and ':' and '&' are escaped.
  // The callback parameter is left empty.
  EXPECT_EQ(requests[0].target,
            "/ext/productLinkSearch?group=items,prices&link=https%3A%2F%2Fitem.taobao.com%2Fitem.htm%3Fid%3D1%26ali%5F"
            "trackid%3D2%3Amm&callback=");
  EXPECT_EQ(requests[1].target, "/pic/item_240x240.jpg");

  ASSERT_FALSE(tab->Picture()->pixmap().isNull());
  // The 300x200 picture is scaled by 0.8 to fit the 240x240 frame while keeping its shape, which
  // gives 240x160.
  EXPECT_EQ(tab->Picture()->pixmap().size(), QSize(240, 160));
  // The text label is plain text, so the HTML tags from the reply appear as written instead of
  // being rendered.
  EXPECT_EQ(tab->Text()->textFormat(), Qt::PlainText);
  EXPECT_EQ(tab->Text()->text(), U8("店铺：<i>小店</i>\n原价：299.00\n促销价：199.00\n★★★★\n标题：雪纺裙 <b>新款</b>"));

  QBarSet* bars = Bars(Chart());
  ASSERT_EQ(bars->count(), 4);
  EXPECT_EQ(bars->at(1), 99.5);
  auto* categories = qobject_cast<QBarCategoryAxis*>(Chart()->axes(Qt::Horizontal).value(0));
  ASSERT_NE(categories, nullptr);
  QStringList labels = categories->categories();
  ASSERT_EQ(labels.size(), 4);
  // The category labels may carry U+200B zero-width spaces. They are removed here so that only the
  // visible text is compared.
  labels.replaceInStrings(QString(QChar(0x200B)), QString());
  // The points fall on day 0, day 9, day 9 plus one hour, and day 19. Each label runs from its
  // point's day to the day before the next point's day. The second point's next point shares its
  // day, so its label ends a day before it starts. The last label runs to the clock's day.
  EXPECT_EQ(labels, (QStringList{U8("06/01至06/09"), U8("06/10至06/09"), U8("06/10至06/19"), U8("06/20至07/02")}));
  EXPECT_EQ(categories->titleText(), U8("日期"));
  auto* values = qobject_cast<QValueAxis*>(Chart()->axes(Qt::Vertical).value(0));
  ASSERT_NE(values, nullptr);
  // The axis top is set above the highest price, 120, and steps by 10 with dynamic ticks.
  EXPECT_EQ(values->max(), 160.0);
  EXPECT_EQ(values->tickInterval(), 10.0);
  EXPECT_EQ(values->tickType(), QValueAxis::TicksDynamic);
  EXPECT_EQ(values->titleText(), U8("价格"));
  // The value caption is drawn beside the chart one character per line.
  EXPECT_EQ(tab->ChartView()->ValueCaption()->text(), U8("价\n格"));
  EXPECT_EQ(Chart()->title(), U8("销售金额"));
  EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(PriceHistoryTabTest, LongAndEmptyHistories) {
  std::vector<PriceReplyPoint> points;
  // Builds 25 daily points priced 10 through 34.
  for (int i = 0; i < 25; ++i) points.push_back({kJune1 + i * kDay, std::to_string(10 + i)});
  Answer(points);
  Query("1");
  ASSERT_TRUE(WaitUntil([&] { return QueryButton()->isEnabled() && Bars(Chart()); }));
  // Only 20 bars are kept. The last bar is 34, the 25th price, so the kept bars are the most
  // recent 20 points.
  EXPECT_EQ(Bars(Chart())->count(), 20);
  EXPECT_EQ(Bars(Chart())->at(19), 34.0);

  // An empty reply: no picture request, the captions with empty values, an
  // empty chart on a small default axis, no message.
  MessageRecorder messages;
  // Clearing the recorded requests lets the next check count only what the empty reply causes.
  market.ClearRequests();
  market.Serve(HostRole::PriceHistoryHost, "/ext/productLinkSearch", quillark::testing::Ok(""));
  Query("2");
  // An empty reply still leaves a bar set, but one with zero bars, so the wait can tell this
  // query's end apart from the previous chart.
  ASSERT_TRUE(WaitUntil([&] { return QueryButton()->isEnabled() && Bars(Chart()) && Bars(Chart())->count() == 0; }));
  // The single request is the query itself. With no data there is no picture URL to fetch.
  EXPECT_EQ(market.Requests().size(), 1u);
  EXPECT_TRUE(tab->Picture()->pixmap().isNull());
  EXPECT_EQ(tab->Text()->text(), U8("店铺：\n原价：\n促销价：\n\n标题："));
  auto* values = qobject_cast<QValueAxis*>(Chart()->axes(Qt::Vertical).value(0));
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->max(), 10.0);
  EXPECT_TRUE(messages.boxes.empty());
}

// A failed query or picture is said under the block, which keeps its captions.
TEST_F(PriceHistoryTabTest, WhatFailedIsSaidInTheResultArea) {
  // Each case gives a query reply, a picture reply and the full text expected under the block. The
  // failure line follows the captions.
  struct Case {
    const char* name;
    Response reply;
    Response picture;
    QString text;
  } cases[] = {
      {"service error", quillark::testing::Status(503, "busy"), quillark::testing::Ok("x"),
       U8("店铺：\n原价：\n促销价：\n\n标题：\n历史价格查询失败（status 503）")},
      {"picture error",
       quillark::testing::Ok(PriceHistoryReply("裙", "店", "★", picture, {{kJune1, "120"}}), "application/javascript"),
       quillark::testing::Status(404, "<html>404</html>"),
       U8("店铺：店\n原价：299.00\n促销价：199.00\n★\n标题：裙\n商品图片下载失败（status 404）")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both routes are re-served for every case, so no reply carries over from the previous case.
    market.Serve(HostRole::PriceHistoryHost, "/ext/productLinkSearch", c.reply);
    market.Serve(HostRole::PriceHistoryHost, "/pic/item_240x240.jpg", c.picture);
    // Clearing the text first means the wait below passes only once this case's query has written
    // its result.
    tab->Text()->clear();
    Query("1");
    ASSERT_TRUE(WaitUntil([&] { return QueryButton()->isEnabled() && !tab->Text()->text().isEmpty(); }));
    EXPECT_EQ(tab->Text()->text(), c.text);
    EXPECT_TRUE(tab->Picture()->pixmap().isNull());
  }
}

TEST_F(PriceHistoryTabTest, TheWindowStaysResponsiveDuringASlowReply) {
  Answer({{kJune1, "59"}});
  // The gate holds the query reply until it is opened, so the test can act while the query is
  // still running.
  auto gate = std::make_shared<quillark::testing::Gate>();
  quillark::testing::HoldRoute(market, HostRole::PriceHistoryHost, "/ext/productLinkSearch", gate);
  Query("1");
  // The query button stays disabled from the click until the reply is handled.
  EXPECT_FALSE(QueryButton()->isEnabled());
  bool ticked = false;
  // A zero-delay timer fires only when the event loop runs. It firing while the reply is held
  // shows the window keeps processing events.
  QTimer::singleShot(0, [&] { ticked = true; });
  ASSERT_TRUE(WaitUntil([&] { return ticked; }, 1000));
  EXPECT_FALSE(QueryButton()->isEnabled()) << "the answer came before the window's own events";
  TypeText(window->findChild<QLineEdit*>(U8("编辑框历史最低价链接")), U8("2"));
  // The edit already held "1", so the typed "2" is appended. This shows that input is still
  // accepted during the query.
  EXPECT_EQ(window->findChild<QLineEdit*>(U8("编辑框历史最低价链接"))->text(), U8("12"));
  gate->Open();
  ASSERT_TRUE(WaitUntil([&] { return QueryButton()->isEnabled(); }));
  ASSERT_NE(Bars(Chart()), nullptr);
  EXPECT_EQ(Bars(Chart())->count(), 1);
}

// The chart control on tab three is the same BarChartView class. It is driven directly through
// Show, without a query.
TEST_F(PriceHistoryTabTest, TabThreeSharesTheChartControl) {
  auto* chart = window->findChild<BarChartView*>(U8("柱状图控件1"));
  ASSERT_NE(chart, nullptr);
  BarChartData data;
  data.categoriesCaption = G("价格区间");
  data.valuesCaption = G("销售量均值");
  data.bars = {{"1-2", 3}};
  chart->Show(data);
  EXPECT_EQ(chart->ValueCaption()->text(), U8("销\n售\n量\n均\n值"));
  auto* values = qobject_cast<QValueAxis*>(chart->Chart()->axes(Qt::Vertical).value(0));
  ASSERT_NE(values, nullptr);
  // The axis keeps its title text but hides it, because the caption label beside the chart shows
  // it instead.
  EXPECT_FALSE(values->isTitleVisible());
  EXPECT_EQ(values->titleText(), U8("销售量均值"));
  // The data sets no step, so the axis keeps fixed ticks instead of the dynamic ones used on tab
  // 8.
  EXPECT_EQ(values->tickType(), QValueAxis::TicksFixed) << "no step: the axis's own ticks";
}

}  // namespace
}  // namespace quillark::ui

