/*
 * Wires a rank query to its list and saves each finished query to the history through the shared
 * run-saving path.
 */
#include "app/rank_session.h"

#include <utility>

#include "core/text/charset.h"

namespace quillark {

RankSession::RankSession(Surface& surface_, const PatternTable& patterns)
    : surface(surface_), query(list, surface_, patterns) {
  query.onRunEnd = [this](std::shared_ptr<CollectionRun> run, const RankRequest& request, std::int64_t started) {
    SaveRunWhenEnded(*this, list, std::move(run),
                     [request, started](std::int64_t ended, bool stopped, const CollectionProgress& p) {
                       return RankHistoryEntry(request, started, ended, stopped, p);
                     });
  };
}

HistoryEntry RankHistoryEntry(const RankRequest& request, std::int64_t startedAt, std::int64_t endedAt, bool stopped,
                              const CollectionProgress& progress) {
  HistoryEntry e =
      CollectionHistoryEntry(CollectionKind::Rank, request.target, "rank", startedAt, endedAt, stopped, progress);
  e.source = request.mode == RankMode::Item ? G("单品查询") : G("旺旺查询");
  // Replaces the page count that CollectionHistoryEntry took from the progress with the count
  // requested.
  e.pages = request.pages;
  return e;
}

}  // namespace quillark
