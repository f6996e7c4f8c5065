#include "core/session/session_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include "core/io/atomic_file.h"
#include "core/io/read_file.h"
#include "core/text/text.h"

namespace quillark {
namespace {

// A cookies.txt of a logged-in browser is a few KB; this bounds a wrong file.
constexpr std::uint64_t kMaxSessionFileBytes = 16u * 1024u * 1024u;

bool SameCookie(const SessionCookie& a, const SessionCookie& b) {
  return a.domain == b.domain && a.path == b.path && a.name == b.name;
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
  CookieFileRead read = ParseCookieFile(bytes, now);
  out.badLines = read.badLines;
  out.expired = read.expired;
  store.ReplaceAll(std::move(read.cookies));
  store.MarkSaved();
  return out;
}

bool SaveSession(SessionStore& store, const std::string& path, std::string* error) {
  MakeParentFolders(path);
  AtomicFile file(path, 0600);
  const bool ok = file.Write(WriteCookieFile(store.Cookies())) && file.Commit();
  if (!ok) {
    if (error != nullptr) *error = EscapeForMessage(path) + ": " + file.Error();
    return false;
  }
  store.MarkSaved();
  return true;
}

namespace {

struct ProcessSessionState {
  std::once_flag loaded;
  SessionStore store;
};

ProcessSessionState& State() {
  // Never destroyed: requests on detached workers may consult it at exit.
  static auto* state = new ProcessSessionState();
  return *state;
}

}  // namespace

SessionStore& ProcessSession() {
  ProcessSessionState& s = State();
  std::call_once(s.loaded, [&s] { LoadSession(s.store, SessionFilePath(), SessionNow()); });
  return s.store;
}

bool SaveProcessSessionIfChanged(std::string* error) {
  SessionStore& store = ProcessSession();
  if (!store.Changed()) return true;
  return SaveSession(store, SessionFilePath(), error);
}

SessionLoad ReloadProcessSession() {
  SessionStore& store = ProcessSession();
  return LoadSession(store, SessionFilePath(), SessionNow());
}

}  // namespace quillark
