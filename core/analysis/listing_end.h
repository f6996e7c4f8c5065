// Listing-end analysis of the keyword search list: the seven-day by 24-hour
// grid of how many collected items end their listing in each hour and how
// many sales they carry, its five-minute drill-down and its CSV export.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/dates.h"
#include "core/model/search_options.h"
#include "core/model/surface.h"
#include "core/model/text_grid.h"
#include "core/model/text_table.h"

namespace quillark {

// 高级表格下架时间: 25 rows (header + 24 hours) by 8 columns (header + 7 days).
inline constexpr int kListingEndGridRows = 25;
inline constexpr int kListingEndGridColumns = 8;
inline constexpr int kListingEndRowHeight = 19;
inline constexpr int kListingEndColumnWidth = 100;
inline constexpr int kListingEndFirstDayWidth = 150;  // the analysis widens column 1

// 高级表格上下架细分: a header row and at least 19 item rows by a header column
// and twelve five-minute slots. A slot with more items grows the grid by rows
// (第20家, 第21家, …) so no item is left out.
inline constexpr int kDetailGridRows = 20;
inline constexpr int kDetailGridColumns = 13;
inline constexpr int kDetailRowHeight = 19;
inline constexpr int kDetailColumnWidth = 80;

// A fresh, empty listing-end grid as the tab shows it before any run.
std::unique_ptr<TextGrid> NewListingEndGrid();
// A fresh detail grid with its slot and row headers written.
std::unique_ptr<TextGrid> NewFiveMinuteDetailGrid();

// The two sentences of the tab's explanation, GBK.
std::vector<std::string> ListingEndExplanation();
// The detail window's title, GBK.
std::string FiveMinuteDetailTitle();

// True when the PC sources with the 人气 or 综合 order are chosen: their first
// three rows are promoted items and do not count.
bool SkipFirstThreeRows(const SearchRequest& request);

// The full grid content for list `rows` (each a search list row) at `now`.
TextGrid::Cells ComputeListingEndGrid(const std::vector<TextTable::Row>& rows, bool skipFirstThree,
                                      const LocalDateTime& now);

// Reads the list and the tab 1 choices as they stand, computes the grid and
// publishes it in one step (column 1 widened). Safe to run on any thread;
// two overlapping runs each publish a whole grid.
void ListingEndAnalysis(const TextTable& list, const SearchOptions& options, TextGrid& grid,
                        const LocalDateTime& now);

// The tab's entry check: the list's second row must hold a listing-end time.
// Otherwise shows "采集下架时间忘记采集了吧！" and returns false.
bool ListingEndAnalysisReady(const TextTable& list, Surface& surface);

// The detail rows for a click on grid cell (row, column) at `now`: header row
// and column included, at least kDetailGridRows rows. Empty for a header cell.
TextGrid::Cells ComputeFiveMinuteDetail(const std::vector<TextTable::Row>& rows, int row, int column,
                                        const LocalDateTime& now);

// Fills `detail` for a click on (row, column) of the listing-end grid.
// Returns false, touching nothing, for a header cell (no window opens then).
bool FiveMinuteDetail(const TextTable& list, int row, int column, TextGrid& detail, const LocalDateTime& now);

// "复制本款链接": the item address of detail cell (row, column) to the clipboard.
void CopyDetailItemLink(const TextGrid& detail, int row, int column, Surface& surface);

// Writes `header`, then every grid row (header row and column included) as a
// CSV line, through the list export so both files share one format.
void ExportGridCsv(std::string_view header, const TextGrid& grid, std::ostream& out);
std::string ExportGridCsv(std::string_view header, const TextGrid::Cells& cells);
// Writes the export to `path`, replacing it only once every byte is written
// (a failed write leaves the previous file). False when it cannot be written;
// `error` (when given) then receives the reason.
bool ExportGridCsvToFile(std::string_view header, const TextGrid& grid, const std::string& path,
                         std::string* error = nullptr);

}  // namespace quillark
