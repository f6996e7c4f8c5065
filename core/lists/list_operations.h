// Operations on result lists that buttons, header clicks and menu entries
// trigger. Shared by the search list, the shop list and the manual list, so
// they take the list's schema (or the column it names for a role) rather
// than knowing one list.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace quillark {

class TextTable;
class Surface;
class SearchOptions;
struct ListSchema;

// Header, then CR LF before every row and after every row (an empty list
// gives the header alone, without a line end). Cells go through
// WriteCsvCell: as they stand, unless quoting keeps them in their field.
void ExportListCsv(std::ostream& out, std::string_view header, const TextTable& list);
std::string ExportListCsvText(std::string_view header, const TextTable& list);
// Creates or replaces `path` as a whole: the bytes go to a temporary file
// beside it that replaces it only when all were written, so a failed write
// leaves the previous file as it was. False when the file cannot be written;
// `error` (when given) then receives the reason.
bool ExportListCsvToFile(const std::string& path, std::string_view header, const TextTable& list,
                         std::string* error = nullptr);
// The same with the schema's header line.
void ExportListCsv(std::ostream& out, const ListSchema& schema, const TextTable& list);
std::string ExportListCsvText(const ListSchema& schema, const TextTable& list);
bool ExportListCsvToFile(const std::string& path, const ListSchema& schema, const TextTable& list,
                         std::string* error = nullptr);

// Reorders every row by the leading number of `column` (no number reads as
// 0), keeping the list's own tie order: a key equal to the smallest so far
// goes before the earlier rows, one equal to the largest so far after them.
void SortListByColumn(TextTable& list, int column, bool ascending);

// One click counter per list, never reset: odd counts sort ascending.
// Increments `counter` and tells the direction of this click.
bool NextSortAscending(int& counter);

// Deletes every row whose `urlColumn` contains "tmall" (exact case).
void RemoveTmallRows(TextTable& list, int urlColumn);
// The same on the schema's item address column.
void RemoveTmallRows(TextTable& list, const ListSchema& schema);

// Puts the item address (the item address role of SearchListSchema) of the
// search list's selected row on the clipboard; failing that that of the
// manual list's selected row (the role of ManualListSchema); failing that
// the empty text. `manualList` may be null.
void CopySelectedItemLink(const TextTable& searchList, const TextTable* manualList, Surface& surface);

// Deletes the selected row; nothing when none is selected.
void DeleteSelectedRow(TextTable& list);

// 清空: every row of the search list goes, and the keyword becomes empty (the
// window mirrors it into its edit box). Other options stay.
void ClearSearchList(TextTable& list, SearchOptions& options);

}  // namespace quillark
