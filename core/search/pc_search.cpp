/*
 * Builds PC search addresses, cuts a result page into SearchItem field sets and works out the row
 * slots each page gets. Parsing first finds whole item blocks with one regex, then lifts each
 * field from a block by the text around it. The three slot functions share FortyEightFirst, so the
 * address, the layout and the number of prepared rows all follow the same source and sort.
 */
#include "core/search/pc_search.h"

#include <algorithm>

#include "core/text/charset.h"
#include "core/text/encoding.h"
#include "core/text/regex_object.h"
#include "core/text/text.h"
#include "core/web/hosts.h"

namespace quillark {
namespace {

// True only for the whole-marketplace tab in popularity or default order, the two views whose
// first page has 48 slots.
bool FortyEightFirst(SearchSource source, SearchSort sort) {
  return source == SearchSource::PcAll && (sort == SearchSort::Popularity || sort == SearchSort::Default);
}

// The item blocks: a quoted run of digits under "nid", lazily up to the
// first two consecutive closing braces.
constexpr const char* kItemBlockPattern = R"re("nid":"\d*"[\S\s]*?}})re";

}  // namespace

std::string BuildPcSearchUrl(std::string_view keyword, SearchSource source, SearchSort sort, int page) {
  std::string tab;
  if (source == SearchSource::PcAll) tab = "all";
  else if (source == SearchSource::PcTmallCard) tab = "mall";
  else return {};
  std::string base, suffix;
  switch (sort) {
    case SearchSort::Popularity:
      base = "/search?&promote=0&sort=renqi-desc&tab=" + tab + "&q=";
      suffix = "&apassall=1&bcoffset=1&s=";
      break;
    case SearchSort::Sales:
      base = "/search?&promote=0&sort=sale-desc&tab=" + tab + "&q=";
      suffix = "&apassall=1&s=";
      break;
    case SearchSort::Default:
      base = "/search?&tab=" + tab + "&q=";
      suffix = "&bcoffset=1&s=";
      break;
    default:
      return {};
  }
  // The s offset is (page - 1) * 44 in every view (page 3 gives s=88); the row slots come from
  // PcPageBase, not from this offset.
  return UrlFor(HostRole::TaobaoSearchHost, "http",
                base + UrlEncodeGbk(keyword, false) + suffix + std::to_string((page - 1) * 44));
}

bool SearchItem::Complete() const {
  return !itemId.empty() && !salePrice.empty() && !listPrice.empty() && !sales.empty() && !pictureUrl.empty();
}

PcSearchPage ParsePcSearchPage(std::string_view page, SearchSource source, std::size_t maxItems) {
  PcSearchPage result;
  // Tmall card pages state the total after totalCount": up to the next brace; all other pages
  // state it as the quoted baobeiTotalHit value.
  if (source == SearchSource::PcTmallCard) result.totalHits = TextBetween(page, "totalCount\":", "}");
  else result.totalHits = TextBetween(page, "{\"baobeiTotalHit\":\"", "\"");
  RegexObject regex;
  // With no block matched, the result keeps its total and has no items.
  if (!regex.Search(kItemBlockPattern, page)) return result;
  // Matches are read 1-based up to the smaller of the match count and maxItems.
  const int count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(regex.MatchCount()), maxItems));
  result.items.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int m = 1; m <= count; ++m) {
    const std::string block = regex.MatchText(m);
    SearchItem item;
    item.itemId = TextBetween(block, "\"nid\":\"", "\"");
    item.listPrice = TextBetween(block, "\"reserve_price\":\"", "\"");
    item.pictureUrl = TextBetween(block, "\"pic_url\":\"", "\"");
    // The sales text runs from view_sales up to the GBK form of 人, not up to a quote.
    item.sales = TextBetween(block, "\"view_sales\":\"", G("人"));
    item.salePrice = TextBetween(block, "\"view_price\":\"", "\"");
    item.title = TextBetween(block, "\"raw_title\":\"", "\"");
    item.seller = TextBetween(block, "\"nick\":\"", "\"");
    // An isTmall value of true picks the Tmall item host; anything else, missing included, picks
    // Taobao.
    const bool tmall = TextBetween(block, "\"isTmall\":", ",") == "true";
    item.itemUrl = UrlFor(tmall ? HostRole::TmallItemHost : HostRole::TaobaoItemHost, "http",
                          "/item.htm?id=" + item.itemId);
    result.items.push_back(std::move(item));
  }
  return result;
}

int PcPageSlots(SearchSource source, SearchSort sort, int page) {
  return (page == 1 && FortyEightFirst(source, sort)) ? 48 : 44;
}

int PcPageBase(SearchSource source, SearchSort sort, int page) {
  if (page <= 1) return 0;
  // Page 3 of PcAll by popularity starts at 48 + 44 = 92; page 3 of any 44-slot view starts at 88.
  return FortyEightFirst(source, sort) ? 48 + (page - 2) * 44 : (page - 1) * 44;
}

int PcRowsInAdvance(SearchSource source, SearchSort sort, int pageCount) {
  if (pageCount <= 0) return 0;
  // The last page's base plus its slots, e.g. three pages of PcAll by popularity need 92 + 44 =
  // 136 rows, while one page needs 48.
  return PcPageBase(source, sort, pageCount) + PcPageSlots(source, sort, pageCount);
}

}  // namespace quillark
