#include "core/collect/row_sink.h"

#include "core/collect/collection_run.h"

namespace quillark {

RowId RowSink::Prepare(int count) {
  RowId first = kNoRow;
  if (count > 0) list_.AppendEmptyRows(count, &first);
  return first;
}

bool RowSink::Write(RowId row, RowCells cells, int positionColumn) {
  if (positionColumn >= 0) cells.insert(cells.begin(), {positionColumn, std::to_string(list_.IndexOf(row) + 1)});
  const bool written = list_.SetCellsOf(row, std::move(cells));
  run_.OnRowWritten();
  return written;
}

RowId RowSink::Append(RowCells cells, int positionColumn) {
  TextTable::Row row(static_cast<std::size_t>(list_.ColumnCount()));
  for (auto& [column, text] : cells)
    if (column >= 0 && column < list_.ColumnCount()) row[static_cast<std::size_t>(column)] = std::move(text);
  RowId id = kNoRow;
  const int index = list_.AppendRow(std::move(row), &id);
  // The position is known only once the row is in: rows of another
  // collection may be appended at the same moment.
  if (positionColumn >= 0) list_.SetCellOf(id, positionColumn, std::to_string(index + 1));
  run_.NoteAppendedRow(id);
  run_.OnRowWritten();
  return id;
}

}  // namespace quillark
