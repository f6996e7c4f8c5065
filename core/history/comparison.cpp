/*
 * Builds the comparison list from two saved collections of one query, and holds that list's schema
 * and the table of saved list layouts that says which columns a comparison reads.
 * CompareCollections maps each side's item ids to their first rows. It then walks the newer rows
 * to emit new-item, price-change and sales-change rows, and walks the older rows to emit rows for
 * items that are gone. Every cell read goes through a bounds-checked helper, so a layout column of
 * -1 or a short row reads as empty text.
 */
#include "core/history/comparison.h"

#include <cmath>
#include <unordered_map>

#include "core/lists/rank_list.h"
#include "core/lists/search_list.h"
#include "core/lists/shop_list.h"
#include "core/text/charset.h"
#include "core/text/text.h"

namespace quillark {

namespace {

// A column that is negative or past the row's end yields a reference to one shared empty string,
// so the layouts' -1 columns and short rows need no checks and cause no copies.
const std::string& Cell(const TextTable::Row& row, int column) {
  static const std::string empty;
  return column >= 0 && column < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(column)] : empty;
}

// Two price or sales texts stand for different amounts; a text without a
// number counts as 0, so "暂无" to "0" is no change.
bool AmountsDiffer(const std::string& a, const std::string& b) {
  // Identical texts are equal without parsing. Otherwise the amounts must differ by more than
  // 1e-7, so floating-point noise between two readings of one amount is no change.
  return a != b && std::fabs(AmountInText(a).value_or(0) - AmountInText(b).value_or(0)) > 1e-7;
}

// Positions of each id's first row.
std::unordered_map<std::string, std::size_t> FirstRows(const std::vector<TextTable::Row>& rows, int idColumn) {
  std::unordered_map<std::string, std::size_t> at;
  at.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& id = Cell(rows[i], idColumn);
    // emplace keeps an existing key, so a repeated id stays mapped to its first row; rows with an
    // empty id are not indexed at all.
    if (!id.empty()) at.emplace(id, i);
  }
  return at;
}

}  // namespace

const ListSchema& ComparisonListSchema() {
  static const ListSchema schema = [] {
    ListSchema s;
    s.columns = {{G("商品ID"), 100},  {G("变化"), 70},   {G("原促销价"), 70},  {G("现促销价"), 70},
                 {G("原销量"), 80},   {G("现销量"), 80}, {G("下架时间"), 130}, {G("商品标题"), 300}};
    s.csvHeader = G("商品ID,变化,原促销价,现促销价,原销量,现销量,下架时间,商品标题");
    s.itemIdColumn = kCmpItemId;
    s.listingEndColumn = kCmpListingEnd;
    return s;
  }();
  return schema;
}

const SavedListLayout* SavedListLayoutNamed(std::string_view name) {
  // A fixed table searched by exact name; the layouts with -1 columns have nothing to compare, so
  // a comparison of them leaves price, sales and title cells empty.
  static const SavedListLayout layouts[] = {
      {"search", &SearchListSchema(), G("数据采集"), kColSalePrice, kColSales, kColTitle},
      {"shop", &ShopListSchema(), G("天猫店铺商品采集"), kShopColSalePrice, kShopColSold, kShopColTitle},
      {"comparison", &ComparisonListSchema(), G("对比"), -1, -1, -1},
      {"rank", &RankListSchema(), G("排名查询"), -1, -1, -1},
      {"rank-comparison", &RankComparisonListSchema(), G("排名对比"), -1, -1, -1},
  };
  for (const SavedListLayout& l : layouts)
    if (name == l.name) return &l;
  return nullptr;
}

std::vector<TextTable::Row> CompareCollections(const std::vector<TextTable::Row>& older,
                                               const std::vector<TextTable::Row>& newer,
                                               const SavedListLayout& layout) {
  const ListSchema& schema = *layout.schema;
  const int id = schema.itemIdColumn;
  // Both maps are built once, so each lookup below is a hash lookup; the id and listing-end
  // columns come from the compared list's schema, not the comparison schema.
  const auto olderAt = FirstRows(older, id);
  const auto newerAt = FirstRows(newer, id);
  std::vector<TextTable::Row> out;

  // Old cells are filled only when an older row is given, new cells only with a newer row, and the
  // title prefers the newer row, so at least one of o and n must be non-null.
  auto add = [&](const std::string& itemId, const std::string& change, const TextTable::Row* o,
                 const TextTable::Row* n, std::string listingEnd) {
    TextTable::Row r(kComparisonColumnCount);
    r[kCmpItemId] = itemId;
    r[kCmpChange] = change;
    if (o != nullptr) {
      r[kCmpOldPrice] = Cell(*o, layout.salePrice);
      r[kCmpOldSales] = Cell(*o, layout.sales);
    }
    if (n != nullptr) {
      r[kCmpNewPrice] = Cell(*n, layout.salePrice);
      r[kCmpNewSales] = Cell(*n, layout.sales);
    }
    r[kCmpListingEnd] = std::move(listingEnd);
    r[kCmpTitle] = Cell(n != nullptr ? *n : *o, layout.title);
    out.push_back(std::move(r));
  };

  for (std::size_t i = 0; i < newer.size(); ++i) {
    const std::string& itemId = Cell(newer[i], id);
    // Rows without an id are skipped, and so is every later row of a repeated id, because only the
    // first index stored in newerAt passes; at() cannot throw here since every non-empty id was
    // indexed.
    if (itemId.empty() || newerAt.at(itemId) != i) continue;
    const TextTable::Row& n = newer[i];
    const std::string& newEnd = Cell(n, schema.listingEndColumn);
    const auto found = olderAt.find(itemId);
    if (found == olderAt.end()) {
      add(itemId, G("新上架"), nullptr, &n, newEnd);
      continue;
    }
    const TextTable::Row& o = older[found->second];
    const std::string& oldEnd = Cell(o, schema.listingEndColumn);
    // The listing-end text is carried only when it changed; equal texts give an empty cell.
    const std::string endChange = newEnd != oldEnd ? newEnd : std::string();
    const std::string& oldPrice = Cell(o, layout.salePrice);
    const std::string& newPrice = Cell(n, layout.salePrice);
    // Price and sales are tested separately, so one item can give two rows, price first, each with
    // the same listing-end text.
    if (AmountsDiffer(oldPrice, newPrice))
      add(itemId, G("价格变化"), &o, &n, endChange);
    const std::string& oldSales = Cell(o, layout.sales);
    const std::string& newSales = Cell(n, layout.sales);
    if (AmountsDiffer(oldSales, newSales))
      add(itemId, G("销量变化"), &o, &n, endChange);
  }
  // Second pass, in older order: the first row of each id that newer lacks becomes a gone row with
  // old values only and no listing-end text.
  for (std::size_t i = 0; i < older.size(); ++i) {
    const std::string& itemId = Cell(older[i], id);
    if (itemId.empty() || olderAt.at(itemId) != i || newerAt.count(itemId) != 0) continue;
    add(itemId, G("已消失"), &older[i], nullptr, {});
  }
  return out;
}

}  // namespace quillark
