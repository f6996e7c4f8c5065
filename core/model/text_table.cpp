#include "core/model/text_table.h"

#include <utility>

namespace quillark {

TextTable::TextTable(int columns) : columns_(columns < 1 ? 1 : columns) {}

int TextTable::RowCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(rows_.size());
}

void TextTable::Record(TableChange change, std::unique_lock<std::mutex>& lock) {
  const bool wasEmpty = journal_.empty();
  // Consecutive writes to the same cell collapse, so a busy writer cannot
  // grow the journal without bound between two drains.
  if (change.kind == TableChange::Kind::Set && !journal_.empty()) {
    TableChange& last = journal_.back();
    if (last.kind == TableChange::Kind::Set && last.row == change.row && last.column == change.column) {
      last.text = std::move(change.text);
      return;
    }
  }
  if (change.kind == TableChange::Kind::Reset) journal_.clear();
  journal_.push_back(std::move(change));
  if (wasEmpty && listener_) {
    auto listener = listener_;
    lock.unlock();
    listener();
  }
}

int TextTable::AppendEmptyRows(int count) {
  std::unique_lock lock(mutex_);
  const int first = static_cast<int>(rows_.size());
  if (count <= 0) return first;
  rows_.resize(rows_.size() + static_cast<std::size_t>(count), Row(static_cast<std::size_t>(columns_)));
  Record({TableChange::Kind::Append, first, count, 0, {}}, lock);
  return first;
}

int TextTable::AppendRow(Row cells) {
  cells.resize(static_cast<std::size_t>(columns_));
  std::unique_lock lock(mutex_);
  const int index = static_cast<int>(rows_.size());
  rows_.push_back(cells);
  journal_.reserve(journal_.size() + cells.size() + 1);
  const bool wasEmpty = journal_.empty();
  journal_.push_back({TableChange::Kind::Append, index, 1, 0, {}});
  for (int c = 0; c < columns_; ++c) {
    if (!cells[static_cast<std::size_t>(c)].empty())
      journal_.push_back({TableChange::Kind::Set, index, 0, c, std::move(cells[static_cast<std::size_t>(c)])});
  }
  if (wasEmpty && listener_) {
    auto listener = listener_;
    lock.unlock();
    listener();
  }
  return index;
}

std::string TextTable::Cell(int row, int column) const {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= columns_) return {};
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

TextTable::Row TextTable::RowCells(int row) const {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return Row(static_cast<std::size_t>(columns_));
  return rows_[static_cast<std::size_t>(row)];
}

bool TextTable::SetCell(int row, int column, std::string text) {
  std::unique_lock lock(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= columns_) return false;
  rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
  Record({TableChange::Kind::Set, row, 0, column, std::move(text)}, lock);
  return true;
}

bool TextTable::DeleteRow(int row) {
  std::unique_lock lock(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  rows_.erase(rows_.begin() + row);
  selected_ = -1;
  Record({TableChange::Kind::Delete, row, 1, 0, {}}, lock);
  return true;
}

void TextTable::Clear() { ReplaceAll({}); }

std::vector<TextTable::Row> TextTable::Snapshot() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

void TextTable::ReplaceAll(std::vector<Row> rows) {
  for (Row& r : rows) r.resize(static_cast<std::size_t>(columns_));
  std::unique_lock lock(mutex_);
  rows_ = std::move(rows);
  selected_ = -1;
  Record({TableChange::Kind::Reset, 0, 0, 0, {}}, lock);
}

int TextTable::SelectedRow() const {
  std::lock_guard lock(mutex_);
  return selected_ < static_cast<int>(rows_.size()) ? selected_ : -1;
}

void TextTable::SetSelectedRow(int row) {
  std::lock_guard lock(mutex_);
  selected_ = (row >= 0 && row < static_cast<int>(rows_.size())) ? row : -1;
}

void TextTable::SetChangeListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

std::vector<TableChange> TextTable::DrainChanges() {
  std::lock_guard lock(mutex_);
  std::vector<TableChange> out;
  out.swap(journal_);
  return out;
}

std::vector<TableChange> TextTable::DrainChanges(std::vector<Row>* rowsNow) {
  std::lock_guard lock(mutex_);
  std::vector<TableChange> out;
  out.swap(journal_);
  if (rowsNow && !out.empty() && out.front().kind == TableChange::Kind::Reset) *rowsNow = rows_;
  return out;
}

}  // namespace quillark
