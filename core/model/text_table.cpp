/*
 * Keeps rows, a parallel id vector and an id-to-index map consistent under one mutex, so writes by
 * id survive sorts and deletions. Mutations go through Journal, which records changes only while a
 * listener is attached, and Notify, which calls the listener with the lock released when the
 * journal goes from empty to non-empty. The window takes each batch with DrainChanges; reorders
 * journal one Reset that clears earlier entries.
 */
#include "core/model/text_table.h"

#include <utility>

namespace quillark {

// A column count below 1 becomes 1, so every row has at least one cell.
TextTable::TextTable(int columns) : columns_(columns < 1 ? 1 : columns) {}

int TextTable::RowCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(rows_.size());
}

// Only the empty-to-non-empty transition calls the listener, so one posted drain covers every
// change journaled before it runs; the copy keeps the call independent of a concurrent
// SetChangeListener.
void TextTable::Notify(bool wasEmpty, std::unique_lock<std::mutex>& lock) {
  if (wasEmpty && !journal_.empty() && listener_) {
    auto listener = listener_;
    lock.unlock();
    listener();
  }
}

void TextTable::Record(TableChange change, std::unique_lock<std::mutex>& lock) {
  const bool wasEmpty = journal_.empty();
  Journal(std::move(change));
  Notify(wasEmpty, lock);
}

void TextTable::Journal(TableChange change) {
  if (!listener_) return;  // nobody mirrors this table: nothing to keep
  // Consecutive writes to the same cell collapse, so a busy writer cannot
  // grow the journal without bound between two drains.
  if (change.kind == TableChange::Kind::Set && !journal_.empty()) {
    TableChange& last = journal_.back();
    if (last.kind == TableChange::Kind::Set && last.row == change.row && last.column == change.column) {
      last.text = std::move(change.text);
      return;
    }
  }
  // A Reset makes earlier entries moot, since the mirror rebuilds from the rows as they stand;
  // clearing also bounds the journal across repeated sorts.
  if (change.kind == TableChange::Kind::Reset) journal_.clear();
  journal_.push_back(std::move(change));
}

void TextTable::Reindex(std::size_t from) {
  for (std::size_t i = from; i < ids_.size(); ++i) indexOf_[ids_[i]] = static_cast<int>(i);
}

int TextTable::Find(RowId id) const {
  const auto it = indexOf_.find(id);
  return it == indexOf_.end() ? -1 : it->second;
}

int TextTable::AppendEmptyRows(int count, RowId* firstId) {
  std::unique_lock lock(mutex_);
  const int first = static_cast<int>(rows_.size());
  if (firstId) *firstId = nextId_;
  // With count <= 0 nothing is appended or journaled, though firstId still receives the next
  // unused id.
  if (count <= 0) return first;
  rows_.resize(rows_.size() + static_cast<std::size_t>(count), Row(static_cast<std::size_t>(columns_)));
  // Example: with 3 rows and nextId_ 7, count 2 adds indexes 3 and 4 with ids 7 and 8, and nextId_
  // becomes 9.
  for (int i = 0; i < count; ++i) {
    ids_.push_back(nextId_);
    indexOf_.emplace(nextId_++, first + i);
  }
  Record({TableChange::Kind::Append, first, count, 0, {}, {}}, lock);
  return first;
}

int TextTable::AppendRow(Row cells, RowId* id) {
  cells.resize(static_cast<std::size_t>(columns_));
  std::unique_lock lock(mutex_);
  const int index = static_cast<int>(rows_.size());
  if (id) *id = nextId_;
  ids_.push_back(nextId_);
  indexOf_.emplace(nextId_++, index);
  // Taken before journaling because Journal is called directly here, not through Record, so the
  // whole row can travel in the entry.
  const bool wasEmpty = journal_.empty();
  // One journal entry carries the whole row, so a mirror takes a row per
  // entry rather than a dozen cell writes.
  if (listener_) Journal({TableChange::Kind::Append, index, 1, 0, {}, cells});
  rows_.push_back(std::move(cells));
  Notify(wasEmpty, lock);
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
  Record({TableChange::Kind::Set, row, 0, column, std::move(text), {}}, lock);
  return true;
}

bool TextTable::DeleteRow(int row) {
  std::unique_lock lock(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  // The erased id leaves the map before rows shift; Reindex then lowers each later row's index by
  // one, e.g. deleting index 1 of 4 moves indexes 2 and 3 to 1 and 2.
  indexOf_.erase(ids_[static_cast<std::size_t>(row)]);
  rows_.erase(rows_.begin() + row);
  ids_.erase(ids_.begin() + row);
  Reindex(static_cast<std::size_t>(row));
  selected_ = -1;
  Record({TableChange::Kind::Delete, row, 1, 0, {}, {}}, lock);
  return true;
}

RowId TextTable::IdAt(int row) const {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= static_cast<int>(ids_.size())) return kNoRow;
  return ids_[static_cast<std::size_t>(row)];
}

int TextTable::IndexOf(RowId id) const {
  std::lock_guard lock(mutex_);
  return Find(id);
}

std::string TextTable::CellOf(RowId id, int column) const {
  std::lock_guard lock(mutex_);
  const int row = Find(id);
  if (row < 0 || column < 0 || column >= columns_) return {};
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

bool TextTable::SetCellOf(RowId id, int column, std::string text) {
  return SetCellsOf(id, {{column, std::move(text)}});
}

bool TextTable::SetCellsOf(RowId id, std::vector<std::pair<int, std::string>> cells) {
  std::unique_lock lock(mutex_);
  const int row = Find(id);
  if (row < 0) return false;
  // Captured once, so a batch of several cells produces at most one listener call.
  const bool wasEmpty = journal_.empty();
  bool wrote = false;
  for (auto& [column, text] : cells) {
    // Unknown columns are skipped; the result is true when at least one cell was written.
    if (column < 0 || column >= columns_) continue;
    rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
    Journal({TableChange::Kind::Set, row, 0, column, std::move(text), {}});
    wrote = true;
  }
  Notify(wasEmpty, lock);
  return wrote;
}

void TextTable::ResetLocked(std::unique_lock<std::mutex>& lock) {
  // Rebuilds indexOf_ from index 0 because a reorder can move any row; the selection is dropped
  // and one Reset is journaled.
  ids_.resize(rows_.size());
  Reindex(0);
  selected_ = -1;
  Record({TableChange::Kind::Reset, 0, 0, 0, {}, {}}, lock);
}

void TextTable::SortBy(const std::function<std::vector<int>(const std::vector<Row>&)>& order) {
  std::unique_lock lock(mutex_);
  // order runs with the lock held, so it must not call back into this table.
  const std::vector<int> from = order(rows_);
  const std::size_t n = rows_.size();
  // Wrong length, out-of-range or repeated indexes return with no change and no journal entry.
  if (from.size() != n) return;
  std::vector<char> seen(n, 0);
  for (int i : from) {
    if (i < 0 || static_cast<std::size_t>(i) >= n || seen[static_cast<std::size_t>(i)]) return;
    seen[static_cast<std::size_t>(i)] = 1;
  }
  // Example: from = {2,0,1} puts old row 2 first with its id, so later writes by that id still
  // reach it.
  std::vector<Row> rows;
  std::vector<RowId> ids;
  rows.reserve(n);
  ids.reserve(n);
  for (int i : from) {
    rows.push_back(std::move(rows_[static_cast<std::size_t>(i)]));
    ids.push_back(ids_[static_cast<std::size_t>(i)]);
  }
  rows_ = std::move(rows);
  ids_ = std::move(ids);
  ResetLocked(lock);
}

int TextTable::RemoveIf(const std::function<bool(const Row&)>& remove) {
  std::unique_lock lock(mutex_);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (remove(rows_[i])) {
      indexOf_.erase(ids_[i]);
      continue;
    }
    if (kept != i) {
      rows_[kept] = std::move(rows_[i]);
      ids_[kept] = ids_[i];
    }
    ++kept;
  }
  const int removed = static_cast<int>(rows_.size() - kept);
  // When nothing matched, the table, selection and journal are left untouched.
  if (removed == 0) return 0;
  rows_.resize(kept);
  ids_.resize(kept);
  ResetLocked(lock);
  return removed;
}

// An empty ReplaceAll journals a Reset and leaves nextId_ unchanged, so ids are still never
// reused.
void TextTable::Clear() { ReplaceAll({}); }

std::vector<TextTable::Row> TextTable::Snapshot() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

std::vector<TextTable::Row> TextTable::RowsWhereId(const std::function<bool(RowId)>& keep) const {
  std::lock_guard lock(mutex_);
  std::vector<Row> out;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (keep(ids_[i])) out.push_back(rows_[i]);
  return out;
}

void TextTable::ReplaceAll(std::vector<Row> rows) {
  for (Row& r : rows) r.resize(static_cast<std::size_t>(columns_));
  std::unique_lock lock(mutex_);
  rows_ = std::move(rows);
  indexOf_.clear();
  ids_.clear();
  // Each new row gets a fresh id from nextId_, so writes aimed at replaced rows find nothing.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    ids_.push_back(nextId_);
    indexOf_.emplace(nextId_++, static_cast<int>(i));
  }
  selected_ = -1;
  Record({TableChange::Kind::Reset, 0, 0, 0, {}, {}}, lock);
}

int TextTable::SelectedRow() const {
  std::lock_guard lock(mutex_);
  return selected_ < static_cast<int>(rows_.size()) ? selected_ : -1;
}

void TextTable::SetSelectedRow(int row) {
  std::lock_guard lock(mutex_);
  selected_ = (row >= 0 && row < static_cast<int>(rows_.size())) ? row : -1;
}

std::vector<TextTable::Row> TextTable::SetChangeListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
  // Attaching or detaching drops pending changes: a new mirror starts from the returned rows, and
  // with no listener nothing is kept.
  journal_.clear();
  journal_.shrink_to_fit();
  return listener_ ? rows_ : std::vector<Row>{};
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
  // Journal clears earlier entries on each Reset, so any Reset in a batch is its first entry; rows
  // are copied only then.
  if (rowsNow && !out.empty() && out.front().kind == TableChange::Kind::Reset) *rowsNow = rows_;
  return out;
}

}  // namespace quillark
