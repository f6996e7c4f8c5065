/*
 * Stores grid text as rows of equal-length string vectors behind one mutex. Each mutator writes
 * under the lock and then calls ChangeNotifier::Notify, which bumps the version and runs the
 * listener after unlocking. Column count and row height are const, so their getters skip the lock.
 */
#include "core/model/text_grid.h"

#include <algorithm>
#include <utility>

namespace quillark {

namespace {
std::vector<std::string> EmptyRow(int columns) { return std::vector<std::string>(static_cast<std::size_t>(columns)); }
}  // namespace

// Clamps rows and columns to at least 1, so a 0x0 request yields a 1x1 grid whose one column has
// width columnWidth.
TextGrid::TextGrid(int rows, int columns, int rowHeight, int columnWidth)
    : columns_(std::max(columns, 1)),
      rowHeight_(rowHeight),
      cells_(static_cast<std::size_t>(std::max(rows, 1)), EmptyRow(std::max(columns, 1))),
      widths_(static_cast<std::size_t>(std::max(columns, 1)), columnWidth) {}

int TextGrid::RowCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(cells_.size());
}

int TextGrid::ColumnCount() const { return columns_; }

int TextGrid::RowHeight() const { return rowHeight_; }

int TextGrid::ColumnWidth(int column) const {
  std::lock_guard lock(mutex_);
  if (column < 0 || column >= columns_) return 0;
  return widths_[static_cast<std::size_t>(column)];
}

void TextGrid::SetColumnWidth(int column, int width) {
  std::unique_lock lock(mutex_);
  if (column < 0 || column >= columns_) return;
  widths_[static_cast<std::size_t>(column)] = width;
  changes_.Notify(lock);
}

std::string TextGrid::Cell(int row, int column) const {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= static_cast<int>(cells_.size()) || column < 0 || column >= columns_) return {};
  return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

bool TextGrid::SetCell(int row, int column, std::string text) {
  std::unique_lock lock(mutex_);
  // Out-of-range writes return before Notify, so they neither bump the version nor call the
  // listener.
  if (row < 0 || row >= static_cast<int>(cells_.size()) || column < 0 || column >= columns_) return false;
  cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = std::move(text);
  changes_.Notify(lock);
  return true;
}

void TextGrid::SetRowCount(int rows) {
  std::unique_lock lock(mutex_);
  // resize pads new rows with empty cells of the full column count; a count of 0 or below keeps
  // one row.
  cells_.resize(static_cast<std::size_t>(std::max(rows, 1)), EmptyRow(columns_));
  changes_.Notify(lock);
}

TextGrid::Cells TextGrid::Snapshot() const {
  std::lock_guard lock(mutex_);
  return cells_;
}

void TextGrid::ReplaceCells(Cells cells) {
  // Normalised outside the lock: an empty list becomes one row, and a 2-cell row in a 4-column
  // grid gains two empty cells.
  if (cells.empty()) cells.push_back({});
  for (auto& row : cells) row.resize(static_cast<std::size_t>(columns_));
  std::unique_lock lock(mutex_);
  cells_ = std::move(cells);
  changes_.Notify(lock);
}

std::uint64_t TextGrid::Version() const {
  std::lock_guard lock(mutex_);
  return changes_.Version();
}

void TextGrid::SetChangeListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  changes_.SetListener(std::move(listener));
}

}  // namespace quillark
