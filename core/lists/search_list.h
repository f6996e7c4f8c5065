// The keyword search list (tab 1): twelve text cells per row in
// a fixed column order that the scrapers, the listing-end lookup, the list
// operations and the analyses all share.
#pragma once

#include <string>
#include <vector>

#include "core/lists/list_schema.h"

namespace quillark {

enum SearchColumn : int {
  kColSerial = 0,       // 序号: 1-based position when the row was written
  kColPage = 1,         // 页数
  kColItemId = 2,       // 商品ID
  kColListPrice = 3,    // 一口价
  kColSalePrice = 4,    // 促销价
  kColSales = 5,        // 付款数/收货数
  kColListingEnd = 6,   // 下架时间 (listing-end lookup)
  kColItemUrl = 7,      // 商品网址
  kColTitle = 8,        // 商品标题
  kColPictureUrl = 9,   // 首图地址
  kColSeller = 10,      // 卖家旺旺
  kColShopUrl = 11,     // 店铺地址 (listing-end lookup)
};
constexpr int kSearchColumnCount = 12;

struct SearchResultRow {
  std::string serial, page, itemId, listPrice, salePrice, sales, listingEnd, itemUrl, title,
      pictureUrl, seller, shopUrl;
};

// Columns, export header and roles of the search list.
const ListSchema& SearchListSchema();

// Titles and widths of the twelve columns, in column order.
const std::vector<ListColumn>& SearchListColumns();

// The header line the 导出 button writes for this list (GBK).
const std::string& SearchListCsvHeader();

}  // namespace quillark
