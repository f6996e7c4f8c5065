// The listing-end (下架) time of one item, asked of up to four sources in
// order; row mode also fills the search list's 下架时间 and 店铺地址 cells.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/lists/search_list.h"
#include "core/model/text_table.h"

namespace quillark {

class Surface;
class SearchOptions;

// ListingEndCookies: the cookie jar shared by every concurrent lookup.
// Read-merge-write happens under the lock so concurrent answers never lose
// each other's cookies.
struct SharedCookieJar {
  std::mutex mutex;
  std::string jar;
};
SharedCookieJar& ListingEndCookies();

struct ListingEndEnv {
  TextTable* list = nullptr;            // tab 1's list (row mode)
  const SearchOptions* options = nullptr;  // read at the moment the lookup runs
  Surface* surface = nullptr;           // completion message
  // The menu command shows "数据采集完毕!" itself when it looks up the last
  // row; collections announce completion once through their own tracker.
  bool announceLastRow = true;
  // Length of each of the lookup's two pauses (after the item module, before
  // writing the shop address). Tests shorten it.
  int pauseMs = 500;
  // The columns row mode reads (item id, item address) and writes
  // (listing-end time, shop address), by their roles.
  const ListSchema* schema = &SearchListSchema();
};

// row >= 1: row mode on env.list, `row` being the row's id (on a list never
// sorted or shortened that is its 1-based row number); row == 0: single item
// `itemId`, touching nothing. Returns the result text, "已结束" when the
// listing-end option is off in row mode. A stop of the calling thread's run
// leaves the row as it is.
std::string ListingEndLookup(RowId row, std::int64_t itemId, const ListingEndEnv& env);

// Menu command "查询该条数据的下架时间": looks up env.list's selected row (on
// the calling thread) and announces the last row. No selection: nothing.
void LookupSelectedRowListingEnd(const ListingEndEnv& env);

// True when a normalised answer carries no real time: one of NoTimeTexts, or
// the zero time of this machine's own zone.
bool IsNoTimeText(std::string_view result);

// Date and dash normalisation: 年/月 -> "/", 日 removed; "-" -> "/".
std::string NormalizeDateText(std::string_view text);
std::string NormalizeDashText(std::string_view text);

}  // namespace quillark
