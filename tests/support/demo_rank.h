// Rank queries against the fake marketplace: the PC search and the Taobao
// app search answer, keyword by keyword and page by page, the items a
// listing function puts there. The demo places its item and its seller at
// known places for a few keywords; tests and the benchmark give their own.
#pragma once

#include <cctype>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/charset.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"

namespace quillark::testing {

// The items of a result page: `app` false for the PC page `page` (1-based,
// from the offset), true for the app request `page`; `keyword` as UTF-8.
// None: not this listing's keyword (the route before answers it).
using RankListing = std::function<std::optional<std::vector<ListedItem>>(const std::string& keyword, bool app, int page)>;

inline std::string PercentDecoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

// The value of `name` in a request target ("&name=" or "?name="), raw.
inline std::string TargetParam(const std::string& target, const std::string& name) {
  for (const char* lead : {"&", "?"}) {
    const auto pos = target.find(lead + name + "=");
    if (pos == std::string::npos) continue;
    const auto start = pos + name.size() + 2;
    return target.substr(start, target.find('&', start) - start);
  }
  return {};
}

// Both searches answer from `listing`, each after `latencyMs`; keywords the
// listing does not know go to the routes served before.
inline void ServeRankListing(FakeMarketplace& m, RankListing listing, int latencyMs = 0) {
  const auto pcBefore = m.HandlerOf(HostRole::TaobaoSearchHost, "/search");
  m.Handle(HostRole::TaobaoSearchHost, "/search", [listing, pcBefore, latencyMs](const RecordedRequest& r) {
    // The PC search sends the keyword as GBK escapes.
    const std::string keyword = GbkToUtf8(PercentDecoded(TargetParam(r.target, "q")));
    const int page = std::atoi(TargetParam(r.target, "s").c_str()) / 44 + 1;
    const auto items = listing(keyword, false, page);
    if (!items) return pcBefore ? pcBefore(r) : Status(404, "no such search");
    Response answer = Ok(PcSearchPageOf(*items));
    answer.delayMs = latencyMs;
    return answer;
  });
  const auto appBefore = m.HandlerOf(HostRole::TaobaoMobileSearchHost, "/search");
  m.Handle(HostRole::TaobaoMobileSearchHost, "/search", [listing, appBefore, latencyMs](const RecordedRequest& r) {
    const std::string keyword = PercentDecoded(TargetParam(r.target, "q"));
    const int page = std::atoi(TargetParam(r.target, "page").c_str());
    const auto items = listing(keyword, true, page);
    if (!items) return appBefore ? appBefore(r) : Status(404, "no such search");
    Response answer = Ok(TaobaoAppSearchPageOf(*items, page), "application/javascript");
    answer.delayMs = latencyMs;
    return answer;
  });
}

// A result page of ordinary items for `keyword`: 48 on PC page 1, 44 on the
// later ones; 20 an app request, every seventh of them promoted.
inline std::vector<ListedItem> FillerItems(int keywordNumber, bool app, int page) {
  std::vector<ListedItem> items;
  const int count = app ? 20 : page == 1 ? 48 : 44;
  for (int k = 0; k < count; ++k) {
    const std::uint64_t id = 600000000ull + static_cast<std::uint64_t>(keywordNumber) * 1000000ull +
                             (app ? 500000ull : 0ull) + static_cast<std::uint64_t>(page) * 100ull +
                             static_cast<std::uint64_t>(k);
    items.push_back(ListedItem{id, ItemSeller(id), app && k % 7 == 3});
  }
  return items;
}

inline constexpr std::uint64_t kRankDemoItem = 524375412093ull;
inline constexpr const char* kRankDemoSeller = "奇栗小铺";

// The demo's keywords: the item on PC page 1 and app page 1 (雪纺连衣裙),
// deep (连衣裙 夏季: PC page 9, 总排名 376; app page 12, 总排名 113), nowhere in 20 pages
// (蕾丝连衣裙); the seller on several pages of the first two.
inline std::optional<std::vector<ListedItem>> RankDemoListing(const std::string& keyword, bool app, int page) {
  static const char* const keywords[] = {"雪纺连衣裙", "连衣裙 夏季", "蕾丝连衣裙"};
  int number = -1;
  for (int i = 0; i < 3; ++i)
    if (keyword == keywords[i]) number = i;
  if (number < 0) return std::nullopt;
  std::vector<ListedItem> items = FillerItems(number + 1, app, page);
  const auto put = [&items](std::size_t at, ListedItem item) {
    if (at < items.size()) items[at] = std::move(item);
  };
  const ListedItem demoItem{kRankDemoItem, kRankDemoSeller};
  const auto sellerItem = [](std::uint64_t id) { return ListedItem{id, kRankDemoSeller}; };
  if (number == 0) {
    if (!app && page == 1) put(4, demoItem);
    if (!app && page == 3) put(10, sellerItem(524375400001ull));
    if (app && page == 1) put(8, demoItem);
    if (app && page == 4) put(2, sellerItem(524375400002ull));
  } else if (number == 1) {
    if (!app && page == 9) put(19, demoItem);
    if (!app && page == 12) put(30, sellerItem(524375400003ull));
    if (app && page == 7) put(12, demoItem);
  }
  return items;
}

inline void ServeRankDemo(FakeMarketplace& m, int latencyMs) { ServeRankListing(m, &RankDemoListing, latencyMs); }

}  // namespace quillark::testing
