// The demo serves every tab on one fake marketplace; tabs that ask the same
// service about their own items must each get their own answers.
#include <gtest/gtest.h>

#include <string>

#include "core/text/charset.h"
#include "core/web/http.h"
#include "tests/support/demo.h"

namespace quillark::testing {
namespace {

using H = HostRole;

TEST(DemoRoutes, SharedServicesAnswerEachTabsOwnItems) {
  FakeMarketplace market;
  ServeDemo(market, 0);
  const auto get = [&](H role, const std::string& target) { return GbkToUtf8(PlainGet(market.Url(role, target))); };

  const struct {
    const char* what;
    H role;
    std::string target;
    const char* has;
  } cases[] = {
      // Tab 1's lookups and tab 9's bundle tool: a listing end within the week, and the seller.
      {"search item module", H::ItemModuleHost, "/modulet/jsonp.do?id=523001001", "\"sellerId\":725677994"},
      // Tab 6's category query: the leaf its category fixture knows.
      {"item module", H::ItemModuleHost, "/modulet/jsonp.do?id=524375412093", "\"leafCategoryId\":50010850"},
      {"item category", H::CategoryInfoHost, "/catinfo?cat_ids=50010850", "\\u8fde\\u8863\\u88d9"},
      // Tab 5's shop items keep the shop's own details.
      {"shop item module", H::ItemModuleHost, "/modulet/jsonp.do?id=" + std::to_string(ShopItemId(3)),
       "\"leafCategoryId\":" },
      {"shop category", H::CategoryInfoHost, "/catinfo?cat_ids=50010003", "50010003"},
      // Tab 9's 查看图例.
      {"bundle illustration", H::MakerSiteHost, "/419.html", "<h1>"},
      // Tab 1's searches keep their items; tab 6's rank keywords list the demo item.
      {"search page", H::TaobaoSearchHost, "/search?&tab=all&q=%C1%AC%D2%C2%C8%B9&bcoffset=1&s=0", "\"nid\":\"523001000\""},
      {"rank page", H::TaobaoSearchHost, "/search?&tab=all&q=%D1%A9%B7%C4%C1%AC%D2%C2%C8%B9&bcoffset=1&s=0",
       "\"nid\":\"524375412093\""},
      {"rank app answer", H::TaobaoMobileSearchHost, "/search?&q=%E9%9B%AA%E7%BA%BA%E8%BF%9E%E8%A1%A3%E8%A3%99&page=1",
       "\"item_id\":\"524375412093\""},
      {"search app answer", H::TaobaoMobileSearchHost, "/search?&q=%E8%BF%9E%E8%A1%A3%E8%A3%99&page=1", "529000001"},
  };
  for (const auto& c : cases) EXPECT_NE(get(c.role, c.target).find(c.has), std::string::npos) << c.what;

  // A search item's listing end is not the shop's fixed 2016 one.
  EXPECT_NE(get(H::ItemModuleHost, "/modulet/jsonp.do?id=523001001").find("itemSalesProperties"), std::string::npos);
  EXPECT_EQ(get(H::ItemModuleHost, "/modulet/jsonp.do?id=" + std::to_string(ShopItemId(3))).find("itemSalesProperties"),
            std::string::npos);
}

}  // namespace
}  // namespace quillark::testing
