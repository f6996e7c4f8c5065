/*
 * Tests how a price-history reply becomes fields, points, text and a chart, and how the query and
 * picture fetch behave against a FakeMarketplace. ParsePriceHistory cuts a reply into a
 * PriceHistory, which PriceHistoryText, PriceHistoryChart and PriceBarLabel then read.
 * QueryPriceHistory sends the item link to the price host and parses whatever comes back;
 * FetchPricePicture then requests the history's picture URL, and PriceQueryNotes turns the
 * outcomes recorded in RequestResult into a message. Point times are epoch seconds shown as local
 * dates, so the expected labels depend on the time zone the tests run under.
 */
#include "core/prices/price_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/text/charset.h"
#include "tests/support/demo_prices.h"
#include "tests/support/fake_marketplace.h"

// The tests run with TZ=Asia/Shanghai; the epoch seconds below are midnights there.
namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::PriceHistoryReply;
using testing::PriceReplyPoint;

constexpr long long kJune1 = 1496246400;  // 2017-06-01 00:00 at UTC+8
constexpr long long kDay = 24 * 3600;

// Converts back to UTF-8 so the expectations can be written as UTF-8 literals.
std::string Utf8(const std::string& gbk) { return GbkToUtf8(gbk); }

// The cases fit a maximum of the value × 4 / 3 cut to an integer: 259 gives 345.33, so 345, and 59
// gives 78.67, so 78. Zero, negative and NaN inputs give 0 and 0. Infinity and 1e300 are clamped
// first, so both give the same finite axis.
TEST(PriceChartScale, AxisMaximumAndStep) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double m;
    std::int64_t maximum, step;
  } cases[] = {
      {259, 345, 30},    {1234.5, 1646, 100}, {59, 78, 5},  {8, 10, 0},   {120, 160, 10},
      {150, 200, 20},    // q = 15: half away from zero
      {0, 0, 0},         {-5, 0, 0},          {99999, 133332, 10000},
      // Saturated before any conversion: no overflow, a step of the limit's size.
      {inf, 1333333333333333, 100000000000000}, {1e300, 1333333333333333, 100000000000000},
      {std::nan(""), 0, 0},
  };
  for (const Case& c : cases) {
    const PriceAxis axis = PriceChartScale(c.m);
    EXPECT_EQ(axis.maximum, c.maximum) << c.m;
    EXPECT_EQ(axis.step, c.step) << c.m;
  }
}

TEST(PriceValue, ReadsTheLeadingNumberAndSaturates) {
  // PriceValue reads the leading number. Text with no number gives 0, and magnitudes past
  // kPriceLimit, including a 20-digit integer, clamp to plus or minus the limit.
  EXPECT_EQ(PriceValue("199.50"), 199.5);
  EXPECT_EQ(PriceValue("abc"), 0);
  EXPECT_EQ(PriceValue(""), 0);
  EXPECT_EQ(PriceValue("1e400"), kPriceLimit);
  EXPECT_EQ(PriceValue("-1e400"), -kPriceLimit);
  EXPECT_EQ(PriceValue("99999999999999999999"), kPriceLimit);
}

// Appends midnight to each date and gives every point the price "1".
std::vector<PricePoint> PointsOn(std::vector<std::string> dates) {
  std::vector<PricePoint> points;
  for (std::string& d : dates) points.push_back({std::move(d) + " 00:00:00", "1"});
  return points;
}

TEST(PriceBarLabel, RunsToTheDayBeforeTheNextPointAndTheLastToToday) {
  // Today is fixed so the last bar's label has a known end.
  const LocalDateTime today{2018, 1, 5, 14, 30, 0};
  struct Case {
    const char* name;
    std::vector<std::string> dates;
    std::vector<std::string> labels;  // UTF-8
  } cases[] = {
      {"within a month", {"2017-6-1", "2017-6-10", "2017-6-20"}, {"06/01至06/09", "06/10至06/19", "06/20至01/05"}},
      {"first of a month", {"2017-6-15", "2017-7-1"}, {"06/15至06/30", "07/01至01/05"}},
      {"first of March in a leap year", {"2016-2-20", "2016-3-1"}, {"02/20至02/29", "03/01至01/05"}},
      {"across the year end", {"2017-12-20", "2018-1-1"}, {"12/20至12/31", "01/01至01/05"}},
      {"two points on one day", {"2017-6-1", "2017-6-1", "2017-6-3"}, {"06/01至05/31", "06/01至06/02", "06/03至01/05"}},
      {"a time that is no date", {"", "2017-6-3"}, {"至06/02", "06/03至01/05"}},
  };
  for (const Case& c : cases) {
    std::vector<PricePoint> points = PointsOn(c.dates);
    // PointsOn has already appended a time, so the field is cleared to make a point with no date
    // at all. Its label then keeps only the "至" part and the end date.
    if (c.dates[0].empty()) points[0].when.clear();
    ASSERT_EQ(points.size(), c.labels.size());
    for (std::size_t i = 0; i < points.size(); ++i)
      EXPECT_EQ(Utf8(PriceBarLabel(points, i, today)), c.labels[i]) << c.name << " bar " << i;
  }
  // Index 0 on an empty list gives "".
  EXPECT_EQ(PriceBarLabel({}, 0, today), "");
}

TEST(ParsePriceHistory, CutsTheFieldsAndPoints) {
  const std::string reply = PriceHistoryReply(
      "雪纺连衣裙 it's <b>new</b>", "小店", "★★★★☆", "http://img.example/bao/item",
      {{kJune1, "120"}, {kJune1 + 9 * kDay, "99.5"}, {kJune1 + 19 * kDay, "120.0"}}, "299.00", "189.00");
  const PriceHistory h = ParsePriceHistory(reply);
  EXPECT_EQ(Utf8(h.title), "雪纺连衣裙 it's <b>new</b>");
  EXPECT_EQ(Utf8(h.shop), "小店");
  EXPECT_EQ(Utf8(h.stars), "★★★★☆");
  // UsedPrice is written as a number, so the price is the quoted Price after it.
  EXPECT_EQ(h.usedPrice, "299.00");
  EXPECT_EQ(h.price, "189.00");
  // The reply's picture address gets "_240x240.jpg" appended.
  EXPECT_EQ(h.pictureUrl, "http://img.example/bao/item_240x240.jpg");
  ASSERT_EQ(h.points.size(), 3u);
  // Dates are written with unpadded month and day, followed by the time.
  EXPECT_EQ(h.points[0].when, "2017-6-1 00:00:00");
  EXPECT_EQ(h.points[1].when, "2017-6-10 00:00:00");
  EXPECT_EQ(h.points[2].price, "120.0");
  // The maximum of 120, 99.5 and 120.0.
  EXPECT_EQ(h.maxPrice, 120);
  EXPECT_EQ(Utf8(PriceHistoryText(h)),
            "店铺：小店\r\n原价：299.00\r\n促销价：189.00\r\n★★★★☆\r\n标题：雪纺连衣裙 it's <b>new</b>");
}

TEST(ParsePriceHistory, KeepsTheLastTwentyPointsAndTheirMaximum) {
  std::vector<PriceReplyPoint> points;
  // 25 days of points: the first five are priced 500, then 105 up to 124.
  for (int i = 0; i < 25; ++i) points.push_back({kJune1 + i * kDay, i < 5 ? "500" : std::to_string(100 + i)});
  const PriceHistory h = ParsePriceHistory(PriceHistoryReply("t", "s", "", "", points));
  // Only the last kMaxPricePoints are kept. The five 500s are dropped, so the first kept point is
  // day 5 and the maximum is 124.
  ASSERT_EQ(h.points.size(), kMaxPricePoints);
  EXPECT_EQ(h.points.front().when, "2017-6-6 00:00:00");
  EXPECT_EQ(h.points.back().price, "124");
  EXPECT_EQ(h.maxPrice, 124) << "the dropped points' 500 is not the maximum";
}

TEST(ParsePriceHistory, EmptyAndOddReplies) {
  const PriceHistory empty = ParsePriceHistory("");
  EXPECT_EQ(empty.title, "");
  // The suffix is appended even when the reply has no picture address.
  EXPECT_EQ(empty.pictureUrl, "_240x240.jpg");
  EXPECT_TRUE(empty.points.empty());
  EXPECT_EQ(empty.maxPrice, 0);
  EXPECT_EQ(Utf8(PriceHistoryText(empty)), "店铺：\r\n原价：\r\n促销价：\r\n\r\n标题：");

  // Every "[a,b]" is a point: a title holding "[" before the prices gives a
  // false first point, taken as it comes.
  const PriceHistory bracket =
      ParsePriceHistory(PriceHistoryReply("[包邮, 特价] 裙", "s", "", "", {{kJune1, "88"}}));
  // The "[" in the title makes a false first point with no date, ahead of the real one.
  ASSERT_EQ(bracket.points.size(), 2u);
  EXPECT_EQ(bracket.points[0].when, "");
  EXPECT_EQ(bracket.points[1].price, "88");

  // Prices that are no number count as 0; huge ones saturate.
  const PriceHistory odd = ParsePriceHistory("[1496246400,abc][1496332800,1e400]");
  ASSERT_EQ(odd.points.size(), 2u);
  EXPECT_EQ(odd.maxPrice, kPriceLimit);
  // The bars carry the points' values: 0 for text that is not a number, the limit for the huge
  // price.
  const PriceChart chart = PriceHistoryChart(odd, LocalDateTime{2017, 6, 5});
  ASSERT_EQ(chart.data.bars.size(), 2u);
  EXPECT_EQ(chart.data.bars[0].value, 0);
  EXPECT_EQ(chart.data.bars[1].value, kPriceLimit);
}

TEST(PriceHistoryChart, OneBarPerPointWithItsLabelAndTheScale) {
  const PriceHistory h = ParsePriceHistory(PriceHistoryReply(
      "t", "s", "", "", {{kJune1, "120"}, {kJune1 + 9 * kDay, "99.5"}, {kJune1 + 19 * kDay, "120"}}));
  const PriceChart chart = PriceHistoryChart(h, LocalDateTime{2017, 7, 2});
  EXPECT_EQ(Utf8(chart.title), "销售金额");
  EXPECT_EQ(Utf8(chart.data.categoriesCaption), "日期");
  EXPECT_EQ(Utf8(chart.data.valuesCaption), "价格");
  // A maximum of 120 gives an axis of 160 with steps of 10, as in the scale cases. The last label
  // runs to the date passed in as today.
  EXPECT_EQ(chart.data.axisMaximum, 160);
  EXPECT_EQ(chart.axisStep, 10);
  ASSERT_EQ(chart.data.bars.size(), 3u);
  EXPECT_EQ(Utf8(chart.data.bars[2].label), "06/20至07/02");
  EXPECT_EQ(chart.data.bars[1].value, 99.5);
}

TEST(QueryPriceHistory, SendsTheWholeLinkEncodedAndFetchesThePicture) {
  FakeMarketplace market;
  const std::string picture = market.Url(HostRole::PriceHistoryHost, "/pic/item");
  // The picture is served by the same fake host, so the fetch below goes through the market too.
  market.Serve(HostRole::PriceHistoryHost, "/ext/productLinkSearch",
               testing::Ok(PriceHistoryReply("裙", "店", "", picture, {{kJune1, "59"}})));
  market.Serve(HostRole::PriceHistoryHost, "/pic/item_240x240.jpg", testing::Ok("picture bytes", "image/jpeg"));

  const PriceHistory h = QueryPriceHistory(G("https://item.taobao.com/item.htm?id=42&spm=a_b ~中"));
  auto requests = market.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // The whole link is percent-encoded, '_' and '~' included, and its non-ASCII character comes out
  // as the bytes %E4%B8%AD. callback is sent empty.
  EXPECT_EQ(requests[0].target,
            "/ext/productLinkSearch?group=items,prices&link=https%3A%2F%2Fitem.taobao.com%2Fitem.htm%3Fid%3D42%26spm%3D"
            "a%5Fb%20%7E%E4%B8%AD&callback=");
  ASSERT_EQ(h.points.size(), 1u);
  EXPECT_EQ(h.pictureUrl, picture + "_240x240.jpg");

  EXPECT_EQ(FetchPricePicture(h), "picture bytes");
  requests = market.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The picture fetch is the second request, made to the suffixed path.
  EXPECT_EQ(requests[1].target, "/pic/item_240x240.jpg");
}

TEST(QueryPriceHistory, AFailedRequestParsesAsAnEmptyReplyAndFetchesNoPicture) {
  FakeMarketplace market;
  market.Serve(HostRole::PriceHistoryHost, "/ext/productLinkSearch", testing::Status(500, "oops"));
  RequestResult asked;
  // asked records how the query went, for PriceQueryNotes below.
  const PriceHistory h = QueryPriceHistory("123", &asked);
  EXPECT_EQ(h.pictureUrl, "_240x240.jpg");
  EXPECT_TRUE(h.points.empty());
  RequestResult fetched;
  EXPECT_EQ(FetchPricePicture(h, &fetched), "");
  // With no picture address there is nothing to fetch, so the count stays at one request.
  EXPECT_EQ(market.Requests().size(), 1u);
  // The note names the failed history query and its status.
  EXPECT_EQ(Utf8(PriceQueryNotes(h, asked, &fetched)), "历史价格查询失败（status 500）");
}

TEST(QueryPriceHistory, AnErrorPageIsNoPicture) {
  FakeMarketplace market;
  const std::string picture = market.Url(HostRole::PriceHistoryHost, "/pic/item");
  market.Serve(HostRole::PriceHistoryHost, "/ext/productLinkSearch",
               testing::Ok(PriceHistoryReply("裙", "店", "", picture, {{kJune1, "59"}})));
  // A 404 still has a body, but that body must not be returned as a picture.
  market.Serve(HostRole::PriceHistoryHost, "/pic/item_240x240.jpg", testing::Status(404, "<html>404</html>"));
  RequestResult asked, fetched;
  const PriceHistory h = QueryPriceHistory("1", &asked);
  EXPECT_EQ(FetchPricePicture(h, &fetched), "");
  EXPECT_EQ(Utf8(PriceQueryNotes(h, asked, &fetched)), "商品图片下载失败（status 404）");
  // Not asked for the picture, or all went well: nothing to say.
  EXPECT_EQ(PriceQueryNotes(h, asked, nullptr), "");
  // Serving the path again replaces the 404 handler. The same history then fetches its picture,
  // and there is nothing to note.
  market.Serve(HostRole::PriceHistoryHost, "/pic/item_240x240.jpg", testing::Ok("picture bytes", "image/jpeg"));
  EXPECT_EQ(FetchPricePicture(h, &fetched), "picture bytes");
  EXPECT_EQ(PriceQueryNotes(h, asked, &fetched), "");
}

}  // namespace
}  // namespace quillark
