/*
 * Computes tab 3's price bands: the list's lowest and highest sale price (or a custom range) is
 * cut into 5 or 10 equal-step bands, and each band counts its items and averages their sales.
 * ComputePriceBands returns the chart, the summary text and each row's band; PriceBandAnalysis
 * publishes them from a snapshot of the list. PriceBandOptions and PriceBandSummary guard their
 * state with a mutex so other threads can read and set it. ChartScaleMax rounds the top sales up
 * to a chart axis maximum.
 */
#include "core/analysis/price_bands.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "core/lists/search_list.h"
#include "core/text/charset.h"
#include "core/text/text.h"

namespace quillark {

namespace {

constexpr double kEpsilon = 1e-7;

const std::string& CellOf(const TextTable::Row& row, int column) {
  static const std::string kEmpty;
  return column < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(column)] : kEmpty;
}

double Number(std::string_view text) { return LeadingNumber(text); }

}  // namespace

PriceBandChoices PriceBandOptions::Choices() const {
  std::lock_guard lock(mutex_);
  return choices_;
}

void PriceBandOptions::SetChoices(PriceBandChoices choices) {
  std::lock_guard lock(mutex_);
  choices_ = std::move(choices);
}

void PriceBandOptions::SetLowText(std::string text) {
  std::lock_guard lock(mutex_);
  choices_.low = std::move(text);
  // Typing a low bound switches the custom range on; setting the high bound leaves that choice as
  // it was.
  choices_.customRange = true;
}

void PriceBandOptions::SetHighText(std::string text) {
  std::lock_guard lock(mutex_);
  choices_.high = std::move(text);
}

void PriceBandOptions::SetCustomRange(bool custom) {
  std::lock_guard lock(mutex_);
  choices_.customRange = custom;
}

void PriceBandOptions::SetBandCount(int count) {
  std::lock_guard lock(mutex_);
  // Any count other than 10 becomes 5.
  choices_.bandCount = count == 10 ? 10 : 5;
}

std::string PriceBandSummary::Text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

int PriceBandSummary::Height() const {
  std::lock_guard lock(mutex_);
  return height_;
}

void PriceBandSummary::Set(std::string text, int height) {
  std::unique_lock lock(mutex_);
  text_ = std::move(text);
  height_ = height;
  // The change notice is given with the lock in hand; Clear empties the text but keeps the last
  // height.
  changes_.Notify(lock);
}

void PriceBandSummary::Clear() {
  std::unique_lock lock(mutex_);
  text_.clear();
  changes_.Notify(lock);
}

std::uint64_t PriceBandSummary::Version() const {
  std::lock_guard lock(mutex_);
  return changes_.Version();
}

void PriceBandSummary::SetChangeListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  changes_.SetListener(std::move(listener));
}

std::vector<std::string> SplitCharacters(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    // A byte above 128 with at least one byte after it starts a two-byte character, so "ab" splits
    // into two and a two-byte character stays whole.
    const std::size_t width = (static_cast<unsigned char>(text[i]) > 128 && i + 1 < text.size()) ? 2 : 1;
    out.emplace_back(text.substr(i, width));
    i += width;
  }
  return out;
}

std::int64_t ChartScaleMax(std::string_view topSales) {
  const double value = Number(topSales);
  // One digit (or none) leaves no second digit to round on; 10 keeps every
  // such bar on a readable axis.
  if (!(value >= 10)) return 10;
  // A value at or above 10 prints with at least two digits, so c[1] below exists.
  if (value >= 9e18) return std::numeric_limits<std::int64_t>::max();
  // Digits of the whole part, so 12.5 or 1.2万 do not inflate the axis by
  // the characters behind the point.
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.0f", std::floor(value));
  const std::vector<std::string> c = SplitCharacters(digits);
  const double a = Number(c[0]);
  const double b = Number(c[1]);
  const double unit = std::pow(10.0, static_cast<double>(c.size() - 1));
  // For 347, a=3, b=4 and unit=100, so the axis ends at 300 + 50 = 350; for 382, b=8 rounds it up
  // to 400.
  const double h = b >= 5 - kEpsilon ? (a + 1) * unit : a * unit + 5 * (unit / 10);
  if (h >= 9e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(h);
}

PriceBandResult ComputePriceBands(const std::vector<TextTable::Row>& rows, const PriceBandChoices& choices) {
  PriceBandResult result;
  const int n = choices.bandCount == 10 ? 10 : 5;
  result.summaryHeight = n == 5 ? 80 : 160;
  result.chart.categoriesCaption = G("价格区间");
  result.chart.valuesCaption = G("销售量均值");
  result.chart.bars.resize(static_cast<std::size_t>(n));

  // low starts at 10000, so only cheaper prices replace it; a list priced entirely above 10000
  // keeps 10000 as its lower bound.
  std::string low = "10000";
  std::string high;
  std::string topSales;
  for (const TextTable::Row& row : rows) {
    const std::string& price = CellOf(row, kColSalePrice);
    const std::string& sales = CellOf(row, kColSales);
    if (Number(low) - Number(price) > kEpsilon) low = price;
    if (Number(high) < Number(price) - kEpsilon) high = price;
    if (Number(topSales) < Number(sales) - kEpsilon) topSales = sales;
  }
  // The axis is set before the custom-range check, so even the early return below carries it.
  result.chart.axisMaximum = ChartScaleMax(topSales);

  if (choices.customRange) {
    if (choices.low.empty() || choices.high.empty()) {
      result.message = G("自定义区间不能为空！");
      return result;
    }
    low = choices.low;
    high = choices.high;
  }

  // Rows below the lowest band or above the top bound keep -1.
  result.bandOfRow.assign(rows.size(), -1);
  const double lowValue = Number(low);
  // The step is floored, so the last band absorbs the remainder: low 10, high 63 and 5 bands give
  // 10-20, 20-30, 30-40, 40-50 and 50-63.
  const double step = std::floor((Number(high) - lowValue) / n);
  for (int i = 1; i <= n; ++i) {
    PriceBand band;
    band.lower = FormatNumber(lowValue + (i - 1) * step);
    band.upper = i == n ? high : FormatNumber(lowValue + i * step);
    const double lower = Number(band.lower);
    const double upper = Number(band.upper);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const TextTable::Row& row = rows[r];
      const double price = Number(CellOf(row, kColSalePrice));
      if (price < lower - kEpsilon) continue;
      // Every band but the last leaves its upper bound to the next one.
      const bool below = i < n ? price < upper - kEpsilon : price <= upper + kEpsilon;
      if (!below) continue;
      // The running sum is kept as the text the summary shows and is read back on each addition.
      band.sum = FormatNumber(Number(band.sum) + Number(CellOf(row, kColSales)));
      ++band.count;
      result.bandOfRow[r] = i - 1;
    }
    band.value = band.count > 0 ? Number(band.sum) / band.count : 0;
    result.summary += "  " + G("图形") + std::to_string(i) + G("：有") + std::to_string(band.count) + G("家共销售") +
                      band.sum + G("件；") + "\r\n";
    Bar& bar = result.chart.bars[static_cast<std::size_t>(i - 1)];
    bar.label = band.lower + "-" + band.upper;
    bar.value = band.value;
    result.bands.push_back(std::move(band));
  }
  return result;
}

void PriceBandAnalysis(const TextTable& list, const PriceBandOptions& options, BarChart& chart,
                       PriceBandSummary& summary, Surface& surface) {
  // The list is read once as a snapshot; the summary and chart are published before any message is
  // shown.
  PriceBandResult result = ComputePriceBands(list.Snapshot(), options.Choices());
  summary.Set(result.summary, result.summaryHeight);
  chart.Replace(std::move(result.chart));
  if (!result.message.empty()) surface.ShowMessage(result.message);
}

bool PriceBandAnalysisReady(const TextTable& list, Surface& surface) {
  // Only the row at index 1 is checked, for both a sale price and a sales count.
  if (!list.Cell(1, kColSalePrice).empty() && !list.Cell(1, kColSales).empty()) return true;
  surface.ShowMessage(G("采集的数据部不完整！"));
  return false;
}

}  // namespace quillark
