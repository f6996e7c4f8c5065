/*
 * Keeps the history of collections in an SQLite file: opening it (folders, schema migration, WAL),
 * saving a collection with its rows, and listing, loading, deleting and filtering saved rows. Each
 * row is one database row whose cells are packed into a length-prefixed blob; PackCells writes
 * that blob, and UnpackCells and the packed_cell SQL function both read it through WalkPacked.
 * Every method checks for an open database first, and both Open and Save answer a damaged file by
 * setting it aside once and starting a fresh one. Texts are stored as UTF-8 and converted from and
 * to GBK at this boundary, and failures leave a note for the user in note_.
 */
#include "core/history/history_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "core/history/sqlite_statement.h"
#include "core/session/session_store.h"
#include "core/text/charset.h"

namespace quillark {

namespace {

// Each step brings a file from the version before it to the next; a file is
// walked through every step it has not had, in one transaction.
const char* const kMigrations[] = {
    // 0 -> 1: the collections and their rows (the cells of a row packed in one value).
    "CREATE TABLE collections("
    "  id INTEGER PRIMARY KEY,"
    "  kind TEXT NOT NULL,"
    "  query TEXT NOT NULL,"
    "  source TEXT NOT NULL DEFAULT '',"
    "  sort TEXT NOT NULL DEFAULT '',"
    "  pages INTEGER NOT NULL DEFAULT 0,"
    "  listing_end INTEGER NOT NULL DEFAULT 0,"
    "  shop_address INTEGER NOT NULL DEFAULT 0,"
    "  started_at INTEGER NOT NULL,"
    "  ended_at INTEGER NOT NULL,"
    "  state TEXT NOT NULL,"
    "  list_schema TEXT NOT NULL,"
    "  row_count INTEGER NOT NULL);"
    "CREATE TABLE collection_rows("
    "  collection_id INTEGER NOT NULL,"
    "  position INTEGER NOT NULL,"
    "  cells BLOB NOT NULL,"
    "  PRIMARY KEY(collection_id, position)) WITHOUT ROWID;",
    // 1 -> 2: the pages that gave nothing, and lookups by query.
    "ALTER TABLE collections ADD COLUMN pages_without_items TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE collections ADD COLUMN pages_not_fetched TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX collections_by_query ON collections(query, started_at);",
    // 2 -> 3: watches (a saved job, its schedule and rules, its last run),
    // their alerts, and the leases that keep a watch to one runner at a time.
    "CREATE TABLE watches("
    "  id INTEGER PRIMARY KEY,"
    "  kind TEXT NOT NULL,"
    "  query TEXT NOT NULL,"
    "  source INTEGER NOT NULL DEFAULT 0,"
    "  sort INTEGER NOT NULL DEFAULT 0,"
    "  pages INTEGER NOT NULL DEFAULT 0,"
    "  listing_end INTEGER NOT NULL DEFAULT 0,"
    "  shop_address INTEGER NOT NULL DEFAULT 0,"
    "  shop_flags INTEGER NOT NULL DEFAULT 0,"
    "  rank_mode INTEGER NOT NULL DEFAULT 0,"
    "  keywords TEXT NOT NULL DEFAULT '',"
    "  schedule TEXT NOT NULL,"
    "  schedule_minutes INTEGER NOT NULL,"
    "  alert_new INTEGER NOT NULL,"
    "  alert_price REAL NOT NULL,"
    "  alert_sales REAL NOT NULL,"
    "  alert_rank INTEGER NOT NULL,"
    "  enabled INTEGER NOT NULL DEFAULT 1,"
    "  created_at INTEGER NOT NULL,"
    "  next_due INTEGER NOT NULL,"
    "  last_run_at INTEGER NOT NULL DEFAULT 0,"
    "  last_result TEXT NOT NULL DEFAULT '',"
    "  last_reason TEXT NOT NULL DEFAULT '',"
    "  last_alerts INTEGER NOT NULL DEFAULT 0,"
    "  base_collection INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE alerts("
    "  id INTEGER PRIMARY KEY,"
    "  at INTEGER NOT NULL,"
    "  watch_id INTEGER NOT NULL,"
    "  kind TEXT NOT NULL,"
    "  query TEXT NOT NULL,"
    "  item_id TEXT NOT NULL,"
    "  change TEXT NOT NULL,"
    "  old_value TEXT NOT NULL,"
    "  new_value TEXT NOT NULL,"
    "  title TEXT NOT NULL,"
    "  read INTEGER NOT NULL DEFAULT 0,"
    "  collection_id INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX alerts_by_time ON alerts(read, at, id);"
    "CREATE TABLE watch_leases("
    "  watch_id INTEGER PRIMARY KEY,"
    "  holder TEXT NOT NULL,"
    "  expires_at INTEGER NOT NULL);",
    // 3 -> 4: delivery of alerts to group robots and mail. Each watch names
    // the channels it goes to ('*': every channel); the outbox holds every
    // digest from before it is sent until the service took it (or it
    // failed for good), with a lease so two processes never send one twice;
    // watch_failing marks the watches whose failure was told already.
    "ALTER TABLE watches ADD COLUMN channels TEXT NOT NULL DEFAULT '*';"
    "CREATE TABLE outbox("
    "  id INTEGER PRIMARY KEY,"
    "  channel TEXT NOT NULL,"
    "  run TEXT NOT NULL,"
    "  created_at INTEGER NOT NULL,"
    "  alert_ids TEXT NOT NULL DEFAULT '',"
    "  items BLOB NOT NULL DEFAULT x'',"
    "  state TEXT NOT NULL DEFAULT 'pending',"
    "  attempts INTEGER NOT NULL DEFAULT 0,"
    "  first_attempt_at INTEGER NOT NULL DEFAULT 0,"
    "  last_attempt_at INTEGER NOT NULL DEFAULT 0,"
    "  last_error TEXT NOT NULL DEFAULT '',"
    "  sent_at INTEGER NOT NULL DEFAULT 0,"
    "  lease_holder TEXT NOT NULL DEFAULT '',"
    "  lease_until INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX outbox_by_state ON outbox(state, id);"
    "CREATE TABLE watch_failing("
    "  watch_id INTEGER PRIMARY KEY,"
    "  since INTEGER NOT NULL);",
};
// Migrate indexes kMigrations by the file's version, so entry i takes version i to i+1 and the
// count must equal the current version.
static_assert(sizeof(kMigrations) / sizeof(kMigrations[0]) == kHistorySchemaVersion);

// How long a statement waits on another connection's lock before giving up with a busy error.
constexpr int kBusyTimeoutMs = 5000;

// Extended codes keep the primary code in the low byte. Only corruption or a file that is not a
// database count as damage, the case in which Open and Save set the file aside.
bool IsDamaged(int code) {
  const int base = code & 0xff;
  return base == SQLITE_CORRUPT || base == SQLITE_NOTADB;
}

// Comma-separated decimal text, e.g. {3,7} gives "3,7"; no pages gives the empty text, which is
// also the column's default.
std::string JoinPages(const std::vector<int>& pages) {
  std::string s;
  for (int p : pages) s += (s.empty() ? "" : ",") + std::to_string(p);
  return s;
}

// The inverse of JoinPages: "3,7" gives {3,7} and empty text gives no pages; each piece goes
// through atoi, so a piece without a leading number reads as 0.
std::vector<int> SplitPages(const std::string& s) {
  std::vector<int> pages;
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t comma = s.find(',', at);
    if (comma == std::string::npos) comma = s.size();
    pages.push_back(std::atoi(s.substr(at, comma - at).c_str()));
    at = comma + 1;
  }
  return pages;
}

// The state column is text, so a new end needs no migration.
CollectionEnd EndNamed(const std::string& name) {
  // Any text other than the stopped and failed names reads as Finished.
  for (CollectionEnd end : {CollectionEnd::Stopped, CollectionEnd::Failed})
    if (name == EndName(end)) return end;
  return CollectionEnd::Finished;
}

// ReadEntry reads these columns by index, and List and Entry append their WHERE clauses here, so
// the order must match ReadEntry's.
constexpr const char* kEntryColumns =
    "SELECT id, kind, query, source, sort, pages, listing_end, shop_address, started_at, ended_at, state, "
    "list_schema, row_count, pages_without_items, pages_not_fetched FROM collections";

HistoryEntry ReadEntry(const SqlStatement& s) {
  HistoryEntry e;
  e.id = s.ColumnInt(0);
  // A kind text that KindNamed does not know reads as Search rather than failing the entry.
  e.kind = KindNamed(s.ColumnText(1)).value_or(CollectionKind::Search);
  e.query = Utf8ToGbk(s.ColumnText(2));
  e.source = Utf8ToGbk(s.ColumnText(3));
  e.sort = Utf8ToGbk(s.ColumnText(4));
  e.pages = static_cast<int>(s.ColumnInt(5));
  e.listingEnd = s.ColumnInt(6) != 0;
  e.shopAddress = s.ColumnInt(7) != 0;
  e.startedAt = s.ColumnInt(8);
  e.endedAt = s.ColumnInt(9);
  e.end = EndNamed(s.ColumnText(10));
  e.schema = s.ColumnText(11);
  e.rowCount = static_cast<int>(s.ColumnInt(12));
  e.pagesWithoutItems = SplitPages(s.ColumnText(13));
  e.pagesNotFetched = SplitPages(s.ColumnText(14));
  return e;
}

bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return true;
  // Starts at 1 so the leading slash of an absolute path gives no empty prefix. For "a/b/c" it
  // makes "a", "a/b", then "a/b/c", and an existing folder counts as success.
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Walks the cells of a row packed by PackCells: calls cell(offset, size) for
// each until it returns false. A damaged tail is left out.
template <typename Cell>
void WalkPacked(const unsigned char* packed, std::size_t size, Cell cell) {
  std::size_t at = 0;
  // Fewer than 4 bytes left ends the walk. The length test, written as size - at so it cannot
  // overflow, drops a cell that runs past the end: with size 6 and a length of 5 after the header,
  // only 2 bytes remain and the walk stops.
  while (packed != nullptr && at + 4 <= size) {
    std::uint32_t n = 0;
    for (std::size_t b = 0; b < 4; ++b) n |= static_cast<std::uint32_t>(packed[at + b]) << (8 * b);
    at += 4;
    if (n > size - at) return;
    if (!cell(at, static_cast<std::size_t>(n))) return;
    at += n;
  }
}

// packed_cell(cells, i): cell i of a packed row as a blob, NULL past its
// last cell.
void PackedCell(sqlite3_context* context, int, sqlite3_value** args) {
  const auto* packed = static_cast<const unsigned char*>(sqlite3_value_blob(args[0]));
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(args[0]));
  sqlite3_int64 left = sqlite3_value_int64(args[1]);
  bool found = false;
  // Counts down the requested index over the cells. The cell reached at zero is handed to SQLite
  // to copy, because packed points into the argument value.
  WalkPacked(packed, size, [&](std::size_t at, std::size_t n) {
    if (left-- > 0) return true;
    sqlite3_result_blob(context, packed + at, static_cast<int>(n), SQLITE_TRANSIENT);
    found = true;
    return false;
  });
  if (!found) sqlite3_result_null(context);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

const char* KindName(CollectionKind kind) {
  switch (kind) {
    case CollectionKind::Shop: return "shop";
    case CollectionKind::Rank: return "rank";
    case CollectionKind::Search: break;
  }
  return "search";
}

// The inverse of KindName; nullopt for any other text.
std::optional<CollectionKind> KindNamed(std::string_view name) {
  for (CollectionKind kind : {CollectionKind::Search, CollectionKind::Shop, CollectionKind::Rank})
    if (name == KindName(kind)) return kind;
  return std::nullopt;
}
const char* EndName(CollectionEnd end) {
  switch (end) {
    case CollectionEnd::Stopped: return "stopped";
    case CollectionEnd::Failed: return "failed";
    case CollectionEnd::Finished: break;
  }
  return "finished";
}

std::string DefaultHistoryPath() { return DataFolder() + "/history.sqlite3"; }

std::string PackCells(const TextTable::Row& cells) {
  // Each cell: its length in four little-endian bytes, then its bytes.
  std::size_t size = 0;
  // The size is summed first so the output is allocated once; e.g. cells {"ab", ""} pack to 4+2+4
  // = 10 bytes.
  for (const std::string& c : cells) size += 4 + c.size();
  std::string out;
  out.reserve(size);
  for (const std::string& c : cells) {
    const auto n = static_cast<std::uint32_t>(c.size());
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((n >> (8 * b)) & 0xff));
    out += c;
  }
  return out;
}

TextTable::Row UnpackCells(const std::string& packed) {
  TextTable::Row cells;
  // Each cell is copied out of the packed text; an empty blob gives a row with no cells, and a
  // damaged tail is dropped.
  WalkPacked(reinterpret_cast<const unsigned char*>(packed.data()), packed.size(), [&](std::size_t at, std::size_t n) {
    cells.emplace_back(packed, at, n);
    return true;
  });
  return cells;
}

// A failed Open leaves no database and a note; each method then returns its empty result.
HistoryStore::HistoryStore(std::string path) : path_(std::move(path)) {
  Open();
}

HistoryStore::~HistoryStore() { sqlite3_close_v2(db_); }

void HistoryStore::Fail(const std::string& what) {
  std::string reason = what;
  // Without an explicit reason, SQLite's last message for this connection is used; the new note
  // replaces any earlier one.
  if (reason.empty() && db_ != nullptr) reason = sqlite3_errmsg(db_);
  note_ = G("历史记录不可用，采集结果未保存：") + path_ + (reason.empty() ? "" : " (" + reason + ")");
}

bool HistoryStore::Open() {
  const std::size_t slash = path_.rfind('/');
  // Parent folders are created first; a path without a slash opens in the working folder.
  if (slash != std::string::npos && !MakeFolders(path_.substr(0, slash))) {
    Fail(std::strerror(errno));
    return false;
  }
  // A second try runs only after a damaged file was set aside, so it creates a fresh file; damage
  // on that try is final.
  for (int attempt = 0; attempt < 2; ++attempt) {
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code != SQLITE_OK) {
      // The handle may exist even on failure and then holds the message, so it is read and closed
      // before returning.
      Fail(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code));
      sqlite3_close_v2(db);
      return false;
    }
    db_ = db;
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // packed_cell is registered on each connection, and RowsOfQuery's query needs it.
    sqlite3_create_function_v2(db_, "packed_cell", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               &PackedCell, nullptr, nullptr, nullptr);
    // WAL: the window can read while a scheduled run writes, and a save is one
    // append to the log. NORMAL sync is safe in WAL (a crash loses at most the
    // last transaction, never the file).
    // The version is read first: a file of a newer version is left exactly as it is.
    int failed = Migrate();
    if (failed == SQLITE_OK)
      failed = sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    if (failed == SQLITE_OK) return true;
    // Any failure other than damage keeps a note Migrate already set, such as the one for a file
    // from a newer version, and otherwise records the error text.
    if (!IsDamaged(failed) || attempt > 0) {
      if (note_.empty()) Fail(sqlite3_errstr(failed));
      sqlite3_close_v2(db_);
      db_ = nullptr;
      return false;
    }
    SetAside();
  }
  return false;
}

int HistoryStore::Migrate() {
  int failed = SQLITE_OK;
  // Gives -1 and records the error when the version cannot be read, e.g. for a file that is not a
  // database.
  auto version = [this, &failed]() -> int {
    SqlStatement s(db_, "PRAGMA user_version");
    if (s.Ok() && s.Step() == SQLITE_ROW) return static_cast<int>(s.ColumnInt(0));
    failed = sqlite3_extended_errcode(db_);
    return -1;
  };
  // Once a step fails, every later step is skipped, so failed holds the first error.
  auto run = [this, &failed](const char* sql) {
    if (failed != SQLITE_OK) return;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) failed = sqlite3_extended_errcode(db_);
  };
  const int seen = version();
  // A read error goes back to Open to judge as damage or not; a file at the current version needs
  // nothing.
  if (seen < 0 || seen == kHistorySchemaVersion) return failed;
  if (seen > kHistorySchemaVersion) {
    note_ = G("历史记录文件来自更新的版本，未改动，采集结果未保存：") + path_;
    return SQLITE_READONLY;
  }
  // Another process may be migrating the same file: the write lock decides,
  // and the version is read again under it.
  run("BEGIN IMMEDIATE");
  if (failed != SQLITE_OK) return failed;
  // Starts from the version read under the lock, so a file another process has already migrated
  // runs no steps, and a file at version 2 runs entries 2 and 3.
  for (int now = version(); failed == SQLITE_OK && now >= 0 && now < kHistorySchemaVersion; ++now)
    run(kMigrations[now]);
  // Written in the same transaction as the steps, so steps and version commit or roll back
  // together.
  run(("PRAGMA user_version=" + std::to_string(kHistorySchemaVersion)).c_str());
  run("COMMIT");
  // Any failure, COMMIT included, rolls back, so no half-migrated file remains.
  if (failed != SQLITE_OK) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return failed;
}

void HistoryStore::SetAside() {
  // The connection is closed before the rename. The new name is the path plus ".corrupt-" and the
  // local time, with "-2", "-3" and so on added until no file has that name.
  sqlite3_close_v2(db_);
  db_ = nullptr;
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string target = path_ + ".corrupt-" + stamp;
  for (int n = 2; Exists(target); ++n) target = path_ + ".corrupt-" + stamp + "-" + std::to_string(n);
  std::rename(path_.c_str(), target.c_str());
  // The log belongs to the damaged file; the index file is rebuilt.
  std::rename((path_ + "-wal").c_str(), (target + "-wal").c_str());
  std::remove((path_ + "-shm").c_str());
  note_ = G("历史记录文件已损坏，已改名为 ") + target + G(" 并新建了历史记录文件");
}


// Inserts the entry and all its rows in one write transaction, returning the new id, or 0 with
// failed set. check counts DONE and ROW as success and keeps only the first error, so later calls
// cannot overwrite it.
std::int64_t HistoryStore::SaveOnce(const HistoryEntry& e, const std::vector<TextTable::Row>& rows, int& failed) {
  failed = SQLITE_OK;
  auto check = [this, &failed](int code) {
    if (failed == SQLITE_OK && code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
      failed = sqlite3_extended_errcode(db_);
    return failed == SQLITE_OK;
  };
  if (!check(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr))) return 0;
  std::int64_t id = 0;
  {
    SqlStatement add(db_,
                  "INSERT INTO collections(kind, query, source, sort, pages, listing_end, shop_address, started_at, "
                  "ended_at, state, list_schema, row_count, pages_without_items, pages_not_fetched) "
                  "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // Values are bound by position in the order of the column list, with texts converted to UTF-8.
    if (check(add.Code())) {
      add.Text(1, KindName(e.kind));
      add.Text(2, GbkToUtf8(e.query));
      add.Text(3, GbkToUtf8(e.source));
      add.Text(4, GbkToUtf8(e.sort));
      add.Int(5, e.pages);
      add.Int(6, e.listingEnd ? 1 : 0);
      add.Int(7, e.shopAddress ? 1 : 0);
      add.Int(8, e.startedAt);
      add.Int(9, e.endedAt);
      add.Text(10, EndName(e.end));
      add.Text(11, e.schema);
      // row_count is taken from the rows being saved, not from the entry.
      add.Int(12, static_cast<std::int64_t>(rows.size()));
      add.Text(13, JoinPages(e.pagesWithoutItems));
      add.Text(14, JoinPages(e.pagesNotFetched));
      if (check(add.Step())) id = sqlite3_last_insert_rowid(db_);
    }
    SqlStatement row(db_, "INSERT INTO collection_rows(collection_id, position, cells) VALUES(?,?,?)");
    check(row.Code());
    std::string packed;
    // Each row's position is its 0-based index, the order Load reads back. The loop stops at the
    // first failed insert, and the statement is reset so it can be bound again.
    for (std::size_t i = 0; i < rows.size() && failed == SQLITE_OK; ++i) {
      packed = PackCells(rows[i]);
      row.Int(1, id);
      row.Int(2, static_cast<std::int64_t>(i));
      row.Blob(3, packed);
      check(row.Step());
      row.Reset();
    }
  }
  check(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr));
  // COMMIT is checked as well, and any failure rolls back, so no entry is kept without its rows.
  if (failed != SQLITE_OK) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return 0;
  }
  return id;
}

std::int64_t HistoryStore::Save(const HistoryEntry& entry, const std::vector<TextTable::Row>& rows) {
  if (db_ == nullptr) return 0;
  int failed = SQLITE_OK;
  std::int64_t id = SaveOnce(entry, rows, failed);
  // Only damage leads to a retry: the damaged file is set aside, a fresh one is opened, and the
  // collection is saved there once more.
  if (id == 0 && IsDamaged(failed)) {
    // Damage found only now: the file is set aside and the collection goes
    // into a fresh one.
    SetAside();
    const std::string setAside = note_;
    if (Open()) id = SaveOnce(entry, rows, failed);
    if (note_.empty()) note_ = setAside;
  }
  // With the database still open, the error text becomes the note; when reopening failed, the note
  // from Open stays.
  if (id == 0 && failed != SQLITE_OK && db_ != nullptr) Fail(sqlite3_errstr(failed));
  return id;
}

std::vector<HistoryEntry> HistoryStore::List(const HistoryFilter& filter) {
  std::vector<HistoryEntry> entries;
  if (db_ == nullptr) return entries;
  // With no kind, ?1 stays unbound and therefore NULL, which matches every kind; an empty query
  // matches every query, and otherwise it matches exactly or as a substring of the stored UTF-8
  // text.
  std::string sql = std::string(kEntryColumns) + " WHERE (?1 IS NULL OR kind = ?1) AND ";
  sql += filter.exactQuery ? "(?2 = '' OR query = ?2)" : "(?2 = '' OR instr(query, ?2) > 0)";
  // Newest first, with ties broken by higher id.
  sql += " ORDER BY started_at DESC, id DESC";
  SqlStatement s(db_, sql.c_str());
  if (!s.Ok()) return entries;
  if (filter.kind) s.Text(1, KindName(*filter.kind));
  s.Text(2, GbkToUtf8(filter.query));
  while (s.Step() == SQLITE_ROW) entries.push_back(ReadEntry(s));
  return entries;
}

std::optional<HistoryEntry> HistoryStore::Entry(std::int64_t id) {
  if (db_ == nullptr) return std::nullopt;
  // Null when the store is closed or no collection has this id.
  SqlStatement s(db_, (std::string(kEntryColumns) + " WHERE id = ?").c_str());
  if (!s.Ok()) return std::nullopt;
  s.Int(1, id);
  if (s.Step() != SQLITE_ROW) return std::nullopt;
  return ReadEntry(s);
}

std::optional<HistoryCollection> HistoryStore::Load(std::int64_t id) {
  std::optional<HistoryEntry> entry = Entry(id);
  if (!entry) return std::nullopt;
  HistoryCollection c{std::move(*entry), {}};
  SqlStatement s(db_, "SELECT cells FROM collection_rows WHERE collection_id = ? ORDER BY position");
  if (!s.Ok()) return std::nullopt;
  s.Int(1, id);
  // The stored row_count serves only as a size hint.
  c.rows.reserve(static_cast<std::size_t>(c.entry.rowCount));
  int code;
  while ((code = s.Step()) == SQLITE_ROW) c.rows.push_back(UnpackCells(s.ColumnText(0)));
  // A step error gives null rather than a partial collection.
  if (code != SQLITE_DONE) return std::nullopt;
  return c;
}

bool HistoryStore::Delete(std::int64_t id) {
  if (db_ == nullptr) return false;
  // The rows' statement comes before the collection's, and both are keyed by the same id.
  return DeleteWithDependents(
      db_, id, {"DELETE FROM collection_rows WHERE collection_id = ?", "DELETE FROM collections WHERE id = ?"});
}

bool HistoryStore::RowsOfQuery(CollectionKind kind, const std::string& query, const CellIs& only,
                               const std::function<void(std::int64_t, TextTable::Row)>& each) {
  // An only.column below 0 turns the cell filter off. Otherwise a row passes when its packed cell
  // equals only.value, and a cell past the row's end is NULL and never matches. Rows reach each
  // with their collection id, oldest collection first.
  if (db_ == nullptr) return false;
  // The index by query walks the collections in time order and each one's
  // rows by their key; packed_cell reads one cell without unpacking the row.
  SqlStatement s(db_,
              "SELECT r.collection_id, r.cells FROM collections c JOIN collection_rows r ON r.collection_id = c.id "
              "WHERE c.kind = ?1 AND c.query = ?2 AND (?3 < 0 OR packed_cell(r.cells, ?3) = ?4) "
              "ORDER BY c.started_at, c.id, r.position");
  if (!s.Ok()) return false;
  s.Text(1, KindName(kind));
  s.Text(2, GbkToUtf8(query));
  s.Int(3, only.column);
  s.Blob(4, only.value);
  int code;
  while ((code = s.Step()) == SQLITE_ROW) each(s.ColumnInt(0), UnpackCells(s.ColumnText(1)));
  // False when the statement cannot be prepared or a step fails; rows already passed to each stay
  // passed.
  return code == SQLITE_DONE;
}

}  // namespace quillark
