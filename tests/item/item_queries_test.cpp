/*
 * Checks two single-item queries: the listing-end time read from the module service, and the item
 * category found by following the leaf category id to its path. A local market serves each route,
 * and the tests look at the exact request targets and at how many sources were asked.
 */
#include "core/item/item_queries.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/charset.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using H = HostRole;

// Builds a module reply wrapped in jsonp129(...), with itemEnds set to the given millisecond time.
std::string ModuleAnswer(const char* itemEnds) {
  return std::string("jsonp129({\"itemSalesProperties\":{\"itemId\":\"1\",\"itemEnds\":") + itemEnds +
         ",\"quantity\":3},\"success\":true})";
}

// 1452432078000 ms is 1452432078 s. The text shows the weekday first, then year/month/day without
// zero padding, then the local time.
TEST(QueryItemListingEnd, PutsTheWeekdayBeforeTheTime) {
  FakeMarketplace market;
  // 10 January 2016, 13:21:18 UTC: a Sunday evening at UTC+8.
  market.Serve(H::ItemModuleHost, "/modulet/jsonp.do", testing::Ok(ModuleAnswer("1452432078000")));
  const ListingEndAnswer answer = QueryItemListingEnd("https://item.taobao.com/item.htm?id=524375412093", 1);
  EXPECT_EQ(answer.outcome, ListingEndAnswer::Outcome::Found);
  EXPECT_EQ(answer.text, G("下架时间：星期日 2016/1/10 21:21:18"));
  // Only one request was made: the first source gave a time, so no other source was tried.
  ASSERT_EQ(market.Requests().size(), 1u);  // the first source knew it
}

// The id is cut at its first non-digit and sent as a whole 64-bit number. The time 1452345678000
// is exactly 86400 s before the one above, so the answer is the Saturday one day earlier, at the
// same hour.
TEST(QueryItemListingEnd, ReadsTheIdAsAWholeNumber) {
  FakeMarketplace market;
  market.Serve(H::ItemModuleHost, "/modulet/jsonp.do", testing::Ok(ModuleAnswer("1452345678000")));
  struct Case {
    const char* link;
    const char* asked;
  } cases[] = {
      {"https://item.taobao.com/item.htm?id=123.9&spm=1", "/modulet/jsonp.do?id=123&name=itemSalesProperties"},
      {"https://item.taobao.com/item.htm?spm=1&id=9007199254740993",
       "/modulet/jsonp.do?id=9007199254740993&name=itemSalesProperties"},
  };
  for (const Case& c : cases) {
    market.ClearRequests();
    EXPECT_EQ(QueryItemListingEnd(c.link, 1).text, G("下架时间：星期六 2016/1/9 21:21:18")) << c.link;
    const auto asked = market.RequestsTo(H::ItemModuleHost);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].target, c.asked);
  }
}

// A link without an id is answered at once with no request. A link with an id asks each of the
// four sources in turn, and when all of them answer 404 the result is NotFound.
TEST(QueryItemListingEnd, SaysWhenThereIsNoIdOrNoTime) {
  FakeMarketplace market;  // every source answers 404: no time anywhere
  ListingEndAnswer answer = QueryItemListingEnd("https://item.taobao.com/item.htm?spm=1", 1);
  EXPECT_EQ(answer.outcome, ListingEndAnswer::Outcome::NoId);
  EXPECT_EQ(answer.text, G("请检查网址是否正确！"));
  EXPECT_TRUE(market.Requests().empty());

  answer = QueryItemListingEnd("https://item.taobao.com/item.htm?id=524375412093", 1);
  EXPECT_EQ(answer.outcome, ListingEndAnswer::Outcome::NotFound);
  EXPECT_EQ(answer.text, G("没有找到下架时间，请检查地址是否正确。"));
  EXPECT_EQ(market.Requests().size(), 4u);  // all four sources were asked
}

// The id is read from the end of the link and the item is asked for its sales properties. The leaf
// category id from that reply then goes to catinfo as cat_ids, with no Cookie header. The line
// feed after the answer must not stop it from being read.
TEST(QueryItemCategory, FollowsTheLeafCategoryToItsDecodedPath) {
  FakeMarketplace market;
  market.ServeFixture(H::ItemModuleHost, "/modulet/jsonp.do", "itemmodulehost/item_sales_properties_category.js");
  // The real service ends its answer in a line feed.
  market.Serve(H::CategoryInfoHost, "/catinfo", testing::Ok(testing::Fixture("categoryinfohost/catinfo.json") + "\n"));
  // The only "id=" is at the end of the link.
  EXPECT_EQ(QueryItemCategory("https://detail.tmall.com/item.htm?spm=a1&id=524375412093"), G("女装/女士精品>>连衣裙"));
  const auto module = market.RequestsTo(H::ItemModuleHost);
  ASSERT_EQ(module.size(), 1u);
  EXPECT_EQ(module[0].target, "/modulet/jsonp.do?id=524375412093&name=itemSalesProperties");
  const auto info = market.RequestsTo(H::CategoryInfoHost);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].target, "/catinfo?cat_ids=50010850");
  EXPECT_TRUE(info[0].Header("Cookie").empty());
}

}  // namespace
}  // namespace quillark
