#include "core/web/http.h"

#include <curl/curl.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <array>
#include <chrono>
#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/text/charset.h"
#include "core/text/regex_object.h"
#include "core/text/text.h"
#include "core/threads/threads.h"

namespace quillark {
namespace {

constexpr std::string_view kFullWidthSpace = "\xA1\xA1";  // GBK U+3000
constexpr std::string_view kComAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
constexpr std::string_view kApiAgent =
    "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
// A page larger than this is not a page; stop reading rather than exhaust memory.
constexpr std::size_t kMaxBody = 64u * 1024 * 1024;
// How often a waiting transfer looks at the stop flag.
constexpr int kStopPollMs = 50;

// ---------------------------------------------------------------- text bits

bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Spaces at both ends, ASCII and GBK full-width, stepping over double-byte
// characters so a trail byte is never mistaken for half a space.
std::string TrimSpaces(std::string_view s) {
  std::size_t begin = 0, end = 0;
  bool leading = true;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t len = (IsLead(c) && i + 1 < s.size()) ? 2 : 1;
    const bool space = (len == 1 && c == ' ') || (len == 2 && s.substr(i, 2) == kFullWidthSpace);
    if (!space) {
      if (leading) begin = i;
      leading = false;
      end = i + len;
    }
    i += len;
  }
  if (leading) return {};
  return std::string(s.substr(begin, end - begin));
}

std::string RemoveSpaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (IsLead(c) && i + 1 < s.size()) {
      if (s.substr(i, 2) != kFullWidthSpace) out.append(s.substr(i, 2));
      i += 2;
    } else {
      if (c != ' ') out.push_back(s[i]);
      ++i;
    }
  }
  return out;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::size_t FindIgnoreCase(std::string_view text, std::string_view marker, std::size_t from = 0) {
  if (marker.empty()) return from <= text.size() ? from : std::string_view::npos;
  for (std::size_t i = from; i + marker.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < marker.size() && AsciiLower(text[i + k]) == AsciiLower(marker[k])) ++k;
    if (k == marker.size()) return i;
  }
  return std::string_view::npos;
}

bool Contains(std::string_view text, std::string_view marker) {
  return text.find(marker) != std::string_view::npos;
}

std::vector<std::string_view> SplitOn(std::string_view text, std::string_view sep) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  for (;;) {
    const auto at = text.find(sep, pos);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(pos));
      return out;
    }
    out.push_back(text.substr(pos, at - pos));
    pos = at + sep.size();
  }
}

// Bytes a URL must not carry raw: they would be refused, or split the
// request line. Percent-encoding them keeps what the caller meant.
std::string EscapeUrlBytes(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// ------------------------------------------------------------- curl plumbing

void EnsureCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// HttpInetRequest's cookie store: shared by every call in the process.
class CookieStore {
 public:
  CookieStore() {
    share_ = curl_share_init();
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CookieStore::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CookieStore::Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
  // Never destroyed: requests may still run on detached workers at exit.
  CURLSH* Handle() const { return share_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CookieStore*>(self)->MutexFor(data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CookieStore*>(self)->MutexFor(data).unlock();
  }
  std::mutex& MutexFor(curl_lock_data data) {
    const auto i = static_cast<std::size_t>(data);
    return locks_[i < locks_.size() ? i : 0];
  }

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

CURLSH* InetCookieStore() {
  EnsureCurl();
  static CookieStore* store = new CookieStore();
  return store->Handle();
}

struct Transfer {
  long silenceMs = 30000;  // longest wait for the next byte once connected
  std::size_t moved = 0;   // bytes received so far, headers included
  std::string body;
  std::string headers;  // the last response's header lines, CR LF separated
  bool gotHeaders = false;  // the last response's header block was complete
  bool tooBig = false;
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (t->body.size() + len > kMaxBody) {
    t->tooBig = true;
    return 0;  // aborts the transfer
  }
  t->body.append(data, len);
  t->moved += len;
  return len;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  t->moved += len;
  std::string_view line(data, len);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response (after a redirect or an interim 100): only the last one counts.
    t->headers.clear();
    t->gotHeaders = false;
    return len;
  }
  if (line == "\r\n" || line == "\n") {
    t->gotHeaders = true;
    return len;
  }
  if (t->headers.size() + len > kMaxBody) return 0;
  t->headers.append(line);
  return len;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

enum class Outcome { Done, Failed, Stopped };

// Runs one transfer, looking at the stop flag and the calling thread's run
// every few milliseconds so a stop ends even a transfer that is waiting on a silent server. Once
// connected, no byte moving for `t.silenceMs` fails the transfer: that is
// what a send or receive time-out means (curl's own low-speed check averages
// over several seconds, so a body that stalls would outlive the time-out).
Outcome Perform(CURL* easy, const Transfer& t) {
  if (CancelRequested()) return Outcome::Stopped;
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return Outcome::Failed;
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return Outcome::Failed;
  }
  Outcome outcome = Outcome::Failed;
  bool finished = false;
  auto lastMove = std::chrono::steady_clock::now();
  std::size_t seen = t.moved;
  curl_off_t seenSent = 0;
  long seenRequest = 0;
  for (;;) {
    if (CancelRequested()) {
      outcome = Outcome::Stopped;
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    if (running == 0) {
      finished = true;
      break;
    }
    if (curl_multi_poll(multi, nullptr, 0, kStopPollMs, nullptr) != CURLM_OK) break;

    // Connecting is bounded by the connect time-out; silence counts once
    // the request has gone out.
    long requestBytes = 0;
    curl_off_t sent = 0;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestBytes);
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent);
    const auto now = std::chrono::steady_clock::now();
    if (t.moved != seen || sent != seenSent || requestBytes != seenRequest) {
      seen = t.moved;
      seenSent = sent;
      seenRequest = requestBytes;
      lastMove = now;
    } else if (requestBytes > 0 && now - lastMove > std::chrono::milliseconds(t.silenceMs)) {
      break;  // Failed
    }
  }
  if (finished) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
        outcome = msg->data.result == CURLE_OK ? Outcome::Done : Outcome::Failed;
    }
  }
  curl_multi_remove_handle(multi, easy);
  curl_multi_cleanup(multi);
  return outcome;
}

// The address actually requested: the URL must split into scheme and host;
// a host under ".invalid" can never exist and fails at once instead of
// waiting on a name server (the maker's site defaults to one); user name and
// password written into a URL are never sent.
std::optional<std::string> RequestUrl(const std::string& url) {
  CURLU* parts = curl_url();
  if (parts == nullptr) return std::nullopt;
  std::optional<std::string> out;
  char* host = nullptr;
  if (curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr) {
    std::string name = AsciiLowered(host);
    while (!name.empty() && name.back() == '.') name.pop_back();
    if (name != "invalid" && !(name.size() > 8 && name.compare(name.size() - 8, 8, ".invalid") == 0)) {
      char* user = nullptr;
      char* password = nullptr;
      const bool hasUser = curl_url_get(parts, CURLUPART_USER, &user, 0) == CURLUE_OK;
      const bool hasPassword = curl_url_get(parts, CURLUPART_PASSWORD, &password, 0) == CURLUE_OK;
      curl_free(user);
      curl_free(password);
      if (!hasUser && !hasPassword) {
        out = url;
      } else {
        char* clean = nullptr;
        curl_url_set(parts, CURLUPART_USER, nullptr, 0);
        curl_url_set(parts, CURLUPART_PASSWORD, nullptr, 0);
        if (curl_url_get(parts, CURLUPART_URL, &clean, 0) == CURLUE_OK && clean != nullptr) out = clean;
        curl_free(clean);
      }
    }
  }
  curl_free(host);
  curl_url_cleanup(parts);
  return out;
}

// Settings every routine shares: http and https only, no proxy (not even one
// from the environment), redirects followed but never from https down to
// http, certificates checked as libcurl normally does.
Easy NewEasy(const std::string& url, Transfer& t) {
  EnsureCurl();
  Easy easy(curl_easy_init());
  if (!easy) return easy;
  CURL* h = easy.get();
  const auto target = RequestUrl(EscapeUrlBytes(url));
  if (!target) return nullptr;
  if (curl_easy_setopt(h, CURLOPT_URL, target->c_str()) != CURLE_OK) return nullptr;
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  const bool secure = FindIgnoreCase(*target, "https://") == 0;
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A stop or time-out during a name lookup that hangs returns at once; the
  // lookup's thread is left to finish on its own instead of being waited for.
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  return easy;
}

// Connection (resolve + connect + TLS) and silence limits; Perform watches
// the silence.
void SetTimeouts(CURL* h, Transfer& t, long connectMs, long silenceMs) {
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  t.silenceMs = silenceMs;
}

bool HasBareLineBreak(std::string_view s) {
  return s.find('\r') != std::string_view::npos || s.find('\n') != std::string_view::npos;
}

void AppendRaw(Slist& list, const std::string& line) {
  curl_slist* head = curl_slist_append(list.get(), line.c_str());
  if (head != nullptr) {
    (void)list.release();  // the same list, now one longer
    list.reset(head);
  }
}

// One request header for curl. An empty value goes out as "Name:" (curl's
// "Name;" form); a bare "Name:" would instead suppress the header.
void AppendHeader(Slist& list, std::string_view name, std::string_view value) {
  std::string line(name);
  if (value.empty()) {
    line += ";";
  } else {
    line += ": ";
    line += value;
  }
  AppendRaw(list, line);
}

// A header line split as the request object does: name before the first
// ":", value after it, both trimmed.
struct HeaderLine {
  std::string name, value;
};

HeaderLine SplitHeaderLine(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return {TrimSpaces(line.substr(0, colon)), TrimSpaces(line.substr(colon + 1))};
}

bool SameNameIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && FindIgnoreCase(a, b) == 0;
}

// Completes a request's header text with the defaults both request routines
// add, each unless the text already names it. An empty `userAgent` adds none.
void AddDefaultHeaders(std::string& text, const std::string& url, std::string_view userAgent) {
  if (text.empty())
    text = "Accept: */*";
  else if (!Contains(text, "Accept:"))
    text += "\r\nAccept: */*";
  if (!Contains(text, "Referer:")) text += "\r\nReferer: " + url;
  if (!Contains(text, "Accept-Language:")) text += "\r\nAccept-Language: zh-cn";
  if (!userAgent.empty() && !Contains(text, "User-Agent:")) text += "\r\nUser-Agent: " + std::string(userAgent);
  if (!Contains(text, "Content-Type:")) text += "\r\nContent-Type: application/x-www-form-urlencoded";
}

// ---------------------------------------------------------------- charsets

bool IsGbkName(std::string_view lowered) {
  return lowered == "gbk" || lowered == "gb2312" || lowered == "cp936" || lowered == "windows-936" ||
         lowered == "x-gbk";
}

// Decodes `bytes` from the named charset to GBK. Unknown names leave the
// bytes as they are.
std::string DecodeToGbk(std::string_view bytes, std::string_view charset) {
  const std::string lowered = AsciiLowered(charset);
  if (IsGbkName(lowered)) return std::string(bytes);
  if (lowered == "utf-8" || lowered == "utf8") return Utf8ToGbk(bytes);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(lowered.c_str(), &status);
  if (U_FAILURE(status) || conv == nullptr) return std::string(bytes);
  std::u16string utf16(bytes.size() * 2 + 2, u'\0');
  status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(conv, utf16.data(), static_cast<int32_t>(utf16.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  ucnv_close(conv);
  if (U_FAILURE(status) || n < 0) return std::string(bytes);
  utf16.resize(static_cast<std::size_t>(n));
  std::u32string utf32(utf16.size() + 1, U'\0');
  int32_t m = 0;
  status = U_ZERO_ERROR;
  u_strToUTF32WithSub(reinterpret_cast<UChar32*>(utf32.data()), static_cast<int32_t>(utf32.size()), &m,
                      reinterpret_cast<const UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()),
                      U'?', nullptr, &status);
  if (U_FAILURE(status) || m < 0) return std::string(bytes);
  utf32.resize(static_cast<std::size_t>(m));
  return Utf32ToGbk(utf32);
}

}  // namespace

// ------------------------------------------------------------ MergeCookies

void MergeCookies(std::string& jar, std::string_view fresh) {
  const std::string oldText = RemoveSpaces(jar);
  const std::string newText = RemoveSpaces(fresh);

  auto items = [](const std::string& text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    auto parts = SplitOn(text, ";");
    if (!parts.empty() && parts.back().empty()) parts.pop_back();
    for (auto p : parts) out.emplace_back(p);
    return out;
  };
  auto nameOf = [](std::string_view item) { return TrimSpaces(item.substr(0, item.find('='))); };

  std::vector<std::string> result = items(newText);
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
    if (item.size() >= kDeleted.size() && std::string_view(item).substr(item.size() - kDeleted.size()) == kDeleted)
      continue;
    joined += item;
    joined += "; ";
  }
  if (joined.size() >= 2) joined.resize(joined.size() - 2);

  std::vector<std::string_view> seen;
  std::string out;
  for (auto item : SplitOn(joined, "; ")) {
    bool repeat = false;
    for (auto s : seen)
      if (s == item) {
        repeat = true;
        break;
      }
    if (repeat) continue;
    seen.push_back(item);
    if (!out.empty() || seen.size() > 1) out += "; ";
    out += item;
  }
  jar = std::move(out);
}

// ---------------------------------------------------------- HttpComRequest

std::string HttpComRequest(const std::string& url, int method, const std::string& body, std::string* cookies,
                           std::string* headers, int timeoutSeconds) {
  // 1, 2 are POST and HEAD; every other value is GET.
  std::string text = headers != nullptr ? *headers : std::string();
  AddDefaultHeaders(text, url, kComAgent);
  if (headers != nullptr) *headers = text;

  // The request object keeps one value per header name: a later line for the
  // same name replaces the earlier value in its place.
  std::vector<HeaderLine> sent;
  auto set = [&sent](HeaderLine h) {
    if (h.name.empty() || HasBareLineBreak(h.name) || HasBareLineBreak(h.value)) return;
    for (auto& s : sent)
      if (SameNameIgnoreCase(s.name, h.name)) {
        s.value = std::move(h.value);
        return;
      }
    sent.push_back(std::move(h));
  };
  if (cookies != nullptr && !cookies->empty()) set({"Cookie", *cookies});
  if (!Contains(text, "\r\n")) {
    set(SplitHeaderLine(text));
  } else {
    for (auto line : SplitOn(text, "\r\n"))
      if (!line.empty()) set(SplitHeaderLine(line));
  }

  const long timeoutMs = (timeoutSeconds <= 0 ? 15L : static_cast<long>(timeoutSeconds)) * 1000L;
  Transfer t;
  Outcome outcome = Outcome::Failed;
  if (Easy easy = NewEasy(url, t)) {
    CURL* h = easy.get();
    SetTimeouts(h, t, timeoutMs, timeoutMs);
    Slist list;
    for (const auto& s : sent) AppendHeader(list, s.name, s.value);
    // The request object never asks for 100-continue; a bare "Expect:" keeps
    // curl from asking for it on larger form posts.
    AppendRaw(list, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    if (method == 1) {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
    } else if (method == 2) {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    outcome = Perform(h, t);
  }

  std::string fresh;
  if (outcome == Outcome::Done) {
    std::string all = t.headers;
    // Servers spell the name in any case; the cookie lines are found by the usual spelling.
    for (std::size_t p = FindIgnoreCase(all, "Set-Cookie"); p != std::string::npos;
         p = FindIgnoreCase(all, "Set-Cookie", p + 10))
      all.replace(p, 10, "Set-Cookie");
    std::string joined;
    bool first = true;
    for (auto line : SplitOn(all, "\r\n")) {
      if (!Contains(line, "Set-Cookie")) continue;
      std::string item;
      if (Contains(line, ";")) {
        item = TrimSpaces(TextBetween(line, "Set-Cookie:", ";"));
      } else {
        std::string rest(line);
        for (std::size_t p = FindIgnoreCase(rest, "Set-Cookie:"); p != std::string::npos;
             p = FindIgnoreCase(rest, "Set-Cookie:", p))
          rest.erase(p, 11);
        item = TrimSpaces(rest);
      }
      if (!first) joined += "; ";
      joined += item;
      first = false;
    }
    fresh = std::move(joined);
  }
  if (cookies != nullptr) MergeCookies(*cookies, fresh);
  if (outcome != Outcome::Done) return {};
  return std::move(t.body);
}

// ---------------------------------------------------------- HttpApiRequest

std::string HttpApiRequest(const std::string& url) {
  Transfer t;
  Easy easy = NewEasy(url, t);  // null too when the URL does not split
  if (!easy) return {};
  CURL* h = easy.get();
  SetTimeouts(h, t, 30000L, 30000L);
  Slist list;
  AppendHeader(list, "User-Agent", kApiAgent);
  AppendHeader(list, "Accept", "text/html, application/xhtml+xml, */*");
  AppendHeader(list, "Accept-Encoding", "gbk, GB2312");
  AppendHeader(list, "Accept-Language", "zh-cn");
  AppendHeader(list, "Cache-Control", "no-cache");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  const Outcome outcome = Perform(h, t);

  // A read that breaks off keeps what arrived; anything failing before the
  // answer's headers arrived gives nothing.
  if (outcome == Outcome::Stopped) return {};
  if (outcome == Outcome::Failed && !t.gotHeaders) return {};

  std::string page = std::move(t.body);
  if (const auto zero = page.find('\0'); zero != std::string::npos) page.resize(zero);

  RegexObject re;
  const std::string_view head = std::string_view(page).substr(0, 1024);
  if (re.Search(R"(<meta.+?charset=[^\w]?([-\w]+))", head) && re.MatchCount() > 0) {
    const std::string charset = re.SubMatchText(1, 1);
    if (!charset.empty()) page = DecodeToGbk(page, charset);
  }
  return page;
}

// --------------------------------------------------------- HttpInetRequest

std::string HttpInetRequest(const std::string& url, std::string* headers) {
  std::string text = headers != nullptr ? *headers : std::string();

  // 1. The agent comes from the caller's User-Agent line when there is one.
  std::string agent(kComAgent);
  if (const auto at = FindIgnoreCase(text, "User-Agent:"); at != std::string::npos) {
    const auto from = at + 11;
    const auto end = text.find("\r\n", from);
    agent = TrimSpaces(std::string_view(text).substr(from, end == std::string::npos ? std::string::npos : end - from));
  }

  // 3. Host, port and path, split the way the original fetcher split them.
  std::string lowered = AsciiLowered(url);
  if (lowered.empty() || lowered.back() != '/') lowered += '/';
  if (lowered.rfind("https://", 0) != 0 && !Contains(lowered, "http://")) lowered = "http://" + lowered;
  const bool secure = lowered.rfind("https://", 0) == 0;
  const std::string hostAndPort = TextBetween(lowered, secure ? "https://" : "http://", "/");
  std::string host = hostAndPort.substr(0, hostAndPort.find(':'));
  long port = FindIgnoreCase(url, "https") == 0 ? 443 : 80;
  if (const auto colon = hostAndPort.rfind(':'); colon != std::string::npos) {
    const std::string_view digits = std::string_view(hostAndPort).substr(colon + 1);
    long n = 0;
    bool ok = !digits.empty() && digits.size() <= 5;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      n = n * 10 + (c - '0');
    }
    if (ok && n >= 1 && n <= 65535) port = n;
  }
  std::string path = "/";
  if (const auto h = FindIgnoreCase(url, host); !host.empty() && h != std::string::npos) {
    if (const auto slash = url.find('/', h); slash != std::string::npos) path = url.substr(slash);
  }

  // 6. Default headers, each added unless the text already names it.
  AddDefaultHeaders(text, url, {});
  if (headers != nullptr) *headers = text;

  // A host name that holds anything but name characters cannot be connected to.
  if (host.empty()) return {};
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '-' || c == '.' || c == '_')) return {};
  }

  const std::string target = std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + path;
  Transfer t;
  Easy easy = NewEasy(target, t);
  if (!easy) return {};
  CURL* h = easy.get();
  SetTimeouts(h, t, 60000L, 60000L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, InetCookieStore());
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // switches the cookie engine on, reads no file
  Slist list;
  for (auto line : SplitOn(text, "\r\n")) {
    if (line.empty()) continue;
    const HeaderLine hl = SplitHeaderLine(line);
    if (hl.name.empty() || HasBareLineBreak(hl.name) || HasBareLineBreak(hl.value)) continue;
    AppendHeader(list, hl.name, hl.value);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);

  // 7-8. Whatever arrived is the answer, even when the transfer broke off.
  if (Perform(h, t) == Outcome::Stopped) return {};
  return std::move(t.body);
}

// ---------------------------------------------------------------- PlainGet

std::string PlainGet(const std::string& url) {
  Transfer t;
  Easy easy = NewEasy(url, t);
  if (!easy) return {};
  CURL* h = easy.get();
  SetTimeouts(h, t, 30000L, 30000L);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  if (Perform(h, t) != Outcome::Done) return {};
  return std::move(t.body);
}

}  // namespace quillark
