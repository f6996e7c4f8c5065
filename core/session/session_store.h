// The user's own marketplace session: the cookies they logged in with (in a
// browser, or the login window), kept in cookies.txt in the data folder and
// carried by every request whose address they match.
//
// The file is created with mode 0600 and replaced atomically; a file found
// readable by others is made private again when it is read. Cookie values
// never leave this store except in the Cookie header of a request and in the
// file itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/session/cookies_txt.h"

namespace quillark {

// $QUILLARK_DATA_DIR, else $XDG_DATA_HOME/quillark, else ~/.local/share/quillark.
std::string DataFolder();
// cookies.txt in the data folder.
std::string SessionFilePath();
// Creates the folders above `filePath` that are missing, private to the user.
void MakeParentFolders(const std::string& filePath);

class SessionStore {
 public:
  // Cookies for a request to `url`, as a Cookie header value ("a=1; b=2"):
  // longer paths first, then in the order they were stored. Empty when none
  // matches.
  std::string CookieHeaderFor(std::string_view url, std::int64_t now) const;
  // Takes the Set-Cookie lines of an answer from `url` (the header block as
  // received, lines separated by CR LF). Returns whether the session changed.
  bool TakeAnswerHeaders(std::string_view url, std::string_view answerHeaders, std::int64_t now);
  // One cookie as a browser reports it: added, replacing the same cookie
  // (domain, path, name), or removed when expired.
  void Put(const SessionCookie& cookie, std::int64_t now);
  // Removes the cookie (domain, path, name), if held.
  void Remove(const SessionCookie& cookie);
  void ReplaceAll(std::vector<SessionCookie> cookies);
  void Clear();

  std::vector<SessionCookie> Cookies() const;
  bool Empty() const;
  // The domains of the cookies held, each once, in order.
  std::vector<std::string> Domains() const;
  // True when something changed since the last Load or MarkSaved.
  bool Changed() const;
  void MarkSaved();

  // Called (on the changing thread, outside the store's lock) after every
  // change; the window refreshes its 登录 link with it.
  void SetChangeListener(std::function<void()> listener);

 private:
  void Changed(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::vector<SessionCookie> cookies_;
  bool changed_ = false;
  std::shared_ptr<std::function<void()>> listener_;
};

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
};

// Reads `path` into `store` (replacing what it held). A missing file leaves
// an empty store and no error. A sealed file whose key cannot be asked for
// now (a locked keyring, no keyring in this session) is an error and is left
// alone. A plain file found while a keyring answers leaves the store marked
// changed, so the next save seals it.
SessionLoad LoadSession(SessionStore& store, const std::string& path, std::int64_t now);
// Writes the store to `path` atomically, mode 0600: sealed when a keyring
// answers, plain otherwise. A sealed file is never replaced by a plain one
// holding cookies (its own would be lost while the keyring is away): that
// save fails. `error` gets the reason when it returns false.
bool SaveSession(SessionStore& store, const std::string& path, std::string* error = nullptr);
// Writes the store's cookies to `path` as a plain cookies.txt (mode 0600),
// for the user's other tools.
bool ExportSession(const SessionStore& store, const std::string& path, std::string* error = nullptr);

// The process's session, loaded from SessionFilePath() the first time it is
// asked for. Every request routine consults it.
SessionStore& ProcessSession();
// Saves the process's session when answers changed it. Returns false (and
// the reason) when the file could not be written; true when nothing needed
// saving.
bool SaveProcessSessionIfChanged(std::string* error = nullptr);
// Reads SessionFilePath() again (tests, and after an import from outside).
SessionLoad ReloadProcessSession();
// How the process's session was last loaded (its error or warning is for the
// user to see once).
SessionLoad ProcessSessionLoad();

// The current time in seconds since 1970, for the calls above.
std::int64_t SessionNow();

}  // namespace quillark
