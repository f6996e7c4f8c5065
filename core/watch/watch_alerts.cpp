/*
 * Turns the history's comparison of two collections into alerts and builds the single alert for a
 * failed run. ChangeAlerts picks rank or list handling from the latest collection's kind. Each row
 * of the comparison is kept only when its change passes the watch's rules, and Made stamps every
 * alert with the watch, its query, and the latest collection's id and start. PercentText and
 * Reaches hold the arithmetic that price and sales rows share.
 */
#include "core/watch/watch_alerts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/history/comparison.h"
#include "core/history/rank_comparison.h"
#include "core/lists/rank_list.h"
#include "core/text/charset.h"
#include "core/text/text.h"

namespace quillark {

namespace {

// "+6.2%", "-20%": the move from `a` to `b`, one decimal at most.
std::string PercentText(double a, double b) {
  // Only called with a > 0, so the division is defined.
  const double percent = (b - a) * 100 / a;
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f%%", percent);
  std::string s = text;
  // %.1f always prints one decimal, so a whole move such as "+5.0%" is trimmed to "+5%", while
  // "+6.2%" is kept.
  const std::size_t dot = s.find(".0%");
  if (dot != std::string::npos) s.erase(dot, 2);
  return s;
}

// The move reaches `percent`: compared as |b - a| * 100 >= percent * a with
// a little slack, so 100 to 105 is exactly 5 % and not 4.999...
bool Reaches(double a, double b, double percent) {
  // A zero, negative or unreadable old value alerts on any positive new value, whatever the
  // threshold.
  if (a <= 0) return b > 0;  // from nothing to something
  // Example: a = 100, b = 105, percent = 5 gives 500 >= 500 - 1e-7, so it alerts even if the
  // subtraction leaves 499.9999.
  return std::fabs(b - a) * 100 >= percent * a - 1e-9 * a;
}

Alert Made(const Watch& w, const HistoryCollection& latest, AlertKind kind) {
  Alert a;
  a.at = latest.entry.startedAt;
  a.watchId = w.id;
  a.kind = kind;
  a.query = WatchQuery(w);
  a.collectionId = latest.entry.id;
  return a;
}

void ListAlerts(const Watch& w, const HistoryCollection& base, const HistoryCollection& latest,
                std::vector<Alert>& out) {
  const SavedListLayout* layout = SavedListLayoutNamed(latest.entry.schema);
  // Without a known layout or a sale price column there is nothing to compare, so no list alerts
  // are made.
  if (layout == nullptr || layout->salePrice < 0) return;
  for (const TextTable::Row& r : CompareCollections(base.rows, latest.rows, *layout)) {
    const std::string& change = r[kCmpChange];
    AlertKind kind;
    std::string before, after, moved;
    // New and gone rows show the item's price before and after, one side being empty.
    if (change == G("新上架") || change == G("已消失")) {
      if (!w.rules.newAndGone) continue;
      kind = change == G("新上架") ? AlertKind::NewItem : AlertKind::Gone;
      before = r[kCmpOldPrice];
      after = r[kCmpNewPrice];
    } else {
      const bool price = change == G("价格变化");
      before = r[price ? kCmpOldPrice : kCmpOldSales];
      after = r[price ? kCmpNewPrice : kCmpNewSales];
      // Read as the comparison and the trends read them: a text without a number is 0.
      const double a = AmountInText(before).value_or(0);
      const double b = AmountInText(after).value_or(0);
      if (!Reaches(a, b, price ? w.rules.pricePercent : w.rules.salesPercent)) continue;
      kind = price ? AlertKind::Price : AlertKind::Sales;
      // With no old amount the percentage would divide by zero, so `change` stays empty.
      if (a > 0) moved = PercentText(a, b);
    }
    Alert alert = Made(w, latest, kind);
    alert.itemId = r[kCmpItemId];
    alert.change = moved;
    alert.oldValue = std::move(before);
    alert.newValue = std::move(after);
    alert.title = r[kCmpTitle];
    out.push_back(std::move(alert));
  }
}

void RankAlerts(const Watch& w, const HistoryCollection& base, const HistoryCollection& latest,
                std::vector<Alert>& out) {
  for (const TextTable::Row& r : CompareRankQueries(base.rows, latest.rows)) {
    const std::string& change = r[kRankCmpChange];
    const bool moved = change == G("上升") || change == G("下降");
    if (moved) {
      // atoll reads a text without a number as 0. Only rise and fall are held to the threshold;
      // any other change word (entering, leaving) always alerts.
      const long long a = std::atoll(r[kRankCmpOldOverall].c_str()), b = std::atoll(r[kRankCmpNewOverall].c_str());
      // Example: rank 12 to 8 moves 4 places, which is under the default 5, so it is skipped.
      if (std::llabs(a - b) < w.rules.rankPlaces) continue;
    }
    Alert alert = Made(w, latest, AlertKind::Rank);
    alert.itemId = r[kRankCmpItemId];
    alert.change = change;
    alert.oldValue = r[kRankCmpOldOverall];
    alert.newValue = r[kRankCmpNewOverall];
    // The keyword and end say which of the query's rows moved.
    alert.title = r[kRankCmpKeyword] + " " + r[kRankCmpEnd];
    out.push_back(std::move(alert));
  }
}

}  // namespace

std::vector<Alert> ChangeAlerts(const Watch& watch, const HistoryCollection& base, const HistoryCollection& latest) {
  std::vector<Alert> out;
  // The latest collection's kind decides the comparison, and a rank collection is compared as rank
  // queries.
  if (latest.entry.kind == CollectionKind::Rank)
    RankAlerts(watch, base, latest, out);
  else
    ListAlerts(watch, base, latest, out);
  return out;
}

Alert FailureAlert(const Watch& watch, std::int64_t at, std::string reason, std::int64_t collectionId) {
  Alert a;
  a.at = at;
  a.watchId = watch.id;
  a.kind = AlertKind::Failed;
  a.query = WatchQuery(watch);
  a.change = std::move(reason);
  a.collectionId = collectionId;
  return a;
}

}  // namespace quillark
