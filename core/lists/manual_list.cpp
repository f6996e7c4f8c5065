/*
 * Builds each manual-list schema once, as a function-local static. One is the blank twelve-column
 * layout the window starts with. The other four are column sets whose titles, widths and export
 * headers a parser gives to the leading columns. ShopPage and Listing put the item address at
 * kManualColItemUrl, CustomerLoss puts it at column 4, and PromotionDeclaration has no
 * item-address role.
 */
#include "core/lists/manual_list.h"

#include "core/text/charset.h"

namespace quillark {

const ListSchema& ManualListSchema() {
  static const ListSchema schema = [] {
    ListSchema s;
    // Every title is empty and no csvHeader is set, so this layout has no export header of its
    // own.
    s.columns.assign(kManualColumnCount, ListColumn{std::string(), 50});
    // Only the item-address role is set, so copy link reads column 6 before any parser has run.
    s.itemUrlColumn = kManualColItemUrl;
    return s;
  }();
  return schema;
}

namespace {

ListSchema ShopPageSet() {
  ListSchema s;
  s.columns = {{G("序号"), 50},   {G("ID"), 90},  {G("原价"), 80},  {G("促销价"), 80},
               {G("销售量"), 80}, {G("标题"), 390}, {G("网址"), 50}, {G("首图地址"), 80}};
  s.csvHeader = G("序号,ID,原价,促销价,销售量,标题,网址,首图地址");
  s.itemIdColumn = 1;
  // kManualColItemUrl is 6, which is 网址 in this set.
  s.itemUrlColumn = kManualColItemUrl;
  return s;
}

ListSchema CustomerLossSet() {
  ListSchema s;
  s.columns = {{G("序号"), 50},     {G("标题"), 90},      {G("原价"), 80},    {G("店铺"), 80},
               {G("单品链接"), 80}, {G("店铺链接"), 400}, {G("首图地址"), 50}};
  s.csvHeader = G("序号,标题,原价,店铺,单品链接,店铺链接,首图地址");
  // Here the item address is 单品链接 at index 4; index 6 in this set is 首图地址.
  s.itemUrlColumn = 4;
  s.shopUrlColumn = 5;
  s.sellerColumn = 3;
  return s;
}

ListSchema ListingSet() {
  ListSchema s;
  s.columns = {{G("序号"), 50},   {G("ID"), 90},    {G("原价"), 80},  {G("促销价"), 80},    {G("销售量"), 80},
               {G("标题"), 400},  {G("网址"), 50},  {G("首图地址"), 80}, {G("卖家账号"), 80}};
  s.csvHeader = G("序号,ID,原价,促销价,销售量,标题,网址,首图地址,卖家账号");
  s.itemIdColumn = 1;
  s.itemUrlColumn = kManualColItemUrl;
  // 卖家账号 is the ninth column, so its index is 8.
  s.sellerColumn = 8;
  return s;
}

ListSchema PromotionDeclarationSet() {
  ListSchema s;
  s.columns = {{G("序号"), 50},     {G("ID"), 90},        {G("专柜价"), 80},
               {G("售卖价"), 80},   {G("查询结果"), 150}, {G("建议售卖价"), 100}};
  s.csvHeader = G("序号,ID,专柜价,售卖价,查询结果,建议售卖价");
  // The set has six columns (0 to 5), so column 6 lies outside it and no item-address role is
  // given.
  s.itemIdColumn = 1;
  return s;
}

}  // namespace

const ListSchema& ManualListSchema(ManualColumnSet set) {
  // All four sets are built on the first call, whichever one is asked for.
  static const ListSchema shopPage = ShopPageSet();
  static const ListSchema customerLoss = CustomerLossSet();
  static const ListSchema listing = ListingSet();
  static const ListSchema declaration = PromotionDeclarationSet();
  switch (set) {
    case ManualColumnSet::ShopPage: return shopPage;
    case ManualColumnSet::CustomerLoss: return customerLoss;
    case ManualColumnSet::Listing: return listing;
    // PromotionDeclaration leaves the switch for the final return, which also answers any value
    // outside the enum.
    case ManualColumnSet::PromotionDeclaration: break;
  }
  return declaration;
}

}  // namespace quillark
