// The user's own marketplace session: the cookies they logged in with (in a
// browser, or the login window), kept in cookies.txt in the data folder and
// carried by every request whose address they match.
//
// The file is created with mode 0600 and replaced atomically; a file found
// readable by others is made private again when it is read. Cookie values
// never leave this store except in the Cookie header of a request and in the
// file itself.
//
// Several programs share the file (the window, commands, timed watches).
// A store remembers what it changed since it read the file; a save takes
// the file's lock, reads what is there, writes its own changes onto it and
// takes the result. A logout or a new login (Clear, ReplaceAll) writes a new
// generation mark; a store that finds another generation than the one it
// read drops its renewals of the old login (what answers set), so a logout
// made meanwhile stands, and writes the rest (imports, a login window's
// cookies) onto the new one.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/session/cookies_txt.h"

namespace quillark {

// $QUILLARK_DATA_DIR, else $XDG_DATA_HOME/quillark, else ~/.local/share/quillark.
std::string DataFolder();
// cookies.txt in the data folder.
std::string SessionFilePath();
// Creates the folders above `filePath` that are missing, private to the user.
void MakeParentFolders(const std::string& filePath);

struct SessionLoad {
  bool found = false;  // the file exists
  bool sealed = false; // its values were sealed with the keyring's key
  int badLines = 0;
  int expired = 0;
  std::string error;   // why it could not be read; empty when it could
  // A sealed file whose values did not all open (its key is gone, or it was
  // edited) is moved to this name, so nothing in it is lost; the cookies
  // that opened are kept. `warning` says so.
  std::string keptAside;
  std::string warning;
  // A plain file read while a keyring answers: the next save seals it.
  bool sealOnSave = false;
};

class SessionStore {
 public:
  // Browsers' limits: a site (SiteOf) keeps at most kMaxCookiesPerSite, the
  // store kMaxCookies; past them the least recently used cookie goes.
  static constexpr std::size_t kMaxCookiesPerSite = 180;
  static constexpr std::size_t kMaxCookies = 3000;

  // Cookies for a request to `url`, as a Cookie header value ("a=1; b=2"):
  // longer paths first, then in the order they were stored. Empty when none
  // matches. The cookies sent count as used.
  std::string CookieHeaderFor(std::string_view url, std::int64_t now);
  // Takes the Set-Cookie lines of an answer from `url` (the header block as
  // received, lines separated by CR LF). Returns whether the session changed.
  bool TakeAnswerHeaders(std::string_view url, std::string_view answerHeaders, std::int64_t now);
  // One cookie as a browser reports it: added, replacing the same cookie
  // (domain, path, name), or removed when expired.
  void Put(const SessionCookie& cookie, std::int64_t now);
  // Removes the cookie (domain, path, name), if held.
  void Remove(const SessionCookie& cookie);
  // A new login (or, empty, a logout): replaces whatever the file holds
  // when saved, whatever other programs saved meanwhile.
  void ReplaceAll(std::vector<SessionCookie> cookies);
  void Clear();

  // In the order they were stored.
  std::vector<SessionCookie> Cookies() const;
  bool Empty() const;
  // The domains of the cookies held, each once, in order.
  std::vector<std::string> Domains() const;
  // True when something changed since the last load or save.
  bool Changed() const;
  // Forgets the changes made so far, as if they were saved.
  void MarkSaved();

  // Called (on the changing thread, outside the store's lock) after every
  // change; the window refreshes its 登录 link with it.
  void SetChangeListener(std::function<void()> listener);

 private:
  friend SessionLoad LoadSession(SessionStore&, const std::string&, std::int64_t);
  friend bool SaveSession(SessionStore&, const std::string&, std::string*);

  struct Held {
    SessionCookie cookie;
    std::string key;
    std::string site;
    std::uint64_t stored = 0;  // the order of storing, kept when a cookie is renewed
  };
  // A change not yet saved: the cookie as it now is, or none when removed;
  // a renewal came from an answer, and is void once the login it renewed
  // is gone.
  struct Edit {
    std::optional<SessionCookie> cookie;
    std::uint64_t change = 0;
    bool renewal = false;
  };
  using Lru = std::list<Held>;  // least recently used first

  // Tells the listener, unlocking.
  void Changed(std::unique_lock<std::mutex>& lock);
  // The rest runs under the lock. Stores or renews a cookie as just used,
  // without journaling; false when it was held as it is.
  bool Store(const SessionCookie& cookie);
  // Removes a held cookie; false when none was held.
  bool Drop(const std::string& key);
  // Pushes out the least recently used cookies past the limits.
  void Evict(const std::string& site);
  void Erase(Lru::iterator it);
  void Reset(std::vector<SessionCookie> cookies);
  void Journal(const std::string& key, std::optional<SessionCookie> cookie, bool renewal);
  void PutCookie(const SessionCookie& cookie, std::int64_t now, bool renewal);
  std::vector<SessionCookie> CookiesLocked() const;
  // Takes what a save wrote (or found) as the store's content, keeping the
  // changes made after `upTo`.
  void Adopt(std::vector<SessionCookie> cookies, const std::string& generation, std::uint64_t upTo, bool foreign);

  mutable std::mutex mutex_;
  Lru lru_;
  std::unordered_map<std::string, Lru::iterator> byKey_;
  std::unordered_map<std::string, std::size_t> perSite_;
  std::uint64_t stored_ = 0;
  std::unordered_map<std::string, Edit> edits_;
  std::uint64_t replacedAt_ = 0;  // the change that replaced everything, 0 when none is unsaved
  std::string generation_;        // the login the file held when read
  std::uint64_t changes_ = 0, saved_ = 0;
  std::mutex saving_;             // one save of this store at a time
  std::shared_ptr<std::function<void()>> listener_;
};

// The two functions that read and write the bytes of a session file. A
// missing file reads as empty with no error; a file that is no regular file
// (a FIFO, a device) is refused without blocking, for reading and writing.
// The values are sealed when a keyring answers (session_file.h). A sealed
// file whose key cannot be asked for now (a locked keyring, no keyring in
// this session) is an error and left alone, and is never replaced by a plain
// file holding cookies (its own would be lost while the keyring is away).
struct SessionFile {
  SessionLoad load;
  std::vector<SessionCookie> cookies;
  std::string generation;
};
SessionFile ReadSessionFile(const std::string& path, std::int64_t now);
// Atomically, mode 0600; returns the reason when it could not.
std::string WriteSessionFile(const std::string& path, const std::vector<SessionCookie>& cookies,
                             const std::string& generation);

// Reads `path` into `store` (replacing what it held). A missing file leaves
// an empty store and no error. A plain file found while a keyring answers
// leaves the store changed, so the next save seals it; the cookies that
// opened out of a file moved aside are saved in its place by the next save.
SessionLoad LoadSession(SessionStore& store, const std::string& path, std::int64_t now);
// Writes the store's changes onto `path` under the file's lock (see above)
// and takes the result. `error` gets the reason when it returns false; the
// changes then stay unsaved.
bool SaveSession(SessionStore& store, const std::string& path, std::string* error = nullptr);
// Writes the store's cookies to `path` as a plain cookies.txt (mode 0600),
// for the user's other tools.
bool ExportSession(const SessionStore& store, const std::string& path, std::string* error = nullptr);

// The process's session, loaded from SessionFilePath() the first time it is
// asked for. Every request routine consults it.
SessionStore& ProcessSession();
// Why the process's session could not be read when it was loaded; empty
// when it could (or when there was none).
std::string ProcessSessionError();
// How the process's session was last loaded (its error or warning is for the
// user to see once).
SessionLoad ProcessSessionLoad();
// Saves the process's session when answers changed it. Returns false (and
// the reason) when the file could not be written; true when nothing needed
// saving.
bool SaveProcessSessionIfChanged(std::string* error = nullptr);
// Reads SessionFilePath() again (tests, and after an import from outside).
SessionLoad ReloadProcessSession();

// The current time in seconds since 1970, for the calls above.
std::int64_t SessionNow();

}  // namespace quillark
