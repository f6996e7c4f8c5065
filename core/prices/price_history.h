// An item's price history from the price-history service: the request, the
// fields and price points cut out of its reply, and the bar chart drawn from
// them (value axis, bar labels as date ranges).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/dates.h"
#include "core/model/bar_chart.h"
#include "core/web/http.h"

namespace quillark {

struct PricePoint {
  std::string when;   // "Y-M-D hh:mm:ss" local time; empty when the reply's seconds are no number
  std::string price;  // as the reply writes it
};

struct PriceHistory {
  std::string title;       // GBK
  std::string usedPrice;   // regular price, as written
  std::string price;       // promotional price, as written
  std::string pictureUrl;  // the 240 x 240 picture; "_240x240.jpg" alone when the reply has none
  std::string shop;        // GBK
  std::string stars;       // GBK
  std::vector<PricePoint> points;  // in reply order, at most kMaxPricePoints
  double maxPrice = 0;
};

// The chart has room for this many bars. A longer history keeps its latest
// points, since the last bar's label runs up to today.
inline constexpr std::size_t kMaxPricePoints = 20;

// Prices beyond this magnitude (1e400, twenty digits) are held at it, so the
// axis arithmetic and its integer conversions always stay in range.
inline constexpr double kPriceLimit = 1e15;

// "http://" + price-history host + "/ext/productLinkSearch?group=items,prices&link="
// + the whole link percent-encoded as UTF-8 (letters, digits, "-" and "." kept)
// + "&callback=".
std::string PriceHistoryAddress(std::string_view link);

// Cuts the fields and points out of a reply taken byte for byte.
PriceHistory ParsePriceHistory(std::string_view reply);

// Asks the service about `link` (used whole) and parses its reply; a failed
// request parses as an empty reply.
PriceHistory QueryPriceHistory(std::string_view link, RequestResult* result = nullptr);

// The reply named a picture (the address is more than its "_240x240.jpg").
bool NamesPicture(const PriceHistory& history);

// The picture's bytes; empty, and no request made, when the reply named no
// picture. An error answer is no picture: empty too, and `result` says why.
std::string FetchPricePicture(const PriceHistory& history, RequestResult* result = nullptr);

// What a query could not do, for the result area (GBK lines, LF between):
// the service not answering (or an answer over its cap), and a named picture
// that could not be fetched (`picture`: the result of FetchPricePicture, null
// when it was not asked). Empty when nothing failed.
std::string PriceQueryNotes(const PriceHistory& history, const RequestResult& query, const RequestResult* picture);

// A price text as a number: its leading decimal number (0 when there is
// none), held within +-kPriceLimit.
double PriceValue(std::string_view price);

struct PriceAxis {
  std::int64_t maximum = 0;  // the value axis ends here
  std::int64_t step = 0;     // between ticks; 0 leaves the ticks to the chart
};

// Maximum m x 4 / 3 and a step of about a tenth of m rounded to its leading
// digit (259 gives step 30, 1234.5 gives 100, 8 gives 0). `m` is held within
// 0 and kPriceLimit first.
PriceAxis PriceChartScale(double maxPrice);

// "MM/DD至MM/DD" (GBK): from the date of point i to the day before point
// i + 1, the last bar up to `today`. A date that does not parse is written
// as nothing.
std::string PriceBarLabel(const std::vector<PricePoint>& points, std::size_t i, const LocalDateTime& today);

// The text block under the picture, lines joined by CR LF (GBK):
// 店铺：, 原价：, 促销价：, the stars line and 标题：.
std::string PriceHistoryText(const PriceHistory& history);

// The chart of one history: captions 销售金额 / 日期 / 价格, the axis and one
// bar per point with its price and label.
struct PriceChart {
  BarChartData data;           // captions 日期 and 价格, axisMaximum from PriceChartScale
  std::int64_t axisStep = 0;   // from PriceChartScale
  std::string title;           // 销售金额
};
PriceChart PriceHistoryChart(const PriceHistory& history, const LocalDateTime& today);

}  // namespace quillark
