// A busy marketplace for the window tests, the demo server and the window
// benchmark: PC search pages in the marketplace's style (UTF-8, embedded
// JSON) with varied titles, prices, sales and sellers, item-module answers
// whose listing ends spread over the coming week, and the maker's pages.
// Header-only so all of them use the same answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/text/charset.h"
#include "tests/support/fake_marketplace.h"

namespace quillark::testing {

// A stable pseudo-random number for an item, so every run shows the same list.
inline std::uint64_t ItemHash(std::uint64_t id) {
  std::uint64_t x = id * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  return x ^ (x >> 32);
}

// A product title built from `h` (bits 0 to 11 and 32 and up pick the
// words) in the style of the marketplace: season, material, cut, kind and a
// tail, sometimes a brand or blanks between the parts. `tier` (0 to 2: how well
// the item sells) leans the season and material words, so that the word
// table of a market analysis shows some words carrying the sales.
inline std::string ProductTitle(std::uint64_t h, int tier) {
  static const char* const brands[] = {"", "", "", "ONLY ", "韩都衣舍 ", "茵曼 ", "Vero Moda ", "裂帛 "};
  static const char* const seasons[3][3] = {
      {"秋冬新品", "清仓特价", "复古"}, {"春装", "韩版", "欧美风"}, {"2016夏季新款", "夏季新款", "2016新款"}};
  static const char* const materials[3][3] = {
      {"毛呢", "丝绒", "灯芯绒"}, {"蕾丝", "棉麻", "针织"}, {"雪纺", "真丝", "碎花"}};
  static const char* const cuts[] = {"修身显瘦", "宽松", "收腰", "A字", "高腰", "中长款", "短款"};
  static const char* const kinds[] = {"连衣裙", "连衣裙", "连衣裙", "半身裙", "长裙", "吊带裙", "衬衫裙"};
  static const char* const tails[] = {"女", "女装", "气质淑女", "大码", "包邮", "ins风", "小个子"};
  const int t = tier < 0 ? 0 : tier > 2 ? 2 : tier;
  const char* gap = (h >> 60) % 3 == 0 ? " " : "";
  return std::string(brands[(h >> 32) % 8]) + seasons[t][(h >> 36) % 3] + gap + materials[t][(h >> 40) % 3] +
         cuts[(h >> 44) % 7] + kinds[(h >> 48) % 7] + gap + tails[(h >> 52) % 7];
}

// The title of a search result: its words lean with the item's sales.
inline std::string ItemTitle(std::uint64_t id) {
  const std::uint64_t h = ItemHash(id);
  return ProductTitle(h, static_cast<int>((h >> 12) % 3000 / 1000));
}

inline std::string ItemSeller(std::uint64_t id) {
  static const char* const sellers[] = {"韩都衣舍旗舰店", "小狐狸的衣橱", "茵曼官方旗舰店", "裂帛旗舰店", "乐町旗舰店",
                                        "秋水伊人旗舰店", "阿卡家的小店", "淘宝心选"};
  return sellers[(ItemHash(id) >> 24) % 8];
}

inline bool ItemIsTmall(std::uint64_t id) { return (ItemHash(id) >> 40) % 3 != 0; }

// One item of a result page: who sells it and, on the app search, whether
// it is a promoted placement.
struct ListedItem {
  std::uint64_t id = 0;
  std::string seller;  // UTF-8
  bool promoted = false;
};

// A PC result page of these items, in order.
inline std::string PcSearchPageOf(const std::vector<ListedItem>& listed, long long totalHits = 1234567) {
  std::string items;
  for (std::size_t k = 0; k < listed.size(); ++k) {
    const std::uint64_t id = listed[k].id;
    const std::uint64_t h = ItemHash(id);
    const int price = 39 + static_cast<int>(h % 260);
    const int sales = static_cast<int>((h >> 12) % 3000);
    const std::string sid = std::to_string(id);
    if (k > 0) items += ",";
    items += "{\"nid\":\"" + sid + "\",\"category\":\"50010850\",\"pid\":\"\",\"title\":\"" + ItemTitle(id) +
             "\",\"raw_title\":\"" + ItemTitle(id) + "\",\"pic_url\":\"//g-search1.alicdn.com/img/bao/uploaded/i4/TB1" +
             sid + "_!!0-item_pic.jpg\",\"detail_url\":\"//" + (ItemIsTmall(id) ? "detail.tmall.com" : "item.taobao.com") +
             "/item.htm?id=" + sid + "\",\"view_price\":\"" + std::to_string(price) + ".00\",\"view_fee\":\"0.00\"," +
             "\"item_loc\":\"浙江 杭州\",\"reserve_price\":\"" + std::to_string(price * 2) + ".00\",\"view_sales\":\"" +
             std::to_string(sales) + "人付款\",\"comment_count\":\"" + std::to_string(sales / 7) +
             "\",\"user_id\":\"" + std::to_string(1000 + h % 97) + "\",\"nick\":\"" + listed[k].seller +
             "\",\"shopcard\":{\"isTmall\":" + (ItemIsTmall(id) ? "true" : "false") + ",\"totalRate\":10000}}";
  }
  return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>连衣裙_淘宝搜索</title>\n</head>\n"
         "<body class=\"srp\">\n<script>\ng_page_config = {\"pageName\":\"mainsrp\",\"mods\":{\"header\":{\"dataInfo\":"
         "{\"baobeiTotalHit\":\"" + std::to_string(totalHits) + "\",\"totalPage\":100}},\"itemlist\":{\"status\":\"show\","
         "\"data\":{\"auctions\":[" + items + "]}}}};\n</script>\n</body>\n</html>\n";
}

// One PC result page of `count` items numbered from `firstId`.
inline std::string PcSearchPage(std::uint64_t firstId, int count, long long totalHits = 1234567) {
  std::vector<ListedItem> listed;
  for (int k = 0; k < count; ++k) {
    const std::uint64_t id = firstId + static_cast<std::uint64_t>(k);
    listed.push_back(ListedItem{id, ItemSeller(id)});
  }
  return PcSearchPageOf(listed, totalHits);
}

// One Taobao app answer (JSONP, UTF-8) of these items, in order, promoted
// ones flagged as the app flags them.
inline std::string TaobaoAppSearchPageOf(const std::vector<ListedItem>& listed, int page = 1) {
  std::string items;
  for (std::size_t k = 0; k < listed.size(); ++k) {
    const std::uint64_t id = listed[k].id;
    const std::uint64_t h = ItemHash(id);
    const int price = 39 + static_cast<int>(h % 260);
    const std::string sid = std::to_string(id);
    if (k > 0) items += ",";
    items += "{\"sold\":\"" + std::to_string((h >> 12) % 3000) + "\",\"userType\":\"" +
             (ItemIsTmall(id) ? "1" : "0") + "\",\"item_id\":\"" + sid + "\",\"nick\":\"" + listed[k].seller +
             "\",\"area\":\"浙江 杭州\",\"price\":\"" + std::to_string(price) + ".00\",\"freight\":\"0.00\",\"isP4p\":\"" +
             (listed[k].promoted ? "true" : "false") + "\",\"pic_path\":\"http://g.search1.alicdn.com/img/bao/uploaded/i4/TB1" +
             sid + "_!!0-item_pic.jpg_60x60.jpg\",\"name\":\"" + ItemTitle(id) + "\",\"originalPrice\":\"" +
             std::to_string(price * 2) + ".00\",\"url\":\"http://a.m.taobao.com/i" + sid +
             ".htm\",\"commentCount\":\"0\",\"location\":\"浙江 杭州\"}";
  }
  return "jsonp({\"totalResults\":\"100000\",\"totalPage\":\"100\",\"page\":\"" + std::to_string(page) +
         "\",\"listItem\":[" + items + "]})";
}

// The search page the PC scraper asks for: page from "&s=", 48 items on the
// first page of the whole-marketplace tab in the popularity and default
// orders, 44 everywhere else.
inline Response PcSearchAnswer(const RecordedRequest& r) {
  int offset = 0;
  const auto pos = r.target.rfind("&s=");
  if (pos != std::string::npos) offset = std::atoi(r.target.c_str() + pos + 3);
  const int page = offset / 44 + 1;
  const bool all = r.target.find("tab=all") != std::string::npos;
  const bool bySales = r.target.find("sale-desc") != std::string::npos;
  const int count = (page == 1 && all && !bySales) ? 48 : 44;
  return Ok(PcSearchPage(static_cast<std::uint64_t>(523000000 + page * 1000), count));
}

// The item-module answer: the listing ends within the next seven days, at a
// time fixed by the item id.
inline Response ItemModuleAnswer(const RecordedRequest& r) {
  std::string id = "0";
  const auto pos = r.target.find("id=");
  if (pos != std::string::npos) id = r.target.substr(pos + 3, r.target.find('&', pos) - pos - 3);
  const std::uint64_t h = ItemHash(std::strtoull(id.c_str(), nullptr, 10));
  const auto now = std::chrono::system_clock::now();
  const long long nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const long long ends = nowMs + static_cast<long long>(h % (7ull * 24 * 3600)) * 1000 + 60000;
  const std::string body = "jsonp129({\"itemSalesProperties\":{\"itemId\":\"" + id + "\",\"itemStarts\":" +
                           std::to_string(ends - 7ll * 24 * 3600 * 1000) + ",\"itemEnds\":" + std::to_string(ends) +
                           ",\"quantity\":1862,\"title\":\"" + ItemTitle(std::strtoull(id.c_str(), nullptr, 10)) +
                           "\",\"auctionStatus\":0},\"success\":true})";
  return Ok(Utf8ToGbk(body), "application/javascript; charset=GBK");
}

inline std::string ContactPage() {
  return "<html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">"
         "<a href=\"tencent://message/\">联系作者</a></body></html>";
}

// Every answer a collection of tabs 1 to 3 needs, each after `latencyMs`.
inline void ServeBusyMarketplace(FakeMarketplace& m, int latencyMs = 0) {
  auto delayed = [latencyMs](Response (*answer)(const RecordedRequest&)) {
    return [latencyMs, answer](const RecordedRequest& r) {
      Response out = answer(r);
      out.delayMs = latencyMs;
      return out;
    };
  };
  m.Handle(HostRole::TaobaoSearchHost, "/search", delayed(&PcSearchAnswer));
  m.Handle(HostRole::ItemModuleHost, "/modulet/jsonp.do", delayed(&ItemModuleAnswer));
  Response contact = Ok(ContactPage());
  m.Serve(HostRole::MakerSiteHost, "/qq.html", contact);
  m.ServeFixture(HostRole::MakerSiteHost, "/295.html", "makersitehost/295-current.html");
  m.ServeFixture(HostRole::MakerSiteHost, "/zhengzhe.txt", "makersitehost/zhengzhe.txt", "text/plain");
  m.ServeFixture(HostRole::TaobaoItemHost, "/item.htm", "taobaoitemhost/item.htm");
  m.ServeFixture(HostRole::TmallMobileItemHost, "/item.htm", "tmallmobileitemhost/item.htm");
  m.ServeFixture(HostRole::TaobaoMobileSearchHost, "/search", "taobaomobilesearchhost/search_p1.jsonp",
                 "application/javascript");
  m.ServeFixture(HostRole::TmallMobileSearchHost, "/m/search_items.htm", "tmallmobilesearchhost/search_items_p1.json",
                 "application/json");
}

}  // namespace quillark::testing
