// The CSV format of every export the program writes, and its reader: GBK
// bytes, "," between cells, CR LF after each line, a cell holding a comma, a
// double quote, CR or LF in double quotes with its inner quotes doubled.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace quillark {

// One cell as it goes into a line: as it stands, or quoted when it holds a
// comma, a double quote, CR or LF, so it cannot break its line or add a field.
void WriteCsvCell(std::ostream& out, std::string_view cell);
// The cells joined by ",", each through WriteCsvCell; no line end.
void WriteCsvRecord(std::ostream& out, const std::vector<std::string>& cells);

struct CsvParseResult {
  std::vector<std::vector<std::string>> records;
  std::string error;  // empty on success
};

// Reads what the exports write (and what Excel writes back): quoted cells
// may hold commas, doubled quotes and line breaks; lines end in CR LF, LF or
// CR; a final line end adds no record. An unterminated quote is an error.
CsvParseResult ParseCsv(std::string_view bytes);

}  // namespace quillark
