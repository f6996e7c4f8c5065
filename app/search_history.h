// A collection going into the history when it ends: the entry that describes
// it, the rows that are its own and the save, shared by the windows and the
// commands (search here; the shop's entry is in shop_session.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/collect/collection_run.h"
#include "core/history/history_store.h"
#include "core/model/search_options.h"
#include "core/model/text_table.h"

namespace quillark {

// The tab's captions of a source and an order (GBK): "PC--全网", "人气".
std::string SearchSourceCaption(SearchSource source);
std::string SearchSortCaption(SearchSort sort);

// What every kind of collection records: its pages (count and the ones that
// gave nothing), times and end (failed when no page could be fetched). `schema` names its list (SavedListLayoutNamed).
HistoryEntry CollectionHistoryEntry(CollectionKind kind, std::string query, std::string schema,
                                    std::int64_t startedAt, std::int64_t endedAt, bool stopped,
                                    const CollectionProgress& progress);
HistoryEntry SearchHistoryEntry(const SearchRequest& request, const LookupChoices& lookups, std::int64_t startedAt,
                                std::int64_t endedAt, bool stopped, const CollectionProgress& progress);

// The rows a run prepared or appended, in the list's present order (rows deleted meanwhile
// are gone, rows of other collections left out).
std::vector<TextTable::Row> RowsOfRun(const TextTable& list, const CollectionRun& run);

// Saves into the history file at `path`. Returns what the user should hear
// (GBK, one line): empty when the save went well and nothing was set aside.
std::string SaveToHistory(const std::string& path, const HistoryEntry& entry, const std::vector<TextTable::Row>& rows);

// Where a session (search, shop, rank) saves every collection when it ends,
// and who hears of it. The window sets them; quillark-cli saves for itself.
struct HistorySaving {
  // Empty: not saved.
  std::string historyPath;
  // Hears (on the saving worker) after each save what the user should know
  // of it: the history could not be written, or a damaged file was set aside
  // (GBK); empty when there is nothing to say, so a mended history clears an
  // earlier note.
  std::function<void(const std::string& note)> onHistoryNote;
  // Hears (on the saving worker) that a collection has been saved.
  std::function<void()> onHistorySaved;
};

// The entry of a run that ended at `endedAt`, read when it is saved.
using HistoryEntryOf =
    std::function<HistoryEntry(std::int64_t endedAt, bool stopped, const CollectionProgress& progress)>;

// A session's run has ended (its collection's end hook, on whatever thread
// ended it, even the window's): on a worker of its own, its rows of `list`
// go into the history with `entryOf`'s entry, then the user's marketplace
// session is saved, whose cookies the run's answers may have renewed, and
// `saving`'s hooks hear of it. Nothing when `saving` names no history file.
// `saving` and `list` must outlive the worker (the session waits for its
// workers before it goes).
void SaveRunWhenEnded(const HistorySaving& saving, const TextTable& list, std::shared_ptr<CollectionRun> run,
                      HistoryEntryOf entryOf);

}  // namespace quillark
