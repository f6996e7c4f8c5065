/*
 * Builds chart series for one query from its saved collections. CollectionsOf first lists the
 * collections of exactly that kind and query that count, keyed by id with their start time and
 * saved layout. RowsOfQuery then streams rows oldest collection first, and a callback turns them
 * into points. ItemTrend keeps one item's price and sales at its first row per collection.
 * RankTrend makes one series per (关键词, 端) and keeps the best place per collection. Point order
 * therefore comes from the order in which RowsOfQuery delivers rows.
 */
#include "core/history/trend.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <utility>

#include "core/history/comparison.h"
#include "core/lists/rank_list.h"
#include "core/text/charset.h"
#include "core/text/text.h"

namespace quillark {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const std::string& Cell(const TextTable::Row& row, int column) {
  static const std::string empty;
  return column >= 0 && column < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(column)] : empty;
}

// What the trend needs of each collection of the query.
struct Collection {
  // The collection's startedAt, which is used as each point's time.
  std::int64_t time = 0;
  // The layout of the collection's own saved schema. ItemTrend skips the collection when this is
  // null.
  const SavedListLayout* layout = nullptr;
  bool counted = false;  // search and shop: the item's first row was read
};

// exactQuery stops a query from also matching longer queries that contain it. Collections left out
// of this map make RowsOfQuery's rows from them drop out in the callbacks.
std::unordered_map<std::int64_t, Collection> CollectionsOf(HistoryStore& store, const TrendRequest& request) {
  HistoryFilter filter;
  filter.kind = request.kind;
  filter.query = request.query;
  filter.exactQuery = true;
  std::unordered_map<std::int64_t, Collection> collections;
  for (const HistoryEntry& e : store.List(filter)) {
    if (e.end == CollectionEnd::Failed) continue;  // no page: nothing known of the market
    if (!request.source.empty() && e.source != request.source) continue;
    collections[e.id] = Collection{e.startedAt, SavedListLayoutNamed(e.schema), false};
  }
  return collections;
}

// 总排名 as a place: digits only. Anything else says why there is none.
std::optional<long long> Place(const std::string& overall) {
  // At most nine digits, so std::atoll cannot overflow. "前3页未找到" or an empty cell gives no place,
  // and therefore a gap.
  if (overall.empty() || overall.size() > 9) return std::nullopt;
  for (char c : overall)
    if (!IsDigit(c)) return std::nullopt;
  return std::atoll(overall.c_str());
}

Trend ItemTrend(HistoryStore& store, const TrendRequest& request) {
  Trend trend;
  trend.series = {TrendSeries{G("价格"), {}}, TrendSeries{G("销量"), {}}};
  // With no item given, both series are returned empty and ok stays true.
  if (request.itemId.empty()) return trend;
  auto collections = CollectionsOf(store, request);
  // Only the item's rows leave the database.
  const int idColumn = SavedListLayoutNamed(KindName(request.kind))->schema->itemIdColumn;
  trend.ok = store.RowsOfQuery(request.kind, request.query, {idColumn, request.itemId},
                               [&](std::int64_t id, TextTable::Row row) {
                                 const auto found = collections.find(id);
                                 if (found == collections.end()) return;
                                 Collection& c = found->second;
                                 // counted keeps only the item's first row in a collection. A
                                 // collection without a sale price column gives no point at all.
                                 if (c.counted || c.layout == nullptr || c.layout->salePrice < 0) return;
                                 if (Cell(row, c.layout->schema->itemIdColumn) != request.itemId) return;
                                 c.counted = true;
                                 // A cell without an amount gives no point in that series, so
                                 // price and sales can have different gaps.
                                 if (auto price = AmountInText(Cell(row, c.layout->salePrice)))
                                   trend.series[0].points.push_back({c.time, *price, id});
                                 if (auto sales = AmountInText(Cell(row, c.layout->sales)))
                                   trend.series[1].points.push_back({c.time, *sales, id});
                               });
  return trend;
}

Trend RankTrend(HistoryStore& store, const TrendRequest& request) {
  Trend trend;
  const auto collections = CollectionsOf(store, request);
  std::map<std::pair<std::string, std::string>, std::size_t> seriesOf;  // (关键词, 端)
  trend.ok = store.RowsOfQuery(
      request.kind, request.query, {}, [&](std::int64_t id, TextTable::Row row) {
        const auto found = collections.find(id);
        if (found == collections.end()) return;
        const std::string& keyword = Cell(row, kRankColKeyword);
        if (!request.keyword.empty() && keyword != request.keyword) return;
        const std::string& end = Cell(row, kRankColEnd);
        // A series is created the first time its key is seen, even when none of its rows has a
        // place, so it can stay empty.
        auto [at, added] = seriesOf.emplace(std::make_pair(keyword, end), trend.series.size());
        if (added) trend.series.push_back(TrendSeries{keyword + " " + end, {}});
        const std::size_t s = at->second;
        const std::optional<long long> place = Place(Cell(row, kRankColOverall));
        if (!place) return;
        auto& points = trend.series[s].points;
        const auto value = static_cast<double>(*place);
        // RowsOfQuery delivers one collection's rows together, so a last point with this id
        // belongs to the same collection. For example, places 8 and then 3 leave 3.
        if (!points.empty() && points.back().collection == id) {
          // A seller's items on one keyword and end: the best place counts.
          if (value < points.back().value) points.back().value = value;
          return;
        }
        points.push_back({found->second.time, value, id});
      });
  return trend;
}

}  // namespace

Trend LoadTrend(HistoryStore& store, const TrendRequest& request) {
  // An unusable store gives ok false and no series.
  if (!store.Ok()) return Trend{false, {}};
  return request.kind == CollectionKind::Rank ? RankTrend(store, request) : ItemTrend(store, request);
}

}  // namespace quillark
