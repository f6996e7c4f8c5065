/*
 * Reads a list export back into rows. ReadExportedListCsv loads the file within a size cap and
 * passes the bytes to ParseExportedListCsv. That function parses the CSV and picks the known
 * schema whose csvHeader equals the first record joined with commas. It returns the remaining
 * records fitted to that schema's column count. The search-list functions run the same path with
 * the search schema alone and keep only rows and error.
 */
#include "core/lists/search_list_csv.h"

#include <cstdint>

#include "core/io/read_file.h"
#include "core/lists/csv.h"
#include "core/lists/search_list.h"

namespace quillark {

namespace {

// Fields are joined without quoting, for example ["a","b"] becomes "a,b", so the header is
// compared as unquoted text.
std::string Joined(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += fields[i];
  }
  return out;
}

}  // namespace

ExportedListCsv ParseExportedListCsv(std::string_view bytes, const std::vector<const ListSchema*>& known,
                                     const std::string& notKnown) {
  ExportedListCsv out;
  CsvParseResult csv = ParseCsv(bytes);
  if (!csv.error.empty()) {
    out.error = csv.error;
    return out;
  }
  const std::string header = csv.records.empty() ? std::string() : Joined(csv.records.front());
  // The loop does not stop at the first match: when two known schemas share a header, the later
  // one wins.
  for (const ListSchema* schema : known)
    if (!csv.records.empty() && header == schema->csvHeader) out.schema = schema;
  // An empty input has no records, so no schema is chosen and it always ends here with notKnown.
  if (out.schema == nullptr) {
    out.error = notKnown;
    return out;
  }
  // size() - 1 cannot wrap here, because a schema is chosen only when records is non-empty.
  out.rows.reserve(csv.records.size() - 1);
  for (std::size_t i = 1; i < csv.records.size(); ++i) {
    TextTable::Row row = std::move(csv.records[i]);
    // Short rows are padded with empty cells and longer ones cut, so a 15-cell row read as the
    // search list keeps 12 cells.
    row.resize(static_cast<std::size_t>(out.schema->ColumnCount()));
    out.rows.push_back(std::move(row));
  }
  return out;
}

ExportedListCsv ReadExportedListCsv(const std::string& path, const std::vector<const ListSchema*>& known,
                                    const std::string& notKnown) {
  // Far above any list the program writes, and below what would exhaust memory.
  constexpr std::uint64_t kMaxListBytes = std::uint64_t{2} << 30;
  std::string bytes;
  if (std::string err = ReadRegularFile(path, kMaxListBytes, "2 GB", bytes); !err.empty()) {
    ExportedListCsv out;
    out.error = "cannot read " + err;
    return out;
  }
  return ParseExportedListCsv(bytes, known, notKnown);
}

namespace {

constexpr const char* kNotSearchList = "not a search list export: the first line is not the search list header";

// The schema pointer is dropped; it can only be the search schema.
SearchListCsv AsSearchList(ExportedListCsv read) { return {std::move(read.rows), std::move(read.error)}; }

}  // namespace

SearchListCsv ParseSearchListCsv(std::string_view bytes) {
  return AsSearchList(ParseExportedListCsv(bytes, {&SearchListSchema()}, kNotSearchList));
}

SearchListCsv ReadSearchListCsv(const std::string& path) {
  return AsSearchList(ReadExportedListCsv(path, {&SearchListSchema()}, kNotSearchList));
}

}  // namespace quillark
