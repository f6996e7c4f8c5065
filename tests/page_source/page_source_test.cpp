// Pasted page source: each kind's cutting on pasted sample pages, the
// declaration checker's verdicts and prices, the shop summary, and what a
// parse does to a list that already holds rows.
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/lists/list_operations.h"
#include "core/model/surface.h"
#include "core/page_source/page_kinds.h"
#include "core/page_source/page_parse.h"
#include "core/page_source/page_source_list.h"
#include "core/search/pattern_table.h"
#include "core/text/charset.h"
#include "core/web/hosts.h"

namespace quillark {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A sample page as the window's box hands it over: GBK.
std::string Sample(const std::string& name) {
  // Opens the fixture in binary so line ends and multibyte bytes reach the parser unchanged. A
  // missing file reads as an empty string, and the EXPECT below reports it by name instead of
  // letting an empty parse pass quietly.
  std::ifstream in(std::string(QUILLARK_FIXTURE_DIR) + "/page_source/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  EXPECT_FALSE(s.str().empty()) << name;
  // Fixtures are kept in UTF-8. The expected cells below also go through Utf8ToGbk, so both sides
  // of each comparison are in the same bytes.
  return Utf8ToGbk(s.str());
}

// Uses the pattern the default table holds for the kind, the pattern a run gets when no pattern
// file of its own is given.
PageParse Parse(PageKind kind, const std::string& source) {
  return ParsePageSource(kind, source, PatternFor(kind, DefaultPatternTable()));
}

// The two TaobaoItemHost forms differ only in the query: form 1 is "?&id=" and form 2 is "?id=".
// The expected rows show which form each kind writes.
std::string Taobao1(const char* id) { return UrlFor(HostRole::TaobaoItemHost, "http", std::string("/item.htm?&id=") + id); }
std::string Taobao2(const char* id) { return UrlFor(HostRole::TaobaoItemHost, "http", std::string("/item.htm?id=") + id); }
std::string Tmall(const char* id) { return UrlFor(HostRole::TmallItemHost, "http", std::string("/item.htm?id=") + id); }

// One pasted sample and what its kind must cut from it: the rows cell by cell, and the end
// message, which is empty for a kind that reports none.
struct SampleCase {
  PageKind kind;
  const char* sample;
  std::vector<std::vector<const char*>> rows;  // UTF-8; "@T1:id" etc. stand for item addresses
  const char* endMessage;
};

// Replaces a placeholder cell with an item address, taking the id from after the four-character
// prefix, so "@TM:9901" becomes Tmall("9901"). Any other cell is returned unchanged.
std::string Expand(const std::string& cell) {
  if (cell.starts_with("@T1:")) return Taobao1(cell.c_str() + 4);
  if (cell.starts_with("@T2:")) return Taobao2(cell.c_str() + 4);
  if (cell.starts_with("@TM:")) return Tmall(cell.c_str() + 4);
  return cell;
}

// For every kind this checks the rows, the end message, and that the column heads are the ones
// listed for that kind.
TEST(PageSourceParsers, EachKindCutsItsSamplePageWithTheBuiltInPatterns) {
  const std::vector<SampleCase> cases = {
      {PageKind::TmallShop, "tmall-shop.html",
       {{"1", "5551001", "399.00", "199.00", "15000", "羊毛大衣 女 中长款", "@T1:5551001",
         "http://img.alicdn.com/bao/uploaded/i1/2201/O1CN01coat"},
        // No strong element in the list-price block: the promotion price stands in.
        {"2", "5551002", "20.5", "20.5", "50", "亚麻衬衫", "@T1:5551002",
         "http://img.alicdn.com/bao/uploaded/i2/2201/O1CN01shirt"}},
       "店铺数据采集完毕"},
      // Both shop kinds read the same pattern and give the Taobao item address.
      {PageKind::TaobaoShop, "tmall-shop.html",
       {{"1", "5551001", "399.00", "199.00", "15000", "羊毛大衣 女 中长款", "@T1:5551001",
         "http://img.alicdn.com/bao/uploaded/i1/2201/O1CN01coat"},
        {"2", "5551002", "20.5", "20.5", "50", "亚麻衬衫", "@T1:5551002",
         "http://img.alicdn.com/bao/uploaded/i2/2201/O1CN01shirt"}},
       "店铺数据采集完毕"},
      // Cells as captured: the picture keeps its bare "//", no message.
      {PageKind::CustomerLoss, "customer-loss.html",
       {{"1", "纯棉T恤 短袖", "59.00", "棉麻小铺", "//item.taobao.com/item.htm?id=7001", "//shop77.taobao.com",
         "//img.alicdn.com/bao/i3/lost7001"},
        {"2", "帆布鞋", "128.00", "步步高鞋店", "//item.taobao.com/item.htm?id=7002", "//shop88.taobao.com",
         "//img.alicdn.com/bao/i4/lost7002"}},
       ""},
      {PageKind::TaobaoCategory, "taobao-category.html",
       {{"1", "8801", "", "88.00", "23000", "真丝围巾", "@T1:8801", "http://g.alicdn.com/cat/p8801", "丝绸之家"},
        {"2", "8802", "", "158.00", "312", "羊绒披肩", "@T1:8802", "http://g.alicdn.com/cat/p8802", "暖冬"}},
       "淘宝类目数据采集完毕"},
      // isTmall true gives the Tmall address, anything else the Taobao one (form 2).
      {PageKind::TaobaoSearch, "taobao-search.html",
       {{"1", "6601", "199.00", "99.00", "15000", "蓝牙耳机 无线 运动", "@TM:6601",
         "http://g.search.alicdn.com/img/bao/uploaded/i4/e6601.jpg", "数码旗舰店"},
        {"2", "6602", "39.00", "19.90", "320", "有线耳机 入耳式", "@T2:6602",
         "http://g.search.alicdn.com/img/bao/uploaded/i1/e6602.jpg", "小王数码"}},
       "淘宝搜索数据采集完毕"},
      // The built-in Tmall listing pattern's own layout: no id as 原价.
      {PageKind::TmallCategory, "tmall-category.html",
       {{"1", "9901", "", "129.00", "12000", "运动鞋 男 透气", "@TM:9901",
         "http://img.alicdn.com/bao/uploaded/tm9901", "跑者官方旗舰店"},
        {"2", "9902", "", "89.00", "860", "帆布鞋 女", "@TM:9902", "http://img.alicdn.com/bao/uploaded/tm9902",
         "小白鞋专卖"}},
       "天猫类目数据采集完毕"},
      // ... nor the id as 促销价, sales as 标题 or the seller as ID.
      {PageKind::TmallSearch, "tmall-search.html",
       {{"1", "9911", "", "129.00", "12000", "保温杯 316不锈钢", "@TM:9911",
         "http://img.alicdn.com/bao/uploaded/tm9911", "跑者官方旗舰店"},
        {"2", "9912", "", "89.00", "860", "儿童水杯", "@TM:9912", "http://img.alicdn.com/bao/uploaded/tm9912",
         "小白鞋专卖"}},
       "天猫搜索数据采集完毕"},
      {PageKind::TmallShopName, "tmall-shop-name.html",
       {{"1", "4501", "", "45.50", "30000", "保温杯 大容量", "@TM:4501",
         "http://img.alicdn.com/bao/uploaded/sn4501", ""},
        {"2", "4502", "", "12.00", "77", "杯刷", "@TM:4502", "http://img.alicdn.com/bao/uploaded/sn4502", ""}},
       "天猫搜索店铺名采集完毕"},
      {PageKind::PromotionDeclaration, "promotion.html",
       {{"1", "1001", "99.00", "", "售卖价不能为空", "49.5"},
        {"2", "1002", "120.00", "60.00", "已设定正确", "60.00"},
        {"3", "1003", "199.00", "95.00", "最低价88", "79.2"},
        {"4", "1004", "59.99", "40.00", "售卖价必须在专柜价的五折及以内", "29.9"},
        {"5", "1005", "80.00", "50.00", "审核中", "审核中"}},
       "手动双11申报数据采集完毕"},
  };
  // The trace names the sample file. tmall-shop.html serves two kinds, so a failure message needs
  // the file name to show which case it came from.
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.sample);
    const PageParse parse = Parse(c.kind, Sample(c.sample));
    Rows expected;
    for (const auto& row : c.rows) {
      std::vector<std::string> cells;
      // Conversion runs before Expand. The "@T1:" prefix and the ASCII ids are the same in both
      // encodings, so the placeholders still match afterwards.
      for (const char* cell : row) cells.push_back(Expand(Utf8ToGbk(cell)));
      expected.push_back(std::move(cells));
    }
    EXPECT_EQ(parse.rows, expected);
    EXPECT_EQ(parse.endMessage, Utf8ToGbk(c.endMessage));
    EXPECT_EQ(parse.columns, PageKindOf(c.kind).columns);
  }
}

TEST(PageSourceParsers, ShopPagesSumUpTheirSalesAndTurnover) {
  const PageParse parse = Parse(PageKind::TaobaoShop, Sample("tmall-shop.html"));
  // ASSERT stops the test here, so the summary text is not compared when the shop kind reports no
  // summary.
  ASSERT_TRUE(parse.hasSummary);
  // 15000 × 199 + 50 × 20.5
  EXPECT_EQ(parse.summary, G("该次采集到2件商品，累计月销15050件，月销售额约2986025元。"));

  // Add takes sales and price as text and keeps running totals: 100 × 10 + 50 × 20.5 = 1000 + 1025
  // = 2025 in turnover and 100 + 50 = 150 in sales.
  ShopSummary two;
  two.Add("100", "10");
  two.Add("50", "20.5");
  EXPECT_EQ(two.Text(), G("该次采集到2件商品，累计月销150件，月销售额约2025元。"));

  // Sales past a 64-bit integer hold at its limit instead of wrapping round.
  ShopSummary huge;
  // 9e18 + 9e18 passes the signed 64-bit limit of about 9.22e18. The total must stop at the
  // maximum rather than wrap to a negative number.
  huge.Add("9000000000000000000", "1");
  huge.Add("9000000000000000000", "1");
  EXPECT_EQ(huge.totalSales, std::numeric_limits<long long>::max());
  // Adding anything to a total already held at the maximum must also leave it there.
  huge.Add("1e400", "0");  // read as its leading number 1
  EXPECT_EQ(huge.totalSales, std::numeric_limits<long long>::max());

  // Only the shop kinds keep a summary. Other kinds given the same shop page report none, whatever
  // rows they cut from it.
  for (PageKind other : {PageKind::CustomerLoss, PageKind::TaobaoCategory, PageKind::PromotionDeclaration})
    EXPECT_FALSE(Parse(other, Sample("tmall-shop.html")).hasSummary);
}

TEST(PageSourceParsers, NothingFoundStillTitlesTheListAndEnds) {
  struct Case {
    const char* name;
    PageKind kind;
    std::string pattern;
  };
  const std::vector<Case> cases = {
      {"no match", PageKind::TmallShop, PatternFor(PageKind::TmallShop, DefaultPatternTable())},
      // A pattern file that lacks the key: the empty pattern would otherwise
      // match the empty text at every character.
      {"empty pattern", PageKind::TmallShop, ""},
      {"empty pattern, listing", PageKind::TaobaoCategory, ""},
      {"pattern that does not compile", PageKind::TmallSearch, "(unclosed"},
  };
  // A page built from two other kinds' samples, so the built-in shop pattern in the first case
  // finds no match anywhere in it.
  const std::string page = Sample("customer-loss.html") + Sample("promotion.html");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pattern is passed in directly, bypassing the table, so empty and malformed patterns
    // reach the parser as given.
    const PageParse parse = ParsePageSource(c.kind, page, c.pattern);
    EXPECT_TRUE(parse.rows.empty());
    EXPECT_EQ(parse.columns, PageKindOf(c.kind).columns);
    // Even with no rows, each kind still ends with a message and sets its column heads.
    EXPECT_FALSE(parse.endMessage.empty());
    // A shop kind still reports its summary when nothing matched, with every count at zero.
    if (c.kind == PageKind::TmallShop) {
      EXPECT_EQ(parse.summary, G("该次采集到0件商品，累计月销0件，月销售额约0元。"));
    }
  }
}

TEST(PageSourceParsers, PagesPastedOneAfterTheOtherAreNumberedOnInTextOrder) {
  // The same page twice in one paste. Numbering carries on across the copies, so the third row is
  // numbered 3 even though it repeats the first item, id 8801.
  const PageParse parse = Parse(PageKind::TaobaoCategory, Sample("taobao-category.html") + Sample("taobao-category.html"));
  ASSERT_EQ(parse.rows.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(parse.rows[i][0], std::to_string(i + 1));
  EXPECT_EQ(parse.rows[2][1], "8801");
}

// A pattern file of the maker's own keeps the published group numbers.
TEST(PageSourceParsers, OtherTmallPatternsKeepTheirPublishedGroupLayout) {
  // A made-up page in which attributes a to h each feed one capture group. The expected rows
  // therefore show exactly which group fills which column.
  const std::string page = G(
      R"(<i a="//p/x1" b="10.00" c="20.00" d="T1" e="2万" f="301" g="n1" h="h1">)"
      R"(<i a="//p/x2" b="11.00" c="21.00" d="T2" e="5" f="302" g="n2" h="h2">)");
  // Category: 1 picture, 2 price, 3 list price, 4 title, 5 sales, 6 id, 7 seller.
  const std::string category = R"re(<i a="(.*?)" b="(.*?)" c="(.*?)" d="(.*?)" e="(.*?)" f="(.*?)" g="(.*?)")re";
  const PageParse c = ParsePageSource(PageKind::TmallCategory, page, category);
  // Category order: number, id (group 6), list price (3), price (2), sales (5), title (4), address
  // from the id, picture with "http:" put before "//", and seller (7). The sales text "2万" is
  // written as 20000.
  EXPECT_EQ(c.rows, (Rows{{"1", "301", "20.00", "10.00", "20000", "T1", Tmall("301"), "http://p/x1", "n1"},
                          {"2", "302", "21.00", "11.00", "5", "T2", Tmall("302"), "http://p/x2", "n2"}}));
  // Search: 1 picture, 3 price, 5 title, 6 sales, 7 id, 8 seller; 2 and 4 unread.
  const std::string search =
      R"re(<i a="(.*?)" b="(.*?)" c="(.*?)" d="(.*?)" e="(.*?)" f="(.*?)" g="(.*?)" h="(.*?)")re";
  const PageParse s = ParsePageSource(PageKind::TmallSearch, page, search);
  // Search reads the id from group 7, so the address is built from "n1". The sales come from group
  // 6, the list price stays empty, and group 5's "2万" is kept as it stands because it fills the
  // title here.
  EXPECT_EQ(s.rows, (Rows{{"1", "n1", "", "20.00", "301", G("2万"), Tmall("n1"), "http://p/x1", "h1"},
                          {"2", "n2", "", "21.00", "302", "5", Tmall("n2"), "http://p/x2", "h2"}}));
}

// ------------------------------------------------------- declaration checker

TEST(DeclarationChecker, VerdictsInRuleOrder) {
  // One verdict cell as shown on the page, the counter and selling price cells, and the result and
  // suggested cells expected from them.
  struct Case {
    const char* verdict;
    const char* counter;
    const char* selling;
    const char* result;
    const char* suggested;
  };
  // Worked cases: with no selling price the suggestion is half the counter price, so 99 gives
  // 49.5, and an empty or zero counter gives "0.0". A lowest price of 88 gives 0.9 × 88 = 79.2. A
  // lowest-price verdict with no number gives "0.0". Markup around a verdict is stripped and its
  // text fills both cells. A verdict no rule knows leaves both cells empty.
  const std::vector<Case> cases = {
      {"售卖价不能为空", "99", "", "售卖价不能为空", "49.5"},
      {"售卖价不能为空", "0", "", "售卖价不能为空", "0.0"},
      {"售卖价不能为空", "", "", "售卖价不能为空", "0.0"},
      {"价格已设定正确", "100", "80.00", "已设定正确", "80.00"},
      {"已设定", "100", "", "已设定正确", ""},
      {"发现最低价：88元", "100", "95", "最低价88", "79.2"},
      {"发现最低价：", "100", "95", "最低价", "0.0"},
      // The first rule that applies wins.
      {"发现最低价：50元，售卖价必须在专柜价的五折及以内", "100", "95", "最低价50", "45.0"},
      {"售卖价必须在专柜价的五折及以内", "100", "60", "售卖价必须在专柜价的五折及以内", "50.0"},
      {"售卖价必须在专柜价的五折及以内", "99", "60", "售卖价必须在专柜价的五折及以内", "49.5"},
      // Rounding to two decimals would suggest above half (30.0 > 29.995).
      {"售卖价必须在专柜价的五折及以内", "59.99", "60", "售卖价必须在专柜价的五折及以内", "29.9"},
      {"售卖价不能为空", "59.99", "", "售卖价不能为空", "29.9"},
      {"<span class=\"j_TextHover\">待审核</span>", "10", "5", "待审核", "待审核"},
      {"其他", "10", "5", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verdict + std::string(" / ") + c.counter);
    // Only the verdict text is converted; the prices are plain ASCII.
    const DeclarationVerdict v = JudgeDeclaration(Utf8ToGbk(c.verdict), c.counter, c.selling);
    EXPECT_EQ(v.result, Utf8ToGbk(c.result));
    EXPECT_EQ(v.suggested, Utf8ToGbk(c.suggested));
  }
}

TEST(DeclarationChecker, SuggestedPricesAndPriceCells) {
  const std::vector<std::pair<double, const char*>> prices = {
      {49.5, "49.5"}, {50, "50.0"}, {29.997, "30.0"}, {79.2, "79.2"}, {0, "0.0"}, {1234567.891, "1234567.8"},
      // 0.9 times a lowest price: rounded as the decimal reads, not as the double falls.
      {88.55 * 0.9, "79.7"}, {99.55 * 0.9, "89.6"}, {88 * 0.9, "79.2"}, {99.99 * 0.9, "89.9"}, {9.99 * 0.9, "8.9"}};
  // The expected texts fit rounding to two decimals as the decimal reads and then dropping the
  // second one. For example, 29.997 becomes 30.00 and then "30.0", 1234567.891 becomes 1234567.89
  // and then "1234567.8", and 79.695 becomes 79.70 and then "79.7".
  for (const auto& [value, text] : prices) EXPECT_EQ(SuggestedPriceText(value), text) << value;
  // Half of the counter price never lands above half.
  for (const auto& [counter, text] : std::vector<std::pair<double, const char*>>{
           {59.99, "29.9"}, {99, "49.5"}, {100, "50.0"}, {0.01, "0.0"}, {19.99, "9.9"}})
    EXPECT_EQ(HalfPriceSuggestion(counter), text) << counter;

  const std::vector<std::pair<const char*, const char*>> cells = {
      {"199.00 - 299.00", "199.00"},
      {"\n      199.00 - 299.00\n    ", "199.00"},
      {"\r\n\t 88.50 \r\n", "88.50"},
      {"  12.00\r", "12.00"},
      {"-5", ""},
      {"", ""},
  };
  // CleanPriceCell trims spaces, tabs, CR and LF and keeps the low end of a "low - high" range. A
  // cell that starts with a minus, or is empty, gives "".
  for (const auto& [cell, clean] : cells) EXPECT_EQ(CleanPriceCell(cell), clean) << cell;
}

// The window sets the locale from the environment; a comma-decimal one must
// not change how prices are read or written.
TEST(DeclarationChecker, PricesIgnoreTheLocale) {
  const char* chosen = nullptr;
  // Tries several comma-decimal locales. If none is installed the test is skipped rather than
  // passing without testing anything.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
    if (std::setlocale(LC_ALL, name) != nullptr) {
      chosen = name;
      break;
    }
  if (chosen == nullptr) GTEST_SKIP() << "no comma-decimal locale installed";
  const DeclarationVerdict v = JudgeDeclaration(G("售卖价不能为空"), "99.00", "");
  // 55.5 × 0.9 = 49.95, written "49.9". A read that stopped at the '.' under a comma locale would
  // see 55 and give 49.5 instead.
  const std::string lowest = JudgeDeclaration(G("发现最低价：55.5元"), "99", "").suggested;
  // The locale is reset before the checks, so the tests that follow run under "C" whatever these
  // results turn out to be.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(v.suggested, "49.5") << chosen;
  EXPECT_EQ(lowest, "49.9") << chosen;
}

// ----------------------------------------------------------------- the list

// Every shop summary the parses report, in order; parses may run at once.
class SummaryRecorder : public PageSourceObserver {
 public:
  // Called on whichever thread runs the parse. The lock lets two parses report at the same time
  // without corrupting the vector.
  void OnShopSummary(const std::string& summary) override {
    std::lock_guard lock(mutex_);
    summaries_.push_back(summary);
  }
  // Returns a copy made under the lock, so callers can read it while parses are still adding.
  std::vector<std::string> Summaries() const {
    std::lock_guard lock(mutex_);
    return summaries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> summaries_;
};

// Bundles the list with its surface and summary observer. Run sends a sample through RunPageSource
// with the default pattern for its kind.
struct ListFixture {
  RecordingSurface surface;
  SummaryRecorder summaries;
  PageSourceList list;
  void Run(PageKind kind, const std::string& sample) {
    RunPageSource(kind, Sample(sample), PatternFor(kind, DefaultPatternTable()), list, surface, &summaries);
  }
  // Column titles in column order, as the list's heads hold them.
  std::vector<std::string> Titles() const {
    std::vector<std::string> t;
    for (const ListColumn& c : list.heads.Columns()) t.push_back(c.title);
    return t;
  }
};

TEST(PageSourceList, ASecondParseAppendsAfterTheRowsAlreadyThere) {
  ListFixture f;
  // The promotion page gives 5 rows and the category page 2, so 7 in all. The second run's rows
  // start at index 5.
  f.Run(PageKind::PromotionDeclaration, "promotion.html");
  f.Run(PageKind::TaobaoCategory, "taobao-category.html");
  ASSERT_EQ(f.list.rows.RowCount(), 7);
  EXPECT_EQ(f.list.rows.Cell(4, 1), "1005");
  // Row 4 is the last promotion row, whose suggested cell copies the pending verdict.
  EXPECT_EQ(f.list.rows.Cell(4, 5), G("审核中"));
  // The second parse's rows, numbered from 1, with all of their cells.
  EXPECT_EQ(f.list.rows.Cell(5, 0), "1");
  EXPECT_EQ(f.list.rows.Cell(5, 1), "8801");
  EXPECT_EQ(f.list.rows.Cell(6, 0), "2");
  EXPECT_EQ(f.list.rows.Cell(6, 8), G("暖冬"));
  // Each run posts its own end message to the surface, in the order the runs happened.
  EXPECT_EQ(f.surface.Messages(), (std::vector<std::string>{G("手动双11申报数据采集完毕"), G("淘宝类目数据采集完毕")}));
}

TEST(PageSourceList, TitlesFollowTheLastParseAndClearKeepsTheWidths) {
  ListFixture f;
  // A new list already has twelve columns, all with empty titles.
  EXPECT_EQ(f.Titles(), std::vector<std::string>(12));
  f.Run(PageKind::TmallSearch, "tmall-search.html");
  f.Run(PageKind::PromotionDeclaration, "promotion.html");
  // Six columns after nine: columns 6 to 8 keep the earlier titles.
  std::vector<std::string> titles = f.Titles();
  // Title 4 belongs to the promotion kind, the last run. Titles 6 and 8 are left over from the
  // nine-column search run, and title 9 was never set.
  EXPECT_EQ(titles[4], G("查询结果"));
  EXPECT_EQ(titles[6], G("网址"));
  EXPECT_EQ(titles[8], G("卖家账号"));
  EXPECT_EQ(titles[9], "");
  // Widths are checked after both runs and again after clearing, so neither a parse nor a clear
  // may change them.
  EXPECT_EQ(f.list.heads.Columns()[5].width, 100);
  EXPECT_EQ(f.list.heads.Columns()[7].width, 80);

  // Clearing drops every row and empties all twelve titles, but keeps the widths.
  ClearPageSourceList(f.list);
  EXPECT_EQ(f.list.rows.RowCount(), 0);
  EXPECT_EQ(f.Titles(), std::vector<std::string>(12));
  EXPECT_EQ(f.list.heads.Columns()[5].width, 100);
  EXPECT_EQ(f.list.heads.Columns()[4].width, 150);
}

TEST(PageSourceList, ExportWritesTwelveFieldsUnderTheKindsHeader) {
  ListFixture f;
  f.Run(PageKind::TaobaoShop, "tmall-shop.html");
  // The schema comes from the kind's eight columns, but the list holds twelve fields per row. So
  // each line ends in four empty fields, and lines end in CRLF.
  const std::string csv = ExportListCsvText(ManualListSchema(PageKindOf(PageKind::TaobaoShop).columns), f.list.rows);
  const std::string expected = G("序号,ID,原价,促销价,销售量,标题,网址,首图地址") + "\r\n1,5551001,399.00,199.00,15000," +
                               G("羊毛大衣 女 中长款") + "," + Taobao1("5551001") +
                               ",http://img.alicdn.com/bao/uploaded/i1/2201/O1CN01coat,,,,\r\n";
  // Only the header and the first row are compared, as a prefix of the export.
  EXPECT_EQ(csv.substr(0, expected.size()), expected);
  // One shop run sends exactly one summary to the observer.
  EXPECT_EQ(f.summaries.Summaries().size(), 1u);
}

// Two parses at once each add their own whole rows (run under
// ThreadSanitizer too).
TEST(PageSourceList, TwoParsesAtOnceKeepTheirRowsWhole) {
  ListFixture f;
  const std::string shop = Sample("tmall-shop.html");
  std::string many;
  // 200 copies at 2 rows each give 400 category rows. The 200 shop pages below give another 400.
  for (int i = 0; i < 200; ++i) many += Sample("taobao-category.html");
  std::string shops;
  for (int i = 0; i < 200; ++i) shops += shop;
  const PatternTable patterns = DefaultPatternTable();
  // Both threads add to the same list and surface. A row assembled from both parses would show a
  // category id next to a shop row's empty seller cell, or the reverse.
  std::thread a([&] { RunPageSource(PageKind::TaobaoCategory, many, PatternFor(PageKind::TaobaoCategory, patterns), f.list, f.surface, &f.summaries); });
  std::thread b([&] { RunPageSource(PageKind::TmallShop, shops, PatternFor(PageKind::TmallShop, patterns), f.list, f.surface, &f.summaries); });
  a.join();
  b.join();
  const auto rows = f.list.rows.Snapshot();
  ASSERT_EQ(rows.size(), 800u);
  int categoryRows = 0, shopRows = 0;
  for (const auto& row : rows) {
    // Category ids are 8801 and 8802. Every other row must be a whole shop row with an empty
    // seller cell.
    if (row[1] == "8801" || row[1] == "8802") {
      ++categoryRows;
      EXPECT_EQ(row[8], row[1] == "8801" ? G("丝绸之家") : G("暖冬"));
      EXPECT_EQ(row[6], Taobao1(row[1].c_str()));
    } else {
      ++shopRows;
      EXPECT_EQ(row[6], Taobao1(row[1].c_str()));
      EXPECT_EQ(row[8], "");
    }
  }
  EXPECT_EQ(categoryRows, 400);
  EXPECT_EQ(shopRows, 400);
  // One end message per run, whatever order the two runs finish in.
  EXPECT_EQ(f.surface.Messages().size(), 2u);
}

TEST(PageKinds, CommandNamesAndTheCampaignAddress) {
  for (const PageKindInfo& info : PageKinds()) {
    // Every kind is found by its own command name and maps back to itself. An unknown or empty
    // name gives nullptr.
    ASSERT_NE(FindPageKind(info.commandName), nullptr);
    EXPECT_EQ(FindPageKind(info.commandName)->kind, info.kind);
  }
  EXPECT_EQ(FindPageKind("tmall"), nullptr);
  EXPECT_EQ(FindPageKind(""), nullptr);

  // CampaignAddressToOpen trims surrounding CR and LF and keeps only http or https addresses with
  // a host. Anything else gives "": no scheme, an empty host, another scheme, or a space in the
  // host.
  const std::vector<std::pair<std::string, std::string>> addresses = {
      {DefaultPatternTable().campaignUrl, DefaultPatternTable().campaignUrl},
      {"https://campaign.example/list?id=1", "https://campaign.example/list?id=1"},
      {"\r\nhttp://campaign.example/x\r\n", "http://campaign.example/x"},
      {"", ""},
      {"http://", ""},
      {"http:///path", ""},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"campaign.example/list", ""},
      {"http://a b/", ""},
  };
  for (const auto& [entry, open] : addresses) EXPECT_EQ(CampaignAddressToOpen(entry), open) << entry;
}

}  // namespace
}  // namespace quillark
