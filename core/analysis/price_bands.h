// Price-band analysis of the keyword search list: the price range split into
// 5 or 10 equal bands, each with its item count, its sales sum and, as a bar,
// the average sales per item.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/bar_chart.h"
#include "core/model/change_notifier.h"
#include "core/model/surface.h"
#include "core/model/text_table.h"

namespace quillark {

// The choices of tab 3 as the window holds them right now.
struct PriceBandChoices {
  bool customRange = false;  // 自定义筛选; false is 默认筛选
  std::string low;           // the lowest price, GBK as typed
  std::string high;          // the highest price, GBK as typed
  int bandCount = 5;         // 5等分 or 10等分
};

class PriceBandOptions {
 public:
  PriceBandChoices Choices() const;
  void SetChoices(PriceBandChoices choices);
  // Typing a lower bound means the user wants a custom range.
  void SetLowText(std::string text);
  void SetHighText(std::string text);
  void SetCustomRange(bool custom);
  void SetBandCount(int count);  // anything but 10 means 5

 private:
  mutable std::mutex mutex_;
  PriceBandChoices choices_;
};

// The summary edit box: one line per band, and its height in pixels.
class PriceBandSummary {
 public:
  std::string Text() const;
  int Height() const;
  void Set(std::string text, int height);
  void Clear();  // empties the text, keeps the height
  std::uint64_t Version() const;
  void SetChangeListener(std::function<void()> listener);

 private:
  mutable std::mutex mutex_;
  std::string text_;
  int height_ = 80;
  ChangeNotifier changes_;
};

struct PriceBand {
  std::string lower;  // bound texts as the label shows them
  std::string upper;
  int count = 0;
  std::string sum;    // empty while no item fell into the band
  double value = 0;   // average sales per item; 0 for an empty band
};

struct PriceBandResult {
  BarChartData chart;
  std::vector<PriceBand> bands;  // empty when the custom range lacks a bound
  std::string summary;           // the summary box text, GBK, CR LF line ends
  int summaryHeight = 80;        // 80 for 5 bands, 160 for 10
  std::string message;           // a message for the user, or empty
  // The band (0 = the first) each row fell into, -1 for none; empty when
  // there are no bands.
  std::vector<int> bandOfRow;
};

// Characters of a GBK text: one byte each, two when the first is above 128.
std::vector<std::string> SplitCharacters(std::string_view text);

// The value axis maximum for the largest sales text: the next half or whole
// step of its leading digit (3721 → 4000, 3421 → 3500, 95 → 100, 12 → 15).
// Only the whole part of the number counts, and the least maximum is 10.
std::int64_t ChartScaleMax(std::string_view topSales);

PriceBandResult ComputePriceBands(const std::vector<TextTable::Row>& rows, const PriceBandChoices& choices);

// Reads the list and the choices as they stand, computes every band and
// publishes chart and summary at once; a custom range with an empty bound
// shows "自定义区间不能为空！" and publishes only the chart's frame.
void PriceBandAnalysis(const TextTable& list, const PriceBandOptions& options, BarChart& chart,
                       PriceBandSummary& summary, Surface& surface);

// The tab's entry check: the list's second row must hold a price and sales.
// Otherwise shows "采集的数据部不完整！" and returns false.
bool PriceBandAnalysisReady(const TextTable& list, Surface& surface);

}  // namespace quillark
