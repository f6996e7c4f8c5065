/*
 * Tests how a bundle id and an item id become desktop, mobile and collection links, and how a
 * coupon link is turned into its other form. FakeMarketplace answers per host role and records
 * each request, so every test checks both the built strings and exactly which requests went out. A
 * 16-byte bundle id is built with no request. The 15-digit and one-digit ids here make
 * BuildBundleLinks ask the item module host once for a seller id, which is read by SellerIdOf. The
 * coupon test sets host overrides and resets them at its end.
 */
#include "core/links/bundle_links.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/charset.h"
#include "core/web/hosts.h"
#include "tests/support/demo_prices.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using H = HostRole;

// A 15-digit id is one byte short of 16, so a seller id is needed. It is fetched once through
// itemSalesProperties for the item, and the digits read end all three links.
TEST(BuildBundleLinks, ATaobaoBundleAsksForTheSellerIdOnce) {
  FakeMarketplace market;
  market.Handle(H::ItemModuleHost, "/modulet/jsonp.do", &testing::ItemModuleAnswerWithSeller);
  // The prefix ends in "?", and the collection link starts its query with "&", so the expected
  // text holds "?&".
  const std::string h5 = market.Url(H::TaobaoH5Host, "/detailplugin/mix.html?");

  const BundleLinks links = BuildBundleLinks("123456789012345", "524375412093");
  const auto requests = market.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].host, market.Host(H::ItemModuleHost));
  EXPECT_EQ(requests[0].target, "/modulet/jsonp.do?id=524375412093&name=itemSalesProperties");
  EXPECT_EQ(links.desktop,
            market.Url(H::TmallMealHost, "/meal_detail.htm?meal_id=123456789012345&seller_id=725677994"));
  EXPECT_EQ(links.mobile, h5 + "comboId=123456789012345&itemId=524375412093&sellerId=725677994");
  EXPECT_EQ(links.collection, h5 + "&itemId=524375412093&sellerId=725677994");
}

// Sixteen digits pass IsTmallBundle, so the links carry type=tmall and the main item id instead of
// a seller id, and nothing is asked.
TEST(BuildBundleLinks, ATmallBundleMakesNoRequest) {
  FakeMarketplace market;
  const std::string h5 = market.Url(H::TaobaoH5Host, "/detailplugin/mix.html?");
  const BundleLinks links = BuildBundleLinks("1234567890123456", "524375412093");
  EXPECT_TRUE(market.Requests().empty());
  EXPECT_EQ(links.desktop,
            market.Url(H::TmallMobileDetailHost, "/comboMeal.htm?comboId=1234567890123456&mainItemId=524375412093"));
  EXPECT_EQ(links.mobile, h5 + "comboId=1234567890123456&itemId=524375412093&type=tmall");
  EXPECT_EQ(links.collection, h5 + "&itemId=524375412093&type=tmall");
}

TEST(BuildBundleLinks, TheKindGoesByGbkBytesAndIdsAreUsedAsTyped) {
  // Eight characters, 16 bytes in GBK: a Tmall bundle, no request.
  EXPECT_TRUE(IsTmallBundle(G("一二三四五六七八")));
  // Seven double-byte characters plus one ASCII digit make 15 bytes, so the kind check fails even
  // though there are eight characters.
  EXPECT_FALSE(IsTmallBundle(G("一二三四五六七") + "8"));
  // An empty id has zero bytes and is not this kind.
  EXPECT_FALSE(IsTmallBundle(""));
  // Ids are inserted as typed, with blanks and "&" kept. An empty seller id still leaves
  // "sellerId=" in place.
  const BundleLinks links = ComposeBundleLinks(" 1 2", "a&b", "");
  EXPECT_NE(links.mobile.find("comboId= 1 2&itemId=a&b&sellerId="), std::string::npos) << links.mobile;
}

// Only the id's leading digits reach the links; a reply that holds none
// leaves the id empty and says it could not be read.
TEST(BuildBundleLinks, TheSellerIdIsItsLeadingDigitsOrUnread) {
  struct Case {
    const char* name;
    std::string reply;
    std::string id;
  } cases[] = {
      {"a number", R"({"sellerId":725677994,"x":1})", "725677994"},
      {"quoted", R"({"sellerId":"725677994","x":1})", "725677994"},
      {"a blank before it", R"({"sellerId": 725677994,"x":1})", "725677994"},
      {"a redirect after the digits", R"({"sellerId":725677994&redirect=http://evil.example/,"x":1})", "725677994"},
      {"quoted, then more", R"({"sellerId":"7256"}&a=b,"x":1})", "7256"},
      {"no digits", R"({"sellerId":"&redirect=http://evil.example/","x":1})", ""},
      {"null", R"({"sellerId":null,"x":1})", ""},
      {"no comma after it", R"({"sellerId":77})", ""},
      {"no marker", R"({"seller":77,"x":1})", ""},
  };
  // A blank or an opening quote before the value is skipped. The value must be followed somewhere
  // by a ",", or nothing is read. Reading stops at the first non-digit, so "7256\"}&a=b" gives
  // 7256.
  for (const Case& c : cases) EXPECT_EQ(SellerIdOf(c.reply), c.id) << c.name;

  FakeMarketplace market;
  // The same cut applies inside a whole jsonp reply: only the digits 725677994 reach each link.
  market.Serve(H::ItemModuleHost, "/modulet/jsonp.do",
               testing::Ok(R"(jsonp1({"itemSalesProperties":{"sellerId":725677994&redirect=http://evil.example/,"a":1}}))"));
  const BundleLinks cut = BuildBundleLinks("1", "2");
  // Digits were read, so the id is not marked unread even though the reply held more after them.
  EXPECT_FALSE(cut.sellerIdUnread);
  for (const std::string* link : {&cut.desktop, &cut.mobile, &cut.collection}) {
    EXPECT_TRUE(link->ends_with("=725677994")) << *link;
    EXPECT_EQ(link->find("evil"), std::string::npos) << *link;
  }

  // The packaged fixture quotes the id and closes its object after it.
  market.ServeFixture(H::ItemModuleHost, "/modulet/jsonp.do", "itemmodulehost/item_sales_properties.js");
  EXPECT_EQ(BuildBundleLinks("1", "2").collection,
            market.Url(H::TaobaoH5Host, "/detailplugin/mix.html?&itemId=2&sellerId=725677994"));

  // A 404 answer leaves seller_id empty in the link and sets sellerIdUnread.
  market.Serve(H::ItemModuleHost, "/modulet/jsonp.do", testing::Status(404, "gone"));
  const BundleLinks failed = BuildBundleLinks("1", "2");
  EXPECT_EQ(failed.desktop, market.Url(H::TmallMealHost, "/meal_detail.htm?meal_id=1&seller_id="));
  EXPECT_TRUE(failed.sellerIdUnread);
  // A 16-digit bundle asks nothing, so the flag stays false while the host still fails.
  EXPECT_FALSE(BuildBundleLinks("1234567890123456", "2").sellerIdUnread) << "a Tmall bundle needs no seller id";
}

TEST(ConvertCouponLink, FillsTheEmptyBoxWithTheOtherForm) {
  // Fixed hosts, one with a port, let the expected strings be spelled out. ResetHostOverrides at
  // the end undoes them for later tests.
  OverrideHost(H::TaobaoCouponHost, "taoquan.taobao.com");
  OverrideHost(H::TaobaoShopMobileHost, "shop.m.taobao.com:8080");
  const std::string desktop = "taoquan.taobao.com/coupon/unify_apply.htm?";
  const std::string mobile = "shop.m.taobao.com:8080/shop/coupon.htm?";
  struct Case {
    const char* name;
    std::string desktopText, mobileText;
    CouponBox fill;
    std::string text;
  } cases[] = {
      {"desktop to mobile", "https://" + desktop + "sellerId=1&activityId=2", "", CouponBox::Mobile,
       "https://" + mobile + "sellerId=1&activityId=2"},
      {"a capitalised host, the rest unchanged", "HTTP://TAOQUAN.Taobao.COM/coupon/unify_apply.htm?A=B", "",
       CouponBox::Mobile, "HTTP://" + mobile + "A=B"},
      {"only the first occurrence", "http://" + desktop + "x=http://" + desktop, "", CouponBox::Mobile,
       "http://" + mobile + "x=http://" + desktop},
      {"mobile to desktop", "", "http://" + mobile + "sellerId=1", CouponBox::Desktop,
       "http://" + desktop + "sellerId=1"},
      {"no form: copied unchanged", G("优惠券 abc"), "", CouponBox::Mobile, G("优惠券 abc")},
      {"both filled", "http://" + desktop, "http://" + mobile, CouponBox::None, ""},
      {"both empty", "", "", CouponBox::None, ""},
  };
  // The empty box is filled from the other one. The host and path of the known form are replaced
  // once, matched without regard to case, while the scheme and query stay as typed. Text without
  // the form is copied as it is. Nothing is filled when both boxes or neither hold text.
  for (const Case& c : cases) {
    const CouponConversion r = ConvertCouponLink(c.desktopText, c.mobileText);
    EXPECT_EQ(r.fill, c.fill) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
  }
  // A double-byte character whose second byte is "t" does not start the form.
  const std::string tail = "\x81t" + desktop.substr(1);
  // The form would start at the second byte of a character pair, so no replacement happens and the
  // text comes back as it was.
  EXPECT_EQ(ConvertCouponLink(tail, "").text, tail);
  ResetHostOverrides();
}

}  // namespace
}  // namespace quillark
