// The manual collection list (tab 4): twelve columns, untitled
// and 50 pixels wide until a parser gives the leading ones the titles and
// widths of its column set. Columns beyond the set keep what they had.
#pragma once

#include "core/lists/list_schema.h"

namespace quillark {

constexpr int kManualColumnCount = 12;
// The column "复制该款链接" copies, whatever set the list shows (网址 in the
// shop-page and listing sets).
constexpr int kManualColItemUrl = 6;

// The column sets the parsers give the list, each with its own export header.
enum class ManualColumnSet {
  ShopPage,              // Tmall and Taobao shop pages
  CustomerLoss,          // the customer-loss report
  Listing,               // category and search pages
  PromotionDeclaration,  // the promotion-declaration checker
};

// The list as the window creates it: twelve untitled columns of width 50, no
// export header; its item-address role is the column copy link reads.
const ListSchema& ManualListSchema();
// The titles, widths and export header of one column set (only the set's
// own columns; roles where the set has them).
const ListSchema& ManualListSchema(ManualColumnSet set);

}  // namespace quillark
