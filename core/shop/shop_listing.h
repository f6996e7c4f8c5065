// A Tmall shop's item listing on the mobile shop interface: the shop label
// taken from the address the user typed, the page addresses, the page count
// and the items of one page. Pure functions over texts (GBK).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillark {

inline constexpr int kShopPageSize = 24;
inline constexpr int kShopMaxPages = 10000;

// The first label of the shop's host: the text between the first "//" and
// the next "." when the address has "//", else the text before its first ".".
std::string ShopLabelOf(std::string_view address);
// The label becomes part of a host name: 1 to 63 of A-Z, a-z, 0-9 and "-".
bool IsValidShopLabel(std::string_view label);

// http:// + label + "." + the mobile shop domain + the listing path of page p.
std::string ShopListingAddress(std::string_view label, int page);

// totalResults / 24 + 1, at most kShopMaxPages; a missing or negative count
// gives 1. Read from the page 1 text.
int ShopPageCount(std::string_view pageText);

struct ShopItem {
  std::string itemId;
  std::string title;
  std::string pictureUrl;  // normalised
  std::string listPrice;   // reservePrice
  std::string salePrice;   // salePrice, or the list price when missing
  std::string itemUrl;     // http://TmallItemHost/item.htm?id=...
};

// Every item of one listing page, in page order.
std::vector<ShopItem> ParseShopListingPage(std::string_view pageText);

// The request's header block: an iPhone agent.
const std::string& ShopListingHeaders();

}  // namespace quillark
