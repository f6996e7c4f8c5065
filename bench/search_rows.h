// Rows of a search list as collections fill them, for the benchmarks of the
// history and the workbook export.
#pragma once

#include <string>

#include "core/lists/search_list.h"
#include "core/model/text_table.h"
#include "core/text/charset.h"

namespace quillark::bench {

// Row i: ids, prices, sales, listing end, addresses, a title, a seller. A
// `priceShift` moves the prices (and some ids) of every seventh (tenth) row,
// so two collections made with different shifts differ as runs do.
inline void FillSearchRow(TextTable::Row& r, int i, int priceShift = 0) {
  r.assign(kSearchColumnCount, std::string());
  const std::string id = std::to_string(590000000000LL + i + (i % 10 == 0 ? priceShift * 7 : 0));
  r[kColSerial] = std::to_string(i + 1);
  r[kColPage] = std::to_string(i / 44 + 1);
  r[kColItemId] = id;
  r[kColListPrice] = std::to_string(100 + i % 300) + ".00";
  r[kColSalePrice] = std::to_string(50 + (i + (i % 7 == 0 ? priceShift : 0)) % 300) + ".00";
  r[kColSales] = i % 5 == 0 ? G("1.2万人付款") : std::to_string(i % 900) + G("人付款");
  r[kColListingEnd] = "2026-08-0" + std::to_string(1 + i % 7) + " 10:20:30";
  r[kColItemUrl] = "https://item.taobao.com/item.htm?id=" + id;
  r[kColTitle] = G("2026夏季新款雪纺连衣裙女装中长款显瘦气质裙子") + std::to_string(i);
  r[kColPictureUrl] = "https://g-search1.alicdn.com/img/bao/uploaded/i4/i1/TB1q" + id + "_!!0-item_pic.jpg";
  r[kColSeller] = G("某某旗舰店");
}

}  // namespace quillark::bench
