// Links composed for the user: a bundle's desktop, mobile and item-collection
// pages, and the desktop and mobile forms of a shop coupon link.
#pragma once

#include <string>
#include <string_view>

#include "core/web/http.h"

namespace quillark {

struct BundleLinks {
  std::string desktop;     // 电脑端链接
  std::string mobile;      // 手机端链接
  std::string collection;  // 单品集合页
  // A Taobao bundle whose seller id could not be read (no answer, no
  // marker, no digits): its links carry an empty seller id.
  bool sellerIdUnread = false;
};

// A bundle id of 16 bytes or more is a Tmall bundle; a shorter one is a
// Taobao bundle, whose links need the seller id.
bool IsTmallBundle(std::string_view bundleId);

// The seller id of an item-module reply: the leading digits of the text
// between "\"sellerId\":" and "," (after blanks and an opening quote, as a
// reply may quote the number); empty when there are none. Only digits ever
// reach a link, whatever else the reply puts there.
std::string SellerIdOf(std::string_view itemModuleReply);

// The three links of either kind; ids are used as typed, unencoded.
// `sellerId` is read for Taobao bundles only.
BundleLinks ComposeBundleLinks(std::string_view bundleId, std::string_view firstItemId,
                               std::string_view sellerId);

// Taobao bundles first ask the item module about the first item for its
// seller id (a failure leaves it empty); Tmall bundles make no request.
BundleLinks BuildBundleLinks(std::string_view bundleId, std::string_view firstItemId,
                             RequestResult* result = nullptr);

// Which coupon box a conversion fills, and with what.
enum class CouponBox { None, Desktop, Mobile };
struct CouponConversion {
  CouponBox fill = CouponBox::None;
  std::string text;
};

// Exactly one box filled: the other box gets its text with the first
// occurrence of its form (coupon host + "/coupon/unify_apply.htm?" or shop
// mobile host + "/shop/coupon.htm?", ASCII case ignored) replaced by the
// other form; a text without the form is copied unchanged. Both boxes filled
// or both empty: nothing.
CouponConversion ConvertCouponLink(std::string_view desktopText, std::string_view mobileText);

}  // namespace quillark
