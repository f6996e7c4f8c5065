// A collection going into the history when it ends: the entry that describes
// it, the rows that are its own and the save, shared by the windows and the
// commands (search here; the shop's entry is in shop_session.h).
#pragma once

#include <cstdint>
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
// What the window does when one of its collections ends: the history save
// above, then the user's marketplace session, whose cookies the run's answers
// may have renewed. Returns the history's word, as SaveToHistory.
std::string SaveCollectionEnd(const std::string& path, const HistoryEntry& entry,
                              const std::vector<TextTable::Row>& rows);

}  // namespace quillark
