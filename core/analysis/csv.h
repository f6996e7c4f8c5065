// Reading back the CSV the program's exports write (GBK bytes, "," between
// cells, CR LF after each line, cells holding a comma, a double quote, CR or
// LF in double quotes with inner quotes doubled).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillark {

struct CsvParseResult {
  std::vector<std::vector<std::string>> records;
  std::string error;  // empty on success
};

// Reads what the exports write (and what Excel writes back): quoted cells
// may hold commas, doubled quotes and line breaks; lines end in CR LF, LF or
// CR; a final line end adds no record. An unterminated quote is an error.
CsvParseResult ParseCsv(std::string_view bytes);

}  // namespace quillark
