/*
 * Keeps the process's cookie session in memory and on disk. SessionStore holds cookies in a
 * use-ordered list indexed by key, capped per site and in all, and journals each change under a
 * rising change number; Changed() compares that number with the last saved one. SaveSession
 * snapshots the journal, takes a lock file against other programs, reads the file again, replays
 * the journal onto it (or writes the store whole after a replace) and lets Adopt fold the result
 * back. ProcessSession loads one shared store from the data folder once per process.
 */
#include "core/session/session_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <thread>
#include <unordered_set>

#include "core/io/atomic_file.h"
#include "core/io/read_file.h"
#include "core/session/session_file.h"
#include "core/text/text.h"

namespace quillark {
namespace {

// A cookies.txt of a logged-in browser is a few KB; this bounds a wrong file.
constexpr std::uint64_t kMaxSessionFileBytes = 16u * 1024u * 1024u;

// How long a save waits for another program's save to end.
constexpr int kLockWaitMs = 10000;

// The identity of a cookie (RFC 6265 5.3 step 11): domain, path and name.
std::string KeyOf(const SessionCookie& c) { return c.domain + '\t' + c.path + '\t' + c.name; }

// Compares everything but domain, path and name, which callers have already matched by key.
bool SameState(const SessionCookie& a, const SessionCookie& b) {
  return a.value == b.value && a.expires == b.expires && a.secure == b.secure && a.hostOnly == b.hostOnly &&
         a.httpOnly == b.httpOnly;
}

// "cookies.txt.unopened-20261214-134501", with "-2", "-3"... when taken.
// Linked, never renamed, so an existing file of that name is never replaced.
std::string MoveAside(const std::string& path, std::string& error) {
  // The stamp is local time to the second; a second move within the same second gets "-2", "-3"
  // and so on, up to 99 names.
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = path + ".unopened-" + stamp;
  for (int n = 1; n < 100; ++n) {
    const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
    // link fails with EEXIST when the name is taken, so no existing file is overwritten; the old
    // name is removed only once the new one holds the file.
    if (::link(path.c_str(), aside.c_str()) == 0) {
      ::unlink(path.c_str());
      return aside;
    }
    // Any failure other than a taken name ends the tries.
    if (errno != EEXIST) break;
  }
  error = EscapeForMessage(path) + ": cannot be moved aside: " + std::strerror(errno);
  return {};
}

bool FileIsSealed(const std::string& path) {
  std::string bytes;
  // Counts only a file that reads without error and starts with the sealed mark; a missing or
  // unreadable file is not sealed.
  return ReadRegularFile(path, kMaxSessionFileBytes, "16 MB", bytes).empty() && IsSealedCookieFile(bytes);
}

bool WritePrivateFile(const std::string& path, std::string& text, std::string* error) {
  MakeParentFolders(path);
  AtomicFile file(path, 0600);
  // && skips the commit when the write fails.
  const bool ok = file.Write(text) && file.Commit();
  // The text is wiped whether or not the write succeeded, so callers cannot use it afterwards.
  WipeText(text);
  if (!ok && error != nullptr) *error = EscapeForMessage(path) + ": " + file.Error();
  return ok;
}

// A mark of one login, new at every logout and login.
std::string NewGeneration() {
  std::random_device random;
  // Two draws of the random device, the first shifted into the high half, make one 64-bit number
  // printed as 16 zero-padded hex digits (17 bytes with the terminator).
  const std::uint64_t n = (static_cast<std::uint64_t>(random()) << 32) ^ random();
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(n));
  return text;
}

// The lock every save of one session file holds while it reads, merges and
// writes; released when the lock file is closed (also when the program dies).
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    // O_NOFOLLOW refuses a symbolic link in place of the lock file; O_NONBLOCK keeps open from
    // hanging on a FIFO, which the fstat check then rejects.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = EscapeForMessage(path) + ": " + std::strerror(errno);
      return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      error_ = EscapeForMessage(path) + ": " + NotARegularFile(fd_, st.st_mode);
      return;
    }
    // flock is tried without blocking every 20 ms, so the wait is bounded: after 500 sleeps (10000
    // ms) it gives up with an error. EINTR counts as busy and is tried again.
    for (int waited = 0;; waited += 20) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
      if (errno != EWOULDBLOCK && errno != EINTR) {
        error_ = EscapeForMessage(path) + ": " + std::strerror(errno);
        return;
      }
      if (waited >= kLockWaitMs) {
        error_ = EscapeForMessage(path) + ": another program held the session's lock for 10 s";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Closing the descriptor releases the flock. Error() is empty only when the lock is held, since
  // the constructor returns without an error only after flock succeeds.
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  const std::string& Error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace

std::string DataFolder() {
  // QUILLARK_DATA_DIR wins and is used as it is; then XDG_DATA_HOME plus "/quillark"; then HOME's
  // .local/share/quillark, with "." standing in for a missing HOME. An empty variable counts as
  // unset.
  if (const char* d = std::getenv("QUILLARK_DATA_DIR"); d != nullptr && *d != '\0') return d;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x != '\0') return std::string(x) + "/quillark";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.local/share/quillark";
}

std::string SessionFilePath() { return DataFolder() + "/cookies.txt"; }

// Creates each folder above the file in turn, mode 0700, and ignores failures such as a folder
// that already exists. For "/a/b/f", last is 4: mkdir "/a", then "/a/b", then stop. A path with no
// slash, or with only one slash at the start, returns at once.
void MakeParentFolders(const std::string& filePath) {
  const std::size_t last = filePath.rfind('/');
  if (last == std::string::npos || last == 0) return;
  for (std::size_t at = 0; at != std::string::npos && at < last;) {
    at = filePath.find('/', at + 1);
    ::mkdir(filePath.substr(0, at).c_str(), 0700);
  }
}

std::int64_t SessionNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The caller needs no lock; the URL is split before the store's mutex is taken.
std::string SessionStore::CookieHeaderFor(std::string_view url, std::int64_t now) {
  const CookieTarget target = CookieTargetOf(url);
  std::lock_guard lock(mutex_);
  if (lru_.empty() || target.host.empty()) return {};
  // Splicing list nodes does not invalidate iterators, so the collected iterators stay usable
  // while the loop below moves them.
  std::vector<Lru::iterator> matching;
  for (auto it = lru_.begin(); it != lru_.end(); ++it)
    if (CookieMatches(it->cookie, target, now)) matching.push_back(it);
  // RFC 6265 5.4: longer paths first, then the earlier stored.
  std::sort(matching.begin(), matching.end(), [](Lru::iterator a, Lru::iterator b) {
    if (a->cookie.path.size() != b->cookie.path.size()) return a->cookie.path.size() > b->cookie.path.size();
    // Example: paths "/shop" and "/" give "/shop" first; two cookies with path "/" keep the order
    // in which they were first stored.
    return a->stored < b->stored;
  });
  std::string header;
  // Each cookie that is sent moves to the back of the list, which Evict treats as most recently
  // used, so cookies sent often are evicted last.
  for (Lru::iterator it : matching) {
    if (!header.empty()) header += "; ";
    header += it->cookie.name;
    header += '=';
    header += it->cookie.value;
    lru_.splice(lru_.end(), lru_, it);  // used just now
  }
  return header;
}

// Only Set-Cookie lines count, matched without regard to case or to blanks around the name. Each
// accepted cookie goes through PutCookie as a renewal, which a save drops when the file by then
// holds another login. Returns true when any header was accepted, even if nothing in the store
// changed.
bool SessionStore::TakeAnswerHeaders(std::string_view url, std::string_view answerHeaders, std::int64_t now) {
  const CookieTarget target = CookieTargetOf(url);
  std::vector<SessionCookie> fresh;
  for (std::string_view line : SplitText(answerHeaders, "\n")) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || AsciiLowered(TrimAsciiBlanks(line.substr(0, colon))) != "set-cookie") continue;
    SessionCookie c;
    if (ParseSetCookie(line.substr(colon + 1), target, now, c)) fresh.push_back(std::move(c));
  }
  if (fresh.empty()) return false;
  for (const SessionCookie& c : fresh) PutCookie(c, now, true);
  return true;
}

// The caller holds the mutex or owns the store alone. Returns whether the store changed: a known
// key moves to the back as used and is replaced only when its state differs; a new key gets the
// next stored number, counts toward its site and may push older cookies out.
bool SessionStore::Store(const SessionCookie& cookie) {
  std::string key = KeyOf(cookie);
  if (const auto found = byKey_.find(key); found != byKey_.end()) {
    lru_.splice(lru_.end(), lru_, found->second);
    if (SameState(found->second->cookie, cookie)) return false;
    found->second->cookie = cookie;
    return true;
  }
  Held held{cookie, key, SiteOf(cookie.domain), ++stored_};
  const std::string site = held.site;
  ++perSite_[site];
  lru_.push_back(std::move(held));
  byKey_.emplace(std::move(key), std::prev(lru_.end()));
  Evict(site);
  return true;
}

// Used by Evict. Unlike Drop, it also touches the journal; a journaled deletion of the key stays
// to be saved.
void SessionStore::Erase(Lru::iterator it) {
  if (const auto site = perSite_.find(it->site); site != perSite_.end() && --site->second == 0) perSite_.erase(site);
  // An unsaved addition that is pushed out again has nothing left to save.
  if (const auto edit = edits_.find(it->key); edit != edits_.end() && edit->second.cookie) edits_.erase(edit);
  byKey_.erase(it->key);
  lru_.erase(it);
}

// Removes a held cookie from the list, the index and its site's count, and leaves the journal to
// the caller; false when the key is not held.
bool SessionStore::Drop(const std::string& key) {
  const auto found = byKey_.find(key);
  if (found == byKey_.end()) return false;
  const Lru::iterator it = found->second;
  if (const auto site = perSite_.find(it->site); site != perSite_.end() && --site->second == 0) perSite_.erase(site);
  byKey_.erase(found);
  lru_.erase(it);
  return true;
}

void SessionStore::Evict(const std::string& site) {
  // At most one cookie of the site leaves per call, enough because Store adds one at a time. The
  // one chosen is the frontmost of that site, the least recently used. Then cookies leave from the
  // front of the whole list until the total is within kMaxCookies.
  if (const auto count = perSite_.find(site); count != perSite_.end() && count->second > kMaxCookiesPerSite) {
    const auto oldest = std::find_if(lru_.begin(), lru_.end(), [&](const Held& h) { return h.site == site; });
    if (oldest != lru_.end()) Erase(oldest);
  }
  while (lru_.size() > kMaxCookies) Erase(lru_.begin());
}

// Stores the list in order without journaling; a later cookie with an earlier one's key replaces
// it. The journal and the change counters are left to the caller.
void SessionStore::Reset(std::vector<SessionCookie> cookies) {
  lru_.clear();
  byKey_.clear();
  perSite_.clear();
  for (const SessionCookie& c : cookies) Store(c);
}

void SessionStore::Journal(const std::string& key, std::optional<SessionCookie> cookie, bool renewal) {
  // One entry per key: a later edit overwrites an earlier one and takes the next change number, so
  // the journal holds each cookie's last state and the order in which those states were reached.
  edits_[key] = Edit{std::move(cookie), ++changes_, renewal};
}

void SessionStore::PutCookie(const SessionCookie& cookie, std::int64_t now, bool renewal) {
  std::unique_lock lock(mutex_);
  const std::string key = KeyOf(cookie);
  // An expired cookie is a deletion. It is journaled only when the store held the key, so an
  // expiry for an unknown cookie changes nothing and calls no listener.
  if (CookieExpired(cookie, now)) {
    if (!Drop(key)) return;
    Journal(key, std::nullopt, renewal);
  } else {
    if (!Store(cookie)) return;
    // Journaled only while the cookie is still held after Store's eviction.
    if (byKey_.count(key) != 0) Journal(key, cookie, renewal);
  }
  Changed(lock);
}

void SessionStore::Put(const SessionCookie& cookie, std::int64_t now) { PutCookie(cookie, now, false); }

// A removal is journaled as no renewal, so a save that finds another login in the file still
// applies it.
void SessionStore::Remove(const SessionCookie& cookie) {
  std::unique_lock lock(mutex_);
  const std::string key = KeyOf(cookie);
  if (!Drop(key)) return;
  Journal(key, std::nullopt, false);
  Changed(lock);
}

// A login, or Clear for a logout, empties the journal and records its change number in
// replacedAt_. The next SaveSession then writes the store whole under a new generation instead of
// merging with the file.
void SessionStore::ReplaceAll(std::vector<SessionCookie> cookies) {
  std::unique_lock lock(mutex_);
  Reset(std::move(cookies));
  edits_.clear();
  replacedAt_ = ++changes_;
  Changed(lock);
}

void SessionStore::Clear() { ReplaceAll({}); }

// Ordered by when each cookie was first stored, not by use, so the file's order stays the same as
// cookies are sent.
std::vector<SessionCookie> SessionStore::CookiesLocked() const {
  std::vector<const Held*> held;
  held.reserve(lru_.size());
  for (const Held& h : lru_) held.push_back(&h);
  std::sort(held.begin(), held.end(), [](const Held* a, const Held* b) { return a->stored < b->stored; });
  std::vector<SessionCookie> out;
  out.reserve(held.size());
  for (const Held* h : held) out.push_back(h->cookie);
  return out;
}

std::vector<SessionCookie> SessionStore::Cookies() const {
  std::lock_guard lock(mutex_);
  return CookiesLocked();
}

bool SessionStore::Empty() const {
  std::lock_guard lock(mutex_);
  return lru_.empty();
}

// Gives each domain once, in stored order; Cookies() returns a copy, so the strings can be moved
// out of it.
std::vector<std::string> SessionStore::Domains() const {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (SessionCookie& c : Cookies())
    if (seen.insert(c.domain).second) out.push_back(std::move(c.domain));
  return out;
}

// Also true after a change whose journal entry eviction later removed, since the change number was
// already raised.
bool SessionStore::Changed() const {
  std::lock_guard lock(mutex_);
  return changes_ != saved_;
}

// Forgets the journal and any pending replace; Changed() stays false until the next edit.
void SessionStore::MarkSaved() {
  std::lock_guard lock(mutex_);
  edits_.clear();
  replacedAt_ = 0;
  saved_ = changes_;
}

void SessionStore::SetChangeListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  // Held through a shared_ptr so Changed can copy it under the lock and call it afterwards, even
  // if a new listener is set meanwhile.
  listener_ = listener ? std::make_shared<std::function<void()>>(std::move(listener)) : nullptr;
}

// Called with the lock held and releases it before the listener runs, so the listener can call
// back into the store without deadlocking on the non-recursive mutex. Callers must not touch the
// store's state after this call.
void SessionStore::Changed(std::unique_lock<std::mutex>& lock) {
  const auto listener = listener_;
  lock.unlock();
  if (listener) (*listener)();
}

// Folds a finished save back in. `upTo` is the change number the save's snapshot covered: edits up
// to it are now in the file and leave the journal, as do renewals when the file held another
// login. saved_ goes to the last change when nothing is left pending, else to upTo, so Changed()
// stays true for edits made during the save.
void SessionStore::Adopt(std::vector<SessionCookie> cookies, const std::string& generation, std::uint64_t upTo,
                         bool foreign) {
  std::unique_lock lock(mutex_);
  // A new login or a logout made here during the save replaces everything
  // at the next save; what the file holds does not matter to it.
  if (replacedAt_ > upTo) return;
  replacedAt_ = 0;
  generation_ = generation;
  // Another program logged out or in: renewals of the old login are void.
  std::erase_if(edits_, [upTo, foreign](const auto& e) { return e.second.change <= upTo || (foreign && e.second.renewal); });
  saved_ = edits_.empty() ? changes_ : upTo;
  // The file's content, under the changes made during the save; what
  // stays keeps its place in the order of use.
  std::unordered_map<std::string, const SessionCookie*> wanted;
  for (const SessionCookie& c : cookies) wanted.emplace(KeyOf(c), &c);
  bool differs = false;
  // Cookies with a pending edit stay as the store has them. The others are dropped, updated or
  // kept to match the file, and each matched file entry is struck from `wanted`, so the next loop
  // adds only the new ones.
  for (auto it = lru_.begin(); it != lru_.end();) {
    const auto next = std::next(it);
    if (edits_.count(it->key) == 0) {
      const auto w = wanted.find(it->key);
      if (w == wanted.end()) {
        Drop(it->key);
        differs = true;
      } else {
        if (!SameState(it->cookie, *w->second)) {
          it->cookie = *w->second;
          differs = true;
        }
        wanted.erase(w);
      }
    }
    it = next;
  }
  // File cookies the store did not hold are added; Store places them as most recently used and may
  // evict.
  for (const SessionCookie& c : cookies) {
    const std::string key = KeyOf(c);
    if (wanted.count(key) == 0 || edits_.count(key) != 0) continue;
    Store(c);
    differs = true;
  }
  // The listener is told only when the store's content changed, not after a save that merely
  // matched it.
  if (differs)
    Changed(lock);
}

// A missing file is no error: `found` stays false and the session starts empty.
SessionFile ReadSessionFile(const std::string& path, std::int64_t now) {
  SessionFile out;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) out.load.error = EscapeForMessage(path) + ": " + std::strerror(errno);
    return out;
  }
  out.load.found = true;
  // A file left readable by others (copied in by hand) is made private.
  if (S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) ::chmod(path.c_str(), st.st_mode & 0700);
  std::string bytes;
  out.load.error = ReadRegularFile(path, kMaxSessionFileBytes, "16 MB", bytes);
  if (!out.load.error.empty()) return out;
  SessionFileOpen open = OpenSessionFile(bytes, now);
  // The raw text is wiped once parsed, whether sealed or not.
  WipeText(bytes);
  out.load.sealed = open.sealed;
  out.load.badLines = open.read.badLines;
  out.load.expired = open.read.expired;
  out.generation = std::move(open.read.generation);
  // With the keyring unreachable, the sealed file is neither opened nor moved, and when
  // SaveSession merges it stops on this same error.
  if (open.sealed && open.keyring != KeyringStatus::kOk && open.keyring != KeyringStatus::kNotFound) {
    out.load.error = EscapeForMessage(path) + " is sealed with a key in the desktop keyring, and " +
                     open.keyringError + ": it is left as it is";
    return out;
  }
  // Values that did not open are never written over: the file is moved aside first, and if that
  // fails the load returns the error with no cookies.
  if (open.unopened > 0) {
    out.load.keptAside = MoveAside(path, out.load.error);
    if (out.load.keptAside.empty()) return out;
    out.load.warning =
        EscapeForMessage(path) +
        (open.keyGone ? " was sealed with a key this desktop's keyring does not hold (another machine, or a wiped "
                        "keyring)"
                      : " holds " + std::to_string(open.unopened) +
                            " sealed values that do not open (the file was edited or is damaged)") +
        ": it is kept as " + EscapeForMessage(out.load.keptAside) + "; " +
        (open.read.cookies.empty() ? std::string("the session starts empty")
                                   : std::to_string(open.read.cookies.size()) + " cookies that opened are kept");
  } else if (!open.sealed && !open.read.cookies.empty()) {
    // A plain file with cookies, read while the keyring answers, is marked to be sealed on the
    // next save.
    out.load.sealOnSave = KeyringProbe() == KeyringStatus::kOk;
  }
  out.cookies = std::move(open.read.cookies);
  return out;
}

std::string WriteSessionFile(const std::string& path, const std::vector<SessionCookie>& cookies,
                             const std::string& generation) {
  // A FIFO would block the write, a device would swallow the login.
  if (std::string why = NotARegularFile(path); !why.empty()) return EscapeForMessage(path) + ": " + why;
  KeyringStatus place = KeyringStatus::kOk;
  std::string keyringError, error;
  std::string text = SessionFileText(cookies, generation, place, &keyringError);
  // Refuses only when there is something to write; an empty list, as a logout writes, still
  // replaces the sealed file.
  if (place != KeyringStatus::kOk && !cookies.empty() && FileIsSealed(path)) {
    WipeText(text);
    return EscapeForMessage(path) + " is sealed with a key in the desktop keyring, and " + keyringError +
           ": not saved, so the cookies it holds are not lost";
  }
  if (WritePrivateFile(path, text, &error)) return {};
  return error;
}

// An export is always plain Netscape text with no generation line, and it goes through the same
// private write.
bool ExportSession(const SessionStore& store, const std::string& path, std::string* error) {
  if (std::string why = NotARegularFile(path); !why.empty()) {
    if (error != nullptr) *error = EscapeForMessage(path) + ": " + why;
    return false;
  }
  std::string text = WriteCookieFile(store.Cookies());
  return WritePrivateFile(path, text, error);
}

// The file is read before the store's mutex is taken; afterwards the store holds exactly the
// file's cookies, with nothing pending.
SessionLoad LoadSession(SessionStore& store, const std::string& path, std::int64_t now) {
  SessionFile file = ReadSessionFile(path, now);
  std::unique_lock lock(store.mutex_);
  store.Reset(std::move(file.cookies));
  store.generation_ = std::move(file.generation);
  store.edits_.clear();
  store.replacedAt_ = 0;
  // Marks the loaded state as saved; the branches below raise changes_ past it so that the next
  // save writes.
  store.saved_ = store.changes_;
  if (!file.load.keptAside.empty() && !store.lru_.empty())
    store.replacedAt_ = ++store.changes_;  // written whole in place of the file moved aside
  else if (file.load.sealOnSave)
    ++store.changes_;  // written back sealed
  store.Changed(lock);
  return file.load;
}

// saving_ lets only one save of a store run at a time. mutex_ is held only for the snapshot and in
// Adopt, so cookies may change during the write; the change numbers catch those changes.
bool SaveSession(SessionStore& store, const std::string& path, std::string* error) {
  auto fail = [error](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
  };
  std::lock_guard saving(store.saving_);
  if (std::string why = NotARegularFile(path); !why.empty()) return fail(EscapeForMessage(path) + ": " + why);
  std::uint64_t upTo = 0;
  bool replaced = false;
  std::vector<SessionCookie> mine;
  std::vector<std::pair<std::string, SessionStore::Edit>> edits;
  std::string generation;
  {
    std::lock_guard lock(store.mutex_);
    upTo = store.changes_;
    replaced = store.replacedAt_ != 0;
    if (replaced) mine = store.CookiesLocked();
    edits.assign(store.edits_.begin(), store.edits_.end());
    generation = store.generation_;
  }
  MakeParentFolders(path);
  // Held until return, across the read, the merge, the write and Adopt.
  const FileLock lock(path + ".lock");
  if (!lock.Error().empty()) return fail(lock.Error());
  std::vector<SessionCookie> result;
  bool foreign = false;
  // After a replace, the store's cookies are written as they are, under a new generation mark.
  if (replaced) {
    result = std::move(mine);
    generation = NewGeneration();
  } else {
    SessionFile disk = ReadSessionFile(path, SessionNow());
    // An unreadable file, or a sealed file whose keyring is out, stops the save instead of being
    // overwritten.
    if (!disk.load.error.empty()) return fail(disk.load.error);
    // Another login than the one read: the renewals of that one are void.
    foreign = disk.generation != generation;
    if (foreign) std::erase_if(edits, [](const auto& e) { return e.second.renewal; });
    generation = std::move(disk.generation);
    // The store's own changes, in the order made, onto the file's cookies,
    // under the same limits.
    std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.second.change < b.second.change; });
    // A scratch store replays the edits so that the same per-site and total limits apply to the
    // merged list; a deletion of a key the file lacks does nothing.
    SessionStore merged;
    merged.Reset(std::move(disk.cookies));
    for (const auto& [key, edit] : edits) {
      if (edit.cookie)
        merged.Store(*edit.cookie);
      else
        merged.Drop(key);
    }
    result = merged.CookiesLocked();
  }
  // When the file holds another login and none of our edits is left, it is not rewritten; Adopt
  // still takes its cookies.
  if (!foreign || !edits.empty())
    if (std::string why = WriteSessionFile(path, result, generation); !why.empty()) return fail(why);
  store.Adopt(std::move(result), generation, upTo, foreign);
  return true;
}

namespace {

// `loaded` makes the first ProcessSession call load the file; `mutex` guards only `load`, which
// every reload overwrites.
struct ProcessSessionState {
  std::once_flag loaded;
  SessionStore store;
  std::mutex mutex;
  SessionLoad load;  // the last one
};

ProcessSessionState& State() {
  // Never destroyed: requests on detached workers may consult it at exit.
  static auto* state = new ProcessSessionState();
  return *state;
}

SessionLoad LoadProcessSession(ProcessSessionState& s) {
  const SessionLoad load = LoadSession(s.store, SessionFilePath(), SessionNow());
  std::lock_guard lock(s.mutex);
  s.load = load;
  return load;
}

}  // namespace

SessionStore& ProcessSession() {
  ProcessSessionState& s = State();
  std::call_once(s.loaded, [&s] { LoadProcessSession(s); });
  return s.store;
}

// Calls ProcessSession first so that the answer covers at least the first load.
std::string ProcessSessionError() {
  ProcessSession();
  ProcessSessionState& s = State();
  std::lock_guard lock(s.mutex);
  return s.load.error;
}

SessionLoad ProcessSessionLoad() {
  ProcessSession();
  ProcessSessionState& s = State();
  std::lock_guard lock(s.mutex);
  return s.load;
}

// Does not touch the disk when nothing changed since the last load or save.
bool SaveProcessSessionIfChanged(std::string* error) {
  SessionStore& store = ProcessSession();
  if (!store.Changed()) return true;
  return SaveSession(store, SessionFilePath(), error);
}

// Forces the once-only load first, so a later ProcessSession call does not load again over this
// reload.
SessionLoad ReloadProcessSession() {
  ProcessSession();
  return LoadProcessSession(State());
}

}  // namespace quillark
