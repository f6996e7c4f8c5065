/*
 * Builds the shop list schema once: sixteen columns in ShopColumn order, starting with the
 * thumbnail column. It sets the item id, item address and listing-end roles, but no seller or
 * shop-address role.
 */
#include "core/lists/shop_list.h"

#include "core/text/charset.h"

namespace quillark {

const ListSchema& ShopListSchema() {
  static const ListSchema schema = [] {
    ListSchema s;
    s.columns = {
        {G("单品图片"), 110}, {G("序号"), 40},     {G("商品id"), 70},   {G("一口价"), 50},
        {G("促销价"), 50},    {G("手机价"), 50},   {G("付款数"), 50},   {G("售件数"), 50},
        {G("库存量"), 60},    {G("评分"), 40},     {G("类目"), 40},     {G("下架时间"), 60},
        {G("商品标题"), 60},  {G("商品网址"), 60}, {G("首图地址"), 60}, {G("属性值"), 50},
    };
    // The header says 商品ID where the column title says 商品id, so imports must match this string
    // rather than the titles.
    s.csvHeader = G(
        "单品图片,序号,商品ID,一口价,促销价,手机价,付款数,售件数,库存量,评分,类目,下架时间,商品标题,商品网址,"
        "首图地址,属性值");
    s.itemIdColumn = kShopColItemId;
    s.itemUrlColumn = kShopColItemUrl;
    s.listingEndColumn = kShopColListingEnd;
    return s;
  }();
  return schema;
}

}  // namespace quillark
