// Export, sort and the row commands of result lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "core/lists/list_operations.h"
#include "core/lists/manual_list.h"
#include "core/lists/search_list.h"
#include "core/lists/shop_list.h"
#include "core/lists/sort_rule.h"
#include "core/model/search_options.h"
#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/text/charset.h"
#include "core/text/text.h"

namespace quillark {
namespace {

// Reads one column top to bottom so that a whole row order can be compared at once.
std::vector<std::string> Column(const TextTable& t, int c) {
  std::vector<std::string> out;
  for (int r = 0; r < t.RowCount(); ++r) out.push_back(t.Cell(r, c));
  return out;
}

void Fill(TextTable& t, const std::vector<std::vector<std::string>>& rows) {
  for (const auto& r : rows) t.AppendRow(r);
}

// Splits at every comma with no regard to quotes, so it fits only headers whose titles hold no
// comma. An empty line gives one empty field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == ',') out.emplace_back();
    else out.back() += c;
  }
  return out;
}

// Each export header names the list's own columns in order, so a file read
// back lines up with the list, and every role points into the list.
TEST(ListSchemas, HeadersMatchTheColumnsAndRolesPointIntoTheList) {
  // headerDiffers names the columns whose CSV header field is not the column title, such as the
  // shop list's item id column.
  struct Case {
    const char* name;
    const ListSchema& schema;
    int tableColumns;  // the columns of the list the roles address
    std::vector<std::pair<int, std::string>> headerDiffers;  // column, header field
  };
  const Case cases[] = {
      {"search", SearchListSchema(), kSearchColumnCount, {}},
      {"shop", ShopListSchema(), kShopColumnCount, {{kShopColItemId, G("商品ID")}}},
      {"manual shop page", ManualListSchema(ManualColumnSet::ShopPage), kManualColumnCount, {}},
      {"manual customer loss", ManualListSchema(ManualColumnSet::CustomerLoss), kManualColumnCount, {}},
      {"manual listing", ManualListSchema(ManualColumnSet::Listing), kManualColumnCount, {}},
      {"manual declaration", ManualListSchema(ManualColumnSet::PromotionDeclaration), kManualColumnCount, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> expected;
    for (const ListColumn& col : c.schema.columns) expected.push_back(col.title);
    for (const auto& [column, field] : c.headerDiffers) expected[static_cast<std::size_t>(column)] = field;
    EXPECT_EQ(Fields(c.schema.csvHeader), expected);
    // A schema may cover fewer columns than its table but never more. Every role must be an index
    // below the table width.
    EXPECT_LE(c.schema.ColumnCount(), c.tableColumns);
    for (int role : {c.schema.itemIdColumn, c.schema.itemUrlColumn, c.schema.listingEndColumn, c.schema.shopUrlColumn})
      EXPECT_LT(role, c.tableColumns);
  }
  // The default schemas, including ManualListSchema with no argument, cover every column of their
  // lists.
  EXPECT_EQ(SearchListSchema().ColumnCount(), kSearchColumnCount);
  EXPECT_EQ(ShopListSchema().ColumnCount(), kShopColumnCount);
  EXPECT_EQ(ManualListSchema().ColumnCount(), kManualColumnCount);
}

TEST(ExportListCsv, HeaderRowsAndLineEnds) {
  TextTable t(3);
  // Once a row exists, every line ends in CR LF, the last one included.
  EXPECT_EQ(ExportListCsvText("a,b,c", t), "a,b,c");  // empty list: no line end
  Fill(t, {{"1", "x", ""}, {"2", G("中文"), "z"}});
  EXPECT_EQ(ExportListCsvText("a,b,c", t), "a,b,c\r\n1,x,\r\n2," + G("中文") + ",z\r\n");
}

TEST(ExportListCsv, QuotesOnlyCellsThatWouldBreakTheirLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"lf\nonly", "\"lf\nonly\""},
      {G("连衣裙 '单引号' ;分号"), G("连衣裙 '单引号' ;分号")},
      {" padded ", " padded "},
  };
  // A comma, a double quote, CR or LF gets the cell wrapped in quotes with inner quotes doubled,
  // e.g. say "hi" becomes "say ""hi""". Single quotes, semicolons, Chinese text and edge blanks go
  // out untouched.
  for (const auto& [cell, written] : cases) {
    TextTable t(2);
    t.AppendRow({cell, "end"});
    EXPECT_EQ(ExportListCsvText("h", t), "h\r\n" + written + ",end\r\n") << cell;
  }
}

TEST(ExportListCsv, FileIsReplacedNotAppended) {
  // Named after the process: another build may run this test at the same moment.
  const std::string path = ::testing::TempDir() + "/quillark_export_test_" + std::to_string(getpid()) + ".csv";
  {
    // A 5000-byte file is put there first, so any leftover byte after the export would show it was
    // appended to rather than replaced.
    std::ofstream old(path, std::ios::binary);
    old << std::string(5000, 'x');
  }
  TextTable t(kSearchColumnCount);
  t.AppendEmptyRows(1);
  t.SetCell(0, kColItemId, "42");
  ASSERT_TRUE(ExportListCsvToFile(path, SearchListCsvHeader(), t));
  std::ifstream in(path, std::ios::binary);
  std::ostringstream got;
  got << in.rdbuf();
  // Twelve fields with only the item id set: the two leading commas put 42 in the third field.
  EXPECT_EQ(got.str(), SearchListCsvHeader() + "\r\n,,42,,,,,,,,,\r\n");
  std::remove(path.c_str());
  // A path that cannot be opened gives false.
  EXPECT_FALSE(ExportListCsvToFile("/nonexistent-dir/x.csv", "h", t));
}

TEST(SortListByColumn, NumericKeysAndTieRules) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    bool ascending;
    std::vector<std::string> order;  // column 1 labels after the sort
  };
  // Ascending ties: a row equal to the current smallest goes before it, and one equal to the
  // largest goes after it. One equal to a middle key goes right after the equal row already
  // placed, so D lands between B and C. In the last case, 1.2万 reads as 1.2 and both "" and "abc"
  // read as 0. That gives C, then B by the smallest rule, then 0.5 and 1.2.
  const Case cases[] = {
      {"numeric not text", {"10", "2", "33"}, true, {"B", "A", "C"}},
      {"descending", {"10", "2", "33"}, false, {"C", "A", "B"}},
      {"equal smallest goes first", {"3", "1", "1"}, true, {"C", "B", "A"}},
      {"equal largest keeps order", {"5", "5"}, true, {"A", "B"}},
      {"equal middle goes after the one met", {"1", "5", "9", "5"}, true, {"A", "B", "D", "C"}},
      {"texts read as numbers", {G("1.2万"), "", "abc", "0.5"}, true, {"C", "B", "D", "A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextTable t(3);
    const char* labels[] = {"A", "B", "C", "D"};
    // Column 1 holds a label and column 2 a 1-based serial, so where each row landed can be read
    // back.
    for (std::size_t i = 0; i < c.keys.size(); ++i) t.AppendRow({c.keys[i], labels[i], std::to_string(i + 1)});
    SortListByColumn(t, 0, c.ascending);
    EXPECT_EQ(Column(t, 1), c.order);
  }
}

// The order a header sort always gave: the insertion rule over one flat
// sequence, each insertion moving every later row. The sort must give
// exactly this order however it holds its sequence.
std::vector<int> FlatSequenceOrder(const std::vector<double>& keys, bool ascending) {
  // The smallest sequence PlaceRowsByKey needs here: size, read at a position and insert at a
  // position, over one vector.
  struct Flat {
    std::vector<int> rows;
    int Size() const { return static_cast<int>(rows.size()); }
    int At(int pos) const { return rows[static_cast<std::size_t>(pos)]; }
    void Insert(int pos, int row) { rows.insert(rows.begin() + pos, row); }
  } flat;
  // PlaceRowsByKey places row indices by key under the table rule. Descending is that same order
  // reversed, so tied rows also come out reversed.
  PlaceRowsByKey(keys, flat);
  if (!ascending) std::reverse(flat.rows.begin(), flat.rows.end());
  return flat.rows;
}

// Lists long enough to span many blocks of the sort's sequence, with keys
// that tie in every way the rule treats apart: equal to the smallest, to the
// largest, to a middle key, and keys closer than the tolerance.
TEST(SortListByColumn, SameOrderAsOneFlatSequenceOnListsWithTies) {
  // A fixed seed draws the same lists on every run.
  std::mt19937 random(20261214);
  const auto draw = [&random](int n, const std::vector<std::string>& values) {
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) keys.push_back(values[random() % values.size()]);
    return keys;
  };
  const auto counting = [](int n, int from, int step) {
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) keys.push_back(std::to_string(from + i * step));
    return keys;
  };
  std::vector<std::string> manyPrices;
  // Prices from 59.90 to 458.90, drawn 6000 times, give many ties between middle keys.
  for (int p = 0; p < 400; ++p) manyPrices.push_back(std::to_string(59 + p) + ".90");
  const struct {
    const char* name;
    std::vector<std::string> keys;
  } cases[] = {
      {"all equal", std::vector<std::string>(3000, "7")},
      {"no number at all", draw(3000, {"", "abc", G("店铺宝贝"), "-"})},
      {"three values", draw(5000, {"1", "2", "3"})},
      {"many prices", draw(6000, manyPrices)},
      {"rising", counting(4000, 1, 1)},
      {"falling", counting(4000, 4000, -1)},
      {"falling in pairs", [] {
         std::vector<std::string> keys;
         for (int i = 2000; i > 0; --i) keys.insert(keys.end(), 2, std::to_string(i));
         return keys;
       }()},
      {"within the tolerance", draw(4000, {"1", "1.00000005", "1.0000001", "1.00000015", "0.99999995", "1.0000003",
                                           "2", "1.99999992"})},
      {"texts read as numbers", draw(3000, {G("1.2万"), "12", "0.5", "", "-3", "+3", " 8", "8.", ".5", "1e3"})},
  };
  for (const auto& c : cases) {
    for (const bool ascending : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (ascending ? " ascending" : " descending"));
      TextTable t(2);
      std::vector<double> keys;
      for (std::size_t i = 0; i < c.keys.size(); ++i) {
        t.AppendRow({c.keys[i], std::to_string(i)});
        // LeadingNumber gives the key the sort is expected to read from the cell, so the reference
        // works on the same numbers.
        keys.push_back(LeadingNumber(c.keys[i]));
      }
      SortListByColumn(t, 0, ascending);
      std::vector<int> got;
      // Column 1 holds each row's original index, which gives the order to compare with the
      // reference.
      for (int r = 0; r < t.RowCount(); ++r) got.push_back(std::stoi(t.Cell(r, 1)));
      EXPECT_EQ(got, FlatSequenceOrder(keys, ascending));
    }
  }
}

TEST(SortListByColumn, RowsMoveWholeAndTheCounterBelongsToTheList) {
  TextTable t(3);
  Fill(t, {{"1", "b", "20"}, {"2", "a", "10"}, {"3", "c", "30"}});
  int counter = 0;
  // NextSortAscending keeps its state in the caller's counter, one per list. Here the first call
  // gives ascending and the second gives descending, even on another column.
  SortListByColumn(t, 2, NextSortAscending(counter));  // first click: ascending
  // Serials are not renumbered after a sort.
  EXPECT_EQ(Column(t, 0), (std::vector<std::string>{"2", "1", "3"}));  // serials travel with their rows
  EXPECT_EQ(Column(t, 1), (std::vector<std::string>{"a", "b", "c"}));
  SortListByColumn(t, 0, NextSortAscending(counter));  // another column, second click: descending
  EXPECT_EQ(Column(t, 0), (std::vector<std::string>{"3", "2", "1"}));
  EXPECT_EQ(t.RowCount(), 3);
}

TEST(RowCommands, RemoveTmallRows) {
  TextTable t(kSearchColumnCount);
  const std::vector<std::string> urls = {"http://detail.tmall.com/item.htm?id=1", "", "http://item.taobao.com/item.htm?id=2",
                                         "http://DETAIL.TMALL.COM/item.htm?id=3", "http://detail.tmall.com/item.htm?id=4"};
  for (const auto& u : urls) {
    const int r = t.AppendEmptyRows(1);
    t.SetCell(r, kColItemUrl, u);
  }
  // Rows whose url holds the lower-case host are dropped. The upper-case spelling and the empty
  // url stay, so the match is case sensitive.
  RemoveTmallRows(t, SearchListSchema());
  EXPECT_EQ(Column(t, kColItemUrl),
            (std::vector<std::string>{"", "http://item.taobao.com/item.htm?id=2", "http://DETAIL.TMALL.COM/item.htm?id=3"}));
}

TEST(RowCommands, CopySelectedItemLink) {
  TextTable search(kSearchColumnCount), manual(8);
  search.AppendRow({"1", "1", "11", "", "", "", "", "http://search/11"});
  manual.AppendRow({"", "", "", "", "", "", "http://manual/22"});
  RecordingSurface surface;

  manual.SetSelectedRow(0);
  search.SetSelectedRow(0);
  // The search list's selected link wins over the manual list's.
  CopySelectedItemLink(search, &manual, surface);
  search.SetSelectedRow(-1);
  // With no search row selected, the manual list's selected link is copied.
  CopySelectedItemLink(search, &manual, surface);
  manual.SetSelectedRow(-1);
  // With neither list selected, or with no manual list, an empty text still goes to the clipboard.
  CopySelectedItemLink(search, &manual, surface);
  CopySelectedItemLink(search, nullptr, surface);

  std::vector<std::string> clip;
  for (const auto& e : surface.Events()) {
    EXPECT_EQ(e.kind, "clipboard");
    clip.push_back(e.text);
  }
  EXPECT_EQ(clip, (std::vector<std::string>{"http://search/11", "http://manual/22", "", ""}));
}

TEST(RowCommands, DeleteSelectedAndClear) {
  TextTable t(3);
  Fill(t, {{"1"}, {"2"}, {"3"}});
  // With no selected row the table is left unchanged.
  DeleteSelectedRow(t);  // nothing selected
  EXPECT_EQ(t.RowCount(), 3);
  t.SetSelectedRow(1);
  DeleteSelectedRow(t);
  EXPECT_EQ(Column(t, 0), (std::vector<std::string>{"1", "3"}));

  SearchOptions options;
  SearchRequest r;
  r.keyword = G("连衣裙");
  r.pageCount = 7;
  r.sort = SearchSort::Sales;
  options.SetRequest(r);
  // Clearing empties the rows and the keyword but keeps the page count and the sort.
  ClearSearchList(t, options);
  EXPECT_EQ(t.RowCount(), 0);
  EXPECT_EQ(options.Request().keyword, "");
  EXPECT_EQ(options.Request().pageCount, 7);
  EXPECT_EQ(options.Request().sort, SearchSort::Sales);
}

}  // namespace
}  // namespace quillark
