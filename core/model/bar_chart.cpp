/*
 * Guards one chart with a mutex; readers get copies, and Replace swaps the whole chart in at once.
 */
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
  // Releases the lock before the listener runs, so the listener may call Snapshot.
  changes_.Notify(lock);
}

std::uint64_t BarChart::Version() const {
  std::lock_guard lock(mutex_);
  return changes_.Version();
}

void BarChart::SetChangeListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  changes_.SetListener(std::move(listener));
}

}  // namespace quillark
