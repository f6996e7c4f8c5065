#include "app/shop_session.h"

#include <ctime>

#include "app/search_history.h"
#include "core/threads/threads.h"

namespace quillark {

ShopSession::ShopSession(Surface& surface_)
    : surface(surface_), collection(list, options, surface_, thumbnails) {
  // The end may come on the window thread (停止): gathering the rows and the
  // save run on a worker, never there.
  collection.onRunEnd = [this](std::shared_ptr<CollectionRun> run, const std::string& label, std::int64_t started) {
    if (historyPath.empty()) return;
    const std::int64_t ended = std::time(nullptr);
    RunInWorker([this, run, label, started, ended] {
      const bool stopped = run->State() == RunState::Stopped;
      const HistoryEntry entry = ShopHistoryEntry(label, options, started, ended, stopped, run->Progress());
      const std::string note = SaveCollectionEnd(historyPath, entry, RowsOfRun(list, *run));
      if (onHistoryNote) onHistoryNote(note);
      if (onHistorySaved) onHistorySaved();
    });
  };
}

void ShopSession::ClearList() {
  list.Clear();
  // Workers of a running collection store by row id and skip rows that are
  // gone, so forgetting every thumbnail now leaves none behind.
  thumbnails.Clear();
}

HistoryEntry ShopHistoryEntry(const std::string& label, const ShopOptions& options, std::int64_t startedAt,
                              std::int64_t endedAt, bool stopped, const CollectionProgress& progress) {
  HistoryEntry e = CollectionHistoryEntry(CollectionKind::Shop, label, "shop", startedAt, endedAt, stopped, progress);
  e.listingEnd = options.category.load();
  return e;
}

}  // namespace quillark
