/*
 * Tests how two saved search collections are compared item by item, and which export cells become
 * numbers. Rows built by Item go through CompareCollections, while IsPlainDecimal is checked
 * against a table of cells.
 */
#include "core/history/comparison.h"

#include <gtest/gtest.h>

#include "core/lists/search_list.h"
#include "core/lists/xlsx.h"
#include "core/text/charset.h"

namespace quillark {
namespace {

// Fills only the five cells the comparison reads; every other cell of the search-width row stays
// empty.
TextTable::Row Item(const std::string& id, const std::string& price, const std::string& sales,
                    const std::string& end = "", const std::string& title = "t") {
  TextTable::Row r(kSearchColumnCount);
  r[kColItemId] = id;
  r[kColSalePrice] = price;
  r[kColSales] = sales;
  r[kColListingEnd] = end;
  r[kColTitle] = title;
  return r;
}

TEST(CompareCollections, OneRowPerItemAndKindOfChange) {
  const SavedListLayout& search = *SavedListLayoutNamed("search");
  // Items 1, 2 and 5 differ only in how a value is written, so they give no row, and the row with
  // an empty id is never matched.
  const std::vector<TextTable::Row> older = {
      Item("1", "10", "100", "2026-01-01 10:00:00", "kept"),
      Item("2", "20", G("1.2万"), "", "sales written two ways"),
      Item("3", "30", "5", "", "gone"),
      Item("4", "40", "7", "2026-01-02 10:00:00", "both"),
      Item("", "1", "1", "", "no id"),
      Item("5", "50.00", "9", "", "same price, other text"),
      Item("7", "1,299.00", G("月销 300+"), "", "amounts inside words"),
  };
  // Item 6 is new and item 3 is gone; the second row with id 4 is ignored, so only its first row
  // is compared.
  const std::vector<TextTable::Row> newer = {
      Item("6", "60", "1", "2026-02-01 10:00:00", "new"),
      Item("4", "35", "8", "2026-02-02 10:00:00", "both"),
      Item("1", "10", "100", "2026-01-01 10:00:00", "kept"),
      Item("2", "20", "12000", "", "sales written two ways"),
      Item("5", "50", "9", "", "same price, other text"),
      Item("7", "1,399.00", G("月销 320+"), "", "amounts inside words"),
      Item("4", "1", "1", "", "second row of an id counts not"),
      Item("", "1", "1", "", "no id"),
  };
  // Rows follow the newer list's order, with gone items last. Each row holds the id, the kind of
  // change, the old and new price, the old and new sales, then the listing end and title, so id 4
  // gives two rows with the same cells.
  const std::vector<TextTable::Row> expected = {
      {"6", G("新上架"), "", "60", "", "1", "2026-02-01 10:00:00", "new"},
      {"4", G("价格变化"), "40", "35", "7", "8", "2026-02-02 10:00:00", "both"},
      {"4", G("销量变化"), "40", "35", "7", "8", "2026-02-02 10:00:00", "both"},
      {"7", G("价格变化"), "1,299.00", "1,399.00", G("月销 300+"), G("月销 320+"), "", "amounts inside words"},
      {"7", G("销量变化"), "1,299.00", "1,399.00", G("月销 300+"), G("月销 320+"), "", "amounts inside words"},
      {"3", G("已消失"), "30", "", "5", "", "", "gone"},
  };
  EXPECT_EQ(CompareCollections(older, newer, search), expected);
  // A list compared with itself gives nothing, even with a repeated id and an empty id.
  EXPECT_TRUE(CompareCollections(newer, newer, search).empty());
}

// A number here has at most 15 digits, an optional leading minus and one fraction part, with no
// leading zero, plus sign, space, comma or exponent.
TEST(Xlsx, PlainDecimalsOnlyBecomeNumbers) {
  const struct {
    const char* cell;
    bool number;
  } cases[] = {
      {"0", true},        {"42", true},          {"-3.5", true},  {"0.0012", true},
      {"19.90", true},    {"123456789012345", true},
      {"1234567890123456", false},  // beyond a double's digits
      {"007", false},     {"1e5", false},        {"1.", false},   {".5", false},
      {"-", false},       {"+1", false},         {" 1", false},   {"1,000", false},
      {"=1+1", false},    {"", false},           {"12-20", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainDecimal(c.cell), c.number) << c.cell;
}

}  // namespace
}  // namespace quillark
