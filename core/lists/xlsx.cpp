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

bool IsLink(const std::string& cell) {
  return cell.size() <= kMaxUrlLength && (cell.rfind("http://", 0) == 0 || cell.rfind("https://", 0) == 0) &&
         cell.find_first_of(" \t\r\n\"<>") == std::string::npos;
}

std::string SheetName(const std::string& gbk) {
  std::string name = GbkToUtf8(gbk);
  for (char& c : name)
    if (std::strchr("[]:*?/\\", c) != nullptr) c = '_';
  if (name.empty()) name = "Sheet1";
  // At most 31 characters; a UTF-8 sequence is never cut.
  std::size_t chars = 0, at = 0;
  while (at < name.size() && chars < 31) {
    ++at;
    while (at < name.size() && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) ++at;
    ++chars;
  }
  return name.substr(0, at);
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

bool WriteXlsxFile(const std::string& path, const XlsxSheet& sheet, const std::vector<TextTable::Row>& rows,
                   std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  // The workbook goes to the temporary file beside the target; only a
  // complete file replaces the target.
  AtomicFile file(path);
  if (!file.Ok()) return fail(file.Error());
  lxw_workbook* book = workbook_new(file.WritePath().c_str());
  if (book == nullptr) return fail("cannot start the workbook");
  lxw_worksheet* ws = workbook_add_worksheet(book, SheetName(sheet.name).c_str());
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);

  std::vector<bool> isText;
  for (int c : sheet.textColumns)
    if (c >= 0) {
      if (static_cast<std::size_t>(c) >= isText.size()) isText.resize(static_cast<std::size_t>(c) + 1, false);
      isText[static_cast<std::size_t>(c)] = true;
    }
  for (std::size_t c = 0; c < sheet.widths.size(); ++c)
    worksheet_set_column_pixels(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                static_cast<uint32_t>(std::max(sheet.widths[c], 0)), nullptr);

  lxw_row_t r = 0;
  if (!sheet.header.empty()) {
    for (std::size_t c = 0; c < sheet.header.size(); ++c)
      worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), CellText(sheet.header[c]).c_str(), bold);
    worksheet_freeze_panes(ws, 1, 0);
    r = 1;
  }
  for (const TextTable::Row& row : rows) {
    if (r >= LXW_ROW_MAX) break;
    for (std::size_t c = 0; c < row.size() && c < LXW_COL_MAX; ++c) {
      const std::string& cell = row[c];
      if (cell.empty()) continue;
      const auto col = static_cast<lxw_col_t>(c);
      const bool text = c < isText.size() && isText[c];
      if (static_cast<int>(c) == sheet.urlColumn && IsLink(cell) &&
          worksheet_write_url(ws, r, col, cell.c_str(), nullptr) == LXW_NO_ERROR)
        continue;
      if (!text && IsPlainDecimal(cell)) {
        worksheet_write_number(ws, r, col, std::strtod(cell.c_str(), nullptr), nullptr);
        continue;
      }
      worksheet_write_string(ws, r, col, CellText(cell).c_str(), nullptr);
    }
    ++r;
  }
  const lxw_error closed = workbook_close(book);
  if (closed != LXW_NO_ERROR) return fail(lxw_strerror(closed));
  if (!file.Commit()) return fail(file.Error());
  return true;
}

bool ExportListXlsxToFile(const std::string& path, const ListSchema& schema, const std::string& sheetName,
                          const TextTable& list, std::string* error) {
  return WriteXlsxFile(path, XlsxSheetOf(schema, sheetName), list.Snapshot(), error);
}

}  // namespace quillark
