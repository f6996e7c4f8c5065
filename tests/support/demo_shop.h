// A Tmall shop on the fake marketplace: its mobile listing pages (24 items a
// page, UTF-8), and for every item the detail answers (stock, item module,
// category, attribute package, rating) and a thumbnail, each derived from
// the item id so a test can tell whose value landed in a row. Shared by the
// shop tests, the demo server and the shop benchmark.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/text/charset.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"

namespace quillark::testing {

inline std::string QueryValue(const std::string& target, const std::string& name) {
  const std::size_t q = target.find('?');
  if (q == std::string::npos) return {};
  std::size_t at = q;
  while (at != std::string::npos && at < target.size()) {
    const std::size_t start = at + 1;
    if (target.compare(start, name.size() + 1, name + "=") == 0) {
      const std::size_t end = target.find('&', start);
      return target.substr(start + name.size() + 1, end == std::string::npos ? std::string::npos : end - start - name.size() - 1);
    }
    at = target.find('&', start);
  }
  return {};
}

// What the shop's answers say about item `id`, so tests can check each row.
inline std::uint64_t ShopItemId(int index) { return 5300000000ull + static_cast<std::uint64_t>(index) * 7; }
// Shop walks stay far below ten million items.
inline bool IsShopItemId(std::uint64_t id) {
  return id >= 5300000000ull && id < 5370000000ull && (id - 5300000000ull) % 7 == 0;
}
// A varied product title (its words leaning with the sold count), ending in
// the item's style number so each title is its item's own.
inline std::string ShopItemTitle(std::uint64_t id) {
  return ProductTitle(ItemHash(id), static_cast<int>(id % 89 / 30)) + " 款号" + std::to_string(id);
}
inline std::string ShopItemStock(std::uint64_t id) { return std::to_string(id % 997); }
inline std::string ShopItemSold(std::uint64_t id) { return std::to_string(id % 89); }
inline std::string ShopItemRating(std::uint64_t id) { return "4." + std::to_string(id % 10); }
inline std::string ShopItemLeaf(std::uint64_t id) { return std::to_string(50010000 + id % 13); }
// Seconds since 1970 of the item's listing end (a whole minute, seconds vary by id).
inline std::int64_t ShopItemEnds(std::uint64_t id) { return 1452345600LL + static_cast<std::int64_t>(id % 5000) * 61; }
// A 100 x 100 picture (BMP, which the window decodes like a JPEG) of one
// colour per item, with the id in its last bytes.
inline std::string ShopItemThumbnail(std::uint64_t id) {
  constexpr int kSide = 100;
  constexpr int kRow = kSide * 3;  // 300 bytes: a multiple of four
  std::string bmp(54 + kRow * kSide, '\0');
  const auto put32 = [&bmp](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) bmp[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<std::uint32_t>(bmp.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, kSide);
  put32(22, kSide);
  bmp[26] = 1;
  bmp[28] = 24;
  const std::uint64_t h = id * 0x9E3779B97F4A7C15ull;
  for (int p = 0; p < kSide * kSide; ++p) {
    bmp[54 + p * 3] = static_cast<char>(h >> 8);
    bmp[54 + p * 3 + 1] = static_cast<char>(h >> 16);
    bmp[54 + p * 3 + 2] = static_cast<char>(h >> 24);
  }
  const std::string tag = std::to_string(id);
  bmp.replace(bmp.size() - tag.size(), tag.size(), tag);
  return bmp;
}

struct ShopDemo {
  int items = 48;             // items of the shop
  long long totalResults = -1;  // the count page 1 states; -1: `items`
  std::set<int> failingPages;   // pages that answer 500
  int latencyMs = 0;
  int detailLatencyMs = -1;     // detail and thumbnail answers; -1: latencyMs
};

// One listing page in the mobile interface's style, UTF-8.
inline std::string ShopListingPageJson(const std::string& pictureBase, long long totalResults, int firstIndex,
                                       int count) {
  std::string json = "{\"totalResults\":\"" + std::to_string(totalResults) + "\",\"items\":[";
  for (int k = 0; k < count; ++k) {
    const std::uint64_t id = ShopItemId(firstIndex + k);
    const int price = 59 + static_cast<int>(id % 200);
    if (k > 0) json += ",";
    json += "{\"auctionId\":" + std::to_string(id) + ",\"title\":\"" + ShopItemTitle(id) + "\",\"picUrl\":\"" +
            pictureBase + "/pic/" + std::to_string(id) + ".jpg\",\"reservePrice\":\"" + std::to_string(price) +
            ".00\"";
    // Every fifth item has no sale price: the list price stands for it.
    if ((firstIndex + k) % 5 != 4) json += ",\"salePrice\":\"" + std::to_string(price - 10) + ".00\"";
    json += ",\"sold\":\"" + std::to_string(id % 300) + "\",\"auctionUrl\":\"//detail.m.tmall.com/item.htm?id=" +
            std::to_string(id) + "\"}";
  }
  return json + "]}";
}

inline std::uint64_t IdOfQuery(const RecordedRequest& r, const std::string& name) {
  return std::strtoull(QueryValue(r.target, name).c_str(), nullptr, 10);
}

// Serves the shop at "<any label>.tmallmobileshopdomain" with every detail
// and thumbnail route.
inline void ServeShop(FakeMarketplace& market, const ShopDemo& demo) {
  const long long total = demo.totalResults >= 0 ? demo.totalResults : demo.items;
  const int detailLatency = demo.detailLatencyMs >= 0 ? demo.detailLatencyMs : demo.latencyMs;
  const std::string pictureBase = "//" + market.Host(HostRole::TmallItemHost);
  market.Handle(HostRole::TmallMobileShopDomain, "/shop/shop_auction_search.do",
                [demo, total, pictureBase](const RecordedRequest& r) {
                  const int page = std::atoi(QueryValue(r.target, "p").c_str());
                  Response answer;
                  if (demo.failingPages.count(page) != 0) {
                    answer = Status(500, "busy");
                  } else {
                    const int first = (page - 1) * 24;
                    const int count = std::max(0, std::min(24, demo.items - first));
                    answer = Ok(ShopListingPageJson(pictureBase, total, first, count), "application/json");
                  }
                  answer.delayMs = demo.latencyMs;
                  return answer;
                });
  const auto delayed = [detailLatency](std::string body) {
    Response r = Ok(std::move(body), "text/plain");
    r.delayMs = detailLatency;
    return r;
  };
  market.Handle(HostRole::TmallSkipHost, "/core/initItemDetail.htm", [delayed](const RecordedRequest& r) {
    const std::uint64_t id = IdOfQuery(r, "itemId");
    return delayed("jQuery({\"defaultModel\":{\"sellCountDO\":{\"sellCount\":" + ShopItemSold(id) +
                   ",\"x\":1},\"inventoryDO\":{\"icTotalQuantity\":" + ShopItemStock(id) + ",\"y\":2}}})");
  });
  // The item module and the category service also answer other tabs' items
  // (tab 1's lookups, tab 6's queries): those go to the routes served before.
  market.Handle(HostRole::ItemModuleHost, "/modulet/jsonp.do",
                [delayed, earlier = market.HandlerOf(HostRole::ItemModuleHost, "/modulet/jsonp.do")](
                    const RecordedRequest& r) {
    const std::uint64_t id = IdOfQuery(r, "id");
    if (!IsShopItemId(id) && earlier) return earlier(r);
    return delayed("jsonp({\"leafCategoryId\":" + ShopItemLeaf(id) + ",\"itemEnds\":" +
                   std::to_string(ShopItemEnds(id) * 1000) + ",\"seller\":1})");
  });
  market.Handle(HostRole::CategoryInfoHost, "/catinfo",
                [delayed, earlier = market.HandlerOf(HostRole::CategoryInfoHost, "/catinfo")](const RecordedRequest& r) {
    const std::string leaf = QueryValue(r.target, "cat_ids");
    const long long leafNumber = std::atoll(leaf.c_str());
    if ((leafNumber < 50010000 || leafNumber >= 50010013) && earlier) return earlier(r);
    // 女装/女士精品/<leaf>, escaped as the category service does, ending in a line feed.
    return delayed("{\"" + leaf + "\": {\"full_cname\": \"\\u5973\\u88c5\\/\\u5973\\u58eb\\u7cbe\\u54c1\\/" + leaf +
                   "\"}}\n");
  });
  market.Handle(HostRole::TmallMobileDetailHost, "/mobile/itemPackage.do", [delayed](const RecordedRequest& r) {
    const std::uint64_t id = IdOfQuery(r, "itemId");
    // GBK, as the package comes; a "[" late on the first line hides the pairs before it.
    return delayed(G("{\"skip\":{\"k\":\"隐藏\",\"v\":\"x\"},\"list\":[1],\"props\":[{\"k\":\"货号\",\"v\":\"") +
                   std::to_string(id) + G("\"},{\"k\":\"颜色分类\",\"v\":\"红色\"}]}\n{\"k\":\"尺码\",\"v\":\"M\"}"));
  });
  market.Handle(HostRole::TmallRateHost, "/list_dsr_info.htm", [delayed](const RecordedRequest& r) {
    const std::uint64_t id = IdOfQuery(r, "itemId");
    return delayed("jsonp({\"dsr\":{\"gradeAvg\":" + ShopItemRating(id) + ",\"rateTotal\":12}})");
  });
  for (int k = 0; k < demo.items; ++k) {
    const std::uint64_t id = ShopItemId(k);
    Response r = Ok(ShopItemThumbnail(id), "image/jpeg");
    r.delayMs = detailLatency;
    market.Serve(HostRole::TmallItemHost, "/pic/" + std::to_string(id) + ".jpg_100x100q100.jpg", r);
  }
}

// The demo's shop: 60 items over three pages at the demo's latency (any
// label works, e.g. http://demo.tmall.com).
inline void ServeShopDemo(FakeMarketplace& market, int latencyMs) {
  ShopDemo demo;
  demo.items = 60;
  demo.latencyMs = latencyMs;
  ServeShop(market, demo);
}

}  // namespace quillark::testing
