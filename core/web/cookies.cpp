/*
 * Keeps the process-wide libcurl cookie share, and turns an answer's header text into the cookie
 * string that MergeCookies folds into a caller's jar. ProcessCookieStore calls EnsureCurl, builds
 * the share on its first call and hands every later caller the same handle. libcurl then calls
 * Lock and Unlock around its cookie data, through the pointer stored as user data. FreshCookies
 * and MergeCookies are plain text work: the "a=1; b=2" text that FreshCookies returns is the fresh
 * argument MergeCookies takes.
 */
#include "core/web/cookies.h"

#include <array>
#include <mutex>
#include <vector>

#include "core/text/text.h"
#include "core/web/http.h"
#include "core/web/transfer.h"

namespace quillark {
namespace web {
namespace {

class SharedStore {
 public:
  SharedStore() {
    share_ = curl_share_init();
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedStore::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedStore::Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
  // Never destroyed: requests may still run on detached workers at exit.
  CURLSH* Handle() const { return share_; }

 private:
  // libcurl passes back the this pointer stored as CURLSHOPT_USERDATA, so each lock call reaches
  // the mutex for the kind of data being guarded; only cookie data is shared here.
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedStore*>(self)->MutexFor(data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedStore*>(self)->MutexFor(data).unlock();
  }
  // One mutex per curl_lock_data value; a value past the end of the array falls back to slot 0.
  std::mutex& MutexFor(curl_lock_data data) {
    const auto i = static_cast<std::size_t>(data);
    return locks_[i < locks_.size() ? i : 0];
  }

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

bool Contains(std::string_view text, std::string_view marker) { return text.find(marker) != std::string_view::npos; }

}  // namespace

CURLSH* ProcessCookieStore() {
  EnsureCurl();
  // Allocated once as a function-local static and never deleted; when curl_share_init fails,
  // Handle returns null to every caller.
  static SharedStore* store = new SharedStore();
  return store->Handle();
}

std::string FreshCookies(std::string_view answerHeaders) {
  std::string all(answerHeaders);
  // Servers spell the name in any case; the cookie lines are found by the usual spelling.
  for (std::size_t p = FindIgnoringAsciiCase(all, "Set-Cookie"); p != std::string::npos;
       p = FindIgnoringAsciiCase(all, "Set-Cookie", p + 10))
    all.replace(p, 10, "Set-Cookie");
  std::string joined;
  bool first = true;
  // After the respelling above, a case-sensitive test finds every line that holds "Set-Cookie"
  // anywhere. Example: "set-cookie: sid=7; Path=/" becomes "Set-Cookie: sid=7; Path=/" and gives
  // "sid=7".
  for (auto line : SplitText(all, "\r\n")) {
    if (!Contains(line, "Set-Cookie")) continue;
    std::string item;
    if (Contains(line, ";")) {
      item = TrimSpaces(TextBetween(line, "Set-Cookie:", ";"));
    } else {
      // Without a ";", every "Set-Cookie:" (11 bytes) is cut out; the search restarts at the same
      // p because the erase shifts the rest left.
      std::string rest(line);
      for (std::size_t p = FindIgnoringAsciiCase(rest, "Set-Cookie:"); p != std::string::npos;
           p = FindIgnoringAsciiCase(rest, "Set-Cookie:", p))
        rest.erase(p, 11);
      item = TrimSpaces(rest);
    }
    if (!first) joined += "; ";
    joined += item;
    first = false;
  }
  return joined;
}

}  // namespace web

// Fresh items come first, then the jar items whose name the fresh text does not carry; items
// ending in "=deleted" are then dropped and exact repeats removed. Example: jar "a=1; b=2" with
// fresh "b=3; c=deleted" gives "b=3; a=1".
void MergeCookies(std::string& jar, std::string_view fresh) {
  const std::string oldText = RemoveSpaces(jar);
  const std::string newText = RemoveSpaces(fresh);

  auto items = [](const std::string& text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    auto parts = SplitText(text, ";");
    // A trailing ";" leaves an empty last part; dropping it keeps "a=1;" from yielding an extra
    // empty item.
    if (!parts.empty() && parts.back().empty()) parts.pop_back();
    for (auto p : parts) out.emplace_back(p);
    return out;
  };
  auto nameOf = [](std::string_view item) { return TrimSpaces(item.substr(0, item.find('='))); };

  std::vector<std::string> result = items(newText);
  // result grows as old items are kept, so a second jar item whose name was already kept is
  // skipped too, and the first one in the jar wins.
  for (auto& old : items(oldText)) {
    const std::string name = nameOf(old);
    bool known = false;
    for (const auto& kept : result)
      if (nameOf(kept) == name) {
        known = true;
        break;
      }
    if (!known) result.push_back(std::move(old));
  }

  std::string joined;
  for (const auto& item : result) {
    constexpr std::string_view kDeleted = "=deleted";
    // Only the item's end is tested, so "sid=deleted" is removed while "sid=deletedX" stays.
    if (item.size() >= kDeleted.size() && std::string_view(item).substr(item.size() - kDeleted.size()) == kDeleted)
      continue;
    joined += item;
    joined += "; ";
  }
  if (joined.size() >= 2) joined.resize(joined.size() - 2);

  std::vector<std::string_view> seen;
  std::string out;
  for (auto item : SplitText(joined, "; ")) {
    bool repeat = false;
    for (auto s : seen)
      if (s == item) {
        repeat = true;
        break;
      }
    if (repeat) continue;
    seen.push_back(item);
    // seen.size() > 1 still puts a separator after an empty first item, so the later items are not
    // run together.
    if (!out.empty() || seen.size() > 1) out += "; ";
    out += item;
  }
  jar = std::move(out);
}

}  // namespace quillark
