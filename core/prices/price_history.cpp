/*
 * Builds the price-history service address, cuts the item fields and the price points out of its
 * reply with text markers and a regex, and turns the result into a text block and bar-chart data.
 * QueryPriceHistory chains PriceHistoryAddress, the HTTP request and ParsePriceHistory.
 * FetchPricePicture and PriceQueryNotes both rely on NamesPicture to tell a real address from the
 * bare suffix. PriceHistoryChart takes its axis from PriceChartScale over maxPrice and one label
 * per point from PriceBarLabel, which needs today's date for the last bar.
 */
#include "core/prices/price_history.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/text/charset.h"
#include "core/text/encoding.h"
#include "core/text/regex_object.h"
#include "core/text/text.h"
#include "core/web/hosts.h"

namespace quillark {

namespace {

// Always appended to whatever the LargeImageUrl cut gave, so an address equal to this alone means
// the reply named no picture.
constexpr std::string_view kPictureSuffix = "_240x240.jpg";

// Month and day of a point's time, "MM/DD"; nothing when it does not parse.
std::string MonthDay(const std::optional<LocalDateTime>& t) {
  return t ? FormatDateTime(*t, DateStyle::Slash, DatePart::MonthDay) : std::string();
}

}  // namespace

std::string PriceHistoryAddress(std::string_view link) {
  std::string path = "/ext/productLinkSearch?group=items,prices&link=";
  path += UrlEncodeUtf8(link, true);
  path += "&callback=";
  return UrlFor(HostRole::PriceHistoryHost, "http", path);
}

double PriceValue(std::string_view price) {
  const double v = LeadingNumber(price);
  // A text with no leading number gives 0; the clamp then keeps any huge value within
  // ±kPriceLimit.
  if (std::isnan(v)) return 0;
  return std::clamp(v, -kPriceLimit, kPriceLimit);
}

PriceHistory ParsePriceHistory(std::string_view reply) {
  PriceHistory h;
  h.title = JsUnescape(TextBetween(reply, G("Title#引号:#引号"), G("#引号")));
  // This field is an unquoted number in the reply, so it is cut up to the comma instead of a
  // closing quote.
  h.usedPrice = TextBetween(reply, G("UsedPrice#引号:"), ",");
  h.price = TextBetween(reply, G("Price#引号:#引号"), G("#引号"));
  // Escaped slashes ("\/") are written plain.
  h.pictureUrl = MultiReplace(TextBetween(reply, G("LargeImageUrl#引号:#引号"), "_310x310"), {{"\\", ""}});
  // The address was cut just before "_310x310", so the 240 suffix takes the place of the larger
  // size.
  h.pictureUrl += kPictureSuffix;
  h.shop = JsUnescape(TextBetween(reply, G("FastTrack#引号:#引号"), G("#引号")));
  h.stars = JsUnescape(TextBetween(reply, G("Stars#引号:#引号"), G("#引号")));

  // Any "[seconds,price]" of the reply is a point, wherever it stands.
  RegexObject regex;
  // Submatch 1 is the text after one or more "[" up to the first comma (the seconds); submatch 2
  // runs up to the next "]" (the price).
  regex.Search(R"(\[+([\s\S]*?),([\s\S]*?)\])", reply);
  const int count = regex.MatchCount();
  // Matches are numbered from 1 and only the latest kMaxPricePoints are kept: 25 matches give
  // first = 5 and keep matches 6 to 25.
  const int first = count > static_cast<int>(kMaxPricePoints) ? count - static_cast<int>(kMaxPricePoints) : 0;
  // Appending "000" turns the reply's seconds into the milliseconds that MillisToLocalTime takes.
  for (int n = first + 1; n <= count; ++n)
    h.points.push_back({MillisToLocalTime(regex.SubMatchText(n, 1) + "000"), regex.SubMatchText(n, 2)});

  // The first of equal maxima is kept.
  for (const PricePoint& p : h.points) {
    const double v = PriceValue(p.price);
    // maxPrice starts at 0, so no points, or only negative prices, leave it 0.
    if (v - h.maxPrice > 0.0000001) h.maxPrice = v;
  }
  return h;
}

PriceHistory QueryPriceHistory(std::string_view link, RequestResult* result) {
  return ParsePriceHistory(HttpComRequest(PriceHistoryAddress(link), HttpMethod::Get, {}, nullptr, nullptr, 15,
                                          RequestProfile::ItemPage, result));
}

bool NamesPicture(const PriceHistory& history) { return history.pictureUrl.size() > kPictureSuffix.size(); }

std::string FetchPricePicture(const PriceHistory& history, RequestResult* result) {
  if (!NamesPicture(history)) return {};
  return FetchPicture(history.pictureUrl, RequestProfile::Thumbnail, result);
}

std::string PriceQueryNotes(const PriceHistory& history, const RequestResult& query, const RequestResult* picture) {
  if (RequestFailed(query)) return G("历史价格查询失败（") + RequestFailureReason(query) + G("）");
  if (picture == nullptr || !NamesPicture(history)) return {};
  if (RequestFailed(*picture)) return G("商品图片下载失败（") + RequestFailureReason(*picture) + G("）");
  if (picture->bytes == 0) return G("商品图片下载失败（empty answer）");
  return {};
}

PriceAxis PriceChartScale(double maxPrice) {
  // NaN counts as 0 and negatives are raised to 0, so the integer conversions below stay in range.
  const double m = std::isnan(maxPrice) ? 0 : std::clamp(maxPrice, 0.0, kPriceLimit);
  PriceAxis axis;
  // Truncated toward zero: m = 259 gives 345.
  axis.maximum = static_cast<std::int64_t>(m * 4 / 3);
  // q rounded, half away from zero, to a multiple of 10^(digits of q - 1).
  const auto q = static_cast<std::int64_t>(m / 10);
  std::int64_t unit = 1;
  while (q / unit >= 10) unit *= 10;
  // Traces: m = 259 gives q = 25, unit = 10 and step (25 + 5) / 10 × 10 = 30; m = 1234.5 gives q =
  // 123, unit = 100 and step 100; m = 8 gives q = 0 and step 0.
  axis.step = (q + unit / 2) / unit * unit;
  return axis;
}

std::string PriceBarLabel(const std::vector<PricePoint>& points, std::size_t i, const LocalDateTime& today) {
  if (i >= points.size()) return {};
  // A point whose time does not parse gives an empty start, but the label still has its 至.
  std::string label = MonthDay(ParseDateTime(points[i].when));
  label += G("至");
  if (i + 1 < points.size()) {
    const std::optional<LocalDateTime> next = ParseDateTime(points[i + 1].when);
    // The range ends the day before the next point: points on 03/01 and 03/10 give "03/01至03/09".
    label += MonthDay(next ? std::optional(AddDays(*next, -1)) : std::nullopt);
  } else {
    label += MonthDay(today);
  }
  return label;
}

std::string PriceHistoryText(const PriceHistory& h) {
  // CR LF ends each line; the stars line has no caption of its own.
  return G("店铺：") + h.shop + "\r\n" + G("原价：") + h.usedPrice + "\r\n" + G("促销价：") + h.price + "\r\n" +
         h.stars + "\r\n" + G("标题：") + h.title;
}

PriceChart PriceHistoryChart(const PriceHistory& history, const LocalDateTime& today) {
  PriceChart chart;
  chart.title = G("销售金额");
  chart.data.categoriesCaption = G("日期");
  chart.data.valuesCaption = G("价格");
  const PriceAxis axis = PriceChartScale(history.maxPrice);
  chart.data.axisMaximum = axis.maximum;
  chart.axisStep = axis.step;
  // One bar per point, in point order. Each bar's value is the clamped number from PriceValue,
  // while maxPrice was found with the same function.
  for (std::size_t i = 0; i < history.points.size(); ++i)
    chart.data.bars.push_back({PriceBarLabel(history.points, i, today), PriceValue(history.points[i].price)});
  return chart;
}

}  // namespace quillark
