#include "core/search/pattern_table.h"

#include <array>

#include "core/text/charset.h"
#include "core/text/text.h"
#include "core/web/hosts.h"

namespace quillark {
namespace {

using Member = std::string PatternTable::*;

struct Entry {
  const char* keyUtf8;
  Member member;
};

constexpr std::array<Entry, 9> kEntries{{
    {"天猫店铺数据采集", &PatternTable::tmallShopItems},
    {"魔方流失顾客分析", &PatternTable::lossReport},
    {"淘宝类目匹配", &PatternTable::taobaoCategory},
    {"天猫类目匹配", &PatternTable::tmallCategory},
    {"天猫默认匹配", &PatternTable::tmallDefault},
    {"天猫搜索店铺名", &PatternTable::tmallShopNameSearch},
    {"淘宝APP综合匹配", &PatternTable::taobaoApp},
    {"天猫APP综合匹配", &PatternTable::tmallApp},
    {"大促提报网址", &PatternTable::campaignUrl},
}};

// The defaults are kept exactly as published, quirks included; the "re"
// delimiter is needed because they hold )".
// A Tmall listing cell (productImg-wrap): picture, price, id, title, monthly sales, item id and seller.
const std::string& TmallListingCellPattern() {
  return G(R"re(productImg-wrap[\S\s]*?<img .*?\"([\S\s]*?)_b\.jpg\"[\S\s]*?<p class=\"productPrice\">[\S\s]*?</b>([\S\s]*?)</em>[\S\s]*?id=([\S\s]*?)&amp[\S\s]*?title=\"([\S\s]*?)\"[\S\s]*?月成交 <em>([\S\s]*?)</em>[\S\s]*?data-item=\"(\d*)\" data-nick=\"([\S\s]*?)\")re");
}
// A Taobao category listing cell: picture, price, sales, id, title, seller and item id. The bare
// quote after "_b.jpg" is as published.
const std::string& TaobaoCategoryCellPattern() {
  return G(R"re(<img .*?\"//([\S\s]*?)_b.jpg"[\S\s]*?<span>￥</span><strong>([\S\s]*?)</strong>[\S\s]*?销量：([\S\s]*?)\"[\S\s]*?id=([\S\s]*?)&amp[\S\s]*?title=\"([\S\s]*?)\"[\S\s]*?data-nick=\"([\S\s]*?)\"[\S\s]*?data-item=\"(\d*)\")re");
}
// A product cell of a Tmall search by shop name: picture, price, id, title and monthly sales.
const std::string& TmallShopNameCellPattern() {
  return G(R"re(<div class=\"product\">[\S\s]*?<img .*?\"([\S\s]*?)_220x220.jpg\"[\S\s]*?<p class=\"productPrice\">[\S\s]*?</b>([\S\s]*?)</em>[\S\s]*?id=([\S\s]*?)&amp[\S\s]*?title=\"([\S\s]*?)\"[\S\s]*?月成交<em>([\S\s]*?)</em>)re");
}
// An item of a Tmall shop's listing: item id, thumbnail, title, price, original price and sales.
const std::string& TmallShopItemPattern() {
  return G(R"re(data-itemid=\"([\S\s]*?)\"[\S\s]*?<img[\S\s]*?//([\S\s]*?)_sum.jpg[\S\s]*?title=\"([\S\s]*?)\"[\S\s]*?<span>￥</span><strong>([0-9.]{0,})</strong>[\S\s]*?<p class=\"orig-price\">([\S\s]*?)</p>[\S\s]*?<span title=\"销量：([\S\s]*?)\">)re");
}
// A row of the lost-customer report: item address, picture, title, shop address, shop and count.
const std::string& LossReportRowPattern() {
  return G(R"re(class=\"auctTitle\" href=\"([\s\S]*?)\"[\s\S]*?><img src=\"([\s\S]*?)_sum.jpg\">[\s\S]*?target[\s\S]*?\">([\s\S]*?)</a>[\s\S]*?所在店铺：<a href=\"([\s\S]*?)\"[\s\S]*?color:black;\">([\s\S]*?)</a>[\s\S]*?center\">([\s\S]*?)</td>)re");
}
// An item of the Taobao app search answer: sales, user type, id, seller, price, ad flag, picture,
// title and original price.
const std::string& TaobaoAppItemPattern() {
  return G(R"re(\"sold\":\"([\s\S]*?)\",\"userType\":\"([\s\S]*?)\",\"item_id\":\"([\s\S]*?)\",\"nick\":\"([\s\S]*?)\"[\s\S]*?\"price\":\"([\s\S]*?)\"[\s\S]*?\"isP4p\":\"([\s\S]*?)\"[\s\S]*?\"pic_path\":\"([\s\S]*?)_60x60.jpg\"[\s\S]*?\"name\":\"([\s\S]*?)\"[\s\S]*?\"originalPrice\":\"([\s\S]*?)\")re");
}
// An item of the Tmall app search answer: picture, id, seller, original price, price, sales,
// title and address.
const std::string& TmallAppItemPattern() {
  return G(R"re(\"img\":\"([\s\S]*?)\"[\s\S]*?\"item_id\":([\s\S]*?),\"[\s\S]*?\"nick\":\"([\s\S]*?)\"[\s\S]*?\"original_price\":\"([\s\S]*?)\"[\s\S]*?\"price\":\"([\s\S]*?)\"[\s\S]*?\"sold\":\"([\s\S]*?)\"[\s\S]*?\"title\":\"([\s\S]*?)\"[\s\S]*?\"url\":\"([\s\S]*?)\")re");
}

}  // namespace

const std::vector<std::string>& PatternTableKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const Entry& e : kEntries) k.push_back(G(e.keyUtf8));
    return k;
  }();
  return keys;
}

const std::string* PatternTable::Find(std::string_view key) const {
  const auto& keys = PatternTableKeys();
  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    if (keys[i] == key) return &(this->*kEntries[i].member);
  }
  return nullptr;
}

PatternTable DefaultPatternTable() {
  PatternTable t;
  t.tmallShopItems = TmallShopItemPattern();
  t.lossReport = LossReportRowPattern();
  t.taobaoCategory = TaobaoCategoryCellPattern();
  t.tmallCategory = TmallListingCellPattern();
  t.tmallDefault = TmallListingCellPattern();
  t.tmallShopNameSearch = TmallShopNameCellPattern();
  t.taobaoApp = TaobaoAppItemPattern();
  t.tmallApp = TmallAppItemPattern();
  // Built when asked, so a host override made at start-up is honoured.
  t.campaignUrl = UrlFor(HostRole::TmallCampaignHost, "http",
                         "/campaign/specialItemApplyList.htm?&promotionConfigId=902");
  return t;
}

PatternTable ParsePatternFile(std::string_view bytes) {
  if (bytes.empty()) return DefaultPatternTable();
  PatternTable t;
  const auto& keys = PatternTableKeys();
  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    t.*kEntries[i].member = TextBetween(bytes, keys[i], keys[i]);
  }
  return t;
}

}  // namespace quillark
