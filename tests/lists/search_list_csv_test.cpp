/*
 * Checks the CSV reader on its own and then the search-list layer built on it. The reader is fed
 * byte strings in a table and must give back the records listed with each. An unterminated quote
 * must be reported with its line number and must leave no records. A list exported and parsed
 * again must come back cell for cell, short and long rows are fitted to twelve cells, and files
 * that are not list exports are refused with a reason and no rows.
 */
#include "core/lists/search_list_csv.h"

#include <gtest/gtest.h>

#include "core/lists/csv.h"
#include "core/lists/list_operations.h"
#include "core/lists/search_list.h"
#include "core/text/charset.h"

namespace quillark {
namespace {

using Records = std::vector<std::vector<std::string>>;

// CR LF, a lone LF and a lone CR each end a record, and a final line end adds no record. A quote
// opens a quoted cell only at the start of a cell. Bytes after a closing quote are joined to the
// cell, so "a"b reads as ab.
TEST(ParseCsv, ReadsQuotedCellsAndEveryLineEnd) {
  const struct {
    const char* name;
    std::string bytes;
    Records expected;
  } cases[] = {
      {"empty", "", {}},
      {"no final line end", "a,b", {{"a", "b"}}},
      {"final CR LF adds no record", "a,b\r\n", {{"a", "b"}}},
      {"LF and CR line ends", "a\nb\rc", {{"a"}, {"b"}, {"c"}}},
      {"empty line is one empty cell", "\r\nx", {{""}, {"x"}}},
      {"empty cells", ",,\r\n", {{"", "", ""}}},
      {"comma in quotes", "\"a,b\",c\r\n", {{"a,b", "c"}}},
      {"doubled quotes", "\"say \"\"hi\"\"\",\"\"\r\n", {{"say \"hi\"", ""}}},
      {"line break in quotes", "\"two\r\nlines\",x\r\ny", {{"two\r\nlines", "x"}, {"y"}}},
      {"quote inside a bare cell stays", "ab\"c,d", {{"ab\"c", "d"}}},
      {"bytes after a closing quote stay", "\"a\"b,c", {{"ab", "c"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CsvParseResult r = ParseCsv(c.bytes);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.records, c.expected);
  }
}

TEST(ParseCsv, UnterminatedQuoteIsAnError) {
  const CsvParseResult r = ParseCsv("a,b\r\nc,\"open\r\nmore");
  EXPECT_NE(r.error.find("line 2"), std::string::npos) << r.error;
  EXPECT_TRUE(r.records.empty());
}

// The first row holds a comma, doubled quotes and a CR LF in its title; with the empty row and the
// short row it must survive export and parse equal to the table's snapshot.
TEST(SearchListCsv, ReadsBackWhatTheListExportWrites) {
  TextTable list(kSearchColumnCount);
  TextTable::Row hostile(kSearchColumnCount);
  hostile[kColItemId] = "520000000001";
  hostile[kColSales] = G("1.2万");
  hostile[kColListingEnd] = "2016/8/5 9:30:00";
  hostile[kColTitle] = G("连衣裙,夏季 \"新款\"\r\n第二行");
  list.AppendRow(hostile);
  list.AppendEmptyRows(1);  // an unfilled page slot
  list.AppendRow({"3", "1", "7", "", "19.9", "8"});

  const SearchListCsv read = ParseSearchListCsv(ExportListCsvText(SearchListCsvHeader(), list));
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.rows, list.Snapshot());
}

TEST(SearchListCsv, HeaderOnlyExportIsAnEmptyList) {
  const SearchListCsv read = ParseSearchListCsv(SearchListCsvHeader());
  EXPECT_EQ(read.error, "");
  EXPECT_TRUE(read.rows.empty());
}

TEST(SearchListCsv, ShortAndLongRowsAreFittedToTwelveCells) {
  // The row 1,2 is padded to twelve cells with 2 as its second. Twenty commas and then x make a
  // 21-cell row with x in the last cell, so the first twelve cells it keeps are all empty.
  const SearchListCsv read = ParseSearchListCsv(SearchListCsvHeader() + "\r\n1,2\r\n" + std::string(20, ',') + "x\r\n");
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.rows.size(), 2u);
  EXPECT_EQ(read.rows[0].size(), 12u);
  EXPECT_EQ(read.rows[0][1], "2");
  EXPECT_EQ(read.rows[1], TextTable::Row(12));
}

// Empty input, a grid export with a blank first line, the header text in UTF-8 bytes and binary
// bytes must each give a non-empty error and no rows.
TEST(SearchListCsv, RejectsOtherFilesWithAReason) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"grid export", "\r\n,a,b\r\n"},
      {"header in UTF-8", "序号,页数,商品ID,一口价,促销价,付款数/收货数,下架时间,商品网址,商品标题,首图地址,卖家旺旺,店铺地址"},
      {"binary", std::string("\x00\xff\"\x01", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SearchListCsv read = ParseSearchListCsv(c.bytes);
    EXPECT_NE(read.error, "");
    EXPECT_TRUE(read.rows.empty());
  }
  // ReadSearchListCsv on a path that cannot be opened returns an error containing "cannot read".
  EXPECT_NE(ReadSearchListCsv(::testing::TempDir() + "no-such-file.csv").error.find("cannot read"),
            std::string::npos);
}

}  // namespace
}  // namespace quillark
