// Alert rules at and around their thresholds, on collections as the history
// keeps them: list rows keyed by 商品ID and rank rows by keyword and end.
#include "core/watch/watch_alerts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lists/rank_list.h"
#include "core/text/charset.h"
#include "tests/watch/watch_test_support.h"

namespace quillark {
namespace {

using testing::ItemOnPage;
using testing::SearchRows;
using testing::SearchWatch;

// Builds a search collection whose start time is 1000 × id. The test can then check that alerts
// carry the later collection's id and start: collection 2 gives at 2000.
HistoryCollection Collection(const std::vector<ItemOnPage>& items, std::int64_t id) {
  HistoryCollection c;
  c.entry.id = id;
  c.entry.kind = CollectionKind::Search;
  c.entry.schema = "search";
  c.entry.startedAt = 1000 * id;
  c.rows = SearchRows(items);
  return c;
}

// Cases whose rules are {} use the defaults. Under them, a move of exactly 5% in price or exactly
// 20% in sales alerts, and anything smaller does not. The other cases raise or lower the price
// threshold.
TEST(WatchAlerts, PriceAndSalesAlertAtTheirThresholdsEitherWay) {
  const struct {
    const char* what;
    ItemOnPage before, after;
    AlertRules rules;
    std::vector<AlertKind> alerts;
    const char* change;  // of the first alert
  } cases[] = {
      {"price +5% exactly", {"1", "100.00", "10"}, {"1", "105.00", "10"}, {}, {AlertKind::Price}, "+5%"},
      {"price just under +5%", {"1", "100.00", "10"}, {"1", "104.99", "10"}, {}, {}, ""},
      {"price -5% exactly", {"1", "100.00", "10"}, {"1", "95.00", "10"}, {}, {AlertKind::Price}, "-5%"},
      {"price just under -5%", {"1", "100.00", "10"}, {"1", "95.01", "10"}, {}, {}, ""},
      {"price of a third: no float slack lost", {"1", "30.00", "10"}, {"1", "31.50", "10"}, {}, {AlertKind::Price}, "+5%"},
      {"price threshold raised", {"1", "100.00", "10"}, {"1", "109.00", "10"}, {true, 10, 20, 5}, {}, ""},
      {"price threshold lowered", {"1", "100.00", "10"}, {"1", "101.00", "10"}, {true, 1, 20, 5}, {AlertKind::Price}, "+1%"},
      {"sales +20% exactly", {"1", "50", "100人付款"}, {"1", "50", "120人付款"}, {}, {AlertKind::Sales}, "+20%"},
      {"sales +19%", {"1", "50", "100人付款"}, {"1", "50", "119人付款"}, {}, {}, ""},
      {"sales -20%", {"1", "50", "1.5万人付款"}, {"1", "50", "1.2万人付款"}, {}, {AlertKind::Sales}, "-20%"},
      {"sales in thousands", {"1", "50", "1,000"}, {"1", "50", "1,200"}, {}, {AlertKind::Sales}, "+20%"},
      {"sales after a word", {"1", "50", G("月销 300+")}, {"1", "50", G("月销 360+")}, {}, {AlertKind::Sales}, "+20%"},
      {"price in thousands", {"1", "1,000.00", "5"}, {"1", "1,100.00", "5"}, {}, {AlertKind::Price}, "+10%"},
      {"sales from none", {"1", "50", "0人付款"}, {"1", "50", "3人付款"}, {}, {AlertKind::Sales}, ""},
      {"price and sales both", {"1", "100", "100"}, {"1", "80", "50"}, {}, {AlertKind::Price, AlertKind::Sales}, "-20%"},
      {"unchanged", {"1", "100", "100"}, {"1", "100.00", "100"}, {}, {}, ""},
  };
  // Each case builds a fresh watch with id 7 and compares collection 1 (before) with collection 2
  // (after). The alert kinds must come in the listed order, price before sales when both change.
  for (const auto& c : cases) {
    Watch w = SearchWatch("连衣裙");
    w.id = 7;
    w.rules = c.rules;
    // Each collection holds a single item, so every alert here concerns item "1".
    const auto alerts = ChangeAlerts(w, Collection({c.before}, 1), Collection({c.after}, 2));
    std::vector<AlertKind> kinds;
    for (const Alert& a : alerts) kinds.push_back(a.kind);
    EXPECT_EQ(kinds, c.alerts) << c.what;
    // Only the first alert's fields are checked. A case with no alert ends once its empty kind
    // list has matched.
    if (alerts.empty()) continue;
    EXPECT_EQ(alerts[0].change, c.change) << c.what;
    EXPECT_EQ(alerts[0].itemId, "1") << c.what;
    EXPECT_EQ(alerts[0].watchId, 7) << c.what;
    EXPECT_EQ(alerts[0].collectionId, 2) << c.what;
    EXPECT_EQ(alerts[0].at, 2000) << c.what;
    EXPECT_EQ(alerts[0].query, G("连衣裙")) << c.what;
    // The old and new values are the page text exactly as the rows hold it, not parsed numbers.
    // That is why they are compared with the case strings directly.
    const bool price = alerts[0].kind == AlertKind::Price;
    EXPECT_EQ(alerts[0].oldValue, price ? c.before.price : c.before.sales) << c.what;
    EXPECT_EQ(alerts[0].newValue, price ? c.after.price : c.after.sales) << c.what;
  }
}

TEST(WatchAlerts, NewAndGoneItemsUnlessSwitchedOff) {
  // Item 1 is only in the base, item 3 only in the latest, and item 2 is unchanged in both. So
  // exactly two alerts come out, the new one before the gone one.
  const auto base = Collection({{"1", "10", "1"}, {"2", "20", "2"}}, 1);
  const auto latest = Collection({{"2", "20", "2"}, {"3", "30", "3"}}, 2);
  Watch w = SearchWatch("k");
  auto alerts = ChangeAlerts(w, base, latest);
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].kind, AlertKind::NewItem);
  EXPECT_EQ(alerts[0].itemId, "3");
  // A new item carries its price as the new value, and a gone item carries its price as the old
  // value.
  EXPECT_EQ(alerts[0].newValue, "30");
  EXPECT_EQ(alerts[0].title, "title 3");
  EXPECT_EQ(alerts[1].kind, AlertKind::Gone);
  EXPECT_EQ(alerts[1].itemId, "1");
  EXPECT_EQ(alerts[1].oldValue, "10");
  // Turning newAndGone off silences both kinds. Nothing else differs, so the list is empty.
  w.rules.newAndGone = false;
  EXPECT_TRUE(ChangeAlerts(w, base, latest).empty());
}

TEST(WatchAlerts, RankMovesAtTheirThresholdEnteringAndLeaving) {
  // Builds one rank row on the PC end for a keyword, with the given overall rank text and the item
  // id the watch targets.
  const auto row = [](const char* keyword, const std::string& overall) {
    TextTable::Row r(kRankColumnCount);
    r[kRankColKeyword] = G(keyword);
    r[kRankColEnd] = RankEndName(RankEnd::Pc);
    r[kRankColOverall] = overall;
    r[kRankColItemId] = "524375412093";
    return r;
  };
  // The not-found text for a depth of 20 counts as a known absence. The not-fetched text used
  // below counts as unknown.
  const std::string notFound = RankNotFoundText(20);
  const struct {
    const char* what;
    std::string before, after;
    int places;
    const char* change;  // "" for no alert
  } cases[] = {
      {"down 5", "5", "10", 5, "下降"},    {"down 4", "5", "9", 5, ""},   {"up 5", "20", "15", 5, "上升"},
      {"up 4", "20", "16", 5, ""},         {"up 4, rule 4", "20", "16", 4, "上升"},
      {"entered", notFound, "300", 5, "新进入"}, {"left", "3", notFound, 5, "跌出"},
      {"unknown before", RankNotFetchedText(2), "3", 5, ""},
  };
  // A move of at least rankPlaces places in either direction alerts (5 to 10 alerts, 5 to 9 does
  // not). Entering from not found, or leaving to not found, alerts regardless of distance. An
  // unknown earlier rank gives no alert.
  for (const auto& c : cases) {
    HistoryCollection base, latest;
    base.entry.kind = latest.entry.kind = CollectionKind::Rank;
    base.entry.schema = latest.entry.schema = "rank";
    base.rows = {row("雪纺连衣裙", c.before)};
    latest.rows = {row("雪纺连衣裙", c.after)};
    Watch w;
    w.kind = CollectionKind::Rank;
    w.rank.target = "524375412093";
    // Only the places rule is set; the rank alert does not depend on the price or sales
    // thresholds.
    w.rules.rankPlaces = c.places;
    const auto alerts = ChangeAlerts(w, base, latest);
    // An empty change text in a case means no alert at all is expected.
    if (std::string(c.change).empty()) {
      EXPECT_TRUE(alerts.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(alerts.size(), 1u) << c.what;
    EXPECT_EQ(alerts[0].kind, AlertKind::Rank) << c.what;
    EXPECT_EQ(alerts[0].change, G(c.change)) << c.what;
    EXPECT_EQ(alerts[0].oldValue, c.before) << c.what;
    EXPECT_EQ(alerts[0].newValue, c.after) << c.what;
    EXPECT_EQ(alerts[0].itemId, "524375412093") << c.what;
    // For a rank watch the query is the target item id. The title joins the keyword and the end's
    // name.
    EXPECT_EQ(alerts[0].query, "524375412093") << c.what;
    EXPECT_EQ(alerts[0].title, G("雪纺连衣裙 电脑端")) << c.what;
  }
}

}  // namespace
}  // namespace quillark
