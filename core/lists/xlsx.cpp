#include "core/lists/xlsx.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/io/atomic_file.h"
#include "core/text/charset.h"
#include "core/text/text.h"

namespace quillark {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr std::size_t kMaxCellBytes = 32767;  // Excel's limit for one cell
constexpr std::size_t kMaxUrlLength = 2079;
static_assert(XlsxLimits{}.rowsPerSheet == LXW_ROW_MAX && XlsxLimits{}.linksPerSheet == LXW_MAX_NUMBER_URLS);

bool IsLink(const std::string& cell) {
  return cell.size() <= kMaxUrlLength && (cell.rfind("http://", 0) == 0 || cell.rfind("https://", 0) == 0) &&
         cell.find_first_of(" \t\r\n\"<>") == std::string::npos;
}

// The name of the `number`th sheet (1-based): the list's name, then
// "NAME (2)" and on, cut so the whole stays within Excel's 31 characters.
std::string SheetName(const std::string& gbk, int number) {
  std::string name = GbkToUtf8(gbk);
  for (char& c : name)
    if (std::strchr("[]:*?/\\", c) != nullptr) c = '_';
  if (name.empty()) name = "Sheet1";
  const std::string suffix = number > 1 ? " (" + std::to_string(number) + ")" : "";
  // A UTF-8 sequence is never cut.
  std::size_t chars = 0, at = 0;
  while (at < name.size() && chars + suffix.size() < 31) {
    ++at;
    while (at < name.size() && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) ++at;
    ++chars;
  }
  return name.substr(0, at) + suffix;
}

std::string CellText(const std::string& gbk) {
  std::string utf8 = GbkToUtf8(gbk);
  if (utf8.size() > kMaxCellBytes) {
    std::size_t cut = kMaxCellBytes;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
    utf8.resize(cut);
  }
  return utf8;
}

}  // namespace

XlsxSheet XlsxSheetOf(const ListSchema& schema, std::string sheetName) {
  XlsxSheet sheet;
  sheet.name = std::move(sheetName);
  for (std::string_view title : SplitText(schema.csvHeader, ",")) sheet.header.emplace_back(title);
  for (const ListColumn& c : schema.columns) sheet.widths.push_back(c.width);
  // Identifiers stay text: Excel would show a long all-digit one as 5.9E+11.
  for (int c : {schema.itemIdColumn, schema.sellerColumn})
    if (c >= 0) sheet.textColumns.push_back(c);
  sheet.urlColumn = schema.itemUrlColumn;
  return sheet;
}

XlsxSheet XlsxSheetOfGrid(const TextGrid& grid, std::string sheetName) {
  XlsxSheet sheet;
  sheet.name = std::move(sheetName);
  for (int c = 0; c < grid.ColumnCount(); ++c) sheet.widths.push_back(grid.ColumnWidth(c));
  return sheet;
}

bool IsPlainDecimal(const std::string& cell) {
  std::size_t at = cell.size() > 1 && cell[0] == '-' ? 1 : 0;
  const std::size_t intStart = at;
  while (at < cell.size() && IsDigit(cell[at])) ++at;
  const std::size_t intDigits = at - intStart;
  if (intDigits == 0 || (intDigits > 1 && cell[intStart] == '0')) return false;
  std::size_t fracDigits = 0;
  if (at < cell.size() && cell[at] == '.') {
    ++at;
    while (at < cell.size() && IsDigit(cell[at])) ++at, ++fracDigits;
    if (fracDigits == 0) return false;
  }
  if (at != cell.size()) return false;
  std::size_t significant = intDigits + fracDigits;
  if (cell[intStart] == '0') {  // "0.0012": the zeros before the 12 do not count
    significant = 0;
    bool started = false;
    for (std::size_t i = intStart; i < cell.size(); ++i)
      if (IsDigit(cell[i]) && (started = started || cell[i] != '0')) ++significant;
  }
  return significant <= 15;
}

namespace {

// Adds `sheet` with the rows `nextRow` gives to the workbook: as many sheets
// as its rows need. False when the workbook refused a sheet (`sheets` counts
// them).
bool AddSheetRows(lxw_workbook* book, lxw_format* bold, const XlsxSheet& sheet, const XlsxRowSource& nextRow,
                  const XlsxLimits& limits, int& sheets) {
  std::vector<bool> isText;
  for (int c : sheet.textColumns)
    if (c >= 0) {
      if (static_cast<std::size_t>(c) >= isText.size()) isText.resize(static_cast<std::size_t>(c) + 1, false);
      isText[static_cast<std::size_t>(c)] = true;
    }

  // Each sheet starts with the header, so a sheet holds at least one row of data.
  const lxw_row_t firstRow = sheet.header.empty() ? 0 : 1;
  const std::size_t rowsPerSheet =
      std::clamp<std::size_t>(limits.rowsPerSheet, firstRow + 1, static_cast<std::size_t>(LXW_ROW_MAX));
  const std::size_t linksPerSheet = std::min<std::size_t>(limits.linksPerSheet, LXW_MAX_NUMBER_URLS);
  lxw_worksheet* ws = nullptr;
  int ofThisName = 0;
  lxw_row_t r = 0;
  std::size_t links = 0;
  auto startSheet = [&]() {
    ++sheets;
    ws = workbook_add_worksheet(book, SheetName(sheet.name, ++ofThisName).c_str());
    if (ws == nullptr) return false;
    for (std::size_t c = 0; c < sheet.widths.size(); ++c)
      worksheet_set_column_pixels(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                  static_cast<uint32_t>(std::max(sheet.widths[c], 0)), nullptr);
    for (std::size_t c = 0; c < sheet.header.size(); ++c)
      worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), CellText(sheet.header[c]).c_str(), bold);
    if (firstRow > 0) worksheet_freeze_panes(ws, firstRow, 0);
    r = firstRow;
    links = 0;
    return true;
  };
  if (!startSheet()) return false;
  for (const TextTable::Row* next = nextRow(); next != nullptr; next = nextRow()) {
    if (r >= rowsPerSheet && !startSheet()) return false;
    const TextTable::Row& row = *next;
    for (std::size_t c = 0; c < row.size() && c < LXW_COL_MAX; ++c) {
      const std::string& cell = row[c];
      if (cell.empty()) continue;
      const auto col = static_cast<lxw_col_t>(c);
      const bool text = c < isText.size() && isText[c];
      // Past the sheet's last hyperlink the library would refuse each one
      // with a warning on standard error; the address is written as text.
      if (static_cast<int>(c) == sheet.urlColumn && links < linksPerSheet && IsLink(cell) &&
          worksheet_write_url(ws, r, col, cell.c_str(), nullptr) == LXW_NO_ERROR) {
        ++links;
        continue;
      }
      if (!text && IsPlainDecimal(cell)) {
        worksheet_write_number(ws, r, col, std::strtod(cell.c_str(), nullptr), nullptr);
        continue;
      }
      worksheet_write_string(ws, r, col, CellText(cell).c_str(), nullptr);
    }
    ++r;
  }
  return true;
}

struct XlsxSource {
  XlsxSheet sheet;
  XlsxRowSource rows;
};

bool WriteSheets(const std::string& path, const std::vector<XlsxSource>& sources, std::string* error,
                 const XlsxLimits& limits) {
  auto fail = [error](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  // The workbook goes to the temporary file beside the target; only a
  // complete file replaces the target.
  AtomicFile file(path);
  if (!file.Ok()) return fail(file.Error());
  // Row by row: each row goes to a scratch file once the next begins, so a
  // million rows do not sit in memory as cells. The scratch files go where
  // the workbook does, not to a /tmp that may be memory itself.
  const std::string& writePath = file.WritePath();
  const std::size_t slash = writePath.rfind('/');
  std::string scratch = slash == std::string::npos ? "." : slash == 0 ? "/" : writePath.substr(0, slash);
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = scratch.data();
  lxw_workbook* book = workbook_new_opt(writePath.c_str(), &options);
  if (book == nullptr) return fail("cannot start the workbook");
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  int added = 0;
  bool ok = true;
  for (const XlsxSource& s : sources)
    if (!(ok = AddSheetRows(book, bold, s.sheet, s.rows, limits, added))) break;
  const lxw_error closed = workbook_close(book);
  if (!ok) return fail("cannot add sheet " + std::to_string(added) + " to the workbook");
  if (closed != LXW_NO_ERROR) return fail(lxw_strerror(closed));
  if (!file.Commit()) return fail(file.Error());
  return true;
}

XlsxRowSource RowsOf(const std::vector<TextTable::Row>* rows) {
  return [rows, next = std::size_t{0}]() mutable -> const TextTable::Row* {
    return rows != nullptr && next < rows->size() ? &(*rows)[next++] : nullptr;
  };
}

}  // namespace

bool WriteXlsxWorkbook(const std::string& path, const std::vector<XlsxSheetRows>& sheets, std::string* error,
                       const XlsxLimits& limits) {
  std::vector<XlsxSource> sources;
  for (const XlsxSheetRows& s : sheets) sources.push_back({s.sheet, RowsOf(s.rows)});
  return WriteSheets(path, sources, error, limits);
}

bool WriteXlsxFile(const std::string& path, const XlsxSheet& sheet, const std::vector<TextTable::Row>& rows,
                   std::string* error, const XlsxLimits& limits) {
  return WriteSheets(path, {XlsxSource{sheet, RowsOf(&rows)}}, error, limits);
}

bool WriteXlsxFileFromSource(const std::string& path, const XlsxSheet& sheet, const XlsxRowSource& nextRow,
                             std::string* error, const XlsxLimits& limits) {
  return WriteSheets(path, {XlsxSource{sheet, nextRow}}, error, limits);
}

bool ExportListXlsxToFile(const std::string& path, const ListSchema& schema, const std::string& sheetName,
                          const TextTable& list, std::string* error) {
  return WriteXlsxFile(path, XlsxSheetOf(schema, sheetName), list.Snapshot(), error);
}

}  // namespace quillark
