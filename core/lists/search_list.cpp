/*
 * Builds the search list schema once, with its twelve columns in SearchListColumn order and all
 * five roles set. SearchListColumns and SearchListCsvHeader return references into that one static
 * schema.
 */
#include "core/lists/search_list.h"

#include "core/text/charset.h"

namespace quillark {

const ListSchema& SearchListSchema() {
  static const ListSchema schema = [] {
    ListSchema s;
    s.columns = {
        {G("序号"), 40},       {G("页数"), 40},     {G("商品ID"), 80},   {G("一口价"), 60},
        {G("促销价"), 60},     {G("付款数/收货数"), 90}, {G("下架时间"), 130}, {G("商品网址"), 70},
        {G("商品标题"), 100},  {G("首图地址"), 70}, {G("卖家旺旺"), 110}, {G("店铺地址"), 70},
    };
    // An export is recognised only when its first record, joined with commas, equals this string
    // exactly.
    s.csvHeader =
        G("序号,页数,商品ID,一口价,促销价,付款数/收货数,下架时间,商品网址,商品标题,首图地址,卖家旺旺,店铺地址");
    s.itemIdColumn = kColItemId;
    s.sellerColumn = kColSeller;
    s.itemUrlColumn = kColItemUrl;
    s.listingEndColumn = kColListingEnd;
    s.shopUrlColumn = kColShopUrl;
    return s;
  }();
  return schema;
}

const std::vector<ListColumn>& SearchListColumns() { return SearchListSchema().columns; }

const std::string& SearchListCsvHeader() { return SearchListSchema().csvHeader; }

}  // namespace quillark
