// A watch run's alerts: the history's comparison of two collections (or two
// rank queries) kept where the change reaches the watch's rules.
#pragma once

#include <string>
#include <vector>

#include "core/history/history_store.h"
#include "core/watch/watch.h"

namespace quillark {

// The alerts between `base` (the watch's last finished collection) and
// `latest` under `watch.rules`, stamped with the watch, its query,
// latest's id and start. Items are matched by 商品ID, rank rows by keyword
// and end, as the history's 对比 matches them. A price or sales that cannot
// be read as a number on either side, or an old value of 0, alerts only
// when the other side is a positive number (from nothing to something).
std::vector<Alert> ChangeAlerts(const Watch& watch, const HistoryCollection& base, const HistoryCollection& latest);

// The one alert of a run that collected nothing usable (GBK reason, e.g.
// no page could be fetched, or the page that asked for a login).
Alert FailureAlert(const Watch& watch, std::int64_t at, std::string reason, std::int64_t collectionId);

}  // namespace quillark
