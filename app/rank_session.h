// One rank query and its list: the rank group of tab 6 (单品查询, 旺旺查询,
// 停止, 导出, 清空数据) and quillark-cli rank. It puts together the rank list
// and the query over it, and saves every query in the history when it ends.
// No Qt.
#pragma once

#include <cstdint>
#include <string>

#include "app/search_history.h"
#include "core/collect/collection_run.h"
#include "core/history/history_store.h"
#include "core/lists/rank_list.h"
#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/rank/rank_query.h"

namespace quillark {

struct PatternTable;

struct RankSession : HistorySaving {
  // `patterns` (the app end's pattern) must outlive the session.
  RankSession(Surface& surface, const PatternTable& patterns);
  RankSession(const RankSession&) = delete;
  RankSession& operator=(const RankSession&) = delete;

  Surface& surface;
  TextTable list{kRankColumnCount};  // 超级列表框排名查询
  RankQuery query;
  // Every query is saved when it ends (HistorySaving).
};

// The history's entry of a rank query: kind rank, its query the item id or
// the seller, its list the "rank" one; `source` says which of the two.
HistoryEntry RankHistoryEntry(const RankRequest& request, std::int64_t startedAt, std::int64_t endedAt, bool stopped,
                              const CollectionProgress& progress);

}  // namespace quillark
