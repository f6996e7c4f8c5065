// One rank query and its list: the rank group of tab 6 (单品查询, 旺旺查询,
// 停止, 导出, 清空数据) and quillark-cli rank. It puts together the rank list
// and the query over it, and saves every query in the history when it ends.
// No Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/collect/collection_run.h"
#include "core/history/history_store.h"
#include "core/lists/rank_list.h"
#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/rank/rank_query.h"

namespace quillark {

struct PatternTable;

struct RankSession {
  // `patterns` (the app end's pattern) must outlive the session.
  RankSession(Surface& surface, const PatternTable& patterns);
  RankSession(const RankSession&) = delete;
  RankSession& operator=(const RankSession&) = delete;

  Surface& surface;
  TextTable list{kRankColumnCount};  // 超级列表框排名查询
  RankQuery query;
  // Where every query is saved when it ends, on a worker of its own; empty:
  // not saved. The window sets it; quillark-cli saves for itself.
  std::string historyPath;
  // Hear (on the saving worker) what the user should know of each save (GBK;
  // empty when nothing, see SearchSession), and that a query has been saved.
  std::function<void(const std::string& note)> onHistoryNote;
  std::function<void()> onHistorySaved;
};

// The history's entry of a rank query: kind rank, its query the item id or
// the seller, its list the "rank" one; `source` says which of the two.
HistoryEntry RankHistoryEntry(const RankRequest& request, std::int64_t startedAt, std::int64_t endedAt, bool stopped,
                              const CollectionProgress& progress);

}  // namespace quillark
