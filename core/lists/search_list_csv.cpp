#include "core/lists/search_list_csv.h"

#include <cstdint>

#include "core/io/read_file.h"
#include "core/lists/csv.h"
#include "core/lists/search_list.h"

namespace quillark {

namespace {

std::string Joined(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += fields[i];
  }
  return out;
}

}  // namespace

SearchListCsv ParseSearchListCsv(std::string_view bytes) {
  SearchListCsv out;
  CsvParseResult csv = ParseCsv(bytes);
  if (!csv.error.empty()) {
    out.error = csv.error;
    return out;
  }
  const ListSchema& schema = SearchListSchema();
  if (csv.records.empty() || Joined(csv.records.front()) != schema.csvHeader) {
    out.error = "not a search list export: the first line is not the search list header";
    return out;
  }
  for (std::size_t i = 1; i < csv.records.size(); ++i) {
    TextTable::Row row = std::move(csv.records[i]);
    row.resize(static_cast<std::size_t>(schema.ColumnCount()));
    out.rows.push_back(std::move(row));
  }
  return out;
}

SearchListCsv ReadSearchListCsv(const std::string& path) {
  // Far above any list the program writes, and below what would exhaust memory.
  constexpr std::uint64_t kMaxListBytes = std::uint64_t{2} << 30;
  std::string bytes;
  if (std::string err = ReadRegularFile(path, kMaxListBytes, "2 GB", bytes); !err.empty()) {
    SearchListCsv out;
    out.error = "cannot read " + err;
    return out;
  }
  return ParseSearchListCsv(bytes);
}

}  // namespace quillark
