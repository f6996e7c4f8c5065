// The Excel workbook export: one sheet named after the list (a list longer
// than a sheet goes on in "NAME (2)", "NAME (3)", ...), on each the header
// row bold and frozen, column widths as the list shows them. A cell
// that is wholly a plain decimal number is written as a number, except in
// identifier columns (an item id would show as 5.9E+11); every other cell is
// a string, so a cell beginning with "=" never becomes a formula. The item
// address column carries real hyperlinks, as many as a sheet may hold; the
// addresses past that are plain text.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/lists/list_schema.h"
#include "core/model/text_grid.h"
#include "core/model/text_table.h"

namespace quillark {

struct XlsxSheet {
  std::string name;                 // GBK; characters Excel refuses become "_"
  std::vector<std::string> header;  // GBK; empty: the rows start at the top
  std::vector<int> widths;          // pixels, per column; missing: Excel's default
  std::vector<int> textColumns;     // identifiers: always strings
  int urlColumn = -1;               // written as hyperlinks; -1: none
};

// What one sheet may hold: Excel's limits. Tests lower them.
struct XlsxLimits {
  std::size_t rowsPerSheet = 1048576;  // the header row included
  std::size_t linksPerSheet = 65530;
};

// The sheet a list exports to: the schema's header line, widths and roles.
XlsxSheet XlsxSheetOf(const ListSchema& schema, std::string sheetName);

// The sheet a grid exports to: no header line (the grid's own first row, if
// any, is a row like the others), the grid's column widths.
XlsxSheet XlsxSheetOfGrid(const TextGrid& grid, std::string sheetName);

// Whether the cell goes into the workbook as a number: an optional "-",
// digits without a needless leading zero, an optional fraction, at most 15
// significant digits (more would not survive as a number).
bool IsPlainDecimal(const std::string& cell);

// Writes the workbook through a temporary file beside `path` that replaces
// it only once complete, so a failed export leaves an earlier file as it
// was. False when it cannot; `error` then receives the reason. The rows go
// out one by one in order (the library's constant-memory mode, its scratch
// files beside the target): memory stays flat whatever the list's length,
// and strings are written inline in their cells.
bool WriteXlsxFile(const std::string& path, const XlsxSheet& sheet, const std::vector<TextTable::Row>& rows,
                   std::string* error = nullptr, const XlsxLimits& limits = {});
// A workbook of several sheets (a report of several sections), each as
// WriteXlsxFile writes its one, in the order given. Sheet names must differ.
struct XlsxSheetRows {
  XlsxSheet sheet;
  const std::vector<TextTable::Row>* rows = nullptr;
};
bool WriteXlsxWorkbook(const std::string& path, const std::vector<XlsxSheetRows>& sheets,
                       std::string* error = nullptr, const XlsxLimits& limits = {});
// The next row to write, or null after the last; the row stays valid until
// the next call. For rows that are never all held at once.
using XlsxRowSource = std::function<const TextTable::Row*()>;
bool WriteXlsxFileFromSource(const std::string& path, const XlsxSheet& sheet, const XlsxRowSource& nextRow,
                             std::string* error = nullptr, const XlsxLimits& limits = {});
bool ExportListXlsxToFile(const std::string& path, const ListSchema& schema, const std::string& sheetName,
                          const TextTable& list, std::string* error = nullptr);

}  // namespace quillark
