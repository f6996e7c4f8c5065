#include "core/shop/item_details.h"

#include <algorithm>
#include <cmath>

#include "core/text/charset.h"
#include "core/text/text.h"
#include "core/web/hosts.h"
#include "core/web/http.h"

namespace quillark {

ShopDateTime EpochToDateTime(std::int64_t v) {
  if (v > 9999999999LL) v /= 1000;
  // Whole days and the second of the day at UTC+8, flooring for dates
  // before 1970 (v here is at most about 9.2e15, so nothing overflows).
  const std::int64_t local = v + 8 * 3600;
  std::int64_t days = local / 86400;
  std::int64_t secondOfDay = local % 86400;
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  ShopDateTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = yoe + era * 400 + (t.month <= 2 ? 1 : 0);
  t.hour = static_cast<int>(secondOfDay / 3600);
  t.minute = static_cast<int>(secondOfDay / 60 % 60);
  t.second = static_cast<int>(secondOfDay % 60);
  return t;
}

std::string ListingEndText(const ShopDateTime& t) {
  if (t.year < 1 || t.year > 9999) return {};
  std::string s = std::to_string(t.year) + G("年") + std::to_string(t.month) + G("月") + std::to_string(t.day) + G("日");
  if (t.second != 0)
    s += std::to_string(t.hour) + G("时") + std::to_string(t.minute) + G("分") + std::to_string(t.second) + G("秒");
  else if (t.minute != 0)
    s += std::to_string(t.hour) + G("时") + std::to_string(t.minute) + G("分");
  else if (t.hour != 0)
    s += std::to_string(t.hour) + G("时");
  return s;
}

std::string ListingEndCell(std::string_view itemEndsText) {
  // Only a text that starts with a number (after blanks and a sign) says
  // when the listing ends; anything else leaves the cell empty.
  std::size_t i = 0;
  while (i < itemEndsText.size() && (itemEndsText[i] == ' ' || itemEndsText[i] == '\t')) ++i;
  if (i < itemEndsText.size() && (itemEndsText[i] == '-' || itemEndsText[i] == '+')) ++i;
  if (i >= itemEndsText.size() || itemEndsText[i] < '0' || itemEndsText[i] > '9') return {};
  // Clamped while still a double: the conversion to an integer is then defined.
  double value = std::trunc(LeadingNumber(itemEndsText));
  if (std::isnan(value)) return {};
  value = std::clamp(value, -9.0e18, 9.0e18);
  return ListingEndText(EpochToDateTime(static_cast<std::int64_t>(value)));
}

namespace {

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// `marker` (ASCII) at `at`, its one letter `caseless` matched either case.
bool MarkerAt(std::string_view text, std::size_t at, std::string_view marker, std::size_t caselessAt) {
  if (at + marker.size() > text.size()) return false;
  for (std::size_t k = 0; k < marker.size(); ++k) {
    char c = text[at + k];
    if (k == caselessAt && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != marker[k]) return false;
  }
  return true;
}

}  // namespace

std::vector<AttributePair> AttributePairs(std::string_view answer) {
  // One pass over the characters (stepping over double-byte ones) finds
  // every place where the pattern's three markers stand, and for every line
  // its last "[". A match may only start after the last "[" of its line
  // (the pattern's lookahead); its groups end at the first "," "v" ":"
  // marker and the first closing marker after it, as the lazy groups do.
  static constexpr std::string_view kOpen = "{\"k\":\"";
  static constexpr std::string_view kMiddle = "\",\"v\":\"";
  static constexpr std::string_view kClose = "\"}";
  std::vector<std::size_t> opens, middles, closes;
  std::vector<std::size_t> lastBracketOfOpen;  // parallel to opens; npos: none after it
  std::vector<std::size_t> pendingOpens;       // opens of the current line
  std::size_t lineBracket = std::string_view::npos;
  const auto closeLine = [&] {
    for (std::size_t o : pendingOpens) lastBracketOfOpen[o] = lineBracket;
    pendingOpens.clear();
    lineBracket = std::string_view::npos;
  };
  for (std::size_t i = 0; i < answer.size();) {
    const unsigned char c = static_cast<unsigned char>(answer[i]);
    if (c >= 0x81 && c <= 0xFE && i + 1 < answer.size()) {
      i += 2;
      continue;
    }
    if (IsLineEnd(answer[i])) {
      closeLine();
    } else if (c == '[') {
      lineBracket = i;
    } else if (c == '{' && MarkerAt(answer, i, kOpen, 2)) {
      pendingOpens.push_back(opens.size());
      opens.push_back(i);
      lastBracketOfOpen.push_back(std::string_view::npos);
    } else if (c == '"') {
      if (MarkerAt(answer, i, kMiddle, 3)) middles.push_back(i);
      if (MarkerAt(answer, i, kClose, 99)) closes.push_back(i);
    }
    ++i;
  }
  closeLine();

  std::vector<AttributePair> pairs;
  std::size_t pos = 0, mi = 0, ci = 0;
  for (std::size_t oi = 0; oi < opens.size(); ++oi) {
    const std::size_t open = opens[oi];
    if (open < pos) continue;
    const std::size_t bracket = lastBracketOfOpen[oi];
    if (bracket != std::string_view::npos && bracket > open) {
      pos = bracket + 1;  // every start up to the line's last "[" is refused
      continue;
    }
    while (mi < middles.size() && middles[mi] < open + kOpen.size()) ++mi;
    if (mi == middles.size()) break;
    const std::size_t middle = middles[mi];
    while (ci < closes.size() && closes[ci] < middle + kMiddle.size()) ++ci;
    if (ci == closes.size()) break;
    const std::size_t close = closes[ci];
    pairs.emplace_back(std::string(answer.substr(open + kOpen.size(), middle - open - kOpen.size())),
                       std::string(answer.substr(middle + kMiddle.size(), close - middle - kMiddle.size())));
    pos = close + kClose.size();
  }
  return pairs;
}

std::string AttributeText(const std::vector<AttributePair>& pairs) {
  std::string text;
  for (const auto& [name, value] : pairs) text += name + G("：") + value + G("；");
  return text;
}

bool IsItemIdForRequest(std::string_view itemId) {
  return !itemId.empty() && std::all_of(itemId.begin(), itemId.end(), [](char c) { return c >= '0' && c <= '9'; });
}

StockAnswer ReadStockAnswer(std::string_view answer) {
  StockAnswer a;
  a.sold = TextBetween(answer, "{\"sellCount\":", ",");
  a.stock = TextBetween(answer, "\"icTotalQuantity\":", ",");
  if (a.stock.empty()) a.stock = TextBetween(answer, "{\"quantity\":", ",");
  return a;
}

std::string ReadRating(std::string_view answer) { return TextBetween(answer, "{\"gradeAvg\":", ","); }

std::string FetchStockAnswer(const std::string& itemId) {
  // The agent line is written "user-agent=…": with no colon it is no header
  // line, so the request goes out with the routine's own agent.
  std::string headers =
      "user-agent=Mozilla/5.0 (Linux; Android 4.1.1; Nexus 7 Build/JRO03D) AppleWebKit/535.19 (KHTML, like Gecko) "
      "Chrome/18.0.1025.166  Safari/535\r\n";
  return HttpComRequest(UrlFor(HostRole::TmallSkipHost, "http", "/core/initItemDetail.htm?&itemId=" + itemId + "&callback=jQuery"),
                        HttpMethod::Get, {}, nullptr, &headers, 60, RequestProfile::ItemPage);
}

std::string FetchItemPackage(const std::string& itemId) {
  return PlainGet(UrlFor(HostRole::TmallMobileDetailHost, "http", "/mobile/itemPackage.do?itemId=" + itemId),
                  RequestProfile::ItemPage);
}

std::string FetchRatingAnswer(const std::string& itemId) {
  return PlainGet(UrlFor(HostRole::TmallRateHost, "http", "/list_dsr_info.htm?itemId=" + itemId), RequestProfile::ItemPage);
}

}  // namespace quillark
