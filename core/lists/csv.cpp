#include "core/lists/csv.h"

#include <ostream>

namespace quillark {

void WriteCsvCell(std::ostream& out, std::string_view cell) {
  // GBK trail bytes are never below 0x40, so a byte scan cannot mistake half
  // of a Chinese character for one of these four.
  if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
    out << cell;
    return;
  }
  out << '"';
  for (char c : cell) {
    if (c == '"') out << '"';
    out << c;
  }
  out << '"';
}

void WriteCsvRecord(std::ostream& out, const std::vector<std::string>& cells) {
  for (std::size_t c = 0; c < cells.size(); ++c) {
    if (c > 0) out << ',';
    WriteCsvCell(out, cells[c]);
  }
}

CsvParseResult ParseCsv(std::string_view s) {
  CsvParseResult result;
  std::vector<std::string> record;
  std::string field;
  std::size_t line = 1;
  std::size_t i = 0;
  const std::size_t n = s.size();
  if (n == 0) return result;

  auto endRecord = [&] {
    record.push_back(std::move(field));
    field.clear();
    result.records.push_back(std::move(record));
    record.clear();
  };

  while (i < n) {
    if (s[i] == '"' && field.empty()) {
      // A quoted cell: runs to the quote that is not doubled.
      const std::size_t startLine = line;
      ++i;
      bool closed = false;
      while (i < n) {
        const char ch = s[i];
        if (ch == '"') {
          if (i + 1 < n && s[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        if (ch == '\n') ++line;
        field += ch;
        ++i;
      }
      if (!closed) {
        result.records.clear();
        result.error = "unterminated quoted cell starting on line " + std::to_string(startLine);
        return result;
      }
      // Bytes between the closing quote and the next separator stay with the cell.
      continue;
    }
    const char ch = s[i];
    if (ch == ',') {
      record.push_back(std::move(field));
      field.clear();
      ++i;
    } else if (ch == '\r' || ch == '\n') {
      i += (ch == '\r' && i + 1 < n && s[i + 1] == '\n') ? 2 : 1;
      ++line;
      endRecord();
    } else {
      field += ch;
      ++i;
    }
  }
  // The last line has no line end: it is still a record.
  const char last = s[n - 1];
  if (last != '\n' && last != '\r') endRecord();
  return result;
}

}  // namespace quillark
