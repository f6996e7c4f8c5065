#include "app/rank_session.h"

#include <ctime>

#include "app/search_history.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"

namespace quillark {

RankSession::RankSession(Surface& surface_, const PatternTable& patterns)
    : surface(surface_), query(list, surface_, patterns) {
  // The end may come on the window thread (停止): gathering the rows and the
  // save run on a worker, never there.
  query.onRunEnd = [this](std::shared_ptr<CollectionRun> run, const RankRequest& request, std::int64_t started) {
    if (historyPath.empty()) return;
    const std::int64_t ended = std::time(nullptr);
    RunInWorker([this, run, request, started, ended] {
      const bool stopped = run->State() == RunState::Stopped;
      const HistoryEntry entry = RankHistoryEntry(request, started, ended, stopped, run->Progress());
      const std::string note = SaveCollectionEnd(historyPath, entry, RowsOfRun(list, *run));
      if (onHistoryNote) onHistoryNote(note);
      if (onHistorySaved) onHistorySaved();
    });
  };
}

HistoryEntry RankHistoryEntry(const RankRequest& request, std::int64_t startedAt, std::int64_t endedAt, bool stopped,
                              const CollectionProgress& progress) {
  HistoryEntry e =
      CollectionHistoryEntry(CollectionKind::Rank, request.target, "rank", startedAt, endedAt, stopped, progress);
  e.source = request.mode == RankMode::Item ? G("单品查询") : G("旺旺查询");
  e.pages = request.pages;
  return e;
}

}  // namespace quillark
