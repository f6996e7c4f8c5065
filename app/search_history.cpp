#include "app/search_history.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "core/session/session_store.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"

namespace quillark {

std::string SearchSourceCaption(SearchSource source) {
  switch (source) {
    case SearchSource::PcAll: return G("PC--全网");
    case SearchSource::PcTmallCard: return G("PC--淘宝-天猫-CARD");
    case SearchSource::AppTaobao: return G("APP--淘宝");
    case SearchSource::AppTmall: return G("APP--天猫");
    case SearchSource::None: break;
  }
  return {};
}

std::string SearchSortCaption(SearchSort sort) {
  switch (sort) {
    case SearchSort::Popularity: return G("人气");
    case SearchSort::Sales: return G("销量");
    case SearchSort::Default: return G("综合");
    case SearchSort::None: break;
  }
  return {};
}

HistoryEntry CollectionHistoryEntry(CollectionKind kind, std::string query, std::string schema,
                                    std::int64_t startedAt, std::int64_t endedAt, bool stopped,
                                    const CollectionProgress& progress) {
  HistoryEntry e;
  e.kind = kind;
  e.query = std::move(query);
  e.schema = std::move(schema);
  e.pages = progress.pageCount;
  e.startedAt = startedAt;
  e.endedAt = endedAt;
  // A run that tried every page and reached none failed, stopped or not.
  e.end = NothingFetched(progress) ? CollectionEnd::Failed : stopped ? CollectionEnd::Stopped : CollectionEnd::Finished;
  for (const PageReport& r : progress.problems)
    (r.problem == PageProblem::NoItems ? e.pagesWithoutItems : e.pagesNotFetched).push_back(r.page);
  return e;
}

HistoryEntry SearchHistoryEntry(const SearchRequest& request, const LookupChoices& lookups, std::int64_t startedAt,
                                std::int64_t endedAt, bool stopped, const CollectionProgress& progress) {
  HistoryEntry e =
      CollectionHistoryEntry(CollectionKind::Search, request.keyword, "search", startedAt, endedAt, stopped, progress);
  e.source = SearchSourceCaption(request.source);
  e.sort = SearchSortCaption(request.sort);
  e.pages = request.pageCount;
  e.listingEnd = lookups.collectListingEnd;
  e.shopAddress = lookups.collectShopAddress;
  return e;
}

std::vector<TextTable::Row> RowsOfRun(const TextTable& list, const CollectionRun& run) {
  const auto [first, count] = run.Rows();
  std::vector<RowId> appended = run.AppendedRows();
  std::sort(appended.begin(), appended.end());
  const auto ours = [&, first = first, count = count](RowId id) {
    // Ids only grow, so a prepared row is the run's when its id lies in the
    // run's range; an appended one when the run noted it.
    if (first != kNoRow && id >= first && id < first + count) return true;
    return std::binary_search(appended.begin(), appended.end(), id);
  };
  return list.RowsWhereId(ours);
}

std::string SaveToHistory(const std::string& path, const HistoryEntry& entry, const std::vector<TextTable::Row>& rows) {
  HistoryStore store(path);
  const std::string opened = store.Note();  // a file set aside is worth a word even when the save works
  if (store.Save(entry, rows) == 0) return store.Note();
  return opened;
}

void SaveRunWhenEnded(const HistorySaving& saving, const TextTable& list, std::shared_ptr<CollectionRun> run,
                      HistoryEntryOf entryOf) {
  if (saving.historyPath.empty()) return;
  const std::int64_t ended = std::time(nullptr);
  // Gathering the rows and the save never run on the thread that ended the run.
  RunInWorker([&saving, &list, run = std::move(run), entryOf = std::move(entryOf), ended] {
    const bool stopped = run->State() == RunState::Stopped;
    const HistoryEntry entry = entryOf(ended, stopped, run->Progress());
    const std::string note = SaveToHistory(saving.historyPath, entry, RowsOfRun(list, *run));
    // A session that cannot be saved keeps its cookies in memory for the
    // next run; the login window says so when it saves them.
    SaveProcessSessionIfChanged();
    if (saving.onHistoryNote) saving.onHistoryNote(note);
    if (saving.onHistorySaved) saving.onHistorySaved();
  });
}

}  // namespace quillark
