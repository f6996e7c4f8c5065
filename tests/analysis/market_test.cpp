// The market report over small hand-made lists: every figure of 概况, the
// rules that pick an item's price and sales and tell Tmall apart, and the
// word, shop and band tables with their order.
#include "core/analysis/market.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/lists/search_list.h"
#include "core/lists/shop_list.h"
#include "core/text/charset.h"

namespace quillark {
namespace {

// One hand-made search row given as plain texts; itemUrl defaults to an item.taobao.com link and
// shopUrl and title to empty, so most cases only spell out id, prices, sales and seller.
struct Item {
  const char* id;
  const char* listPrice;
  const char* salePrice;
  const char* sales;  // UTF-8
  const char* seller;
  const char* itemUrl = "http://item.taobao.com/item.htm";
  const char* shopUrl = "";
  const char* title = "";
};

// Builds a row of the full kSearchColumnCount width so every column not set here stays an empty
// cell; sales, seller and title pass through G, while id, prices and both URLs are stored exactly
// as written.
TextTable::Row SearchRow(const Item& i) {
  TextTable::Row row(kSearchColumnCount);
  row[kColItemId] = i.id;
  row[kColListPrice] = i.listPrice;
  row[kColSalePrice] = i.salePrice;
  row[kColSales] = G(i.sales);
  row[kColSeller] = G(i.seller);
  row[kColItemUrl] = i.itemUrl;
  row[kColShopUrl] = i.shopUrl;
  row[kColTitle] = G(i.title);
  return row;
}

// Only the rows are filled: the list's kind and shopName stay as default-constructed, which the
// shop-list test below overrides.
MarketList SearchList(const std::vector<Item>& items) {
  MarketList list;
  for (const Item& i : items) list.rows.push_back(SearchRow(i));
  return list;
}

// Turns each cell back with GbkToUtf8 so expected tables can be written as UTF-8 literals and
// printed readably when a comparison fails.
std::vector<std::string> Utf8(const TextTable::Row& row) {
  std::vector<std::string> out;
  for (const std::string& cell : row) out.push_back(GbkToUtf8(cell));
  return out;
}

using Lines = std::vector<std::vector<std::string>>;
// Whole-table form of the helper above, giving Lines that EXPECT_EQ compares row by row and cell
// by cell.
Lines Utf8(const std::vector<TextTable::Row>& rows) {
  Lines out;
  for (const TextTable::Row& row : rows) out.push_back(Utf8(row));
  return out;
}

// Its host is detail.tmall.com, which by itself makes an item Tmall, with no shop URL needed.
constexpr const char* kTmallItem = "http://detail.tmall.com/item.htm?id=1";

// Nine shops holding 5000, 2000, 1000, 1000, 500, 300, 100, 60 and 40 of
// 10,000 sales: CR4 90 %, CR8 99.6 %, HHI 2500 + 400 + 100 + 100 + 25 + 9 +
// 1 + 0.36 + 0.16. The first shop's two items and the second shop are Tmall.
TEST(MarketReport, OverviewFiguresOfAHandMadeList) {
  // Sales trace: "3,000人付款" reads 3000 and "2000+人收货" 2000, so 甲店 holds 5000; "0.2万+人付款" reads
  // 2000 for 乙店; "1,000" and "500+" drop their commas and plus. Items 1 and 2 are Tmall by item
  // host and item 3 by its shop host, so 3 of 10 items and 7000 of 10000 sales are Tmall.
  const MarketList list = SearchList({
      {"1", "100", "80", "3,000人付款", "甲店", kTmallItem},
      {"2", "90", "", "2000+人收货", "甲店", kTmallItem},
      {"1", "1", "1", "99999", "重复店"},  // a repeated id counts at its first row only
      {"3", "50", "45", "0.2万+人付款", "乙店", "http://item.taobao.com/item.htm", "https://yi.tmall.com/"},
      {"4", "30", "30", "1000", "丙店"},
      {"5", "30", "30", "1,000", "丁店"},
      {"6", "30", "30", "500+", "戊店"},
      {"7", "30", "30", "300人收货", "己店"},
      {"8", "30", "30", "100", "庚店"},
      {"9", "30", "30", "60", "辛店"},
      {"10", "30", "30", "40", "壬店"},
  });
  // A null segmenter leaves the word table out; the overview does not need it.
  const MarketReport report = AnalyseMarket(list, nullptr);
  EXPECT_EQ(Utf8(MarketOverviewRows(report)), (Lines{
                                                  {"商品数", "10"},
                                                  {"店铺数", "9"},
                                                  {"销量合计", "10000"},
                                                  {"天猫商品占比", "30.0%"},
                                                  {"天猫销量占比", "70.0%"},
                                                  {"CR4", "90.0%"},
                                                  {"CR8", "99.6%"},
                                                  {"HHI", "3136"},
                                              }));
  // The table prints HHI rounded to a whole number, while the field keeps the exact sum, checked
  // within 1e-6 to allow for floating error.
  EXPECT_NEAR(report.overview.hhi, 3135.52, 1e-6);
}

// Edge cases of the overview: CR4 and CR8 take every shop when there are fewer than four, a zero
// sales total gives 0.0% shares and HHI 0 instead of a division by zero, and the Tmall item share
// still counts items when nothing sold. With an unnamed seller the shares stay fractions of all
// 100 sales, so 乙店 holds 25.0% and HHI is 25² = 625.
TEST(MarketReport, FewShopsAndNoSales) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    Lines overview;
  } cases[] = {
      {"two shops: CR4 and CR8 hold all",
       {{"1", "", "10", "30", "甲店"}, {"2", "", "10", "10", "乙店"}},
       {{"商品数", "2"},
        {"店铺数", "2"},
        {"销量合计", "40"},
        {"天猫商品占比", "0.0%"},
        {"天猫销量占比", "0.0%"},
        {"CR4", "100.0%"},
        {"CR8", "100.0%"},
        {"HHI", "6250"}}},
      {"no sales at all: every share 0.0%, HHI 0",
       {{"1", "", "10", "", "甲店", kTmallItem}, {"2", "", "10", "暂无", "乙店"}},
       {{"商品数", "2"},
        {"店铺数", "2"},
        {"销量合计", "0"},
        {"天猫商品占比", "50.0%"},
        {"天猫销量占比", "0.0%"},
        {"CR4", "0.0%"},
        {"CR8", "0.0%"},
        {"HHI", "0"}}},
      {"an empty list", {}, {{"商品数", "0"},
                             {"店铺数", "0"},
                             {"销量合计", "0"},
                             {"天猫商品占比", "0.0%"},
                             {"天猫销量占比", "0.0%"},
                             {"CR4", "0.0%"},
                             {"CR8", "0.0%"},
                             {"HHI", "0"}}},
      // A row without a seller is an item of the market but no shop to rank.
      {"an unnamed seller",
       {{"1", "", "10", "75", ""}, {"2", "", "10", "25", "乙店"}},
       {{"商品数", "2"},
        {"店铺数", "1"},
        {"销量合计", "100"},
        {"天猫商品占比", "0.0%"},
        {"天猫销量占比", "0.0%"},
        {"CR4", "25.0%"},
        {"CR8", "25.0%"},
        {"HHI", "625"}}},
  };
  // All cases share one EXPECT_EQ, so SCOPED_TRACE puts the case name into any failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8(MarketOverviewRows(AnalyseMarket(SearchList(c.items), nullptr))), c.overview);
  }
}

// Price is the sale price when it reads as a number above zero, otherwise the list price,
// otherwise 0; "1,299.00" shows that list prices drop thousands commas too. Sales read "1.2万+" as
// 12000, drop commas, skip a leading word as in "月销 56", and give 0 for text with no number.
TEST(MarketItems, PriceFallsBackToTheListPriceAndSalesAreReadByTheSharedReader) {
  struct Case {
    const char* listPrice;
    const char* salePrice;
    const char* sales;
    double price;
    double salesValue;
  } cases[] = {
      {"100", "79.90", "1.2万+人付款", 79.9, 12000},
      {"100", "", "300+人收货", 100, 300},
      {"100", "0", "1,234人付款", 100, 1234},
      {"100", "0.00", "月销 56", 100, 56},
      {"100", "暂无", "", 100, 0},       // no number: the list price
      {"", "", "暂无销量", 0, 0},          // neither: 0
      {"1,299.00", "", "0", 1299, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.listPrice) + " / " + c.salePrice + " / " + c.sales);
    // A one-row list under seller 甲; MarketItems gives one MarketItem per row, so exactly one is
    // expected.
    const std::vector<MarketItem> items = MarketItems(SearchList({{"7", c.listPrice, c.salePrice, c.sales, "甲"}}));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_DOUBLE_EQ(items[0].price, c.price);
    EXPECT_DOUBLE_EQ(items[0].sales, c.salesValue);
  }
}

// Tmall is read from URL hosts, case-insensitively and ignoring a port: an item host of
// detail.tmall.com, or a shop host such as shop1.tmall.com. The same words in a query string, or a
// host that only begins with them, as in detail.tmall.com.example.net, do not count.
TEST(MarketItems, TmallIsTheTmallItemHostOrATmallShop) {
  struct Case {
    const char* itemUrl;
    const char* shopUrl;
    bool tmall;
  } cases[] = {
      {"http://detail.tmall.com/item.htm?id=1", "", true},
      {"https://DETAIL.TMALL.COM/item.htm?id=1", "", true},
      {"http://item.taobao.com/item.htm?id=1", "https://shop1.tmall.com/", true},
      {"http://item.taobao.com/item.htm?id=1", "http://shop1.tmall.com:80", true},
      {"http://item.taobao.com/item.htm?id=1", "https://shop1.taobao.com/", false},
      {"http://item.taobao.com/item.htm?from=detail.tmall.com", "", false},
      {"http://detail.tmall.com.example.net/item.htm?id=1", "", false},
      {"http://item.taobao.com/item.htm?id=1", "https://tmall.com.example.net/", false},
      {"http://item.taobao.com/item.htm?id=1", "https://example.net/?shop=x.tmall.com", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.itemUrl) + " | " + c.shopUrl);
    const std::vector<MarketItem> items = MarketItems(SearchList({{"7", "1", "1", "1", "甲", c.itemUrl, c.shopUrl}}));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].tmall, c.tmall);
  }
}

// Splits at ASCII blanks, each blank a token of its own, as the segmenter
// keeps whitespace and punctuation.
std::vector<std::string> SplitAtBlanks(std::string_view utf8) {
  std::vector<std::string> tokens;
  std::string word;
  // Works on bytes: every byte of a multi-byte UTF-8 character is above 0x7F and so never equals '
  // ', which keeps Han characters inside their words.
  for (char ch : utf8) {
    if (ch == ' ') {
      if (!word.empty()) tokens.push_back(word);
      // Each blank becomes its own " " token, so "连衣裙 2024 ！" gives 连衣裙, " ", 2024, " ", ！, and
      // IsMarketWord must drop the blanks.
      tokens.emplace_back(" ");
      word.clear();
    } else {
      word += ch;
    }
  }
  // Keeps the word after the last blank, which has no blank to push it.
  if (!word.empty()) tokens.push_back(word);
  return tokens;
}

TEST(MarketReport, WordTableCountsEachWordOncePerTitleInReportOrder) {
  const MarketList list = SearchList({
      {"1", "", "100", "50", "甲", kTmallItem, "", "连衣裙 夏季 连衣裙 【新款】"},
      {"2", "", "50", "50", "乙", "", "", "连衣裙 2024 ！"},
      {"3", "", "30", "10", "丙", "", "", "夏季 T恤"},
      {"4", "", "10", "10", "丁", "", "", "长裙 2024"},
      {"4", "", "99", "99", "丁", "", "", "重复 重复"},  // repeated id: its title is not read
  });
  // Columns are word, titles holding it, their sales, share of the 120 total (the repeated id left
  // out) and mean price of those titles: 连衣裙 sits in titles 1 and 2, so 100 of 120 is 83.3% and
  // (100 + 50) / 2 is 75.00; it counts once for title 1 although it appears there twice.
  const MarketReport report = AnalyseMarket(list, SplitAtBlanks);
  ASSERT_TRUE(report.hasWords);
  // 连衣裙 sells 100 in 2 titles; 2024 60 in 2; 夏季 60 in 2 (after 2024 by
  // bytes); 【新款】 50 in 1; T恤 and 长裙 10 in 1 each, by bytes. "！" and
  // the blanks hold no letter, digit or Han character.
  EXPECT_EQ(Utf8(MarketWordRows(report)), (Lines{
                                              {"连衣裙", "2", "100", "83.3%", "75.00"},
                                              {"2024", "2", "60", "50.0%", "30.00"},
                                              {"夏季", "2", "60", "50.0%", "65.00"},
                                              {"【新款】", "1", "50", "41.7%", "100.00"},
                                              {"T恤", "1", "10", "8.3%", "30.00"},
                                              {"长裙", "1", "10", "8.3%", "10.00"},
                                          }));
  // The second argument caps the number of rows returned, keeping the top of the order.
  EXPECT_EQ(MarketWordRows(report, 2).size(), 2u);
  // Without a segmenter the report says it has no words and leaves the table empty rather than
  // splitting titles some other way.
  EXPECT_FALSE(AnalyseMarket(list, nullptr).hasWords);
  EXPECT_TRUE(AnalyseMarket(list, nullptr).words.empty());
}

// A token is a word when it holds at least one letter, digit or Han character, fullwidth forms
// included; empty text, blanks, punctuation alone and byte runs that are not valid text are not.
TEST(MarketReport, IsMarketWord) {
  for (const char* word : {"连衣裙", "T恤", "2024", "a", "ｘ", "９", "【新款】"}) EXPECT_TRUE(IsMarketWord(word)) << word;
  for (const char* token : {"", " ", "！", "【】", "\xE3\x80\x80", "-", "\xFF\xFE", "+%/"})
    EXPECT_FALSE(IsMarketWord(token)) << token;
}

// Shops sort by sales, ties by name bytes: a店, b店 and c店 each sell 50, so they come in that order,
// and "1234" comes before d店 at 10. Shares are of 170, so 50 is 29.4% and 10 is 5.9%; a店's mean
// price is (20 + 40) / 2 = 30.00. b店 is 天猫 through its item host and d店 through its shop host.
TEST(MarketReport, ShopTableInReportOrderWithTmallOrTaobao) {
  const MarketList list = SearchList({
      {"1", "", "100", "50", "b店", kTmallItem},
      {"2", "", "20", "30", "a店"},
      {"3", "", "40", "20", "a店"},
      {"4", "", "10", "50", "c店"},
      {"5", "", "10", "10", "d店", "", "https://d.tmall.com"},
      {"6", "", "30", "10", "1234"},
  });
  EXPECT_EQ(Utf8(MarketShopRows(AnalyseMarket(list, nullptr))), (Lines{
                                                                    {"a店", "2", "50", "29.4%", "30.00", "淘宝"},
                                                                    {"b店", "1", "50", "29.4%", "100.00", "天猫"},
                                                                    {"c店", "1", "50", "29.4%", "10.00", "淘宝"},
                                                                    {"1234", "1", "10", "5.9%", "30.00", "淘宝"},
                                                                    {"d店", "1", "10", "5.9%", "10.00", "天猫"},
                                                                }));
  // As with words, the limit keeps the first three shops of the order.
  EXPECT_EQ(MarketShopRows(AnalyseMarket(list, nullptr), 3).size(), 3u);
}

TEST(MarketReport, BandsAreTabThreesWithSalesShareAndBestItem) {
  // Prices 10 to 110: tab 3's five bands of 20 from 10, the last taking its upper bound.
  const MarketList list = SearchList({
      {"11", "", "10", "5", "甲"},
      {"12", "", "20", "15", "甲"},
      {"13", "", "30", "40", "乙"},
      {"14", "", "60", "20", "乙"},
      {"15", "999", "0", "20", "丙"},  // 一口价 999 is its price: the top of the range
      {"16", "", "110", "0", "丙"},
  });
  // The step is the whole part of (999 − 10) / 5 = 197.8, so bounds run 10, 207, 404, 601, 798 and
  // the last band ends at the highest price, 999. Bands include their lower bound, so the five
  // prices 10 to 110 all fall in the first, with 80 of 100 sales; item 13, the best seller there
  // at 40, is named. Empty bands name no item.
  EXPECT_EQ(Utf8(MarketBandRows(AnalyseMarket(list, nullptr))), (Lines{
                                                                    {"10-207", "5", "80", "80.0%", "13"},
                                                                    {"207-404", "0", "0", "0.0%", ""},
                                                                    {"404-601", "0", "0", "0.0%", ""},
                                                                    {"601-798", "0", "0", "0.0%", ""},
                                                                    {"798-999", "1", "20", "20.0%", "15"},
                                                                }));
  const MarketList even = SearchList({
      {"1", "", "10", "5", "甲"},
      {"2", "", "20", "15", "甲"},
      {"3", "", "30", "40", "乙"},
      {"4", "", "60", "20", "乙"},
      {"5", "", "110", "20", "丙"},
  });
  // With a top price of 110 the step is exactly 20: 10 and 20 share the first band with 5 + 15 =
  // 20 sales, its best item being 2, and 110 takes the last band.
  EXPECT_EQ(Utf8(MarketBandRows(AnalyseMarket(even, nullptr))), (Lines{
                                                                    {"10-30", "2", "20", "20.0%", "2"},
                                                                    {"30-50", "1", "40", "40.0%", "3"},
                                                                    {"50-70", "1", "20", "20.0%", "4"},
                                                                    {"70-90", "0", "0", "0.0%", ""},
                                                                    {"90-110", "1", "20", "20.0%", "5"},
                                                                }));
}

// A shop list is read as one shop, named 本店 until shopName is set. An item's sales are its
// payments when given, else its sold count, else 0: 30 + 20 + 0 = 50, so row 2's sold count of 999
// is not used.
TEST(MarketReport, ShopListIsOneShopWithSoldCountsForSales) {
  MarketList list;
  list.kind = MarketListKind::Shop;
  auto row = [](const char* id, const char* payments, const char* sold) {
    TextTable::Row r(kShopColumnCount);
    r[kShopColItemId] = id;
    r[kShopColSalePrice] = "10";
    r[kShopColPayments] = payments;
    r[kShopColSold] = sold;
    r[kShopColItemUrl] = std::string("http://detail.tmall.com/item.htm?id=") + id;
    return r;
  };
  list.rows = {row("1", "", "30"), row("2", "20", "999"), row("3", "", "")};
  MarketReport report = AnalyseMarket(list, nullptr);
  EXPECT_EQ(Utf8(MarketShopRows(report)), (Lines{{"本店", "3", "50", "100.0%", "10.00", "天猫"}}));
  // Row 4 of the overview is 天猫销量占比; every item here has a detail.tmall.com URL.
  EXPECT_EQ(Utf8(MarketOverviewRows(report))[4], (std::vector<std::string>{"天猫销量占比", "100.0%"}));
  list.shopName = G("某旗舰店");
  EXPECT_EQ(Utf8(MarketShopRows(AnalyseMarket(list, nullptr)))[0][0], "某旗舰店");
}

// SharePercent writes one decimal and a percent sign, rounding 12.35000001 up and 99.96 to 100.0%;
// TwoDecimals always writes two decimals, even for whole numbers.
TEST(MarketReport, ShareAndPriceTexts) {
  EXPECT_EQ(SharePercent(0), "0.0%");
  EXPECT_EQ(SharePercent(12.34), "12.3%");
  EXPECT_EQ(SharePercent(12.35000001), "12.4%");
  EXPECT_EQ(SharePercent(99.96), "100.0%");
  EXPECT_EQ(TwoDecimals(0), "0.00");
  EXPECT_EQ(TwoDecimals(1299), "1299.00");
  EXPECT_EQ(TwoDecimals(33.333333), "33.33");
}

}  // namespace
}  // namespace quillark
