/*
 * Turns pasted page source into list rows: ParsePageSource runs the kind's pattern over the source
 * once, passes each match's groups to that kind's row builder, numbers the row, and for shop pages
 * feeds the row's sales and price cells to ShopSummary. Most builders only pick and tidy captured
 * groups and build item addresses through UrlFor. The Taobao search builder instead cuts fields
 * out of the whole match text with TextBetween. Declaration rows come from JudgeDeclaration, which
 * maps the campaign's verdict text to a result and a suggested price using the locale-free decimal
 * formatting in TwoDecimalsText and its helpers.
 */
#include "core/page_source/page_parse.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/search/app_search.h"
#include "core/search/pattern_table.h"
#include "core/text/charset.h"
#include "core/text/regex_object.h"
#include "core/text/text.h"
#include "core/web/hosts.h"

namespace quillark {
namespace {

using Row = std::vector<std::string>;

// The two Taobao forms differ only in the "&" after "?": form one serves shop and category rows,
// form two serves Taobao search items that are not Tmall.
std::string TaobaoItemFormOne(const std::string& id) {
  return UrlFor(HostRole::TaobaoItemHost, "http", "/item.htm?&id=" + id);
}
std::string TaobaoItemFormTwo(const std::string& id) {
  return UrlFor(HostRole::TaobaoItemHost, "http", "/item.htm?id=" + id);
}
// Serves every Tmall kind and also Taobao search items whose isTmall field reads true.
std::string TmallItem(const std::string& id) { return UrlFor(HostRole::TmallItemHost, "http", "/item.htm?id=" + id); }

// Group k of match m; the empty text for a group the pattern lacks.
struct Match {
  // Holds a reference, so a Match must not outlive the RegexObject whose matches it reads; m
  // counts from 1, as in ParsePageSource's loop.
  const RegexObject& regex;
  int m;
  std::string operator()(int k) const { return regex.SubMatchText(m, k); }
};

// Group 5 carries the list price inside <strong>; when nothing lies between the tags, the
// list-price cell repeats the sale price of group 4.
Row ShopPageRow(const Match& g) {
  const std::string id = g(1);
  const std::string price = g(4);
  std::string listPrice = TextBetween(g(5), "<strong>", "</strong>");
  if (listPrice.empty()) listPrice = price;
  return {std::string(), id, listPrice, price, NormalizeSoldText(g(6)), g(3), TaobaoItemFormOne(id),
          NormalizeUrl(g(2))};
}

Row CustomerLossRow(const Match& g) {
  // Cells as captured: the report's own addresses, picture without a scheme.
  return {std::string(), g(3), g(6), g(5), g(1), g(4), g(2)};
}

// The category page has no list price, so that cell stays empty; the ninth cell is group 6 as
// captured.
Row TaobaoCategoryRow(const Match& g) {
  const std::string id = g(4);
  return {std::string(), id, std::string(), g(2), NormalizeSoldText(g(3)), g(5), TaobaoItemFormOne(id),
          NormalizeUrl(g(1)), g(6)};
}

// Works on the whole match text: each quoted field runs from its key prefix to the next quote, the
// sales field to "人", and isTmall, a bare literal, to the next comma.
Row TaobaoSearchRow(const std::string& m) {
  static const std::string quote = "\"";
  static const std::string nid = G("#引号nid#引号:#引号");
  static const std::string reserve = G("#引号reserve_price#引号:#引号");
  static const std::string view = G("#引号view_price#引号:#引号");
  static const std::string sales = G("#引号view_sales#引号:#引号");
  static const std::string people = G("人");
  static const std::string title = G("#引号raw_title#引号:#引号");
  static const std::string isTmall = G("#引号isTmall#引号:");
  static const std::string pic = G("#引号pic_url#引号:#引号");
  static const std::string nick = G("#引号nick#引号:#引号");
  const std::string id = TextBetween(m, nid, quote);
  const bool tmall = TextBetween(m, isTmall, ",") == "true";
  return {std::string(),
          id,
          TextBetween(m, reserve, quote),
          TextBetween(m, view, quote),
          NormalizeSoldText(TextBetween(m, sales, people)),
          TextBetween(m, title, quote),
          tmall ? TmallItem(id) : TaobaoItemFormTwo(id),
          NormalizeUrl(TextBetween(m, pic, quote)),
          TextBetween(m, nick, quote)};
}

// The built-in Tmall listing pattern serves both Tmall kinds; its groups are
// picture, sale price, item id, title, monthly sales, item id, seller.
const std::string& BuiltInTmallListingPattern() {
  // Copied once on first use; ParsePageSource compares the pattern text against it, so a
  // pattern-file entry identical to the default text also takes the built-in group layout.
  static const std::string pattern = DefaultPatternTable().tmallCategory;
  return pattern;
}

// Both the built-in layout and the Tmall category page's published one:
// 1 picture, 2 price, 4 title, 5 sales, 6 id, 7 seller; the published one
// has the list price in 3, the built-in one the id there.
Row TmallListingRow(const Match& g, std::string listPrice) {
  // The caller chooses listPrice: group 3 for the published category layout, empty for the
  // built-in one, whose group 3 is the id.
  const std::string id = g(6);
  return {std::string(), id, std::move(listPrice), g(2), NormalizeSoldText(g(5)), g(4), TmallItem(id),
          NormalizeUrl(g(1)), g(7)};
}

// Used only for a Tmall search pattern that is not the built-in one; its groups sit one later than
// the listing layout, with the id in 7 and the seller in 8.
Row TmallSearchRow(const Match& g) {
  const std::string id = g(7);
  return {std::string(), id, std::string(), g(3), NormalizeSoldText(g(6)), g(5), TmallItem(id), NormalizeUrl(g(1)),
          g(8)};
}

// The shop-name page captures no seller, so the last cell stays empty.
Row TmallShopNameRow(const Match& g) {
  const std::string id = g(3);
  return {std::string(), id, std::string(), g(2), NormalizeSoldText(g(5)), g(4), TmallItem(id), NormalizeUrl(g(1)),
          std::string()};
}

// Both prices are cleaned before judging, so the suggestion is computed from the same text the row
// lists.
Row DeclarationRow(const Match& g) {
  const std::string counter = CleanPriceCell(g(2));
  const std::string selling = CleanPriceCell(g(3));
  DeclarationVerdict v = JudgeDeclaration(g(4), counter, selling);
  return {std::string(), g(1), counter, selling, std::move(v.result), std::move(v.suggested)};
}

// The declaration kind leaves the switch and takes the final return, as does any value outside the
// enumerators.
const char* EndMessageOf(PageKind kind) {
  switch (kind) {
    case PageKind::TmallShop:
    case PageKind::TaobaoShop: return "店铺数据采集完毕";
    case PageKind::CustomerLoss: return "";
    case PageKind::TaobaoCategory: return "淘宝类目数据采集完毕";
    case PageKind::TaobaoSearch: return "淘宝搜索数据采集完毕";
    case PageKind::TmallCategory: return "天猫类目数据采集完毕";
    case PageKind::TmallSearch: return "天猫搜索数据采集完毕";
    case PageKind::TmallShopName: return "天猫搜索店铺名采集完毕";
    case PageKind::PromotionDeclaration: break;
  }
  return "手动双11申报数据采集完毕";
}

std::string FixedText(double value, int decimals) {
  // 400 bytes holds the 309 integer digits of the largest double plus sign, point and decimals.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

// `value` rounded half up to two decimals as its shortest decimal form reads:
// 88.55 × 0.9 is 79.695 as written but 79.69499… as a double, which a plain
// two-decimal format would round down.
std::string TwoDecimalsText(double value) {
  if (!std::isfinite(value)) return FixedText(value, 2);
  char buffer[400];
  // Without a precision, fixed notation gives the shortest digits that read back as the same
  // double, so 79.695 prints "79.695" and its third decimal 5 rounds up: digits "7969" become
  // "7970", giving "79.70".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return FixedText(value, 2);
  std::string text(buffer, result.ptr);
  const bool negative = text.front() == '-';
  if (negative) text.erase(0, 1);
  const std::size_t point = text.find('.');
  std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
  // Only the third decimal decides; later digits are ignored, so 1.2349 gives "1.23".
  const bool up = fraction.size() > 2 && fraction[2] >= '5';
  fraction.resize(2, '0');
  std::string digits = text.substr(0, point) + fraction;
  if (up) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) digits.insert(digits.begin(), '1');
    else ++digits[i - 1];
  }
  std::string out = digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
  // A negative value that rounds to zero loses its sign: -0.004 gives "0.00".
  if (negative && out != "0.00") out.insert(out.begin(), '-');
  return out;
}

}  // namespace

PageParse ParsePageSource(PageKind kind, std::string_view source, std::string_view pattern) {
  PageParse parse;
  parse.columns = PageKindOf(kind).columns;
  parse.endMessage = G(EndMessageOf(kind));
  // A shop parse gets a summary even when nothing matched, which then reports zero items.
  const bool shop = kind == PageKind::TmallShop || kind == PageKind::TaobaoShop;
  ShopSummary summary;

  RegexObject regex;
  // An empty pattern would match the empty text at every character.
  if (!pattern.empty() && regex.Search(pattern, source)) {
    const bool builtInTmall = (kind == PageKind::TmallCategory || kind == PageKind::TmallSearch) &&
                              pattern == BuiltInTmallListingPattern();
    const int count = regex.MatchCount();
    parse.rows.reserve(static_cast<std::size_t>(count));
    for (int m = 1; m <= count; ++m) {
      const Match g{regex, m};
      Row row;
      switch (kind) {
        case PageKind::TmallShop:
        case PageKind::TaobaoShop: row = ShopPageRow(g); break;
        case PageKind::CustomerLoss: row = CustomerLossRow(g); break;
        case PageKind::TaobaoCategory: row = TaobaoCategoryRow(g); break;
        // The Taobao search builder reads the whole match rather than groups, since its pattern
        // has none.
        case PageKind::TaobaoSearch: row = TaobaoSearchRow(regex.MatchText(m)); break;
        case PageKind::TmallCategory: row = TmallListingRow(g, builtInTmall ? std::string() : g(3)); break;
        case PageKind::TmallSearch: row = builtInTmall ? TmallListingRow(g, {}) : TmallSearchRow(g); break;
        case PageKind::TmallShopName: row = TmallShopNameRow(g); break;
        case PageKind::PromotionDeclaration: row = DeclarationRow(g); break;
      }
      // Every builder leaves cell 0 empty for this number, so a row always has at least one cell.
      row[0] = std::to_string(m);
      // Cell 4 holds the sales and cell 3 the sale price in every shop row, as ShopPageRow builds
      // them.
      if (shop) summary.Add(row[4], row[3]);
      parse.rows.push_back(std::move(row));
    }
  }
  if (shop) {
    parse.hasSummary = true;
    parse.summary = summary.Text();
  }
  return parse;
}

void ShopSummary::Add(std::string_view salesCell, std::string_view priceCell) {
  const double sales = LeadingNumber(salesCell);
  ++items;
  // Integer part of (total + sales), held at the limits instead of wrapping.
  const long double sum = static_cast<long double>(totalSales) + static_cast<long double>(sales);
  constexpr long long kMax = std::numeric_limits<long long>::max();
  constexpr long long kMin = std::numeric_limits<long long>::min();
  // A NaN sales value leaves the total as it was, though the item still counts.
  if (std::isnan(sum)) {
    // nothing to add
  } else if (sum >= static_cast<long double>(kMax)) {
    totalSales = kMax;
  } else if (sum <= static_cast<long double>(kMin)) {
    totalSales = kMin;
  } else {
    totalSales = static_cast<long long>(std::trunc(sum));
  }
  // Turnover is a plain double sum with no clamping.
  turnover += sales * LeadingNumber(priceCell);
}

std::string ShopSummary::Text() const {
  return G("该次采集到") + std::to_string(items) + G("件商品，累计月销") + std::to_string(totalSales) +
         G("件，月销售额约") + FormatNumber(turnover) + G("元。");
}

std::string CleanPriceCell(std::string_view cell) {
  std::string text(cell);
  // " 199.00 - 299.00\r\n" keeps " 199.00 ", which the trim below makes "199.00".
  if (GbkFind(text, "-") != std::string::npos) text = TextBeforeMarker(text, "-");
  std::string joined;
  joined.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') joined += c;
  const std::size_t first = joined.find_first_not_of(" \t");
  // A cell of blanks and tabs only, or an empty one, becomes empty.
  if (first == std::string::npos) return {};
  return joined.substr(first, joined.find_last_not_of(" \t") + 1 - first);
}

std::string SuggestedPriceText(double price) {
  std::string text = TwoDecimalsText(price);
  const std::size_t point = text.find('.');
  // Cuts without rounding again: 49.96 stays "49.96" after rounding and becomes "49.9".
  if (point != std::string::npos && point + 2 < text.size()) text.resize(point + 2);
  return text;
}

std::string HalfPriceSuggestion(double counterPrice) {
  const double half = counterPrice / 2;
  std::string text = SuggestedPriceText(half);
  // Rounding to two decimals may carry into the first one (29.995 → 30.00);
  // a suggestion above half would fail the campaign's own rule.
  if (std::isfinite(half) && LeadingNumber(text) > half) text = FixedText(std::trunc(half * 10) / 10, 1);
  return text;
}

DeclarationVerdict JudgeDeclaration(std::string_view verdict, std::string_view counterPrice,
                                    std::string_view sellingPrice) {
  // The phrases are tested in order, so a verdict containing several takes the first branch
  // listed.
  const auto contains = [&](const char* utf8) { return GbkFind(verdict, G(utf8)) != std::string::npos; };
  if (contains("售卖价不能为空")) return {G("售卖价不能为空"), HalfPriceSuggestion(LeadingNumber(counterPrice))};
  if (contains("已设定")) return {G("已设定正确"), std::string(sellingPrice)};
  if (contains("发现最低价")) {
    // The suggestion is 90% of the lowest price: 88.55 gives 79.695, then "79.70", then "79.7".
    const std::string lowest = TextBetween(verdict, G("发现最低价："), G("元"));
    return {G("最低价") + lowest, SuggestedPriceText(LeadingNumber(lowest) * 0.9)};
  }
  if (contains("专柜价的五折"))
    return {G("售卖价必须在专柜价的五折及以内"), HalfPriceSuggestion(LeadingNumber(counterPrice))};
  // No known phrase: the hover span's text becomes both the result and the suggestion.
  std::string hover = TextBetween(verdict, G("#引号j_TextHover#引号>"), "</span>");
  return {hover, hover};
}

}  // namespace quillark
