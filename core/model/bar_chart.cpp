#include "core/model/bar_chart.h"

#include <utility>

namespace quillark {

BarChartData BarChart::Snapshot() const {
  std::lock_guard lock(mutex_);
  return data_;
}

void BarChart::Replace(BarChartData data) {
  std::unique_lock lock(mutex_);
  data_ = std::move(data);
  ++version_;
  if (!listener_) return;
  auto listener = listener_;
  lock.unlock();
  listener();
}

std::uint64_t BarChart::Version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

void BarChart::SetChangeListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

}  // namespace quillark
