// Pattern table, search addresses, page cutting and sold-count texts: the
// pure parts of the keyword search, without a network.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/search/app_search.h"
#include "core/search/pattern_table.h"
#include "core/search/pc_search.h"
#include "core/text/charset.h"
#include "core/text/encoding.h"
#include "core/web/hosts.h"

namespace quillark {
namespace {

// Checks the keyword-search helpers against fixed inputs. Covered are pattern-file parsing and its
// defaults, PC and app search addresses, PC row and offset arithmetic, item extraction from PC and
// app result pages, and sold-count normalisation. ReadFixture loads a file from the fixture
// directory as raw bytes. The page tests convert those UTF-8 fixtures with Utf8ToGbk before
// handing them to the parsers. No test depends on another, so they can run in any order.
std::string ReadFixture(const std::string& rel) {
  // Opened in binary so the fixture bytes reach the parsers unchanged; if the file cannot be
  // opened, nothing is extracted and the returned string is empty.
  std::ifstream in(std::string(QUILLARK_FIXTURE_DIR) + "/" + rel, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---------------------------------------------------------------- patterns

TEST(PatternTable, DefaultsMatchThePublishedPatternsByteForByte) {
  // The fixture was written from the published pattern texts by a separate
  // script, so it checks the raw strings in the code independently.
  const PatternTable published = ParsePatternFile(ReadFixture("makersitehost/zhengzhe.txt"));
  const PatternTable d = DefaultPatternTable();
  // A fixture that parses without the Taobao app pattern ends the test here instead of producing a
  // row of misleading comparisons.
  ASSERT_FALSE(published.taobaoApp.empty());
  EXPECT_EQ(d.tmallShopItems, published.tmallShopItems);
  EXPECT_EQ(d.lossReport, published.lossReport);
  EXPECT_EQ(d.taobaoCategory, published.taobaoCategory);
  EXPECT_EQ(d.tmallCategory, published.tmallCategory);
  EXPECT_EQ(d.tmallDefault, published.tmallDefault);
  EXPECT_EQ(d.tmallShopNameSearch, published.tmallShopNameSearch);
  EXPECT_EQ(d.taobaoApp, published.taobaoApp);
  EXPECT_EQ(d.tmallApp, published.tmallApp);
  // D2 keeps its bare quote after "_b.jpg".
  EXPECT_NE(d.taobaoCategory.find(R"(_b.jpg"[\S\s]*?<span>)"), std::string::npos);
  // The built-in campaign address is assembled from the campaign host role with
  // promotionConfigId=902, while the fixture carries 1001, which shows the file value is not
  // merged with the default.
  EXPECT_EQ(d.campaignUrl, "http://" + HostOf(HostRole::TmallCampaignHost) +
                               "/campaign/specialItemApplyList.htm?&promotionConfigId=902");
  // The file's own address replaces the default one.
  EXPECT_EQ(published.campaignUrl,
            "http://tmallcampaignhost.example/campaign/specialItemApplyList.htm?&promotionConfigId=1001");
}

TEST(PatternTable, FileEntries) {
  const std::string tb = G("淘宝APP综合匹配");
  struct Case {
    const char* name;
    std::string file;
    std::string expectTaobaoApp;
    bool othersEmpty;
  };
  // A text before the first key, such as the "#note" line, is ignored; the pattern is whatever
  // lies between the first and second occurrence of the key, CR LF included; a third occurrence
  // does not extend it; text with no key yields an empty field.
  const Case cases[] = {
      {"only one key", "#note\r\n" + tb + "abc(\\d+)" + tb + "\r\n", "abc(\\d+)", true},
      {"line break kept", tb + "a\r\nb" + tb, "a\r\nb", true},
      {"three occurrences", tb + "first" + tb + "second" + tb, "first", true},
      {"not a pattern file", "<html>404 Not Found</html>", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PatternTable t = ParsePatternFile(c.file);
    EXPECT_EQ(t.taobaoApp, c.expectTaobaoApp);
    // Defaults never fill the gaps of a non-empty file.
    EXPECT_EQ(t.tmallApp, "");
    EXPECT_EQ(t.tmallShopItems, "");
    EXPECT_EQ(t.campaignUrl, "");
  }
  // Only a completely empty input falls back to the default table, for the address as well as the
  // patterns.
  const PatternTable empty = ParsePatternFile("");
  EXPECT_EQ(empty.taobaoApp, DefaultPatternTable().taobaoApp);
  EXPECT_EQ(empty.campaignUrl, DefaultPatternTable().campaignUrl);
  // Find is keyed by the key text used in the file and points at the matching field; a name that
  // is no key gives null.
  ASSERT_NE(empty.Find(tb), nullptr);
  EXPECT_EQ(*empty.Find(tb), empty.taobaoApp);
  EXPECT_EQ(empty.Find("unknown"), nullptr);
}

// ---------------------------------------------------------------- addresses

TEST(PcSearchUrl, EveryViewAndOffset) {
  const std::string kw = G("连衣裙");
  const std::string q = UrlEncodeGbk(kw, false);
  // With the flag false the keyword is escaped as GBK: three characters of two bytes each, and
  // every byte becomes a three-character %XX escape, so 3 × 2 × 3 = 18.
  ASSERT_EQ(q.size(), 18u);  // six bytes, six escapes
  struct Case {
    SearchSource source;
    SearchSort sort;
    int page;
    std::string pathAndQuery;
  };
  // The offset s is (page − 1) × 44, so page 3 gives 88 and page 10 gives 396. Popularity and
  // Sales add promote=0, a sort key and apassall=1, Default adds none of these, and bcoffset=1 is
  // present except under Sales. The two sources differ only in tab=all versus tab=mall.
  const Case cases[] = {
      {SearchSource::PcAll, SearchSort::Popularity, 1, "/search?&promote=0&sort=renqi-desc&tab=all&q=" + q + "&apassall=1&bcoffset=1&s=0"},
      {SearchSource::PcAll, SearchSort::Sales, 2, "/search?&promote=0&sort=sale-desc&tab=all&q=" + q + "&apassall=1&s=44"},
      {SearchSource::PcAll, SearchSort::Default, 3, "/search?&tab=all&q=" + q + "&bcoffset=1&s=88"},
      {SearchSource::PcTmallCard, SearchSort::Popularity, 2, "/search?&promote=0&sort=renqi-desc&tab=mall&q=" + q + "&apassall=1&bcoffset=1&s=44"},
      {SearchSource::PcTmallCard, SearchSort::Sales, 1, "/search?&promote=0&sort=sale-desc&tab=mall&q=" + q + "&apassall=1&s=0"},
      {SearchSource::PcTmallCard, SearchSort::Default, 10, "/search?&tab=mall&q=" + q + "&bcoffset=1&s=396"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildPcSearchUrl(kw, c.source, c.sort, c.page),
              "http://" + HostOf(HostRole::TaobaoSearchHost) + c.pathAndQuery);
  }
  // An app source or SearchSort::None has no PC address and yields the empty string rather than a
  // partial URL.
  EXPECT_EQ(BuildPcSearchUrl(kw, SearchSource::AppTaobao, SearchSort::Default, 1), "");
  EXPECT_EQ(BuildPcSearchUrl(kw, SearchSource::PcAll, SearchSort::None, 1), "");
}

TEST(AppSearchUrl, KeywordGoesOutAsUtf8AndPagesCountFromOne) {
  const std::string kw = G("连衣裙");
  const std::string q = UrlEncodeGbk(kw, true);
  ASSERT_EQ(q.size(), 27u);  // nine UTF-8 bytes, nine escapes
  // The app page number is sent as given, counting from 1, with 20 rows per request and a jsonp
  // callback; the Tmall app address below asks for 10 rows per page.
  EXPECT_EQ(BuildTaobaoAppSearchUrl(kw, 2),
            "http://" + HostOf(HostRole::TaobaoMobileSearchHost) + "/search?&q=" + q +
                "&event_submit_do_new_search_auction=1&_input_charset=utf-8&topSearch=1&atype=b&searchfrom=1"
                "&action=home%3Aredirect_app_action&from=1&sst=1&n=20&buying=buyitnow&m=api4h5&page=2&callback=jsonp");
  EXPECT_EQ(BuildTmallAppSearchUrl(kw, 1), "http://" + HostOf(HostRole::TmallMobileSearchHost) +
                                               "/m/search_items.htm?page_size=10&from=h5&q=" + q + "&type=p&page_no=1");
}

// ---------------------------------------------------------------- slots

TEST(PcSlots, FirstPageAndLaterPages) {
  struct Case {
    SearchSource source;
    SearchSort sort;
    int pages;
    int advance;
    int base2;
    int base3;
  };
  // The first PC page holds 48 rows for PcAll under Popularity or Default and 44 in every other
  // case; each later page adds 44. For example, PcAll Default over 3 pages gives 48 + 44 + 44 =
  // 136, and PcAll Popularity over 10 pages gives 48 + 9 × 44 = 444.
  const Case cases[] = {
      {SearchSource::PcAll, SearchSort::Popularity, 1, 48, 48, 92},
      {SearchSource::PcAll, SearchSort::Default, 3, 136, 48, 92},
      {SearchSource::PcAll, SearchSort::Sales, 3, 132, 44, 88},
      {SearchSource::PcTmallCard, SearchSort::Popularity, 3, 132, 44, 88},
      {SearchSource::PcTmallCard, SearchSort::Default, 2, 88, 44, 88},
      {SearchSource::PcAll, SearchSort::Popularity, 10, 444, 48, 92},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PcRowsInAdvance(c.source, c.sort, c.pages), c.advance);
    EXPECT_EQ(PcPageBase(c.source, c.sort, 1), 0);
    // The base of page 2 equals the size of page 1, and page 3 adds another 44, so the bases are
    // 48 and 92, or 44 and 88.
    EXPECT_EQ(PcPageBase(c.source, c.sort, 2), c.base2);
    EXPECT_EQ(PcPageBase(c.source, c.sort, 3), c.base3);
    EXPECT_EQ(PcPageSlots(c.source, c.sort, 2), 44);
  }
}

// ---------------------------------------------------------------- pages

TEST(PcSearchPage, CutsItemsOutOfTheEmbeddedJson) {
  const std::string page = Utf8ToGbk(ReadFixture("taobaosearchhost/search_all_s0.html"));
  const PcSearchPage parsed = ParsePcSearchPage(page, SearchSource::PcAll);
  EXPECT_EQ(parsed.totalHits, "1234567");
  ASSERT_EQ(parsed.items.size(), 48u);
  const SearchItem& first = parsed.items[0];
  EXPECT_EQ(first.itemId, "523000001");
  EXPECT_EQ(first.listPrice, "129.00");
  EXPECT_EQ(first.salePrice, "59.00");
  EXPECT_EQ(first.sales, "100");
  EXPECT_EQ(first.title, G("2016夏季新款雪纺连衣裙女"));
  EXPECT_EQ(first.seller, G("韩都衣舍旗舰店"));
  // The picture address stays protocol-relative as found in the page, while the item address is
  // rebuilt from the item id and a host role.
  EXPECT_EQ(first.pictureUrl, "//g-search1.alicdn.com/img/bao/uploaded/i4/i1/TB1q523000001XXXXXXXX_!!0-item_pic.jpg");
  EXPECT_EQ(first.itemUrl, "http://" + HostOf(HostRole::TaobaoItemHost) + "/item.htm?id=523000001");
  EXPECT_TRUE(first.Complete());
  // The second fixture item is flagged as Tmall, so its link uses the Tmall item host.
  EXPECT_EQ(parsed.items[1].itemUrl, "http://" + HostOf(HostRole::TmallItemHost) + "/item.htm?id=523000002");
  EXPECT_EQ(parsed.items[3].sales, G("1.2万"));  // no further normalisation on PC
  EXPECT_EQ(parsed.items[47].itemId, "523000048");

  const PcSearchPage mall =
      ParsePcSearchPage(Utf8ToGbk(ReadFixture("taobaosearchhost/search_mall_s0.html")), SearchSource::PcTmallCard);
  EXPECT_EQ(mall.totalHits, "88000");
  // The mall tab yields 44 items against 48 on the all tab, in line with the first-page sizes
  // checked in PcSlots.
  EXPECT_EQ(mall.items.size(), 44u);
}

TEST(PcSearchPage, TmallFlagAndMissingFields) {
  // Builds a single minimal item block; the closing "}}" ends both the shopcard object and the
  // item.
  auto item = [](const std::string& tail) {
    return R"({"nid":"77","raw_title":"t","pic_url":"//p/x.jpg","view_price":"1.00","reserve_price":"2.00",)" +
           tail + "}}";
  };
  struct Case {
    std::string block;
    bool tmall;
  };
  // Only "isTmall":true followed directly by a comma gives a Tmall link; a capitalised True, a
  // missing comma or a missing flag all fall back to the Taobao host.
  const Case cases[] = {
      {item(R"("view_sales":"5人付款","shopcard":{"isTmall":true,"x":1})"), true},
      {item(R"("view_sales":"5人付款","shopcard":{"isTmall":false,"x":1})"), false},
      {item(R"("view_sales":"5人付款","shopcard":{"isTmall":True,"x":1})"), false},
      {item(R"("view_sales":"5人付款","shopcard":{"isTmall":true})"), false},  // no "," after the value
      {item(R"("view_sales":"5人付款","shopcard":{"x":1})"), false},
  };
  for (const Case& c : cases) {
    const PcSearchPage p = ParsePcSearchPage(G(c.block), SearchSource::PcAll);
    ASSERT_EQ(p.items.size(), 1u) << c.block;
    EXPECT_EQ(p.items[0].itemUrl.find("tmall") != std::string::npos, c.tmall) << c.block;
    // The sales text "5人付款" is cut down to its leading digits.
    EXPECT_EQ(p.items[0].sales, "5");
  }
  // Without a sales marker the item is read but is not complete.
  const PcSearchPage noSales = ParsePcSearchPage(item(R"("shopcard":{"x":1})"), SearchSource::PcAll);
  ASSERT_EQ(noSales.items.size(), 1u);
  EXPECT_EQ(noSales.items[0].sales, "");
  EXPECT_FALSE(noSales.items[0].Complete());
  // A login or verification page has no item block.
  EXPECT_TRUE(ParsePcSearchPage("<html><form id=login></form></html>", SearchSource::PcAll).items.empty());
}

TEST(AppSearchPage, TaobaoDropsPromotedItems) {
  const std::string text = Utf8ToGbk(ReadFixture("taobaomobilesearchhost/search_p1.jsonp"));
  const auto items = ParseTaobaoAppPage(text, DefaultPatternTable().taobaoApp);
  ASSERT_EQ(items.size(), 17u);  // 20 matches, 3 promoted
  EXPECT_EQ(items[0].itemId, "529000001");
  EXPECT_EQ(items[2].itemId, "529000004");  // the third match was promoted
  EXPECT_EQ(items[0].sales, "50");
  EXPECT_EQ(items[0].salePrice, "49.00");
  EXPECT_EQ(items[0].listPrice, "99.00");
  EXPECT_EQ(items[0].seller, G("韩都衣舍旗舰店"));
  EXPECT_EQ(items[0].title, G("2016夏季新款雪纺连衣裙女"));
  // Unlike the PC page, the app picture address carries an explicit http scheme.
  EXPECT_EQ(items[0].pictureUrl, "http://g.search1.alicdn.com/img/bao/uploaded/i4/i2/TB1529000001XX_!!0-item_pic.jpg");
  // userType "1" marks a Tmall seller.
  EXPECT_EQ(items[0].itemUrl, "http://" + HostOf(HostRole::TmallItemHost) + "/item.htm?id=529000001");
  EXPECT_EQ(items[1].itemUrl, "http://" + HostOf(HostRole::TaobaoItemHost) + "/item.htm?id=529000002");
  // An empty pattern matches nothing, so the result is an empty list rather than an error.
  EXPECT_TRUE(ParseTaobaoAppPage(text, "").empty());
}

TEST(AppSearchPage, TmallKeepsEveryMatchAndNormalisesSold) {
  const std::string text = Utf8ToGbk(ReadFixture("tmallmobilesearchhost/search_items_p1.json"));
  const auto items = ParseTmallAppPage(text, DefaultPatternTable().tmallApp);
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[0].itemId, "540000001");
  // Tmall app sold counts come back as plain numbers, whereas the PC parser keeps the 万 text as
  // found.
  EXPECT_EQ(items[0].sales, "15000");
  EXPECT_EQ(items[1].sales, "235");
  EXPECT_EQ(items[2].sales, "12500");
  EXPECT_EQ(items[0].pictureUrl, "//img.alicdn.com/bao/uploaded/i1/TB1540000001XX_!!0-item_pic.jpg");
  EXPECT_EQ(items[0].listPrice, "299.00");
  EXPECT_EQ(items[0].salePrice, "199.00");
  EXPECT_EQ(items[0].title, G("2016夏季新款雪纺连衣裙女"));
  for (const auto& item : items) EXPECT_NE(item.itemUrl.find(HostOf(HostRole::TmallItemHost)), std::string::npos);
}

TEST(NormalizeSoldText, GivesTheTrueCount) {
  // 万 shifts the decimal point four places without rounding: 1.25万 becomes 12500 and 1.23456万
  // becomes 12345.6. A trailing 笔 is dropped, and a trailing + is kept after the number, so 10万+
  // becomes 100000+. Text without 万 passes through unchanged, and a bare 万 gives the four padding
  // zeros "0000".
  const std::pair<const char*, const char*> cases[] = {
      {"1.5万笔", "15000"}, {"3万笔", "30000"},   {"235笔", "235"},     {"", ""},
      {"1.25万", "12500"},  {"2.3万", "23000"},   {"18", "18"},         {"0.5万笔", "5000"},
      {"10万+", "100000+"}, {"1.23456万", "12345.6"}, {"12.5", "12.5"}, {"万", "0000"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeSoldText(G(in)), G(out)) << in;
}

}  // namespace
}  // namespace quillark
