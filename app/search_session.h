// One keyword search and everything that works on its result list: the
// collect, stop and list buttons of tab 1, the analyses of tabs 2 and 3, and
// quillark-cli search. It puts together the search list, the options the
// workers read when they need them, the pool of per-row listing-end lookups
// and the collection over them, so the window and the command line run the
// same wiring. No Qt: the window adds its controls around it.
#pragma once

#include "app/search_history.h"
#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/search/search_collection.h"
#include "core/model/search_options.h"
#include "core/lists/search_list.h"
#include "core/threads/threads.h"

namespace quillark {

struct PatternTable;

struct SearchSession : HistorySaving {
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
  // Every collection is saved when it ends (HistorySaving).
};

}  // namespace quillark
