#include "app/search_session.h"

#include <utility>

#include "core/lookup/listing_end_lookup.h"

namespace quillark {

SearchSession::SearchSession(Surface& s, const PatternTable& patterns)
    : surface(s), list(kSearchColumnCount), collection(list, options, s, pool, patterns) {
  // Every row a scraper writes gets its listing-end (and shop address)
  // lookup; the collection's own end message replaces the lookup's.
  const ListingEndEnv env{&list, &options, &surface, /*announceLastRow=*/false};
  collection.lookup = [env](RowId row) { ListingEndLookup(row, 0, env); };
  collection.onRunEnd = [this](std::shared_ptr<CollectionRun> run, const SearchRequest& request,
                               LookupChoices lookups, std::int64_t started) {
    SaveRunWhenEnded(*this, list, std::move(run),
                     [request, lookups, started](std::int64_t ended, bool stopped, const CollectionProgress& p) {
                       return SearchHistoryEntry(request, lookups, started, ended, stopped, p);
                     });
  };
}

}  // namespace quillark
