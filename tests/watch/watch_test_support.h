// What the watch tests share: a folder of their own per case holding the
// history file, and rows of a search list built from (id, price, sales).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/history/history_store.h"
#include "core/lists/search_list.h"
#include "core/model/text_table.h"
#include "core/text/charset.h"
#include "core/watch/watch.h"

namespace quillark::testing {

// Each case gets a folder named by the process id and the test's name, so cases in one run, and
// runs of the suite side by side, never open the same history file.
class WatchFolder : public ::testing::Test {
 protected:
  WatchFolder() {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("watch_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clearing first removes a folder left by an earlier run that died before the destructor ran,
    // so every case starts with no history file.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~WatchFolder() override {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string DbPath() const { return (dir_ / "history.sqlite3").string(); }

  std::filesystem::path dir_;
};

struct ItemOnPage {
  std::string id, price, sales;
};

// Only the id, sale price, sales and a title made from the id are filled; every other column of
// the kSearchColumnCount-wide row stays empty. For example {"7", "9.9", "3"} gives a row titled
// "title 7".
inline std::vector<TextTable::Row> SearchRows(const std::vector<ItemOnPage>& items) {
  std::vector<TextTable::Row> rows;
  for (const ItemOnPage& i : items) {
    TextTable::Row r(kSearchColumnCount);
    r[kColItemId] = i.id;
    r[kColSalePrice] = i.price;
    r[kColSales] = i.sales;
    r[kColTitle] = "title " + i.id;
    rows.push_back(std::move(r));
  }
  return rows;
}

inline Watch SearchWatch(const std::string& keyword) {
  Watch w;
  w.kind = CollectionKind::Search;
  // The keyword is kept converted by Utf8ToGbk, so tests compare stored keywords with G(...) of
  // the same text.
  w.search.keyword = Utf8ToGbk(keyword);
  w.schedule = WatchSchedule{ScheduleKind::Every, 60};
  return w;
}

// The entry ends 5 after it starts, so it has a fixed span beside any start time a test picks.
inline HistoryEntry SearchEntry(const Watch& w, std::int64_t started, CollectionEnd end = CollectionEnd::Finished) {
  HistoryEntry e;
  e.kind = CollectionKind::Search;
  e.query = w.search.keyword;
  e.schema = "search";
  e.pages = 1;
  e.startedAt = started;
  e.endedAt = started + 5;
  e.end = end;
  return e;
}

}  // namespace quillark::testing
