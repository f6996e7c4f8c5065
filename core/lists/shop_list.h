// The shop collection list (tab 5): sixteen columns, the
// first holding the row's thumbnail and no text.
#pragma once

#include "core/lists/list_schema.h"

namespace quillark {

enum ShopColumn : int {
  kShopColPicture = 0,      // 单品图片: the row picture, no text
  kShopColSerial = 1,       // 序号
  kShopColItemId = 2,       // 商品id
  kShopColListPrice = 3,    // 一口价
  kShopColSalePrice = 4,    // 促销价
  kShopColMobilePrice = 5,  // 手机价 (held off: stays empty)
  kShopColPayments = 6,     // 付款数 (held off: stays empty)
  kShopColSold = 7,         // 售件数
  kShopColStock = 8,        // 库存量
  kShopColRating = 9,       // 评分
  kShopColCategory = 10,    // 类目
  kShopColListingEnd = 11,  // 下架时间
  kShopColTitle = 12,       // 商品标题
  kShopColItemUrl = 13,     // 商品网址
  kShopColPictureUrl = 14,  // 首图地址
  kShopColAttributes = 15,  // 属性值
};
constexpr int kShopColumnCount = 16;

// Columns, export header and roles of the shop list. The header names the
// id column 商品ID where the list's title says 商品id.
const ListSchema& ShopListSchema();

}  // namespace quillark
