// quillark-cli market run as a process over exported lists and collections
// of a history folder of the case's own.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "core/history/history_store.h"
#include "core/lists/list_operations.h"
#include "core/lists/search_list.h"
#include "core/lists/shop_list.h"
#include "core/text/charset.h"
#include "core/text/text.h"
#include "tests/cli/child_process.h"
#include "tests/cli/cli_process.h"

namespace quillark {
namespace {

using testing::Child;
using testing::ChildResult;
using testing::ChildSpec;
using testing::Unzipped;

// How long Cli waits for each child process of the CLI.
constexpr std::chrono::milliseconds kDeadline{60000};

// Builds a row as wide as the search schema with only the columns the market report reads filled
// in. The default item URL is a taobao one, so only a row given a tmall URL (id 1 in SearchCsv)
// counts toward the 天猫 figures.
TextTable::Row SearchRow(const char* id, const char* price, const char* sales, const char* seller,
                         const char* title, const char* itemUrl = "http://item.taobao.com/item.htm") {
  TextTable::Row row(kSearchColumnCount);
  row[kColItemId] = id;
  row[kColSalePrice] = price;
  row[kColSales] = G(sales);
  row[kColSeller] = G(seller);
  row[kColTitle] = G(title);
  row[kColItemUrl] = itemUrl;
  return row;
}

// The item URL is a tmall detail page for the same id, which is why the shop in
// ShopCollectionAndWorkbook is expected to show 天猫.
TextTable::Row ShopRow(const char* id, const char* price, const char* sold, const char* title) {
  TextTable::Row row(kShopColumnCount);
  row[kShopColItemId] = id;
  row[kShopColSalePrice] = price;
  row[kShopColSold] = sold;
  row[kShopColTitle] = G(title);
  row[kShopColItemUrl] = std::string("http://detail.tmall.com/item.htm?id=") + id;
  return row;
}

class CliMarket : public ::testing::Test {
 protected:
  CliMarket() : dir_(testing::CaseDir("market_")) {}

  // Puts the market subcommand first and sets QUILLARK_DATA_DIR. Extra variables come after it, so
  // a case can add one such as QUILLARK_WORDS_DICT.
  ChildResult Cli(std::vector<std::string> args, std::vector<std::string> env = {}) {
    ChildSpec spec;
    spec.args = {"market"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.env = {"QUILLARK_DATA_DIR=" + dir_ + "/data"};
    spec.env.insert(spec.env.end(), env.begin(), env.end());
    return Child(QUILLARK_CLI, spec).Wait(kDeadline);
  }

  // Writes through the same CSV export the lists use, in binary mode so its line endings reach the
  // file unchanged.
  std::string WriteCsv(const std::string& name, const ListSchema& schema, const std::vector<TextTable::Row>& rows) {
    TextTable list(schema.ColumnCount());
    for (const TextTable::Row& row : rows) list.AppendRow(row);
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << ExportListCsvText(schema, list);
    return path;
  }

  std::string SearchCsv() {
    // Item 1 appears twice, but the expected figures count three items and give 甲店 one item with
    // 12000 sales at 100.00, so only the first row with that id counts. The sales text gives
    // 12000, 300 and 0 (the empty field), 12300 in all. 乙店's seller holds a TAB.
    return WriteCsv("search.csv", SearchListSchema(),
                    {SearchRow("1", "100", "1.2万+人付款", "甲店", "夏季 连衣裙", "http://detail.tmall.com/item.htm?id=1"),
                     SearchRow("2", "50", "300+人收货", "乙\t店", "连衣裙 长裙"),
                     SearchRow("1", "1", "5", "甲店", "重复"),
                     SearchRow("3", "30", "", "丙店", "T恤")});
  }

  std::int64_t SaveCollection(CollectionKind kind, const std::string& schema, const char* query,
                              const std::vector<TextTable::Row>& rows) {
    // This is the same file the child reads through QUILLARK_DATA_DIR. The returned id is what
    // --collection takes.
    HistoryStore store(dir_ + "/data/history.sqlite3");
    HistoryEntry entry;
    entry.kind = kind;
    entry.schema = schema;
    entry.query = G(query);
    return store.Save(entry, rows);
  }

  // Lines of standard output, split at TAB.
  static std::vector<std::vector<std::string>> Lines(const std::string& out) {
    std::vector<std::vector<std::string>> lines;
    for (std::string_view line : SplitText(out, "\n")) {
      if (line.empty()) continue;
      std::vector<std::string> fields;
      for (std::string_view f : SplitText(line, "\t")) fields.emplace_back(f);
      lines.push_back(std::move(fields));
    }
    return lines;
  }

  static std::vector<std::vector<std::string>> Section(const std::string& out, const std::string& name) {
    std::vector<std::vector<std::string>> rows;
    for (auto& line : Lines(out))
      if (line.front() == name) rows.push_back(line);
    return rows;
  }

  std::string dir_;
};

TEST_F(CliMarket, ArgumentErrorsExitTwo) {
  const std::string csv = SearchCsv();
  // Each of these is a usage error: no input, both inputs, an empty path, an id that is not a
  // number or is below 1, --top outside 1 to 10000 or not a whole number, --xlsx empty or naming
  // the history database, an unknown option, a stray word, and --csv without its value.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--csv", csv, "--collection", "1"},
      {"--csv", ""},
      {"--collection", "abc"},
      {"--collection", "0"},
      {"--collection", "-3"},
      {"--csv", csv, "--top", "0"},
      {"--csv", csv, "--top", "10001"},
      {"--csv", csv, "--top", "5x"},
      {"--csv", csv, "--top", ""},
      {"--csv", csv, "--xlsx", ""},
      {"--csv", csv, "--xlsx", dir_ + "/data/history.sqlite3"},
      {"--csv", csv, "--bogus"},
      {"--csv", csv, "extra"},
      {"--csv"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const ChildResult r = Cli(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("quillark-cli market"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

TEST_F(CliMarket, UnreadableInputsExitOne) {
  const std::string other = dir_ + "/other.csv";
  std::ofstream(other, std::ios::binary) << "a,b,c\r\n1,2,3\r\n";
  const std::string unterminated = dir_ + "/broken.csv";
  std::ofstream(unterminated, std::ios::binary) << SearchListCsvHeader() << "\r\n1,\"open";
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Each of these exits 1: a missing file, a directory, a CSV whose header is no list export, a
  // quote left open, and an id with no history yet. The open-quote case expects the empty string,
  // which find always matches at 0, so only its status and empty output are checked.
  std::vector<Case> cases = {
      {{"--csv", dir_ + "/missing.csv"}, "cannot read"},
      {{"--csv", dir_}, "cannot read"},
      {{"--csv", other}, "not a list export"},
      {{"--csv", unterminated}, ""},
      {{"--collection", "7"}, "no collection has the id 7"},  // no history yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ChildResult r = Cli(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  // A history, but not that id; a rank collection is no market list.
  ASSERT_GT(SaveCollection(CollectionKind::Search, "search", "裙", {SearchRow("1", "1", "1", "a", "b")}), 0);
  // A rank collection exists in the history but is no market list, and it gets a message of its
  // own, distinct from an id that matches nothing.
  const std::int64_t rank = SaveCollection(CollectionKind::Rank, "rank", "裙", {TextTable::Row(3)});
  ASSERT_GT(rank, 0);
  for (const auto& [id, says] : {std::pair{std::string("99"), "no collection has the id 99"},
                                 std::pair{std::to_string(rank), "is not a keyword search or a shop collection"}}) {
    const ChildResult r = Cli({"--collection", id});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
  }
}

TEST_F(CliMarket, MissingDictionarySaysSoAndExitsOne) {
  const std::string missing = dir_ + "/no-such/dict.txt";
  // Points the segmentation dictionary at a missing path. Standard error must be exactly the one
  // message, naming that path.
  const ChildResult r = Cli({"--csv", SearchCsv()}, {"QUILLARK_WORDS_DICT=" + missing});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "分词词典未找到：" + missing + "（请安装 python3-jieba）\n");
  EXPECT_TRUE(r.out.empty());
}

TEST_F(CliMarket, SectionsOfASearchListInOrder) {
  const ChildResult r = Cli({"--csv", SearchCsv()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = Lines(r.out);
  // Every line is led by its section, the sections in report order.
  std::vector<std::string> order;
  // A name is pushed only when the section changes. A section split by another would therefore
  // appear twice and fail the comparison, so this checks order and contiguity at once.
  for (const auto& line : lines)
    if (order.empty() || order.back() != line.front()) order.push_back(line.front());
  EXPECT_EQ(order, (std::vector<std::string>{"概况", "标题词", "店铺", "价格带"}));
  // From SearchCsv: 3 items, 3 shops and 12300 sales. One tmall item of three is 33.3%, and its
  // 12000 of 12300 sales is 97.6%. With only three shops, CR4 and CR8 are 100%. HHI 9524 is 97.56²
  // ≈ 9518 plus 2.44² ≈ 6 plus 0.
  EXPECT_EQ(Section(r.out, "概况"), (std::vector<std::vector<std::string>>{
                                      {"概况", "商品数", "3"},
                                      {"概况", "店铺数", "3"},
                                      {"概况", "销量合计", "12300"},
                                      {"概况", "天猫商品占比", "33.3%"},
                                      {"概况", "天猫销量占比", "97.6%"},
                                      {"概况", "CR4", "100.0%"},
                                      {"概况", "CR8", "100.0%"},
                                      {"概况", "HHI", "9524"},
                                  }));
  // A seller's TAB is shown, never a column of its own.
  EXPECT_EQ(Section(r.out, "店铺"), (std::vector<std::vector<std::string>>{
                                      {"店铺", "甲店", "1", "12000", "97.6%", "100.00", "天猫"},
                                      {"店铺", "乙\\t店", "1", "300", "2.4%", "50.00", "淘宝"},
                                      {"店铺", "丙店", "1", "0", "0.0%", "30.00", "淘宝"},
                                  }));
  const auto words = Section(r.out, "标题词");
  ASSERT_GE(words.size(), 2u);
  // 连衣裙 is in items 1 and 2, so its count is 2. Its sales are 12000 + 300 = 12300, all of the
  // total, and its mean price is (100 + 50) / 2 = 75.00.
  EXPECT_EQ(words[0], (std::vector<std::string>{"标题词", "连衣裙", "2", "12300", "100.0%", "75.00"}));
  for (const auto& w : words) EXPECT_NE(w[1], " ");
  EXPECT_EQ(Section(r.out, "价格带").size(), 5u);
  EXPECT_EQ(Section(r.out, "价格带").front(),
            (std::vector<std::string>{"价格带", "30-44", "1", "0", "0.0%", "3"}));

  // --top 1 cuts the title-word and shop sections to one row each, while the overview and price
  // bands keep their full size.
  const ChildResult top = Cli({"--csv", SearchCsv(), "--top", "1"});
  ASSERT_EQ(top.status, 0) << top.err;
  EXPECT_EQ(Section(top.out, "标题词").size(), 1u);
  EXPECT_EQ(Section(top.out, "店铺").size(), 1u);
  EXPECT_EQ(Section(top.out, "概况").size(), 8u);
  EXPECT_EQ(Section(top.out, "价格带").size(), 5u);
}

TEST_F(CliMarket, ShopCollectionAndWorkbook) {
  // The collection's query becomes the shop's name: 2 items, sold 40 + 60 = 100, mean price (10 +
  // 20) / 2 = 15.00.
  const std::int64_t id = SaveCollection(CollectionKind::Shop, "shop", "某旗舰店",
                                         {ShopRow("1", "10", "40", "新款 卫衣"), ShopRow("2", "20", "60", "卫衣")});
  ASSERT_GT(id, 0);
  const ChildResult r = Cli({"--collection", std::to_string(id)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Section(r.out, "店铺"), (std::vector<std::vector<std::string>>{
                                      {"店铺", "某旗舰店", "2", "100", "100.0%", "15.00", "天猫"}}));

  const std::string xlsx = dir_ + "/market.xlsx";
  const ChildResult written = Cli({"--collection", std::to_string(id), "--xlsx", xlsx});
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_TRUE(written.out.empty());
  const std::string workbook = Unzipped(xlsx, "xl/workbook.xml");
  std::size_t at = 0;
  for (const char* sheet : {"概况", "标题词", "店铺", "价格带"}) {
    // Each search starts where the previous sheet was found, so the four names must appear in this
    // order. A missing one leaves the position unchanged, so the rest are still checked.
    const std::size_t found = workbook.find(std::string("name=\"") + sheet + "\"", at);
    EXPECT_NE(found, std::string::npos) << sheet << "\n" << workbook;
    at = found == std::string::npos ? at : found;
  }
  // The shop's name is text, its figures numbers.
  const std::string shops = Unzipped(xlsx, "xl/worksheets/sheet3.xml");
  EXPECT_NE(shops.find("<c r=\"B2\"><v>2</v>"), std::string::npos) << shops;
  EXPECT_NE(shops.find("<c r=\"A2\" t=\"inlineStr\"><is><t>某旗舰店</t>"), std::string::npos) << shops;

  // A directory is no file to write: status 1, nothing else written.
  const ChildResult refused = Cli({"--collection", std::to_string(id), "--xlsx", dir_});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("cannot write"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace quillark
