/*
 * Builds the rank list schema and the rank comparison schema once each, as lambda-initialised
 * statics. Their columns follow the order of the RankColumn and RankComparisonColumn enums.
 */
#include "core/lists/rank_list.h"

#include "core/text/charset.h"

namespace quillark {

const ListSchema& RankListSchema() {
  static const ListSchema schema = [] {
    ListSchema s;
    s.columns = {{G("序号"), 40},    {G("关键词"), 110},  {G("端"), 50},    {G("页码"), 40},
                 {G("位置"), 40},    {G("总排名"), 90},   {G("商品ID"), 100}, {G("商品标题"), 220},
                 {G("价格"), 60},    {G("销量"), 60},     {G("卖家旺旺"), 110}};
    s.csvHeader = G("序号,关键词,端,页码,位置,总排名,商品ID,商品标题,价格,销量,卖家旺旺");
    // Only the item id and seller roles are set; the list has no item-address, listing-end or
    // shop-address column.
    s.itemIdColumn = kRankColItemId;
    s.sellerColumn = kRankColSeller;
    return s;
  }();
  return schema;
}

const ListSchema& RankComparisonListSchema() {
  static const ListSchema schema = [] {
    ListSchema s;
    s.columns = {{G("关键词"), 110}, {G("端"), 50},      {G("变化"), 60},     {G("原总排名"), 90},
                 {G("现总排名"), 90}, {G("商品ID"), 100}, {G("商品标题"), 260}};
    s.csvHeader = G("关键词,端,变化,原总排名,现总排名,商品ID,商品标题");
    // The comparison list has no seller column, so only the item id role is set.
    s.itemIdColumn = kRankCmpItemId;
    return s;
  }();
  return schema;
}

}  // namespace quillark
