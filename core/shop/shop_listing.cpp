/*
 * Turns a typed shop address into listing requests and reads the answers back. The label from the
 * address, once IsValidShopLabel accepts it, names the host that ShopListingAddress builds for
 * each page. ShopPageCount reads the total on page 1 to bound the walk, and ParseShopListingPage
 * cuts each page into ShopItem rows. The functions keep no state; only the header string is built
 * once.
 */
#include "core/shop/shop_listing.h"

#include <algorithm>

#include "core/text/regex_object.h"
#include "core/text/text.h"
#include "core/web/hosts.h"

namespace quillark {

std::string ShopLabelOf(std::string_view address) {
  if (address.find("//") == std::string_view::npos) return TextBeforeMarker(address, ".");
  return TextBetween(address, "//", ".");
}

bool IsValidShopLabel(std::string_view label) {
  if (label.empty() || label.size() > 63) return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string ShopListingAddress(std::string_view label, int page) {
  // The shop's host is its label under the mobile shop domain; an override
  // may give the domain a scheme and port, which stay around the host.
  std::string domain = UrlFor(HostRole::TmallMobileShopDomain, "http", "");
  const std::size_t hostStart = domain.find("://") + 3;
  domain.insert(hostStart, std::string(label) + ".");
  return domain + "/shop/shop_auction_search.do?&sort=default&p=" + std::to_string(page);
}

int ShopPageCount(std::string_view pageText) {
  const std::string total = TextBetween(pageText, "\"totalResults\":\"", "\"");
  // Read as a saturated integer and clamped before any arithmetic, so an
  // absurd count cannot overflow.
  const long long count = std::clamp<long long>(LeadingInteger(total), 0, static_cast<long long>(kShopMaxPages) * kShopPageSize);
  // Example: totalResults "50" gives 50 / 24 + 1 = 3 pages; the clamp ceiling of 240000 gives
  // 10001, cut back to 10000.
  return static_cast<int>(std::min<long long>(count / kShopPageSize + 1, kShopMaxPages));
}

std::vector<ShopItem> ParseShopListingPage(std::string_view pageText) {
  static constexpr const char* kItemPattern =
      R"re({"auctionId":([\S\s]*?),"title":"([\S\s]*?)","picUrl":"([\S\s]*?)","reservePrice":"([\S\s]*?)"([\S\s]*?)auctionUrl)re";
  RegexObject regex;
  std::vector<ShopItem> items;
  if (!regex.Search(kItemPattern, pageText)) return items;
  items.reserve(static_cast<std::size_t>(regex.MatchCount()));
  // Match indices start at 1. Group 5 holds everything between the list price and auctionUrl, and
  // the sale price is looked for inside it.
  for (int j = 1; j <= regex.MatchCount(); ++j) {
    ShopItem item;
    item.itemId = regex.SubMatchText(j, 1);
    item.title = regex.SubMatchText(j, 2);
    item.pictureUrl = NormalizeUrl(regex.SubMatchText(j, 3));
    item.listPrice = regex.SubMatchText(j, 4);
    item.salePrice = TextBetween(regex.SubMatchText(j, 5), "\"salePrice\":\"", "\"");
    if (item.salePrice.empty()) item.salePrice = item.listPrice;
    item.itemUrl = UrlFor(HostRole::TmallItemHost, "http", "/item.htm?id=" + item.itemId);
    items.push_back(std::move(item));
  }
  return items;
}

const std::string& ShopListingHeaders() {
  static const std::string headers =
      "User-Agent:Mozilla/5.0 (iPhone; CPU iPhone OS 5_0 like Mac OS X) AppleWebKit/534.46 (KHTML, like Gecko) "
      "Version/5.1 Mobile/9A334 Safari/7534.48.3\r\n";
  return headers;
}

}  // namespace quillark
