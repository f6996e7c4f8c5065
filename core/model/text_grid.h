// The cells behind a grid control: rows by columns of text, plus the row
// height and column widths the grid shows them with. Thread-safe: an analysis
// worker fills it while the window mirrors it. Writers that compute a whole
// grid publish it with one ReplaceCells, so the window never shows half a run.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/model/change_notifier.h"

namespace quillark {

class TextGrid {
 public:
  using Cells = std::vector<std::vector<std::string>>;  // [row][column]

  TextGrid(int rows, int columns, int rowHeight, int columnWidth);
  TextGrid(const TextGrid&) = delete;
  TextGrid& operator=(const TextGrid&) = delete;

  int RowCount() const;
  int ColumnCount() const;
  int RowHeight() const;
  int ColumnWidth(int column) const;  // 0 for a column that does not exist
  void SetColumnWidth(int column, int width);

  // Empty text outside the grid.
  std::string Cell(int row, int column) const;
  bool HasContent(int row, int column) const { return !Cell(row, column).empty(); }
  // False (nothing written) outside the grid.
  bool SetCell(int row, int column, std::string text);
  // Grows (new rows empty) or shrinks the grid; at least one row stays.
  void SetRowCount(int rows);

  Cells Snapshot() const;
  // Replaces every cell at once. Rows are cut or padded to the column count;
  // the row count becomes cells.size() (at least one row).
  void ReplaceCells(Cells cells);

  // Bumped by every change; the window compares it to what it last drew.
  std::uint64_t Version() const;
  // Called after a change, outside the grid's lock, on the writing thread.
  void SetChangeListener(std::function<void()> listener);

 private:
  mutable std::mutex mutex_;
  const int columns_;
  const int rowHeight_;
  Cells cells_;
  std::vector<int> widths_;
  ChangeNotifier changes_;
};

}  // namespace quillark
