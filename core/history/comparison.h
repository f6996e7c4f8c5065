// Comparing two saved collections of one query: which items are new, which
// are gone, and whose sale price or sales changed. The result is a list of
// its own (one row per item and kind of change) that exports like every list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/lists/list_schema.h"
#include "core/model/text_table.h"

namespace quillark {

enum ComparisonColumn : int {
  kCmpItemId = 0,      // 商品ID
  kCmpChange = 1,      // 变化: 新上架, 已消失, 价格变化, 销量变化
  kCmpOldPrice = 2,    // 原促销价
  kCmpNewPrice = 3,    // 现促销价
  kCmpOldSales = 4,    // 原销量
  kCmpNewSales = 5,    // 现销量
  kCmpListingEnd = 6,  // 下架时间, when it changed (or of a new item)
  kCmpTitle = 7,       // 商品标题
};
constexpr int kComparisonColumnCount = 8;

const ListSchema& ComparisonListSchema();

// A list the history keeps, by the name saved with each collection.
struct SavedListLayout {
  const char* name;        // "search", "shop", "comparison", "rank", "rank-comparison"
  const ListSchema* schema;
  std::string sheetName;   // GBK: the xlsx sheet it exports to
  // Columns a comparison reads; -1 where the list has none.
  int salePrice = -1, sales = -1, title = -1;
};
// Null for a name the program does not know.
const SavedListLayout* SavedListLayoutNamed(std::string_view name);

// Rows of the comparison list: for the items of `newer` in its order, 新上架
// or 价格变化 and 销量变化 (one row each, when the amounts the texts stand for
// differ, as AmountInText reads them); then 已消失 for the items of `older`
// that `newer` lacks, in the older order. Items are matched by id; rows
// without an id are ignored, and an id seen twice counts at its first row.
std::vector<TextTable::Row> CompareCollections(const std::vector<TextTable::Row>& older,
                                               const std::vector<TextTable::Row>& newer,
                                               const SavedListLayout& layout);

}  // namespace quillark
