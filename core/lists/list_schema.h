// What a result list is made of: its columns (title and width as the list
// view shows them), the header line its CSV export writes, and the columns
// that the list operations and the lookups look for by role. Code addresses
// a list's columns through its schema, never by bare numbers.
#pragma once

#include <string>
#include <vector>

namespace quillark {

struct ListColumn {
  std::string title;  // GBK
  int width;          // pixels
};

struct ListSchema {
  std::vector<ListColumn> columns;  // in column order
  std::string csvHeader;            // GBK; the first line of the export, without a line end
  // Columns by role; -1 where the list has none.
  int itemIdColumn = -1;      // the item id
  int itemUrlColumn = -1;     // the item page address: copy link, remove Tmall rows, the shop lookup
  int listingEndColumn = -1;  // the listing-end time
  int shopUrlColumn = -1;     // the shop address
  int sellerColumn = -1;      // the seller's account or shop name (an identifier, even when all digits)

  int ColumnCount() const { return static_cast<int>(columns.size()); }
};

}  // namespace quillark
