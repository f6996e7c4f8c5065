#include "core/catalog/item_category.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/charset.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::Fixture;
using H = HostRole;

// The escaped body must decode to the same path whatever line ends surround the JSON: none, a
// final LF, a final CR LF, LFs on both sides, or a lone CR.
TEST(CategoryPathOf, DecodesTheWholeAnswerWhateverItsLineEnds) {
  const std::string body = R"({"50010850":{"full_cname": "\u5973\u88c5\/\u5973\u58eb\u7cbe\u54c1>>\u8fde\u8863\u88d9"}})";
  const std::string path = G("女装/女士精品>>连衣裙");
  struct Case {
    const char* name;
    std::string answer;
  } cases[] = {
      {"no line end", body},
      {"a final LF, as real answers end", body + "\n"},
      {"a final CR LF", body + "\r\n"},
      {"LF inside and at the end", "\n" + body + "\n\n"},
      {"a lone CR", body + "\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(CategoryPathOf(c.answer), path) << c.name;
}

// The marker includes the blank after the colon, so "full_cname": with no blank is not found. An
// empty answer also gives an empty path.
TEST(CategoryPathOf, GivesNothingWithoutItsMarker) {
  EXPECT_EQ(CategoryPathOf(R"({"full_cname":"no blank after the colon"})"), "");
  EXPECT_EQ(CategoryPathOf(""), "");
}

// The first fixture carries the leaf id before a comma. The second does not, and yields an empty
// id.
TEST(LeafCategoryIdOf, CutsUpToTheComma) {
  EXPECT_EQ(LeafCategoryIdOf(Fixture("itemmodulehost/item_sales_properties_category.js")), "50010850");
  EXPECT_EQ(LeafCategoryIdOf(Fixture("itemmodulehost/item_sales_properties.js")), "");
}

TEST(FetchCategoryPath, AsksTheItemModuleThenTheCategoryService) {
  FakeMarketplace market;
  market.ServeFixture(H::ItemModuleHost, "/modulet/jsonp.do", "itemmodulehost/item_sales_properties_category.js");
  market.ServeFixture(H::CategoryInfoHost, "/catinfo", "categoryinfohost/catinfo.json");

  // The leaf id from the item-module answer becomes the cat_ids value, so the two fetches must run
  // in this order.
  const std::string leaf = LeafCategoryIdOf(FetchItemModule("524375412093"));
  EXPECT_EQ(FetchCategoryPath(leaf), G("女装/女士精品>>连衣裙"));

  const auto module = market.RequestsTo(H::ItemModuleHost);
  ASSERT_EQ(module.size(), 1u);
  // The item id and the itemSalesProperties name both go into the query string.
  EXPECT_EQ(module[0].target, "/modulet/jsonp.do?id=524375412093&name=itemSalesProperties");
  const auto info = market.RequestsTo(H::CategoryInfoHost);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].target, "/catinfo?cat_ids=50010850");
}

// An empty leaf id is not skipped: the request still goes out with an empty cat_ids, and its 500
// answer gives an empty path.
TEST(FetchCategoryPath, AnEmptyLeafIsStillAskedAndAFailureGivesNothing) {
  FakeMarketplace market;
  market.Serve(H::CategoryInfoHost, "/catinfo", testing::Status(500, ""));
  EXPECT_EQ(FetchCategoryPath(""), "");
  const auto info = market.RequestsTo(H::CategoryInfoHost);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].target, "/catinfo?cat_ids=");
}

}  // namespace
}  // namespace quillark
