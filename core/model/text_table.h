// The rows behind a list view: text cells addressed by 0-based row index.
// Thread-safe: scrapers, pool workers and the window write concurrently.
// A write to a row that no longer exists (the user cleared, sorted or deleted
// meanwhile) is dropped. Every change is also recorded in a journal that the
// window drains on its own thread, so writers never wait for the window.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quillark {

struct TableChange {
  enum class Kind { Append, Delete, Set, Reset };
  Kind kind;
  int row = 0;       // Append: first new row; Delete/Set: the row
  int count = 0;     // Append: number of rows appended
  int column = 0;    // Set
  std::string text;  // Set
};

class TextTable {
 public:
  using Row = std::vector<std::string>;

  explicit TextTable(int columns);
  TextTable(const TextTable&) = delete;
  TextTable& operator=(const TextTable&) = delete;

  int ColumnCount() const { return columns_; }
  int RowCount() const;
  // Appends `count` empty rows; returns the index of the first.
  int AppendEmptyRows(int count = 1);
  // Appends one filled row (missing cells empty); returns its index.
  int AppendRow(Row cells);
  // Empty text when row or column is out of range.
  std::string Cell(int row, int column) const;
  Row RowCells(int row) const;
  // False (and nothing written) when the row or column does not exist.
  bool SetCell(int row, int column, std::string text);
  bool DeleteRow(int row);
  void Clear();
  std::vector<Row> Snapshot() const;
  // Replaces every row at once (sorting, filtering).
  void ReplaceAll(std::vector<Row> rows);

  // The window's selected row, -1 for none; reset by row removals.
  int SelectedRow() const;
  void SetSelectedRow(int row);

  // Called (outside the table's lock, on the writing thread) whenever the
  // journal goes from empty to non-empty. The window posts itself a drain.
  void SetChangeListener(std::function<void()> listener);
  // Takes every change recorded since the last drain, oldest first.
  std::vector<TableChange> DrainChanges();
  // The same; when the batch starts with a Reset, `rowsNow` also receives the
  // rows as they stand, taken under the same lock, so a mirror rebuilds from
  // them and skips the rest of that batch (its changes are already in them).
  std::vector<TableChange> DrainChanges(std::vector<Row>* rowsNow);

 private:
  void Record(TableChange change, std::unique_lock<std::mutex>& lock);

  const int columns_;
  mutable std::mutex mutex_;
  std::vector<Row> rows_;
  int selected_ = -1;
  std::vector<TableChange> journal_;
  std::function<void()> listener_;
};

}  // namespace quillark
