// The data behind a bar chart control: bar count, the two axis captions, the
// value axis maximum and each bar's label and value. Thread-safe; an analysis
// worker publishes a whole chart at once and the window redraws from a copy.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/model/change_notifier.h"

namespace quillark {

struct Bar {
  std::string label;  // GBK
  double value = 0;
};

struct BarChartData {
  std::string categoriesCaption;  // GBK, under the bars
  std::string valuesCaption;      // GBK, beside the value axis
  std::int64_t axisMaximum = 0;
  std::vector<Bar> bars;          // bars.size() is the bar count

  bool operator==(const BarChartData&) const = default;
};

class BarChart {
 public:
  BarChart() = default;
  BarChart(const BarChart&) = delete;
  BarChart& operator=(const BarChart&) = delete;

  BarChartData Snapshot() const;
  void Replace(BarChartData data);

  std::uint64_t Version() const;
  // Called after a change, outside the chart's lock, on the writing thread.
  void SetChangeListener(std::function<void()> listener);

 private:
  mutable std::mutex mutex_;
  BarChartData data_;
  ChangeNotifier changes_;
};

}  // namespace quillark
