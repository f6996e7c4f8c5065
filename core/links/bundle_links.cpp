/*
 * Builds the links shown for a bundle and converts a shop coupon link between its desktop and
 * mobile forms. BuildBundleLinks classifies the bundle by id length. For a Taobao bundle it
 * fetches the item-module reply for the first item, and SellerIdOf cuts the seller id out of it.
 * ComposeBundleLinks then joins the ids into three addresses. ConvertCouponLink fills whichever
 * box is empty by swapping one coupon form for the other inside the filled box's text, through
 * ReplaceFirstForm.
 */
#include "core/links/bundle_links.h"

#include "core/catalog/item_category.h"
#include "core/text/text.h"
#include "core/web/hosts.h"

namespace quillark {

namespace {

// Concatenates the parts in order, with no separator between them.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

std::string DesktopCouponForm() { return HostOf(HostRole::TaobaoCouponHost) + "/coupon/unify_apply.htm?"; }
std::string MobileCouponForm() { return HostOf(HostRole::TaobaoShopMobileHost) + "/shop/coupon.htm?"; }

// `text` with the first occurrence of `form` (ASCII case ignored, starting
// on a character) replaced by `replacement`.
std::string ReplaceFirstForm(std::string_view text, std::string_view form, std::string_view replacement) {
  // Lowering ASCII letters keeps every byte's place and every lead byte, so
  // the double-byte aware search finds the same places in the lowered copy.
  const std::size_t at = GbkFind(AsciiLowered(text), AsciiLowered(form));
  // A text without the form is returned unchanged.
  if (at == std::string_view::npos) return std::string(text);
  // The position found in the lowered copy indexes the original text, and the form's own length is
  // skipped, because lowering never changes lengths.
  return Join({text.substr(0, at), replacement, text.substr(at + form.size())});
}

}  // namespace

bool IsTmallBundle(std::string_view bundleId) { return bundleId.size() >= 16; }

std::string SellerIdOf(std::string_view itemModuleReply) {
  // For a reply holding "sellerId":"123", the cut is "123" with its quotes; the opening quote is
  // skipped, and the digit scan stops before the closing one, giving 123.
  const std::string cut = TextBetween(itemModuleReply, "\"sellerId\":", ",");
  std::size_t at = cut.find_first_not_of(" \t");
  // An empty or all-blank cut yields an empty id.
  if (at == std::string::npos) return {};
  if (cut[at] == '"') ++at;
  std::size_t end = at;
  while (end < cut.size() && cut[end] >= '0' && cut[end] <= '9') ++end;
  return cut.substr(at, end - at);
}

BundleLinks ComposeBundleLinks(std::string_view b, std::string_view i, std::string_view s) {
  const std::string h5 = UrlFor(HostRole::TaobaoH5Host, "http", "/detailplugin/mix.html?");
  BundleLinks links;
  if (IsTmallBundle(b)) {
    links.desktop = UrlFor(HostRole::TmallMobileDetailHost, "http",
                           Join({"/comboMeal.htm?comboId=", b, "&mainItemId=", i}));
    links.mobile = Join({h5, "comboId=", b, "&itemId=", i, "&type=tmall"});
    links.collection = Join({h5, "&itemId=", i, "&type=tmall"});
  } else {
    links.desktop = UrlFor(HostRole::TmallMealHost, "http", Join({"/meal_detail.htm?meal_id=", b, "&seller_id=", s}));
    links.mobile = Join({h5, "comboId=", b, "&itemId=", i, "&sellerId=", s});
    links.collection = Join({h5, "&itemId=", i, "&sellerId=", s});
  }
  return links;
}

BundleLinks BuildBundleLinks(std::string_view bundleId, std::string_view firstItemId, RequestResult* result) {
  std::string sellerId;
  const bool taobao = !IsTmallBundle(bundleId);
  if (taobao) sellerId = SellerIdOf(HttpApiRequest(ItemModuleAddress(firstItemId), RequestProfile::ItemPage, result));
  BundleLinks links = ComposeBundleLinks(bundleId, firstItemId, sellerId);
  // Set only for a Taobao bundle whose reply gave no digits; Tmall bundles never need the id.
  links.sellerIdUnread = taobao && sellerId.empty();
  return links;
}

CouponConversion ConvertCouponLink(std::string_view desktopText, std::string_view mobileText) {
  if (mobileText.empty() && !desktopText.empty())
    return {CouponBox::Mobile, ReplaceFirstForm(desktopText, DesktopCouponForm(), MobileCouponForm())};
  if (desktopText.empty() && !mobileText.empty())
    return {CouponBox::Desktop, ReplaceFirstForm(mobileText, MobileCouponForm(), DesktopCouponForm())};
  // Both boxes filled or both empty gives CouponBox::None with empty text.
  return {};
}

}  // namespace quillark
