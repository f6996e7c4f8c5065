// HttpInetRequest: a GET with the caller's extra headers, the agent taken
// from them, and the process-wide cookie store.
#include <cctype>

#include "core/text/text.h"
#include "core/web/cookies.h"
#include "core/web/http.h"
#include "core/session/session_store.h"
#include "core/web/request_headers.h"
#include "core/web/session_cookies.h"
#include "core/web/transfer.h"

namespace quillark {
namespace {

// The "a=1; b=2" the process store sends to `url`, read from the store's
// cookie list (the same format as cookies.txt).
std::string ProcessStoreCookiesFor(CURL* h, const std::string& url) {
  curl_slist* raw = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_COOKIELIST, &raw) != CURLE_OK || raw == nullptr) return {};
  web::Slist lines(raw);
  std::string file;
  for (const curl_slist* l = lines.get(); l != nullptr; l = l->next) {
    file += l->data;
    file += '\n';
  }
  SessionStore held;
  held.ReplaceAll(ParseCookieFile(file, SessionNow()).cookies);
  return held.CookieHeaderFor(url, SessionNow());
}

}  // namespace

std::string HttpInetRequest(const std::string& url, std::string* headers, RequestProfile profile,
                            RequestResult* result) {
  web::RequestRecord record(HttpMethod::Get, result);
  web::Transfer t;
  t.settings = InetSettings();
  t.cap = BodyCapBytes(profile);
  std::string text = headers != nullptr ? *headers : std::string();

  // The agent comes from the caller's User-Agent line when there is one.
  std::string agent(t.settings.agent);
  if (const auto at = FindIgnoringAsciiCase(text, "User-Agent:"); at != std::string::npos) {
    const auto from = at + 11;
    const auto end = text.find("\r\n", from);
    agent = TrimSpaces(std::string_view(text).substr(from, end == std::string::npos ? std::string::npos : end - from));
  }

  // Host, port and path: the host is taken from the lowered address and
  // loses any port; the port is the number after the host's last ":", else
  // the scheme's; the path keeps the caller's case from the first "/" after
  // the host.
  std::string lowered = AsciiLowered(url);
  if (lowered.empty() || lowered.back() != '/') lowered += '/';
  if (lowered.rfind("https://", 0) != 0 && lowered.find("http://") == std::string::npos) lowered = "http://" + lowered;
  const bool secure = lowered.rfind("https://", 0) == 0;
  const std::string hostAndPort = TextBetween(lowered, secure ? "https://" : "http://", "/");
  std::string host = hostAndPort.substr(0, hostAndPort.find(':'));
  long port = FindIgnoringAsciiCase(url, "https") == 0 ? 443 : 80;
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
  if (const auto h = FindIgnoringAsciiCase(url, host); !host.empty() && h != std::string::npos) {
    if (const auto slash = url.find('/', h); slash != std::string::npos) path = url.substr(slash);
  }

  // Default headers, each added unless the text already names it; the agent
  // travels separately.
  web::AddDefaultHeaders(text, url, {});
  if (headers != nullptr) *headers = text;

  // A host name that holds anything but name characters cannot be connected to.
  bool hostOk = !host.empty();
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '-' || c == '.' || c == '_')) hostOk = false;
  }
  if (!hostOk) {
    record.SetUrl(url);
    record.Refuse(CURLE_URL_MALFORMAT, "no host name to connect to");
    return {};
  }

  const std::string target = std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + path;
  web::Easy easy = web::NewEasy(target, t, record);
  if (!easy) return {};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, web::ProcessCookieStore());
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // switches the cookie engine on, reads no file
  // The session's cookies join what the routine sends anyway: the caller's
  // Cookie line when it has one, else the process store's header, and a
  // name either already sends is left to it. Matched again for each
  // redirect; the caller's cookies and credentials stay with the first origin.
  web::Slist list;
  const std::vector<std::string_view> lines = SplitText(text, "\r\n");
  t.beforeRequest = [&list, &lines](CURL* h, const std::string& address, bool firstOrigin) {
    const std::string session = web::SessionCookiesFor(address);
    bool mergedIntoLine = false;
    list.reset();
    for (auto line : lines) {
      if (line.empty()) continue;
      web::HeaderLine hl = web::SplitHeaderLine(line);
      if (hl.name.empty() || web::HasBareLineBreak(hl.name) || web::HasBareLineBreak(hl.value)) continue;
      if (!firstOrigin && web::StaysWithFirstOrigin(hl.name)) continue;
      if (!session.empty() && !mergedIntoLine && web::SameNameIgnoreCase(hl.name, "Cookie")) {
        hl.value = web::MergeSessionCookies(web::MergeSessionCookies(hl.value, ProcessStoreCookiesFor(h, address)), session);
        mergedIntoLine = true;
      }
      web::AppendHeader(list, hl.name, hl.value);
    }
    std::string extra;
    if (!session.empty() && !mergedIntoLine) {
      // curl adds this after the store's own cookies, in the same header.
      const std::string fromStore = ProcessStoreCookiesFor(h, address);
      extra = web::MergeSessionCookies(fromStore, session).substr(fromStore.size());
      while (!extra.empty() && (extra.front() == ';' || extra.front() == ' ')) extra.erase(extra.begin());
    }
    // Set for this request alone: the next redirect sets its own or none.
    curl_easy_setopt(h, CURLOPT_COOKIE, extra.empty() ? nullptr : extra.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    return !session.empty();
  };
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);

  // Whatever arrived is the answer, even when the transfer broke off.
  const web::Outcome outcome = web::Perform(t, record);
  if (outcome == web::Outcome::Stopped) return {};
  return std::move(t.body);
}

}  // namespace quillark
