// The rows behind a list view: text cells, read by 0-based row index and
// written either by index (the window's own operations) or by row id.
// Every appended row gets an id that never changes and is never reused in
// that table, so a scraper or lookup that writes seconds later reaches its
// own item's row whatever sorting or deleting happened meanwhile; a write to
// a row that no longer exists is dropped.
//
// Thread-safe: scrapers, pool workers and the window write concurrently, and
// reordering operations (sort, remove, clear) run under the table's own lock
// so no concurrent write is lost. While a listener is attached (a window
// mirrors the table), every change is also recorded in a journal that the
// window drains on its own thread, so writers never wait for the window.
// With no listener nothing is journaled.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillark {

// Identity of a row within one table: 1, 2, 3… in append order; 0 is none.
// A fresh table's ids equal the 1-based row numbers until rows move.
using RowId = int;
inline constexpr RowId kNoRow = 0;

struct TableChange {
  enum class Kind { Append, Delete, Set, Reset };
  Kind kind;
  int row = 0;       // Append: first new row; Delete/Set: the row
  int count = 0;     // Append: number of rows appended
  int column = 0;    // Set
  std::string text;  // Set
  std::vector<std::string> cells;  // Append of one filled row: its cells
};

class TextTable {
 public:
  using Row = std::vector<std::string>;

  explicit TextTable(int columns);
  TextTable(const TextTable&) = delete;
  TextTable& operator=(const TextTable&) = delete;

  int ColumnCount() const { return columns_; }
  int RowCount() const;
  // Appends `count` empty rows; returns the index of the first. Their ids
  // are consecutive, the first one stored in `firstId` when given.
  int AppendEmptyRows(int count = 1, RowId* firstId = nullptr);
  // Appends one filled row (missing cells empty); returns its index.
  int AppendRow(Row cells, RowId* id = nullptr);

  // By index: empty text when row or column is out of range.
  std::string Cell(int row, int column) const;
  Row RowCells(int row) const;
  // False (and nothing written) when the row or column does not exist.
  bool SetCell(int row, int column, std::string text);
  bool DeleteRow(int row);

  // By identity.
  RowId IdAt(int row) const;          // kNoRow when out of range
  int IndexOf(RowId id) const;        // -1 once the row is gone
  std::string CellOf(RowId id, int column) const;
  // False (and nothing written) when the row is gone or the column does not exist.
  bool SetCellOf(RowId id, int column, std::string text);
  // Several cells of one row at once; cells of unknown columns are skipped.
  bool SetCellsOf(RowId id, std::vector<std::pair<int, std::string>> cells);

  // Reorders every row under the lock: `order` gets the rows as they stand
  // and returns, for each new position, the old index of the row to put
  // there (a permutation; anything else leaves the table unchanged).
  void SortBy(const std::function<std::vector<int>(const std::vector<Row>&)>& order);
  // Removes every row the predicate holds for; returns how many went.
  int RemoveIf(const std::function<bool(const Row&)>& remove);
  void Clear();
  std::vector<Row> Snapshot() const;
  // The rows whose id `keep` holds for, in list order, read in one go so a
  // concurrent delete or sort cannot pair one row's id with another's cells.
  std::vector<Row> RowsWhereId(const std::function<bool(RowId)>& keep) const;
  // Replaces every row at once; the new rows get new ids.
  void ReplaceAll(std::vector<Row> rows);

  // The window's selected row, -1 for none; reset by row removals.
  int SelectedRow() const;
  void SetSelectedRow(int row);

  // Called (outside the table's lock, on the writing thread) whenever the
  // journal goes from empty to non-empty. The window posts itself a drain.
  // Attaching clears the journal and returns the rows as they stand, taken
  // under the same lock, so a mirror starts from them and misses nothing;
  // an empty listener detaches and stops the journal.
  std::vector<Row> SetChangeListener(std::function<void()> listener);
  // Takes every change recorded since the last drain, oldest first.
  std::vector<TableChange> DrainChanges();
  // The same; when the batch starts with a Reset, `rowsNow` also receives the
  // rows as they stand, taken under the same lock, so a mirror rebuilds from
  // them and skips the rest of that batch (its changes are already in them).
  std::vector<TableChange> DrainChanges(std::vector<Row>* rowsNow);

 private:
  // Journal (only while a listener is attached), then notify the listener
  // when the journal was empty before, with the lock released.
  void Record(TableChange change, std::unique_lock<std::mutex>& lock);
  void Journal(TableChange change);
  void Notify(bool wasEmpty, std::unique_lock<std::mutex>& lock);
  void Reindex(std::size_t from);
  int Find(RowId id) const;
  void ResetLocked(std::unique_lock<std::mutex>& lock);

  const int columns_;
  mutable std::mutex mutex_;
  std::vector<Row> rows_;
  std::vector<RowId> ids_;                 // parallel to rows_
  std::unordered_map<RowId, int> indexOf_; // id -> index in rows_
  RowId nextId_ = 1;
  int selected_ = -1;
  std::vector<TableChange> journal_;
  std::function<void()> listener_;
};

}  // namespace quillark
