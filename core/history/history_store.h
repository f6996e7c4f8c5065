// The collection history: every collection saved when it ends, in one SQLite
// file the window and scheduled command-line runs share. It is never in the
// way of a collection: a file that cannot be opened or written only leaves a
// note (Note()), and a corrupt file is set aside under a new name, never
// overwritten, and a fresh one started.
//
// One HistoryStore is one connection; use it from one thread at a time.
// Separate stores (threads or processes) may work on the same file at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/text_table.h"

struct sqlite3;

namespace quillark {

// The version PRAGMA user_version holds once a file is brought up to date.
inline constexpr int kHistorySchemaVersion = 4;

enum class CollectionKind { Search, Shop, Rank };
// Failed: no page could be fetched at all. Such a collection is kept as a
// record of the attempt, never as the state of the market.
enum class CollectionEnd { Finished, Stopped, Failed };

// "search" / "shop" / "rank", "finished" / "stopped" / "failed": as files and
// the command line name them.
const char* KindName(CollectionKind kind);
const char* EndName(CollectionEnd end);
// The kind of a name as KindName gives it; none for a name it never gives.
std::optional<CollectionKind> KindNamed(std::string_view name);

// What the history keeps about one collection besides its rows.
struct HistoryEntry {
  std::int64_t id = 0;  // given by Save
  CollectionKind kind = CollectionKind::Search;
  std::string query;  // GBK: the keyword (or the shop, or the item id or seller of a rank query)
  // Options as the tab shows them (GBK captions, "PC--全网", "人气").
  std::string source, sort;
  int pages = 0;
  bool listingEnd = false, shopAddress = false;
  std::int64_t startedAt = 0, endedAt = 0;  // seconds since the epoch
  CollectionEnd end = CollectionEnd::Finished;
  std::string schema;  // the list's schema name (ListSchemaNamed)
  int rowCount = 0;    // set by Save from the rows
  std::vector<int> pagesWithoutItems;  // answered, but no item could be read
  std::vector<int> pagesNotFetched;    // no answer on any attempt
};

struct HistoryCollection {
  HistoryEntry entry;
  std::vector<TextTable::Row> rows;
};

struct HistoryFilter {
  std::optional<CollectionKind> kind;
  std::string query;         // GBK; empty: any
  bool exactQuery = false;   // false: the query holds the text
};

// history.sqlite3 in $QUILLARK_DATA_DIR, else $XDG_DATA_HOME/quillark, else
// ~/.local/share/quillark.
std::string DefaultHistoryPath();

class HistoryStore {
 public:
  // Opens (creating the folder and file when missing) and brings the file
  // up to the current version. Never throws.
  explicit HistoryStore(std::string path);
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  bool Ok() const { return db_ != nullptr; }
  // The last thing the user should hear of (GBK, one line): why the history
  // cannot be used, or that a corrupt file was set aside. Empty when none.
  const std::string& Note() const { return note_; }
  const std::string& Path() const { return path_; }

  // Saves the collection and its rows in one transaction; returns its id,
  // 0 on failure (the note then says why).
  std::int64_t Save(const HistoryEntry& entry, const std::vector<TextTable::Row>& rows);
  // Newest first.
  std::vector<HistoryEntry> List(const HistoryFilter& filter = {});
  std::optional<HistoryEntry> Entry(std::int64_t id);
  std::optional<HistoryCollection> Load(std::int64_t id);
  // False when there is no such collection or it could not be removed.
  bool Delete(std::int64_t id);
  // Every row of every collection of exactly this kind and query, oldest
  // collection first and in list order within one, with its collection's id.
  // With a column (0 and up), only the rows whose cell there is exactly
  // `value`: the database picks them, so the other rows are never unpacked.
  // False when the history could not be read.
  struct CellIs {
    int column = -1;  // below 0: every row
    std::string value;
  };
  bool RowsOfQuery(CollectionKind kind, const std::string& query, const CellIs& only,
                   const std::function<void(std::int64_t collectionId, TextTable::Row cells)>& each);

  // The connection, for the stores that keep their own tables in the same
  // file (the watches); null when !Ok(). Same thread rule as the store.
  sqlite3* Connection() const { return db_; }

 private:
  bool Open();
  int Migrate();  // SQLITE_OK, or the code that failed
  void SetAside();
  void Fail(const std::string& what);
  std::int64_t SaveOnce(const HistoryEntry& entry, const std::vector<TextTable::Row>& rows, int& failed);

  std::string path_;
  sqlite3* db_ = nullptr;
  std::string note_;
};

// Cells of a row packed into one value and back.
std::string PackCells(const TextTable::Row& cells);
TextTable::Row UnpackCells(const std::string& packed);

}  // namespace quillark
