// The rank list (tab 6's rank query): one row per keyword and end of a rank
// query (or per item of the seller found there), and the comparison list of
// two rank queries of one item or seller.
#pragma once

#include "core/lists/list_schema.h"

namespace quillark {

enum RankColumn : int {
  kRankColSerial = 0,    // 序号: the row's position at its append
  kRankColKeyword = 1,   // 关键词
  kRankColEnd = 2,       // 端: 电脑端 or 手机端
  kRankColPage = 3,      // 页码
  kRankColPosition = 4,  // 位置: 1-based place on that page
  kRankColOverall = 5,   // 总排名, or why there is none
  kRankColItemId = 6,    // 商品ID
  kRankColTitle = 7,     // 商品标题
  kRankColPrice = 8,     // 价格: the sale price
  kRankColSales = 9,     // 销量: the sales text as the search list writes it
  kRankColSeller = 10,   // 卖家旺旺
};
constexpr int kRankColumnCount = 11;

const ListSchema& RankListSchema();

enum RankComparisonColumn : int {
  kRankCmpKeyword = 0,     // 关键词
  kRankCmpEnd = 1,         // 端
  kRankCmpChange = 2,      // 变化: 上升, 下降, 新进入, 跌出
  kRankCmpOldOverall = 3,  // 原总排名
  kRankCmpNewOverall = 4,  // 现总排名
  kRankCmpItemId = 5,      // 商品ID
  kRankCmpTitle = 6,       // 商品标题
};
constexpr int kRankComparisonColumnCount = 7;

const ListSchema& RankComparisonListSchema();

}  // namespace quillark
