/*
 * Tests the SQLite history store through its public calls: saving and loading collections,
 * listing, filtering and deleting them, upgrading a file in the older layout, and refusing files
 * it cannot use. Each case opens a HistoryStore on a file in a folder of its own. Some cases build
 * or damage the file first with raw sqlite3 calls, or fork processes that save at the same time.
 * After a failed open, the store still answers calls: Save returns 0, List is empty and Load has
 * no value.
 */
#include "core/history/history_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/lists/list_operations.h"
#include "core/lists/search_list.h"
#include "core/model/text_table.h"
#include "core/text/charset.h"

namespace quillark {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes, for the before-and-after and set-aside comparisons.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each case gets a folder of its own, removed afterwards.
class History : public ::testing::Test {
 protected:
  History() {
    // The process id and test name keep the folders of parallel runs and forked children apart;
    // removing first clears what an earlier run left behind.
    dir_ = fs::path(::testing::TempDir()) /
           ("history_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~History() override {
    // Gives the owner full access before removing, and takes error codes, so teardown reports
    // nothing and never throws.
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }
  std::string DbPath() const { return (dir_ / "history.sqlite3").string(); }

  // An entry with endedAt 30 seconds after started; the caller sets kind, end and the page lists
  // where a case needs them.
  static HistoryEntry Search(const std::string& keyword, std::int64_t started) {
    HistoryEntry e;
    e.query = keyword;
    e.source = G("PC--全网");
    e.sort = G("人气");
    e.pages = 2;
    e.startedAt = started;
    e.endedAt = started + 30;
    e.schema = "search";
    return e;
  }

  fs::path dir_;
};

// Serials count from 1, and ids start at 590000000000, above the 32-bit range; Rows(0) is empty.
std::vector<TextTable::Row> Rows(int n) {
  std::vector<TextTable::Row> rows;
  for (int i = 0; i < n; ++i) {
    TextTable::Row r(kSearchColumnCount);
    r[kColSerial] = std::to_string(i + 1);
    r[kColItemId] = std::to_string(590000000000 + i);
    r[kColSalePrice] = "19.9";
    r[kColTitle] = G("连衣裙") + std::to_string(i);
    rows.push_back(std::move(r));
  }
  return rows;
}

// The CSV bytes the search list would export, so a round trip can be checked byte for byte.
std::string Export(const std::vector<TextTable::Row>& rows) {
  TextTable t(kSearchColumnCount);
  for (const auto& r : rows) t.AppendRow(r);
  return ExportListCsvText(SearchListSchema(), t);
}

TEST_F(History, SavedCollectionLoadsBackWithIdenticalExportBytes) {
  std::vector<TextTable::Row> rows = Rows(3);
  // Row 0 holds a comma, quotes and CRLF, which a CSV must quote, and row 2 holds an embedded NUL
  // and two high bytes, so the cells must survive as raw bytes.
  rows[0][kColTitle] = "comma, \"quote\"\r\nline";
  rows[1] = TextTable::Row(kSearchColumnCount);  // a page slot never filled
  rows[2][kColSeller] = std::string("nul\0byte", 8) + "\xD6\xD0";
  HistoryEntry e = Search(G("连衣裙"), 1700000000);
  e.end = CollectionEnd::Stopped;
  e.listingEnd = true;
  e.pagesWithoutItems = {2, 5};
  e.pagesNotFetched = {3};

  std::int64_t id = 0;
  {
    HistoryStore store(DbPath());
    ASSERT_TRUE(store.Ok()) << GbkToUtf8(store.Note());
    id = store.Save(e, rows);
    ASSERT_NE(id, 0) << GbkToUtf8(store.Note());
  }
  HistoryStore again(DbPath());
  const auto loaded = again.Load(id);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(Export(loaded->rows), Export(rows));
  EXPECT_EQ(loaded->rows, rows);
  const HistoryEntry& got = loaded->entry;
  EXPECT_EQ(got.query, e.query);
  EXPECT_EQ(got.source, e.source);
  EXPECT_EQ(got.sort, e.sort);
  EXPECT_EQ(got.pages, 2);
  EXPECT_TRUE(got.listingEnd);
  EXPECT_FALSE(got.shopAddress);
  EXPECT_EQ(got.startedAt, e.startedAt);
  EXPECT_EQ(got.endedAt, e.endedAt);
  EXPECT_EQ(got.end, CollectionEnd::Stopped);
  EXPECT_EQ(got.schema, "search");
  // The never-filled row still counts, giving 3.
  EXPECT_EQ(got.rowCount, 3);
  EXPECT_EQ(got.pagesWithoutItems, (std::vector<int>{2, 5}));
  EXPECT_EQ(got.pagesNotFetched, (std::vector<int>{3}));
}

TEST_F(History, EveryEndIsReadBackAsSaved) {
  HistoryStore store(DbPath());
  ASSERT_TRUE(store.Ok());
  for (CollectionEnd end : {CollectionEnd::Finished, CollectionEnd::Stopped, CollectionEnd::Failed}) {
    HistoryEntry e = Search(G("连衣裙"), 1700000000);
    e.end = end;
    // Saving no rows still gives a nonzero id.
    const std::int64_t id = store.Save(e, {});
    ASSERT_NE(id, 0) << EndName(end);
    EXPECT_EQ(store.Entry(id)->end, end) << EndName(end);
  }
  EXPECT_STREQ(EndName(CollectionEnd::Failed), "failed");
}

TEST_F(History, ListsNewestFirstByKindAndQueryAndDeletes) {
  HistoryStore store(DbPath());
  ASSERT_TRUE(store.Ok());
  // Started at 100, 300 and 200, so the newest-first order is b, c, a.
  const std::int64_t a = store.Save(Search(G("连衣裙"), 100), Rows(1));
  const std::int64_t b = store.Save(Search(G("连衣裙 夏"), 300), Rows(2));
  HistoryEntry shop = Search(G("某店"), 200);
  shop.kind = CollectionKind::Shop;
  const std::int64_t c = store.Save(shop, Rows(0));

  auto ids = [&](const HistoryFilter& f) {
    std::vector<std::int64_t> out;
    for (const HistoryEntry& e : store.List(f)) out.push_back(e.id);
    return out;
  };
  EXPECT_EQ(ids({}), (std::vector<std::int64_t>{b, c, a}));
  // In the filters below, the third field chooses an exact query match: without it, the query also
  // matches b's longer text.
  EXPECT_EQ(ids({CollectionKind::Shop, "", false}), (std::vector<std::int64_t>{c}));
  EXPECT_EQ(ids({std::nullopt, G("连衣裙"), false}), (std::vector<std::int64_t>{b, a}));
  EXPECT_EQ(ids({std::nullopt, G("连衣裙"), true}), (std::vector<std::int64_t>{a}));
  EXPECT_EQ(ids({CollectionKind::Search, G("某店"), true}), (std::vector<std::int64_t>{}));

  EXPECT_TRUE(store.Delete(b));
  // A second delete of the same id, and a delete of an id never saved, both return false.
  EXPECT_FALSE(store.Delete(b));
  EXPECT_FALSE(store.Delete(9999));
  EXPECT_FALSE(store.Load(b).has_value());
  EXPECT_EQ(ids({}), (std::vector<std::int64_t>{c, a}));
}

TEST_F(History, FileOfTheFirstLayoutIsBroughtUpToDate) {
  // A file as the first layout wrote it: no page columns, no query index.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &db), SQLITE_OK);
    const char* sql =
        "CREATE TABLE collections(id INTEGER PRIMARY KEY, kind TEXT NOT NULL, query TEXT NOT NULL,"
        " source TEXT NOT NULL DEFAULT '', sort TEXT NOT NULL DEFAULT '', pages INTEGER NOT NULL DEFAULT 0,"
        " listing_end INTEGER NOT NULL DEFAULT 0, shop_address INTEGER NOT NULL DEFAULT 0,"
        " started_at INTEGER NOT NULL, ended_at INTEGER NOT NULL, state TEXT NOT NULL,"
        " list_schema TEXT NOT NULL, row_count INTEGER NOT NULL);"
        "CREATE TABLE collection_rows(collection_id INTEGER NOT NULL, position INTEGER NOT NULL,"
        " cells BLOB NOT NULL, PRIMARY KEY(collection_id, position)) WITHOUT ROWID;"
        "INSERT INTO collections VALUES(7, 'search', 'dress', '', '', 1, 0, 0, 10, 20, 'finished', 'search', 1);"
        "PRAGMA user_version=1;";
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    // The packed blob is bound with SQLITE_STATIC, which is sound here because packed outlives the
    // step.
    const std::string packed = PackCells({"1", "", "42"});
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO collection_rows VALUES(7, 0, ?)", -1, &s, nullptr);
    sqlite3_bind_blob(s, 1, packed.data(), static_cast<int>(packed.size()), SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
    sqlite3_close(db);
  }
  HistoryStore store(DbPath());
  ASSERT_TRUE(store.Ok()) << GbkToUtf8(store.Note());
  const auto old = store.Load(7);
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->entry.query, "dress");
  // A file without the page columns loads with empty page lists, and its rows unpack as they were
  // stored.
  EXPECT_TRUE(old->entry.pagesWithoutItems.empty());
  EXPECT_EQ(old->rows, (std::vector<TextTable::Row>{{"1", "", "42"}}));
  HistoryEntry e = Search("dress", 30);
  e.pagesWithoutItems = {1};
  const std::int64_t id = store.Save(e, Rows(1));
  ASSERT_NE(id, 0);
  EXPECT_EQ(store.Entry(id)->pagesWithoutItems, (std::vector<int>{1}));

  sqlite3* db = nullptr;
  sqlite3_open(DbPath().c_str(), &db);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  // Opening the file raised its user_version to the current layout.
  EXPECT_EQ(sqlite3_column_int(s, 0), kHistorySchemaVersion);
  sqlite3_finalize(s);
  sqlite3_close(db);
}

TEST_F(History, FileOfANewerVersionIsLeftAlone) {
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &db), SQLITE_OK);
    // A user_version of 99 is newer than the store's layout, so the store must neither open the
    // file for use nor change it.
    sqlite3_exec(db, "CREATE TABLE later(x); PRAGMA user_version=99;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  const std::string before = ReadAll(DbPath());
  HistoryStore store(DbPath());
  EXPECT_FALSE(store.Ok());
  EXPECT_FALSE(store.Note().empty());
  EXPECT_EQ(store.Save(Search("x", 1), Rows(1)), 0);
  EXPECT_TRUE(ReadAll(DbPath()) == before) << "the file was changed";
}

TEST_F(History, CorruptFileIsSetAsideAndAFreshOneStarted) {
  // 5000 bytes of one repeated value, which is not a SQLite file.
  const std::string garbage(5000, '\x5A');
  std::ofstream(DbPath(), std::ios::binary) << garbage;
  HistoryStore store(DbPath());
  ASSERT_TRUE(store.Ok()) << GbkToUtf8(store.Note());
  EXPECT_NE(store.Note().find(G("已损坏")), std::string::npos) << GbkToUtf8(store.Note());
  EXPECT_NE(store.Save(Search("x", 1), Rows(2)), 0);

  int setAside = 0;
  for (const auto& f : fs::directory_iterator(dir_)) {
    const std::string name = f.path().filename().string();
    // The moved file is named history.sqlite3.corrupt- plus a suffix; files ending in -wal are
    // skipped so that only the main file is counted.
    if (name.starts_with("history.sqlite3.corrupt-") && !name.ends_with("-wal")) {
      ++setAside;
      EXPECT_TRUE(ReadAll(f.path()) == garbage) << "the set-aside file differs";
      EXPECT_NE(store.Note().find(name), std::string::npos);
    }
  }
  EXPECT_EQ(setAside, 1);
  // The new file holds only the entry saved after the damaged one was moved aside.
  EXPECT_EQ(store.List().size(), 1u);
}

TEST_F(History, FolderThatCannotHoldTheFileGivesANoteAndNoSave) {
  // A regular file where the folder should be: no user, root included, can
  // create the history in it.
  std::ofstream(dir_ / "notafolder") << "x";
  // A regular file stands where the parent folder should be, so the database file cannot be
  // created under it.
  HistoryStore store((dir_ / "notafolder" / "history.sqlite3").string());
  EXPECT_FALSE(store.Ok());
  EXPECT_FALSE(store.Note().empty());
  EXPECT_EQ(store.Save(Search("x", 1), Rows(1)), 0);
  EXPECT_TRUE(store.List().empty());
  EXPECT_FALSE(store.Load(1).has_value());

  if (::geteuid() != 0) {  // permissions do not bind root
    fs::create_directories(dir_ / "locked");
    // Read and search rights only: the folder can be entered but the file cannot be created in it.
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    HistoryStore locked((dir_ / "locked" / "history.sqlite3").string());
    EXPECT_FALSE(locked.Ok());
    EXPECT_FALSE(locked.Note().empty());
  }
}

TEST_F(History, TwoProcessesSavingAtOnceBothLand) {
  { HistoryStore create(DbPath()); }
  constexpr int kEach = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      HistoryStore store(DbPath());
      int saved = 0;
      // Each child saves 25 entries of 200 rows and exits with 0 only if every save returned an
      // id; _exit skips the test framework's exit handlers in the child.
      for (int i = 0; i < kEach; ++i) saved += store.Save(Search("p" + std::to_string(p), i), Rows(200)) != 0;
      ::_exit(saved == kEach ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  HistoryStore store(DbPath());
  // An exact query counts each child's entries on its own, so none were lost or merged.
  EXPECT_EQ(store.List({std::nullopt, "p0", true}).size(), static_cast<std::size_t>(kEach));
  EXPECT_EQ(store.List({std::nullopt, "p1", true}).size(), static_cast<std::size_t>(kEach));
}

TEST(HistoryPath, DataFolderComesFromTheEnvironment) {
  const struct {
    const char* dataDir;
    const char* xdg;
    const char* expected;
  } cases[] = {
      {"/d", "/x", "/d/history.sqlite3"},
      {"", "/x", "/x/quillark/history.sqlite3"},
      {nullptr, nullptr, "/home/u/.local/share/quillark/history.sqlite3"},
  };
  const char* keep[] = {std::getenv("QUILLARK_DATA_DIR"), std::getenv("XDG_DATA_HOME"), std::getenv("HOME")};
  // The values are copied into strings before setenv can replace them, and names that were unset
  // at the start are unset again at the end.
  const std::string saved[] = {keep[0] ? keep[0] : "", keep[1] ? keep[1] : "", keep[2] ? keep[2] : ""};
  for (const auto& c : cases) {
    c.dataDir ? ::setenv("QUILLARK_DATA_DIR", c.dataDir, 1) : ::unsetenv("QUILLARK_DATA_DIR");
    c.xdg ? ::setenv("XDG_DATA_HOME", c.xdg, 1) : ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(DefaultHistoryPath(), c.expected);
  }
  const char* names[] = {"QUILLARK_DATA_DIR", "XDG_DATA_HOME", "HOME"};
  for (int i = 0; i < 3; ++i) keep[i] ? ::setenv(names[i], saved[i].c_str(), 1) : ::unsetenv(names[i]);
}

}  // namespace
}  // namespace quillark
