/*
 * Builds the listing-end analysis: a grid with one column per day, starting today, and one row per
 * hour, whose cells count the items whose listing ends there and sum their sales, and a detail
 * grid that splits one chosen cell into five-minute slots and lists each item. The Compute
 * functions work on row snapshots and a given "now" and return cells. The other public functions
 * take a TextTable snapshot, replace a TextGrid's cells or talk to a Surface. The CSV exports turn
 * any grid's cells into a TextTable and reuse the list export.
 */
#include "core/analysis/listing_end.h"

#include <algorithm>
#include <cstdio>

#include "core/io/atomic_file.h"
#include "core/lists/list_operations.h"
#include "core/lists/search_list.h"
#include "core/text/charset.h"
#include "core/text/text.h"
#include "core/web/hosts.h"

namespace quillark {

namespace {

std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// A short row reads as empty instead of indexing past its end; the static string keeps the
// returned reference valid.
const std::string& CellOf(const TextTable::Row& row, int column) {
  static const std::string kEmpty;
  return column < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(column)] : kEmpty;
}

TextGrid::Cells EmptyCells(int rows, int columns) {
  return TextGrid::Cells(static_cast<std::size_t>(rows), std::vector<std::string>(static_cast<std::size_t>(columns)));
}

std::string& At(TextGrid::Cells& cells, int row, int column) {
  return cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

// Column k is today plus k-1 days. Column 1's header also names the date a week on, because items
// ending then are counted there too. Row h+1 covers the hour from h to h+1.
void WriteListingEndHeaders(TextGrid::Cells& cells, const LocalDateTime& today) {
  for (int k = 1; k < kListingEndGridColumns; ++k) {
    const LocalDateTime day = AddDays(today, k - 1);
    std::string header = WeekdayName(day) + "/" + FormatDateTime(day, DateStyle::Slash, DatePart::MonthDay);
    if (k == 1) header += G("或") + FormatDateTime(AddDays(today, 7), DateStyle::Slash, DatePart::MonthDay);
    At(cells, 0, k) = std::move(header);
  }
  for (int h = 0; h < 24; ++h) At(cells, h + 1, 0) = TwoDigits(h) + G("点-") + TwoDigits(h + 1) + G("点");
}

std::string DetailRowHeader(int r) { return G("第") + std::to_string(r) + G("家"); }

// Slot s covers minutes 5(s-1) to 5s, so slot 1 is 00-05. Rows are numbered over the whole vector,
// so this also labels rows that were added when a slot ran out of room.
void WriteDetailHeaders(TextGrid::Cells& cells) {
  for (int s = 1; s < kDetailGridColumns; ++s)
    At(cells, 0, s) = TwoDigits(5 * (s - 1)) + "-" + TwoDigits(5 * s) + G("分");
  for (int r = 1; r < static_cast<int>(cells.size()); ++r) At(cells, r, 0) = DetailRowHeader(r);
}

// Adds one item with `sales` to a "count/sales" cell. The cell is read back
// from its text, as the grid shows it, so a run always continues what is there.
std::string AddToCell(const std::string& cell, const std::string& sales) {
  // An empty cell counts as 0/0. For example, a cell of 2/30 plus sales 15 gives a count of 3 and
  // a sum of 45.
  const std::string text = cell.find('/') == std::string::npos ? std::string("0/0") : cell;
  const double count = LeadingNumber(text.substr(0, text.find('/'))) + 1;
  const double sum = LeadingNumber(sales) + LeadingNumber(text.substr(text.rfind('/') + 1));
  return FormatNumber(count) + "/" + FormatNumber(sum);
}

}  // namespace

// The cells are left empty here; ListingEndAnalysis writes the headers and counts.
std::unique_ptr<TextGrid> NewListingEndGrid() {
  return std::make_unique<TextGrid>(kListingEndGridRows, kListingEndGridColumns, kListingEndRowHeight,
                                    kListingEndColumnWidth);
}

std::unique_ptr<TextGrid> NewFiveMinuteDetailGrid() {
  auto grid = std::make_unique<TextGrid>(kDetailGridRows, kDetailGridColumns, kDetailRowHeight, kDetailColumnWidth);
  TextGrid::Cells cells = EmptyCells(kDetailGridRows, kDetailGridColumns);
  WriteDetailHeaders(cells);
  grid->ReplaceCells(std::move(cells));
  return grid;
}

std::vector<std::string> ListingEndExplanation() {
  return {G("表格内的数字代表采集到的数据中在该时间段内，有多少件商品下架/总共卖出了多少件。"),
          G("一句话：找到竞争程度低（数字小）的热卖时间段下架。")};
}

std::string FiveMinuteDetailTitle() {
  return G("表格内数据为 销售量/下架时间。横坐标为5分钟一个区间的细分时间段。纵坐标为具体时间段内下架的商品明细。注："
           "若为05分，则在05-10区间内.");
}

// The first three rows are skipped only for a PC search, all or Tmall card, sorted by popularity
// or by default.
bool SkipFirstThreeRows(const SearchRequest& request) {
  const bool pc = request.source == SearchSource::PcAll || request.source == SearchSource::PcTmallCard;
  const bool order = request.sort == SearchSort::Popularity || request.sort == SearchSort::Default;
  return pc && order;
}

TextGrid::Cells ComputeListingEndGrid(const std::vector<TextTable::Row>& rows, bool skipFirstThree,
                                      const LocalDateTime& now) {
  const LocalDateTime today = StartOfDay(now);
  TextGrid::Cells cells = EmptyCells(kListingEndGridRows, kListingEndGridColumns);
  WriteListingEndHeaders(cells, today);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (skipFirstThree && i < 3) continue;
    const TextTable::Row& row = rows[i];
    const LocalDateTime end = ListingEndTimeOf(CellOf(row, kColListingEnd));
    // Trace with now 2016-08-05 14:00: an end of 2016-08-12 09:30 gives d=7 and lands in column 1,
    // row 10, while an end of 08-04 gives d=-1 and is skipped. An unparsed end, year 1, is always
    // negative and skipped.
    const int d = DaysBetween(today, end);
    if (d >= 8 || d < 0) continue;
    // A listing that ends today ends again a week later: both share column 1.
    const int column = d == 7 ? 1 : d + 1;
    std::string& cell = At(cells, end.hour + 1, column);
    cell = AddToCell(cell, CellOf(row, kColSales));
  }
  return cells;
}

void ListingEndAnalysis(const TextTable& list, const SearchOptions& options, TextGrid& grid,
                        const LocalDateTime& now) {
  const bool skip = SkipFirstThreeRows(options.Request());
  TextGrid::Cells cells = ComputeListingEndGrid(list.Snapshot(), skip, now);
  // Column 1 gets its own width, and its header holds two dates.
  grid.SetColumnWidth(1, kListingEndFirstDayWidth);
  grid.ReplaceCells(std::move(cells));
}

bool ListingEndAnalysisReady(const TextTable& list, Surface& surface) {
  // Only the listing-end cell of row 1 is checked.
  if (!list.Cell(1, kColListingEnd).empty()) return true;
  surface.ShowMessage(G("采集下架时间忘记采集了吧！"));
  return false;
}

TextGrid::Cells ComputeFiveMinuteDetail(const std::vector<TextTable::Row>& rows, int row, int column,
                                        const LocalDateTime& now) {
  // Header cells and cells outside the listing-end grid give empty cells, which FiveMinuteDetail
  // turns into false.
  if (row <= 0 || column <= 0 || row >= kListingEndGridRows || column >= kListingEndGridColumns) return {};
  const int hour = row - 1;
  const LocalDateTime today = StartOfDay(now);
  // Column 1 is today or, once today's hour is over, the same day next week.
  const LocalDateTime target = (column == 1 && now.hour > hour) ? AddDays(today, 7) : AddDays(today, column - 1);

  TextGrid::Cells cells = EmptyCells(kDetailGridRows, kDetailGridColumns);
  for (const TextTable::Row& item : rows) {
    const LocalDateTime end = ListingEndTimeOf(CellOf(item, kColListingEnd));
    // An item also matches when it ends exactly one week before the target date, mirroring the
    // folding done in ComputeListingEndGrid.
    const bool inHour = end.hour == hour && (SameDate(end, target) || SameDate(AddDays(end, 7), target));
    if (!inHour) continue;
    // Minute 37 gives slot 8, the 35-40 column. Each item takes the first empty row of its slot.
    const int slot = end.minute / 5 + 1;
    int r = 1;
    while (r < static_cast<int>(cells.size()) && !At(cells, r, slot).empty()) ++r;
    if (r == static_cast<int>(cells.size()))
      cells.emplace_back(static_cast<std::size_t>(kDetailGridColumns));  // a full slot grows the grid
    // The item id is written last, after the final '/', where CopyDetailItemLink reads it back.
    At(cells, r, slot) = CellOf(item, kColSales) + "/" +
                         FormatDateTime(end, DateStyle::Colon, DatePart::MinuteSecond) + "/////" +
                         CellOf(item, kColItemId);
  }
  WriteDetailHeaders(cells);
  return cells;
}

bool FiveMinuteDetail(const TextTable& list, int row, int column, TextGrid& detail, const LocalDateTime& now) {
  TextGrid::Cells cells = ComputeFiveMinuteDetail(list.Snapshot(), row, column, now);
  if (cells.empty()) return false;
  detail.ReplaceCells(std::move(cells));
  return true;
}

void CopyDetailItemLink(const TextGrid& detail, int row, int column, Surface& surface) {
  // Everything after the last '/' of the cell is taken as the id, matching the layout written by
  // ComputeFiveMinuteDetail.
  const std::string id = TextAfterLastMarker(detail.Cell(row, column), "/");
  surface.SetClipboard(UrlFor(HostRole::TaobaoItemHost, "http", "/item.htm?&id=" + id));
}

void ExportGridCsv(std::string_view header, const TextGrid& grid, std::ostream& out) {
  out << ExportGridCsv(header, grid.Snapshot());
}

std::string ExportGridCsv(std::string_view header, const TextGrid::Cells& cells) {
  std::size_t columns = 1;
  // The widest row sets the column count, so rows of different lengths all fit the table.
  for (const auto& row : cells) columns = std::max(columns, row.size());
  TextTable table(static_cast<int>(columns));
  for (const auto& row : cells) table.AppendRow(row);
  return ExportListCsvText(header, table);
}

bool ExportGridCsvToFile(std::string_view header, const TextGrid& grid, const std::string& path,
                         std::string* error) {
  // The whole CSV text is built first and handed to WriteFileAtomically, whose result is returned;
  // a failure is described through error.
  return WriteFileAtomically(path, ExportGridCsv(header, grid.Snapshot()), error);
}

}  // namespace quillark
