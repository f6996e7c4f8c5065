// A prepared SQLite statement that finalizes itself, for the stores that
// share the history file.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace quillark {

class SqlStatement {
 public:
  SqlStatement(sqlite3* db, const char* sql) { code_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~SqlStatement() { sqlite3_finalize(stmt_); }
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;
  bool Ok() const { return code_ == SQLITE_OK && stmt_ != nullptr; }
  int Code() const { return code_; }
  sqlite3_stmt* operator*() const { return stmt_; }

  void Text(int i, const std::string& s) { sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }
  void Blob(int i, const std::string& s) { sqlite3_bind_blob(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC); }
  void Int(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step() { return code_ = sqlite3_step(stmt_); }
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  std::string ColumnText(int i) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
  }
  std::int64_t ColumnInt(int i) const { return sqlite3_column_int64(stmt_, i); }
  void Real(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
  double ColumnReal(int i) const { return sqlite3_column_double(stmt_, i); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int code_ = SQLITE_OK;
};


// Runs each DELETE of `statements` with `id` as its one parameter, all in
// one write transaction: true when every one ran and the last removed a row
// (the record itself; the earlier ones remove what hangs on it).
inline bool DeleteWithDependents(sqlite3* db, std::int64_t id, std::initializer_list<const char*> statements) {
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  bool ok = true;
  int removed = 0;
  for (const char* sql : statements) {
    SqlStatement s(db, sql);
    ok = ok && s.Ok();
    if (!ok) break;
    s.Int(1, id);
    ok = s.Step() == SQLITE_DONE;
    removed = sqlite3_changes(db);
  }
  ok = ok && removed > 0 && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return ok;
}

}  // namespace quillark
