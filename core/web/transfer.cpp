#include "core/web/transfer.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "core/io/atomic_file.h"
#include "core/session/cookies_txt.h"
#include "core/session/pacing.h"
#include "core/text/text.h"
#include "core/threads/threads.h"
#include "core/web/request_log.h"
#include "core/web/session_cookies.h"

namespace quillark::web {
namespace {

// How often a waiting transfer looks at the stop flag and its limits.
constexpr int kPollMs = 50;
constexpr int kMaxRedirects = 10;

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Target {
  std::string url;
  int refusal = CURLE_OK;
  std::string why;
};

// The address actually requested: the URL must split into scheme and host;
// a host under ".invalid" can never exist and fails at once instead of
// waiting on a name server (the maker's site defaults to one); user name and
// password written into a URL are never sent.
Target RequestUrl(const std::string& url) {
  Target out{url, CURLE_URL_MALFORMAT, "the address does not split into scheme and host"};
  CURLU* parts = curl_url();
  if (parts == nullptr) {
    out.refusal = CURLE_OUT_OF_MEMORY;
    out.why = "out of memory";
    return out;
  }
  char* host = nullptr;
  if (curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr) {
    std::string name = AsciiLowered(host);
    while (!name.empty() && name.back() == '.') name.pop_back();
    if (name == "invalid" || (name.size() > 8 && name.compare(name.size() - 8, 8, ".invalid") == 0)) {
      out.refusal = CURLE_COULDNT_RESOLVE_HOST;
      out.why = "a name under .invalid never resolves";
    } else {
      char* user = nullptr;
      char* password = nullptr;
      const bool hasUser = curl_url_get(parts, CURLUPART_USER, &user, 0) == CURLUE_OK;
      const bool hasPassword = curl_url_get(parts, CURLUPART_PASSWORD, &password, 0) == CURLUE_OK;
      curl_free(user);
      curl_free(password);
      if (!hasUser && !hasPassword) {
        out.refusal = CURLE_OK;
      } else {
        char* clean = nullptr;
        curl_url_set(parts, CURLUPART_USER, nullptr, 0);
        curl_url_set(parts, CURLUPART_PASSWORD, nullptr, 0);
        if (curl_url_get(parts, CURLUPART_URL, &clean, 0) == CURLUE_OK && clean != nullptr) {
          out.url = clean;
          out.refusal = CURLE_OK;
        }
        curl_free(clean);
      }
    }
  }
  curl_free(host);
  curl_url_cleanup(parts);
  if (out.refusal == CURLE_OK) out.why.clear();
  return out;
}

// Room for `extra` more body bytes. Capacity grows by doubling as usual, but
// never past the cap, and the first reservation takes the announced length
// when there is one, so a large answer costs its cap once, not twice.
void Grow(Transfer& t, std::size_t extra) {
  const std::size_t need = t.body.size() + extra;
  if (need <= t.body.capacity()) return;
  std::size_t want = std::max(need, t.body.capacity() * 2);
  if (t.body.empty() && t.easy != nullptr) {
    curl_off_t announced = -1;
    if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0)
      want = std::max(want, static_cast<std::size_t>(announced));
  }
  t.body.reserve(std::max(need, std::min(want, t.cap)));
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (t->skippingBody) {
    // A redirect's own page: read (up to the cap) and dropped, as curl does.
    t->moved += len;
    t->skipped += len;
    if (t->skipped > t->cap) {
      t->tooBig = true;
      return 0;
    }
    return len;
  }
  const size_t room = t->cap > t->bodyBytes ? t->cap - t->bodyBytes : 0;
  const size_t take = std::min(len, room);
  if (t->file != nullptr) {
    if (!t->file->Write(std::string_view(data, take))) {
      t->writeFailed = true;
      return 0;
    }
  } else {
    Grow(*t, take);
    t->body.append(data, take);
  }
  t->bodyBytes += take;
  t->moved += take;
  if (take < len) {
    t->tooBig = true;
    return 0;  // aborts the transfer
  }
  return len;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  t->moved += len;
  std::string_view line(data, len);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response (after an interim 100): only the last one counts.
    t->headers.clear();
    t->gotHeaders = false;
    t->answerHasLocation = false;
    t->skippingBody = false;
    t->answerStatus = 0;
    // "HTTP/1.1 302 Found": three digits after the first space.
    const std::size_t space = line.find(' ');
    const std::string_view code = space == std::string_view::npos ? std::string_view() : line.substr(space + 1, 3);
    if (code.size() == 3 && std::all_of(code.begin(), code.end(), IsAsciiDigit))
      t->answerStatus = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    return len;
  }
  if (line == "\r\n" || line == "\n") {
    t->gotHeaders = true;
    t->skippingBody = IsFollowedRedirect(t->answerStatus) && t->answerHasLocation;
    return len;
  }
  if (FindIgnoringAsciiCase(line.substr(0, 9), "location:") == 0) t->answerHasLocation = true;
  if (t->headers.size() + len > t->cap) return 0;
  t->headers.append(line);
  return len;
}

void Fail(RequestResult& r, int code, std::string why) {
  r.curlCode = code;
  r.curlError = std::move(why);
}

// Scheme, host and port: what a caller's own cookies and credentials are
// bound to, as curl binds a Cookie or Authorization header it is given.
std::string OriginOf(const std::string& url) {
  std::string origin;
  CURLU* parts = curl_url();
  if (parts == nullptr) return origin;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
    origin = AsciiLowered(std::string(scheme) + "://" + host + ":" + port);
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(parts);
  return origin;
}

// One request of a transfer, from sending it to its end.
Outcome RunRequest(CURLM* multi, Transfer& t, RequestResult& r, std::chrono::steady_clock::time_point start) {
  using Clock = std::chrono::steady_clock;
  CURL* easy = t.easy;
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    Fail(r, CURLE_FAILED_INIT, "no transfer engine");
    return Outcome::Failed;
  }
  Outcome outcome = Outcome::Failed;
  bool finished = false;
  auto lastMove = Clock::now();
  std::size_t seen = t.moved;
  curl_off_t seenSent = 0;
  long seenRequest = 0;
  for (;;) {
    bool stop = CancelRequested();
    if (!stop && t.progress) {
      curl_off_t total = -1;
      curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
      stop = !t.progress(static_cast<std::int64_t>(t.bodyBytes), total > 0 ? static_cast<std::int64_t>(total) : 0);
    }
    if (stop) {
      outcome = Outcome::Stopped;
      r.cancelled = true;
      Fail(r, CURLE_ABORTED_BY_CALLBACK, "stopped");
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      Fail(r, CURLE_FAILED_INIT, "the transfer engine failed");
      break;
    }
    if (running == 0) {
      finished = true;
      break;
    }
    if (curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
      Fail(r, CURLE_FAILED_INIT, "the transfer engine failed");
      break;
    }

    // Connecting is bounded by the connect time-out; silence counts once
    // the request has gone out.
    long requestBytes = 0;
    curl_off_t sent = 0;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestBytes);
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent);
    const auto now = Clock::now();
    if (t.moved != seen || sent != seenSent || requestBytes != seenRequest) {
      seen = t.moved;
      seenSent = sent;
      seenRequest = requestBytes;
      lastMove = now;
    } else if (requestBytes > 0 && now - lastMove > std::chrono::milliseconds(t.settings.silenceMs)) {
      Fail(r, CURLE_OPERATION_TIMEDOUT, "no byte for " + std::to_string(t.settings.silenceMs) + " ms");
      break;
    }
    if (t.settings.deadlineMs > 0 && now - start > std::chrono::milliseconds(t.settings.deadlineMs)) {
      Fail(r, CURLE_OPERATION_TIMEDOUT,
           "no complete answer within " + std::to_string(t.settings.deadlineMs) + " ms");
      break;
    }
  }
  if (finished) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE || msg->easy_handle != easy) continue;
      const CURLcode code = msg->data.result;
      if (code == CURLE_OK) {
        outcome = Outcome::Done;
      } else {
        Fail(r, code, t.errorBuffer[0] != '\0' ? std::string(t.errorBuffer) : curl_easy_strerror(code));
      }
    }
  }
  curl_multi_remove_handle(multi, easy);
  return outcome;
}

// Where the answer just read redirects to, when it is a redirect to follow.
bool RedirectTarget(const Transfer& t, std::string& next) {
  if (!t.skippingBody) return false;
  char* location = nullptr;
  if (curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr) return false;
  next = location;
  return true;
}

// RFC 9110 15.4: a POST redirected by 301, 302 or 303 becomes a GET (as
// browsers and curl do); 307 and 308 keep the method and its body.
void SetMethodAfterRedirect(CURL* easy, long status) {
  char* method = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_METHOD, &method);
  if (method != nullptr && std::string_view(method) == "POST" && (status == 301 || status == 302 || status == 303))
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
}

}  // namespace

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

void EnsureCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

RequestRecord::RequestRecord(HttpMethod method, RequestResult* out)
    : method_(HttpMethodName(method)), out_(out), start_(std::chrono::steady_clock::now()) {}

RequestRecord::~RequestRecord() {
  result.elapsedMs = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
  try {
    LogRequest(method_, url_, result);
    if (out_ != nullptr) *out_ = result;
  } catch (...) {
    // A record that cannot be written must not take the request down with it.
  }
}

void RequestRecord::Refuse(int curlCode, std::string why) { Fail(result, curlCode, std::move(why)); }

// Settings every routine shares: http and https only, no proxy (not even one
// from the environment), certificates checked as libcurl normally does.
Easy NewEasy(const std::string& url, Transfer& t, RequestRecord& record) {
  EnsureCurl();
  const std::string escaped = EscapeUrlBytes(url);
  record.SetUrl(escaped);
  const Target target = RequestUrl(escaped);
  if (target.refusal != CURLE_OK) {
    record.Refuse(target.refusal, target.why);
    return nullptr;
  }
  record.SetUrl(target.url);
  // A paced run waits for its turn at the host; a stop ends the wait at once.
  if (!WaitRequestTurn(CookieTargetOf(target.url).host)) {
    record.result.cancelled = true;
    record.Refuse(CURLE_ABORTED_BY_CALLBACK, "stopped before the request went out");
    return nullptr;
  }
  Easy easy(curl_easy_init());
  if (!easy) {
    record.Refuse(CURLE_FAILED_INIT, "no transfer handle");
    return easy;
  }
  CURL* h = easy.get();
  t.easy = h;
  if (curl_easy_setopt(h, CURLOPT_URL, target.url.c_str()) != CURLE_OK) {
    record.Refuse(CURLE_URL_MALFORMAT, "the address was refused");
    return nullptr;
  }
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  t.url = target.url;
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Perform follows redirects itself (see there).
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A stop or time-out during a name lookup that hangs returns at once; the
  // lookup's thread is left to finish on its own instead of being waited for.
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, t.settings.connectMs);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.errorBuffer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  return easy;
}

// Runs one transfer, looking at the stop flag and the calling thread's run
// every few milliseconds so a stop ends even a transfer that is waiting on a
// silent server. Once the request is out, no byte moving for the silence
// limit fails the transfer: that is what a send or receive time-out means
// (curl's own low-speed check averages over several seconds, so a body that
// stalls would outlive it). The deadline bounds the whole request, redirects
// included, so an answer that trickles a byte now and then still ends.
//
// Redirects are followed here rather than by curl: a header or cookie
// option given to curl goes to every address of the transfer, and the
// session's cookies must be matched for each address on its own.
Outcome Perform(Transfer& t, RequestRecord& record) {
  RequestResult& r = record.result;
  CURL* easy = t.easy;
  if (CancelRequested()) {
    r.cancelled = true;
    Fail(r, CURLE_ABORTED_BY_CALLBACK, "stopped before the request went out");
    return Outcome::Stopped;
  }
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) {
    Fail(r, CURLE_FAILED_INIT, "no transfer engine");
    return Outcome::Failed;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::string firstOrigin = OriginOf(t.url);
  const bool firstSecure = FindIgnoringAsciiCase(t.url, "https://") == 0;
  Outcome outcome = Outcome::Failed;
  for (int redirects = 0;; ++redirects) {
    const bool carriesSession = t.beforeRequest && t.beforeRequest(easy, t.url, OriginOf(t.url) == firstOrigin);
    outcome = RunRequest(multi, t, r, start);
    if (carriesSession && t.gotHeaders) TakeSessionAnswer(t.url, t.headers);
    std::string next;
    if (outcome != Outcome::Done || !RedirectTarget(t, next)) break;
    outcome = Outcome::Failed;
    if (redirects == kMaxRedirects) {
      Fail(r, CURLE_TOO_MANY_REDIRECTS, "more than " + std::to_string(kMaxRedirects) + " redirects");
      break;
    }
    const Target hop = RequestUrl(EscapeUrlBytes(next));
    if (hop.refusal != CURLE_OK) {
      Fail(r, hop.refusal, "a redirect to an address that cannot be requested: " + hop.why);
      break;
    }
    if (firstSecure && FindIgnoringAsciiCase(hop.url, "https://") != 0) {
      Fail(r, CURLE_UNSUPPORTED_PROTOCOL, "a redirect from https to another scheme is not followed");
      break;
    }
    SetMethodAfterRedirect(easy, t.answerStatus);
    if (curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str()) != CURLE_OK) {
      Fail(r, CURLE_URL_MALFORMAT, "the redirect's address was refused");
      break;
    }
    t.url = hop.url;
    t.body.clear();
    t.bodyBytes = 0;
    t.headers.clear();
    t.gotHeaders = false;
    t.skippingBody = false;
    t.skipped = 0;
    t.errorBuffer[0] = '\0';
  }
  if (t.tooBig) Fail(r, CURLE_FILESIZE_EXCEEDED, "answer larger than " + std::to_string(t.cap) + " bytes");
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status);
  r.bytes = t.bodyBytes;
  if (char* effective = nullptr;
      r.status != 0 && curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
    r.finalUrl = effective;
  curl_multi_cleanup(multi);
  return outcome;
}

}  // namespace quillark::web
