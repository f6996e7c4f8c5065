// One keyword search and everything that works on its result list: the
// collect, stop and list buttons of tab 1, the analyses of tabs 2 and 3, and
// quillark-cli search. It puts together the search list, the options the
// workers read when they need them, the pool of per-row listing-end lookups
// and the collection over them, so the window and the command line run the
// same wiring. No Qt: the window adds its controls around it.
#pragma once

#include <functional>
#include <string>

#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/search/search_collection.h"
#include "core/model/search_options.h"
#include "core/lists/search_list.h"
#include "core/threads/threads.h"

namespace quillark {

struct PatternTable;

struct SearchSession {
  // `surface` takes the messages and labels; `patterns` (read by the app
  // scrapers) must outlive the session.
  SearchSession(Surface& surface, const PatternTable& patterns);
  SearchSession(const SearchSession&) = delete;
  SearchSession& operator=(const SearchSession&) = delete;

  Surface& surface;
  TextTable list;         // 超级列表框数据采集
  SearchOptions options;  // tab 1's choices, kept current by the window
  // SearchPool: the listing-end lookups of the rows the scrapers write. Each
  // collection gives it a new record; an earlier one works off its queue.
  ThreadPool pool;
  // Header clicks on the list: their count decides the sort direction
  // (window thread only).
  int listClicks = 0;
  SearchCollection collection;
  // Where every collection is saved when it ends, on a worker of its own;
  // empty: not saved. The window sets it; quillark-cli saves for itself.
  std::string historyPath;
  // Hears (on the saving worker) after each save what the user should know
  // of it: the history could not be written, or a damaged file was set aside
  // (GBK); empty when there is nothing to say, so a mended history clears an
  // earlier note.
  std::function<void(const std::string& note)> onHistoryNote;
  // Hears (on the saving worker) that a collection has been saved.
  std::function<void()> onHistorySaved;
};

}  // namespace quillark
