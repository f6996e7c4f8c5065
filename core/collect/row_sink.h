// How a collection puts its rows into a list: rows prepared ahead or
// appended one item at a time, each keeping its row id, cells written by that
// id, and every write counted for the run's progress. A row the user deleted
// meanwhile is skipped by the table; the write still counts, as it was made.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/model/text_table.h"

namespace quillark {

class CollectionRun;

using RowCells = std::vector<std::pair<int, std::string>>;  // (column, text)

class RowSink {
 public:
  RowSink(TextTable& list, CollectionRun& run) : list_(list), run_(run) {}

  TextTable& List() const { return list_; }

  // Appends `count` empty rows for items still to come; returns the first
  // one's id (the rest follow consecutively).
  RowId Prepare(int count);
  // Writes the cells of a row by id. With `positionColumn` >= 0 that column
  // gets the row's 1-based position as it stands now.
  bool Write(RowId row, RowCells cells, int positionColumn = -1);
  // Appends one row holding `cells` (the rest empty) and returns its id.
  // With `positionColumn` >= 0 that column gets the row's 1-based position
  // at the append, so numbering continues from the rows already in the list.
  RowId Append(RowCells cells, int positionColumn = -1);

 private:
  TextTable& list_;
  CollectionRun& run_;
};

}  // namespace quillark
