// The shop's pure pieces: the address checks, the page count, one listing
// page's items, the listing-end date text and the attribute cut.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/shop/item_details.h"
#include "core/shop/shop_listing.h"
#include "core/text/charset.h"
#include "core/text/regex_object.h"
#include "core/web/hosts.h"

namespace quillark {
namespace {

TEST(ShopAddress, LabelIsTheFirstLabelOfTheHostWithOrWithoutScheme) {
  const struct {
    const char* address;
    const char* label;
    bool valid;
  } cases[] = {
      {"http://nike.tmall.com", "nike", true},
      {"https://shop-1.tmall.com/index.htm", "shop-1", true},
      {"nike.tmall.com", "nike", true},
      {"nike", "", false},                            // no "." at all
      {"http://nike", "", false},                     // nothing after the label
      {"http://a b.tmall.com", "a b", false},         // a blank cannot be in a host
      {"http://evil.com/x.tmall.com", "evil", true},  // only the first label counts
      {"http://x:80@y.tmall.com", "x:80@y", false},
      {"//.tmall.com", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(ShopLabelOf(c.address), c.label);
    EXPECT_EQ(IsValidShopLabel(ShopLabelOf(c.address)), c.valid);
  }
  EXPECT_TRUE(IsValidShopLabel(std::string(63, 'a')));
  EXPECT_FALSE(IsValidShopLabel(std::string(64, 'a')));
  EXPECT_FALSE(IsValidShopLabel(G("店铺")));
}

TEST(ShopListing, PageCountIsTotalOver24PlusOneAndClamped) {
  const struct {
    const char* text;
    int pages;
  } cases[] = {
      {R"({"totalResults":"48"})", 3},  {R"({"totalResults":"47"})", 2},
      {R"({"totalResults":"0"})", 1},   {R"({"x":1})", 1},
      {R"({"totalResults":"-5"})", 1},  {R"({"totalResults":"abc"})", 1},
      {R"({"totalResults":"239999"})", 10000},
      {R"({"totalResults":"99999999999999999999999"})", 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShopPageCount(c.text), c.pages);
  }
}

TEST(ShopListing, ItemsTheirSalePriceFallbackAndAddresses) {
  ResetHostOverrides();
  const std::string page = Utf8ToGbk(
      R"({"totalResults":"2","items":[{"auctionId":111,"title":"连衣裙","picUrl":"//img.example/a.jpg","reservePrice":"99.00","salePrice":"79.00","auctionUrl":"//x"},)"
      R"({"auctionId":222,"title":"T恤","picUrl":"https://img.example/b.jpg","reservePrice":"50.00","sold":"3","auctionUrl":"//y"}]})");
  const auto items = ParseShopListingPage(page);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].itemId, "111");
  EXPECT_EQ(items[0].title, G("连衣裙"));
  EXPECT_EQ(items[0].pictureUrl, "http://img.example/a.jpg");
  EXPECT_EQ(items[0].listPrice, "99.00");
  EXPECT_EQ(items[0].salePrice, "79.00");
  EXPECT_EQ(items[0].itemUrl, UrlFor(HostRole::TmallItemHost, "http", "/item.htm?id=111"));
  EXPECT_EQ(items[1].salePrice, "50.00");  // missing sale price: the list price
  EXPECT_EQ(items[1].pictureUrl, "http://img.example/b.jpg");
}

TEST(ShopListing, AddressPutsTheLabelBeforeTheShopDomain) {
  OverrideHost(HostRole::TmallMobileShopDomain, "http://shops.localhost:8080");
  EXPECT_EQ(ShopListingAddress("nike", 3), "http://nike.shops.localhost:8080/shop/shop_auction_search.do?&sort=default&p=3");
  ResetHostOverrides();
}

// The date text must not depend on the machine's zone.
class EpochInZone : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    saved_ = old ? old : "";
    had_ = old != nullptr;
    setenv("TZ", GetParam(), 1);
    tzset();
  }
  void TearDown() override {
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::string saved_;
  bool had_ = false;
};

TEST_P(EpochInZone, ListingEndTextIsAtUtcPlus8) {
  const struct {
    long long v;
    const char* text;
  } cases[] = {
      {1452345678000LL, "2016年1月9日21时21分18秒"},  // 13:21:18 UTC, milliseconds
      {1452345678LL, "2016年1月9日21时21分18秒"},     // the same in seconds
      {1452297600LL, "2016年1月9日8时"},              // 00:00 UTC is 08:00 here
      {1452268800LL, "2016年1月9日"},                 // 16:00 UTC the day before
      {1452299400LL, "2016年1月9日8时30分"},
      {0, "1970年1月1日8时"},
      {-28800, "1970年1月1日"},
      {-28801, "1969年12月31日23时59分59秒"},
      {9999999999LL, "2286年11月21日1时46分39秒"},  // the largest value taken as seconds
      {10000000000LL, "1970年4月27日1时46分40秒"},  // the smallest taken as milliseconds
      {951782400LL, "2000年2月29日8时"},            // a leap day
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(ListingEndText(EpochToDateTime(c.v)), G(c.text));
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, EpochInZone, ::testing::Values("UTC", "America/New_York", "Asia/Shanghai"));

TEST(ListingEnd, CellIsEmptyWithoutANumberAndOutsideYearsOneTo9999) {
  const struct {
    const char* itemEnds;
    const char* cell;
  } cases[] = {
      {"", ""},
      {"null", ""},
      {"\"x\"", ""},
      {"0", "1970年1月1日8时"},
      {"1452345678000", "2016年1月9日21时21分18秒"},
      {"253402271999000", "9999年12月31日23时59分59秒"},  // the last second of 9999
      {"253402272000000", ""},                           // year 10000
      {"-62135625600", "1年1月1日"},                      // the first second of year 1
      {"-62135625601", ""},                               // before year 1
      {"9223372036854775807", ""},                     // far beyond 9999 even as ms
      {"99999999999999999999999999", ""},              // beyond 64 bits: clamped first
      {"-99999999999999999999999999", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.itemEnds);
    EXPECT_EQ(ListingEndCell(c.itemEnds), G(c.cell));
  }
}

// The stored pattern, run by the regular-expression object, is the
// reference the linear cut must agree with.
std::vector<AttributePair> ByStoredPattern(const std::string& answer) {
  RegexObject regex;
  std::vector<AttributePair> pairs;
  EXPECT_TRUE(regex.Search(R"re((?!.*\[){"k":"([\S\s]*?)","v":"([\S\s]*?)"})re", answer));
  for (int j = 1; j <= regex.MatchCount(); ++j) pairs.emplace_back(regex.SubMatchText(j, 1), regex.SubMatchText(j, 2));
  return pairs;
}

TEST(Attributes, LinearCutGivesThePairsOfTheStoredPattern) {
  const std::string answers[] = {
      R"({"props":[{"k":"颜色分类","v":"红色"},{"k":"尺码","v":"M"}]})",
      "{\"a\":[1],\"x\":{\"k\":\"品牌\",\"v\":\"乐町\"}}\n{\"k\":\"材质\",\"v\":\"棉\"}[",
      "[{\"k\":\"a\",\"v\":\"b\"}\r{\"k\":\"c\",\"v\":\"d\"}",
      R"({"K":"大写","V":"也算"})",
      "{\"k\":\"跨\n行\",\"v\":\"值\"}",
      R"({"k":"空值","v":""}{"k":"","v":"空名"})",
      R"({"k":"a","v":"b"}[{"k":"c","v":"d"}{"k":"e","v":"f"}[])",
      R"({"k":"未闭合","v":"x)",
      R"({"k":"a","v":"b","v":"c"})",
      "{\"k\":\"嵌套{\"k\":\"内\",\"v\":\"层\"}\",\"v\":\"外\"}",
      R"({"k":"一","v":"二"}}{"k":"三","v":"四"})",
      "",
      R"(no pairs at all [ ])",
  };
  for (const std::string& utf8 : answers) {
    const std::string answer = Utf8ToGbk(utf8);
    SCOPED_TRACE(utf8);
    EXPECT_EQ(AttributePairs(answer), ByStoredPattern(answer));
  }
  // A GBK character whose second byte is "[" (0x5B) is no bracket.
  const std::string gbkTrail = std::string("\x81\x5B") + R"({"k":"a","v":"b"})";
  EXPECT_EQ(AttributePairs(gbkTrail).size(), 1u);
  EXPECT_EQ(AttributeText({{G("颜色分类"), G("红色")}, {G("尺码"), "M"}}), G("颜色分类：红色；尺码：M；"));
}

TEST(Attributes, LargeAnswersAreCutWhole) {
  // Many "{" on one line with a "[" at its end: every start is refused.
  std::string braces(800 * 1024, '{');
  braces += "[\n{\"k\":\"last\",\"v\":\"one\"}";
  const auto pairs = AttributePairs(braces);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].first, "last");
  // A megabyte of ordinary pairs on separate lines.
  std::string many;
  int count = 0;
  while (many.size() < 1024 * 1024) many += "{\"k\":\"n" + std::to_string(count++) + "\",\"v\":\"v\"}\n";
  const auto all = AttributePairs(many);
  ASSERT_EQ(static_cast<int>(all.size()), count);
  EXPECT_EQ(all.back().first, "n" + std::to_string(count - 1));
}

}  // namespace
}  // namespace quillark
