// Reads a search list back from its CSV export, so the analyses can run on
// a list collected earlier (the command line does this).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/lists/list_schema.h"
#include "core/model/text_table.h"

namespace quillark {

struct SearchListCsv {
  std::vector<TextTable::Row> rows;  // each exactly twelve cells
  std::string error;                 // empty on success; names what is wrong
};

// `bytes` must begin with the search list's header line (GBK). Short rows are
// padded with empty cells; cells beyond the twelfth are dropped.
SearchListCsv ParseSearchListCsv(std::string_view bytes);
// Reads a regular file of at most 2 GB; anything else (a directory, FIFO,
// device, /proc file, a larger file) is an error naming the file.
SearchListCsv ReadSearchListCsv(const std::string& path);

// The same for an export of any of the `known` lists, recognised by its
// header line: `schema` is the list's, its rows padded or cut to its columns.
// `notKnown` is the error when the first line is none of their headers.
struct ExportedListCsv {
  const ListSchema* schema = nullptr;
  std::vector<TextTable::Row> rows;
  std::string error;  // empty on success
};
ExportedListCsv ParseExportedListCsv(std::string_view bytes, const std::vector<const ListSchema*>& known,
                                     const std::string& notKnown);
ExportedListCsv ReadExportedListCsv(const std::string& path, const std::vector<const ListSchema*>& known,
                                    const std::string& notKnown);

}  // namespace quillark
