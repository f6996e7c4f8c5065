#include "app/search_session.h"

#include <ctime>

#include "app/search_history.h"
#include "core/lookup/listing_end_lookup.h"

namespace quillark {

SearchSession::SearchSession(Surface& s, const PatternTable& patterns)
    : surface(s), list(kSearchColumnCount), collection(list, options, s, pool, patterns) {
  // Every row a scraper writes gets its listing-end (and shop address)
  // lookup; the collection's own end message replaces the lookup's.
  const ListingEndEnv env{&list, &options, &surface, /*announceLastRow=*/false};
  collection.lookup = [env](RowId row) { ListingEndLookup(row, 0, env); };
  // The end may come on the window thread (停止): gathering the rows and the
  // save run on a worker, never there.
  collection.onRunEnd = [this](std::shared_ptr<CollectionRun> run, const SearchRequest& request,
                               LookupChoices lookups, std::int64_t started) {
    if (historyPath.empty()) return;
    const std::int64_t ended = std::time(nullptr);
    RunInWorker([this, run, request, lookups, started, ended] {
      const bool stopped = run->State() == RunState::Stopped;
      const HistoryEntry entry = SearchHistoryEntry(request, lookups, started, ended, stopped, run->Progress());
      const std::string note = SaveCollectionEnd(historyPath, entry, RowsOfRun(list, *run));
      if (onHistoryNote) onHistoryNote(note);
      if (onHistorySaved) onHistorySaved();
    });
  };
}

}  // namespace quillark
