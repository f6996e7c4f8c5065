#include "core/page_source/page_kinds.h"

#include "core/search/pattern_table.h"
#include "core/text/charset.h"
#include "core/text/text.h"

namespace quillark {

const std::vector<PageKindInfo>& PageKinds() {
  static const std::vector<PageKindInfo> kinds = {
      {PageKind::TmallShop, "tmall-shop", "天猫店铺采集", ManualColumnSet::ShopPage},
      {PageKind::TaobaoShop, "taobao-shop", "淘宝店铺采集", ManualColumnSet::ShopPage},
      {PageKind::CustomerLoss, "customer-loss", "魔方流失顾客分析",
       ManualColumnSet::CustomerLoss},
      {PageKind::TaobaoCategory, "taobao-category", "淘宝类目采集", ManualColumnSet::Listing},
      {PageKind::TaobaoSearch, "taobao-search", "淘宝搜索采集", ManualColumnSet::Listing},
      {PageKind::TmallCategory, "tmall-category", "天猫类目采集", ManualColumnSet::Listing},
      {PageKind::TmallSearch, "tmall-search", "天猫搜索采集", ManualColumnSet::Listing},
      {PageKind::TmallShopName, "tmall-shop-name", "天猫搜索店铺名",
       ManualColumnSet::Listing},
      {PageKind::PromotionDeclaration, "promotion", "大促申报页专用",
       ManualColumnSet::PromotionDeclaration},
  };
  return kinds;
}

const PageKindInfo& PageKindOf(PageKind kind) {
  for (const PageKindInfo& info : PageKinds())
    if (info.kind == kind) return info;
  return PageKinds().front();
}

const PageKindInfo* FindPageKind(std::string_view commandName) {
  for (const PageKindInfo& info : PageKinds())
    if (commandName == info.commandName) return &info;
  return nullptr;
}

namespace {

// One item block of the search page's embedded JSON, from its "nid" key to
// the first "}}".
const std::string& TaobaoSearchItemPattern() { return G(R"re(\"nid\":\"\d*\"[\S\s]*?}})re"); }

// One declared item of the campaign page: id, counter price, selling price
// and the campaign's verdict.
const std::string& DeclarationItemPattern() {
  return G(R"re(<p>商品ID：([\s\S]*?)</p>[\s\S]*?<td class=\"show-red\">([\s\S]*?)</td>[\s\S]*?<td class=\"show-red\">([\s\S]*?)</td>[\s\S]*?<td width=\"60\">([\s\S]*?)</td>)re");
}

}  // namespace

std::string PatternFor(PageKind kind, const PatternTable& patterns) {
  switch (kind) {
    case PageKind::TmallShop:
    case PageKind::TaobaoShop: return patterns.tmallShopItems;
    case PageKind::CustomerLoss: return patterns.lossReport;
    case PageKind::TaobaoCategory: return patterns.taobaoCategory;
    case PageKind::TaobaoSearch: return TaobaoSearchItemPattern();
    case PageKind::TmallCategory: return patterns.tmallCategory;
    case PageKind::TmallSearch: return patterns.tmallDefault;
    case PageKind::TmallShopName: return patterns.tmallShopNameSearch;
    case PageKind::PromotionDeclaration: break;
  }
  return DeclarationItemPattern();
}

std::string CampaignAddressToOpen(std::string_view entry) {
  // A pattern file may keep the address on a line of its own.
  const std::size_t first = entry.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  entry = entry.substr(first, entry.find_last_not_of(" \t\r\n") + 1 - first);
  const std::string lowered = AsciiLowered(entry);
  std::size_t rest = 0;
  if (lowered.starts_with("http://")) rest = 7;
  else if (lowered.starts_with("https://")) rest = 8;
  else return {};
  // The host runs to the first "/", "?" or "#"; it must hold something, and
  // nothing in the address may be a blank or a control character.
  const std::size_t hostEnd = entry.find_first_of("/?#", rest);
  const std::string_view host = entry.substr(rest, hostEnd == std::string_view::npos ? entry.size() - rest
                                                                                     : hostEnd - rest);
  if (host.empty() || host.front() == ':' || host.front() == '@') return {};
  for (char c : entry)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return {};
  return std::string(entry);
}

}  // namespace quillark
