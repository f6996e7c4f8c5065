/*
 * Tests LoadTrend, which reads a HistoryStore and builds named series of (start time, value)
 * points for one query. Search and shop trends always give a price series and a sales series for
 * one item. Rank trends give one series per keyword and end. Points come oldest first. Failed
 * collections and unreadable cells add no point.
 */
#include "core/history/trend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/lists/rank_list.h"
#include "core/lists/search_list.h"
#include "core/lists/shop_list.h"
#include "core/text/charset.h"

namespace quillark {
namespace {

namespace fs = std::filesystem;

using Points = std::vector<std::pair<std::int64_t, double>>;

// Flattens a series into (time, value) pairs so a whole series can be compared at once.
Points PointsOf(const TrendSeries& s) {
  Points p;
  for (const TrendPoint& t : s.points) p.emplace_back(t.time, t.value);
  return p;
}

// Each case gets a history file of its own in a folder removed afterwards.
class TrendHistory : public ::testing::Test {
 protected:
  TrendHistory()
      : dir_(fs::path(::testing::TempDir()) /
             ("trend_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        store_((fs::remove_all(dir_), fs::create_directories(dir_), (dir_ / "history.sqlite3").string())) {}
  ~TrendHistory() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void Save(CollectionKind kind, const std::string& query, std::int64_t started, CollectionEnd end,
            const std::vector<TextTable::Row>& rows, const std::string& source = {}) {
    HistoryEntry e;
    e.kind = kind;
    e.query = query;
    e.source = source;
    e.startedAt = started;
    e.endedAt = started + 10;
    e.end = end;
    e.schema = KindName(kind);
    // The schema name is taken from the kind, and every saved run ends 10 seconds after it starts.
    ASSERT_NE(store_.Save(e, rows), 0) << store_.Note();
  }

  fs::path dir_;
  HistoryStore store_;
};

TextTable::Row SearchRow(const std::string& id, const char* price, const char* sales) {
  TextTable::Row r(kSearchColumnCount);
  r[kColItemId] = id;
  r[kColSalePrice] = G(price);
  r[kColSales] = G(sales);
  r[kColTitle] = G("连衣裙");
  return r;
}

TEST_F(TrendHistory, SearchItemPriceAndSalesAcrossCollectionsWithGapsWhereAbsentOrUnreadable) {
  const std::string item = "590001";
  const std::string q = G("连衣裙");
  // Another item whose title is the id: found by the database filter, not the item.
  TextTable::Row decoy = SearchRow("590002", "1.00", "1");
  decoy[kColTitle] = item;
  Save(CollectionKind::Search, q, 1000, CollectionEnd::Finished,
       {SearchRow("5900011", "2.00", "2"), SearchRow(item, "128.00", "1.2万"), decoy});
  Save(CollectionKind::Search, q, 2000, CollectionEnd::Finished, {decoy, SearchRow("590003", "5", "5")});
  // Saved out of time order: the points still come oldest first.
  Save(CollectionKind::Search, q, 5000, CollectionEnd::Finished,
       {SearchRow(item, "120", "300+"), SearchRow(item, "1", "1")});
  // A failed run adds no point; the stopped run at 4000 does count.
  Save(CollectionKind::Search, q, 3000, CollectionEnd::Failed, {SearchRow(item, "7", "7")});
  Save(CollectionKind::Search, q, 4000, CollectionEnd::Stopped, {SearchRow(item, "99.50", "暂无")});
  // The same item under another query or kind is not this query's trend.
  Save(CollectionKind::Search, G("连衣裙女"), 4500, CollectionEnd::Finished, {SearchRow(item, "8", "8")});

  const Trend trend = LoadTrend(store_, {CollectionKind::Search, q, item, {}, {}});
  ASSERT_TRUE(trend.ok);
  ASSERT_EQ(trend.series.size(), 2u);
  EXPECT_EQ(trend.series[0].name, G("价格"));
  EXPECT_EQ(trend.series[1].name, G("销量"));
  // 1000 comes before 4000 and 5000 despite the save order, and 2000 is missing because the item
  // was absent then. The sales values 1.2万 and 300+ read as 12000 and 300, the unreadable value at
  // 4000 is skipped, and only the first of the two rows at 5000 counts.
  EXPECT_EQ(PointsOf(trend.series[0]), (Points{{1000, 128}, {4000, 99.5}, {5000, 120}}));
  EXPECT_EQ(PointsOf(trend.series[1]), (Points{{1000, 12000}, {5000, 300}}));

  // No item, or an item never collected: both series, no points.
  for (const std::string& id : {std::string(), std::string("1")}) {
    const Trend none = LoadTrend(store_, {CollectionKind::Search, q, id, {}, {}});
    ASSERT_EQ(none.series.size(), 2u);
    // An empty or unknown item still gives both series.
    EXPECT_TRUE(none.series[0].points.empty() && none.series[1].points.empty());
  }
}

TEST_F(TrendHistory, ShopItemReadsTheShopListsPriceAndSoldColumns) {
  auto row = [](const char* price, const char* sold) {
    TextTable::Row r(kShopColumnCount);
    r[kShopColItemId] = "7001";
    r[kShopColSalePrice] = price;
    r[kShopColSold] = sold;
    r[kShopColListPrice] = "999";
    return r;
  };
  const std::string shop = "https://shop1.tmall.com";
  Save(CollectionKind::Shop, shop, 100, CollectionEnd::Finished, {row("59.90", "")});
  Save(CollectionKind::Shop, shop, 200, CollectionEnd::Finished, {row("49.90", "1200")});
  const Trend trend = LoadTrend(store_, {CollectionKind::Shop, shop, "7001", {}, {}});
  // The list-price column of 999 is ignored, and the empty sold cell at 100 adds no sales point.
  EXPECT_EQ(PointsOf(trend.series[0]), (Points{{100, 59.9}, {200, 49.9}}));
  EXPECT_EQ(PointsOf(trend.series[1]), (Points{{200, 1200}}));
}

TextTable::Row RankRow(const char* keyword, const char* end, const std::string& overall) {
  TextTable::Row r(kRankColumnCount);
  r[kRankColKeyword] = G(keyword);
  r[kRankColEnd] = G(end);
  r[kRankColOverall] = G(overall.c_str());
  return r;
}

TEST_F(TrendHistory, RankPlacesPerKeywordAndEndWithNotFoundAndUnfetchedAsGaps) {
  const std::string item = "590001";
  const std::string single = G("单品查询");
  Save(CollectionKind::Rank, item, 100, CollectionEnd::Finished,
       {RankRow("连衣裙", "电脑端", "12"), RankRow("连衣裙", "手机端", "前3页未找到"), RankRow("半身裙", "电脑端", "40")},
       single);
  Save(CollectionKind::Rank, item, 200, CollectionEnd::Finished,
       {RankRow("连衣裙", "电脑端", "8"), RankRow("连衣裙", "手机端", "30"), RankRow("半身裙", "电脑端", "第2页未能获取")},
       single);
  Save(CollectionKind::Rank, item, 300, CollectionEnd::Failed, {RankRow("连衣裙", "电脑端", "1")}, single);
  // A seller query of the same text: left out when the source is asked for.
  Save(CollectionKind::Rank, item, 400, CollectionEnd::Finished,
       {RankRow("连衣裙", "电脑端", "9"), RankRow("连衣裙", "电脑端", "5")}, G("旺旺查询"));

  const Trend trend = LoadTrend(store_, {CollectionKind::Rank, item, {}, {}, single});
  ASSERT_TRUE(trend.ok);
  ASSERT_EQ(trend.series.size(), 3u);
  EXPECT_EQ(trend.series[0].name, G("连衣裙 电脑端"));
  EXPECT_EQ(trend.series[1].name, G("连衣裙 手机端"));
  EXPECT_EQ(trend.series[2].name, G("半身裙 电脑端"));
  // Series follow the order in which each keyword and end pair first appears; the not-found and
  // not-fetched cells leave gaps, and the failed run at 300 adds nothing.
  EXPECT_EQ(PointsOf(trend.series[0]), (Points{{100, 12}, {200, 8}}));
  EXPECT_EQ(PointsOf(trend.series[1]), (Points{{200, 30}}));
  EXPECT_EQ(PointsOf(trend.series[2]), (Points{{100, 40}}));

  // Any source: the seller's best place on that keyword and end counts.
  const Trend filtered = LoadTrend(store_, {CollectionKind::Rank, item, {}, G("连衣裙"), {}});
  ASSERT_EQ(filtered.series.size(), 2u);
  // With a keyword and no source, the seller query at 400 counts with the smaller of its two
  // places: 5, not 9.
  EXPECT_EQ(PointsOf(filtered.series[0]), (Points{{100, 12}, {200, 8}, {400, 5}}));
}

TEST_F(TrendHistory, UnknownQueryGivesNoPointsAndAnUnusableHistorySaysSo) {
  Save(CollectionKind::Rank, "1", 100, CollectionEnd::Finished, {RankRow("裙", "电脑端", "1")});
  const Trend none = LoadTrend(store_, {CollectionKind::Rank, "2", {}, {}, {}});
  // An unknown rank query is still ok, and it has no series at all, not empty ones.
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.series.empty());

  fs::create_directories(dir_ / "blocked");
  // A folder cannot be opened as the database file, so the store fails and LoadTrend reports that
  // it is not ok.
  HistoryStore broken((dir_ / "blocked").string());  // a folder is not a database file
  ASSERT_FALSE(broken.Ok());
  EXPECT_FALSE(LoadTrend(broken, {CollectionKind::Search, "x", "1", {}, {}}).ok);
}

}  // namespace
}  // namespace quillark
