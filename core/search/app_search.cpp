/*
 * Builds the mobile search addresses for the Taobao and Tmall app ends and turns their answers
 * into SearchItems with a caller-supplied regex whose submatches are read at fixed positions. The
 * Taobao parser skips matches whose sixth submatch is not "false" and stops at maxItems kept
 * items. The Tmall parser takes every match and rewrites its sold text. NormalizeSoldText turns a
 * "万" count into plain digits by shifting the decimal point on the text itself.
 */
#include "core/search/app_search.h"

#include <algorithm>

#include "core/text/charset.h"
#include "core/text/encoding.h"
#include "core/text/regex_object.h"
#include "core/text/text.h"
#include "core/web/hosts.h"

namespace quillark {
namespace {

std::string ItemAddress(bool tmall, const std::string& itemId) {
  // Picks the Tmall or Taobao item host by the flag; the id is put in the address as given.
  return UrlFor(tmall ? HostRole::TmallItemHost : HostRole::TaobaoItemHost, "http", "/item.htm?id=" + itemId);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string BuildTaobaoAppSearchUrl(std::string_view keyword, int page) {
  // The keyword is percent-encoded from GBK; n=20 asks for 20 results per request, and page is
  // passed through unchanged.
  return UrlFor(HostRole::TaobaoMobileSearchHost, "http",
                "/search?&q=" + UrlEncodeGbk(keyword, true) +
                    "&event_submit_do_new_search_auction=1&_input_charset=utf-8&topSearch=1&atype=b&searchfrom=1"
                    "&action=home%3Aredirect_app_action&from=1&sst=1&n=20&buying=buyitnow&m=api4h5&page=" +
                    std::to_string(page) + "&callback=jsonp");
}

std::string BuildTmallAppSearchUrl(std::string_view keyword, int page) {
  return UrlFor(HostRole::TmallMobileSearchHost, "http",
                "/m/search_items.htm?page_size=10&from=h5&q=" + UrlEncodeGbk(keyword, true) +
                    "&type=p&page_no=" + std::to_string(page));
}

std::vector<SearchItem> ParseTaobaoAppPage(std::string_view text, const std::string& pattern, std::size_t maxItems) {
  std::vector<SearchItem> items;
  RegexObject regex;
  // An empty pattern or an answer with no match gives no items.
  if (pattern.empty() || !regex.Search(pattern, text)) return items;
  // Only kept items count toward maxItems; skipped promoted matches do not.
  for (int m = 1; m <= regex.MatchCount() && items.size() < maxItems; ++m) {
    if (regex.SubMatchText(m, 6) != "false") continue;  // promoted item
    SearchItem item;
    item.sales = regex.SubMatchText(m, 1);
    item.itemId = regex.SubMatchText(m, 3);
    item.seller = regex.SubMatchText(m, 4);
    item.salePrice = regex.SubMatchText(m, 5);
    item.pictureUrl = regex.SubMatchText(m, 7);
    item.title = regex.SubMatchText(m, 8);
    item.listPrice = regex.SubMatchText(m, 9);
    // A second submatch of "1" gives a Tmall item address; anything else gives a Taobao one.
    item.itemUrl = ItemAddress(regex.SubMatchText(m, 2) == "1", item.itemId);
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<SearchItem> ParseTmallAppPage(std::string_view text, const std::string& pattern) {
  std::vector<SearchItem> items;
  RegexObject regex;
  // Same rule: an empty pattern or no match gives no items.
  if (pattern.empty() || !regex.Search(pattern, text)) return items;
  for (int m = 1; m <= regex.MatchCount(); ++m) {
    SearchItem item;
    item.pictureUrl = regex.SubMatchText(m, 1);
    item.itemId = regex.SubMatchText(m, 2);
    item.seller = regex.SubMatchText(m, 3);
    item.listPrice = regex.SubMatchText(m, 4);
    item.salePrice = regex.SubMatchText(m, 5);
    // Sold texts such as "1.5万笔" become plain counts here.
    item.sales = NormalizeSoldText(regex.SubMatchText(m, 6));
    item.title = regex.SubMatchText(m, 7);
    item.itemUrl = ItemAddress(true, item.itemId);
    items.push_back(std::move(item));
  }
  return items;
}

std::string NormalizeSoldText(std::string_view text) {
  const std::string& wan = G("万");
  // "笔" is removed first, so it never sits between the number and the rest of the text.
  std::string s = MultiReplace(text, {{G("笔"), ""}});
  // Only the first "万" is rewritten; text without one comes back with just "笔" removed.
  const std::size_t pos = GbkFind(s, wan);
  if (pos == std::string::npos) return s;  // a plain count is already the count
  // The number right before 万, at most one decimal point.
  std::size_t start = pos;
  bool point = false;
  // Walks back over digits and at most one point: in "月销1.5万" the start ends on "1".
  while (start > 0) {
    const char c = s[start - 1];
    if (IsDigit(c)) {
      --start;
    } else if (c == '.' && !point) {
      point = true;
      --start;
    } else {
      break;
    }
  }
  std::string number = s.substr(start, pos - start);
  std::string whole = number, fraction;
  if (const std::size_t dot = number.find('.'); dot != std::string::npos) {
    whole = number.substr(0, dot);
    fraction = number.substr(dot + 1);
  }
  if (whole.empty() && fraction.empty()) {
    // No number to multiply ("万" alone): 万 still stands for its zeros.
    return s.substr(0, pos) + "0000" + s.substr(pos + wan.size());
  }
  if (whole.empty()) whole = "0";  // ".5万"
  // Multiply by 10000 on the digits themselves: no rounding can creep in.
  fraction.resize(std::max<std::size_t>(fraction.size(), 4), '0');
  std::string digits = whole + fraction.substr(0, 4);
  const std::string rest = fraction.substr(4);
  const std::size_t nonZero = digits.find_first_not_of('0');
  digits = nonZero == std::string::npos ? "0" : digits.substr(nonZero);
  if (rest.find_first_not_of('0') != std::string::npos) digits += "." + rest.substr(0, rest.find_last_not_of('0') + 1);
  // The text around the number is kept: "月销1.5万+" becomes "月销15000+".
  return s.substr(0, start) + digits + s.substr(pos + wan.size());
}

}  // namespace quillark
