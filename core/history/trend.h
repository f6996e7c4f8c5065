// The trend of one query across its saved collections: for a keyword search
// or a shop, one item's sale price and sales at each collection; for a rank
// query, the 总排名 of each keyword and end. The window's chart and
// `history trend` draw the same series.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/history_store.h"

namespace quillark {

struct TrendRequest {
  CollectionKind kind = CollectionKind::Search;
  std::string query;    // GBK, exactly as saved
  std::string itemId;   // search and shop: the item (商品ID); required there
  std::string keyword;  // rank: only this keyword's series; empty: every keyword
  std::string source;   // rank: only queries of this source (单品查询 / 旺旺查询); empty: any
};

struct TrendPoint {
  std::int64_t time = 0;  // the collection's start, seconds since the epoch
  double value = 0;
  std::int64_t collection = 0;  // its id: two collections may start in one second
};

struct TrendSeries {
  std::string name;  // GBK: 价格, 销量, or "<关键词> 电脑端" / "<关键词> 手机端"
  std::vector<TrendPoint> points;  // oldest first, at most one per collection
};

struct Trend {
  bool ok = true;  // false: the history could not be read
  // Search and shop: 价格 then 销量, both present even when empty. Rank: one
  // per keyword and end in the order they first appear.
  std::vector<TrendSeries> series;
};

// Every collection of the request's kind and query counts, finished or
// stopped (a stopped one holds the prices of the pages it reached); a failed
// one fetched no page and is skipped. A collection gives a point only where
// it holds a number: an item absent from it, a cell without a number, or a
// keyword not found within the pages searched ("前N页未找到") or not fetched
// leaves a gap, never a zero. An item seen twice in one collection counts
// at its first row; a seller found several times on one keyword and end
// counts at its best place.
Trend LoadTrend(HistoryStore& store, const TrendRequest& request);

}  // namespace quillark
