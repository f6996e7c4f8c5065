#include "core/session/session_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "core/io/atomic_file.h"
#include "core/io/read_file.h"
#include "core/session/session_file.h"
#include "core/text/text.h"

namespace quillark {
namespace {

// A cookies.txt of a logged-in browser is a few KB; this bounds a wrong file.
constexpr std::uint64_t kMaxSessionFileBytes = 16u * 1024u * 1024u;

bool SameCookie(const SessionCookie& a, const SessionCookie& b) {
  return a.domain == b.domain && a.path == b.path && a.name == b.name;
}

// "cookies.txt.unopened-20261214-134501", with "-2", "-3"... when taken.
// Linked, never renamed, so an existing file of that name is never replaced.
std::string MoveAside(const std::string& path, std::string& error) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = path + ".unopened-" + stamp;
  for (int n = 1; n < 100; ++n) {
    const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
    if (::link(path.c_str(), aside.c_str()) == 0) {
      ::unlink(path.c_str());
      return aside;
    }
    if (errno != EEXIST) break;
  }
  error = EscapeForMessage(path) + ": cannot be moved aside: " + std::strerror(errno);
  return {};
}

bool FileIsSealed(const std::string& path) {
  std::string bytes;
  return ReadRegularFile(path, kMaxSessionFileBytes, "16 MB", bytes).empty() && IsSealedCookieFile(bytes);
}

}  // namespace

std::string DataFolder() {
  if (const char* d = std::getenv("QUILLARK_DATA_DIR"); d != nullptr && *d != '\0') return d;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x != '\0') return std::string(x) + "/quillark";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.local/share/quillark";
}

std::string SessionFilePath() { return DataFolder() + "/cookies.txt"; }

void MakeParentFolders(const std::string& filePath) {
  const std::size_t last = filePath.rfind('/');
  if (last == std::string::npos || last == 0) return;
  for (std::size_t at = 0; at != std::string::npos && at < last;) {
    at = filePath.find('/', at + 1);
    ::mkdir(filePath.substr(0, at).c_str(), 0700);
  }
}

std::int64_t SessionNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string SessionStore::CookieHeaderFor(std::string_view url, std::int64_t now) const {
  const CookieTarget target = CookieTargetOf(url);
  std::vector<const SessionCookie*> matching;
  std::lock_guard lock(mutex_);
  if (cookies_.empty()) return {};
  for (const SessionCookie& c : cookies_)
    if (CookieMatches(c, target, now)) matching.push_back(&c);
  // RFC 6265 5.4: longer paths first; equal ones keep their order.
  std::stable_sort(matching.begin(), matching.end(),
                   [](const SessionCookie* a, const SessionCookie* b) { return a->path.size() > b->path.size(); });
  std::string header;
  for (const SessionCookie* c : matching) {
    if (!header.empty()) header += "; ";
    header += c->name;
    header += '=';
    header += c->value;
  }
  return header;
}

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
  for (const SessionCookie& c : fresh) Put(c, now);
  return true;
}

void SessionStore::Put(const SessionCookie& cookie, std::int64_t now) {
  std::unique_lock lock(mutex_);
  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const SessionCookie& k) { return SameCookie(k, cookie); });
  if (CookieExpired(cookie, now)) {
    if (same == cookies_.end()) return;
    cookies_.erase(same);
  } else if (same != cookies_.end()) {
    if (same->value == cookie.value && same->expires == cookie.expires && same->secure == cookie.secure &&
        same->hostOnly == cookie.hostOnly && same->httpOnly == cookie.httpOnly)
      return;
    *same = cookie;
  } else {
    cookies_.push_back(cookie);
  }
  Changed(lock);
}

void SessionStore::Remove(const SessionCookie& cookie) {
  std::unique_lock lock(mutex_);
  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const SessionCookie& k) { return SameCookie(k, cookie); });
  if (same == cookies_.end()) return;
  cookies_.erase(same);
  Changed(lock);
}

void SessionStore::ReplaceAll(std::vector<SessionCookie> cookies) {
  std::unique_lock lock(mutex_);
  cookies_ = std::move(cookies);
  Changed(lock);
}

void SessionStore::Clear() { ReplaceAll({}); }

std::vector<SessionCookie> SessionStore::Cookies() const {
  std::lock_guard lock(mutex_);
  return cookies_;
}

bool SessionStore::Empty() const {
  std::lock_guard lock(mutex_);
  return cookies_.empty();
}

std::vector<std::string> SessionStore::Domains() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const SessionCookie& c : cookies_)
    if (std::find(out.begin(), out.end(), c.domain) == out.end()) out.push_back(c.domain);
  return out;
}

bool SessionStore::Changed() const {
  std::lock_guard lock(mutex_);
  return changed_;
}

void SessionStore::MarkSaved() {
  std::lock_guard lock(mutex_);
  changed_ = false;
}

void SessionStore::SetChangeListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = listener ? std::make_shared<std::function<void()>>(std::move(listener)) : nullptr;
}

void SessionStore::Changed(std::unique_lock<std::mutex>& lock) {
  changed_ = true;
  const auto listener = listener_;
  lock.unlock();
  if (listener) (*listener)();
}

SessionLoad LoadSession(SessionStore& store, const std::string& path, std::int64_t now) {
  SessionLoad out;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    store.ReplaceAll({});
    store.MarkSaved();
    if (errno != ENOENT) out.error = EscapeForMessage(path) + ": " + std::strerror(errno);
    return out;
  }
  out.found = true;
  // A file left readable by others (copied in by hand) is made private.
  if (S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) ::chmod(path.c_str(), st.st_mode & 0700);
  std::string bytes;
  out.error = ReadRegularFile(path, kMaxSessionFileBytes, "16 MB", bytes);
  if (!out.error.empty()) {
    store.ReplaceAll({});
    store.MarkSaved();
    return out;
  }
  SessionFileOpen open = OpenSessionFile(bytes, now);
  WipeText(bytes);
  out.sealed = open.sealed;
  out.badLines = open.read.badLines;
  out.expired = open.read.expired;
  if (open.sealed && open.keyring != KeyringStatus::kOk && open.keyring != KeyringStatus::kNotFound) {
    out.error = EscapeForMessage(path) + " is sealed with a key in the desktop keyring, and " + open.keyringError +
                ": the session was not loaded; the file is left as it is";
    store.ReplaceAll({});
    store.MarkSaved();
    return out;
  }
  bool sealOnSave = false;
  if (open.unopened > 0) {
    out.keptAside = MoveAside(path, out.error);
    if (out.keptAside.empty()) {
      store.ReplaceAll({});
      store.MarkSaved();
      return out;
    }
    out.warning = EscapeForMessage(path) +
                  (open.keyGone ? " was sealed with a key this desktop's keyring does not hold (another machine, "
                                  "or a wiped keyring)"
                                : " holds " + std::to_string(open.unopened) +
                                      " sealed values that do not open (the file was edited or is damaged)") +
                  ": it is kept as " + EscapeForMessage(out.keptAside) + "; " +
                  (open.read.cookies.empty() ? std::string("the session starts empty")
                                             : std::to_string(open.read.cookies.size()) + " cookies that opened are kept");
    sealOnSave = !open.read.cookies.empty();
  } else if (!open.sealed && !open.read.cookies.empty()) {
    sealOnSave = KeyringProbe() == KeyringStatus::kOk;
  }
  store.ReplaceAll(std::move(open.read.cookies));
  if (!sealOnSave) store.MarkSaved();
  return out;
}

namespace {

bool WritePrivateFile(const std::string& path, std::string& text, std::string* error) {
  MakeParentFolders(path);
  AtomicFile file(path, 0600);
  const bool ok = file.Write(text) && file.Commit();
  WipeText(text);
  if (!ok && error != nullptr) *error = EscapeForMessage(path) + ": " + file.Error();
  return ok;
}

}  // namespace

bool SaveSession(SessionStore& store, const std::string& path, std::string* error) {
  const std::vector<SessionCookie> cookies = store.Cookies();
  KeyringStatus place = KeyringStatus::kOk;
  std::string keyringError;
  std::string text = SessionFileText(cookies, place, &keyringError);
  if (place != KeyringStatus::kOk && !cookies.empty() && FileIsSealed(path)) {
    WipeText(text);
    if (error != nullptr)
      *error = EscapeForMessage(path) + " is sealed with a key in the desktop keyring, and " + keyringError +
               ": not saved, so the cookies it holds are not lost";
    return false;
  }
  if (!WritePrivateFile(path, text, error)) return false;
  store.MarkSaved();
  return true;
}

bool ExportSession(const SessionStore& store, const std::string& path, std::string* error) {
  std::string text = WriteCookieFile(store.Cookies());
  return WritePrivateFile(path, text, error);
}

namespace {

struct ProcessSessionState {
  std::once_flag loaded;
  SessionStore store;
  std::mutex mutex;
  SessionLoad load;  // under `mutex`
};

ProcessSessionState& State() {
  // Never destroyed: requests on detached workers may consult it at exit.
  static auto* state = new ProcessSessionState();
  return *state;
}

}  // namespace

SessionStore& ProcessSession() {
  ProcessSessionState& s = State();
  std::call_once(s.loaded, [&s] {
    SessionLoad load = LoadSession(s.store, SessionFilePath(), SessionNow());
    std::lock_guard lock(s.mutex);
    s.load = std::move(load);
  });
  return s.store;
}

bool SaveProcessSessionIfChanged(std::string* error) {
  SessionStore& store = ProcessSession();
  if (!store.Changed()) return true;
  return SaveSession(store, SessionFilePath(), error);
}

SessionLoad ReloadProcessSession() {
  SessionStore& store = ProcessSession();
  SessionLoad load = LoadSession(store, SessionFilePath(), SessionNow());
  std::lock_guard lock(State().mutex);
  State().load = load;
  return load;
}

SessionLoad ProcessSessionLoad() {
  ProcessSession();
  std::lock_guard lock(State().mutex);
  return State().load;
}

}  // namespace quillark
