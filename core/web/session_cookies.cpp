/*
 * Carries the process session's cookies on requests and stores the Set-Cookie lines of answers.
 * RequestCookies builds each request's Cookie value from SessionCookiesFor and, while the request
 * stays at the first origin, MergeSessionCookies. TakeSessionAnswer writes the answer's cookies
 * back to the same store. Because matching goes by address, each redirect hop calls these again.
 */
#include "core/web/session_cookies.h"

#include <algorithm>

#include "core/session/cookies_txt.h"
#include "core/session/session_store.h"
#include "core/text/text.h"
#include "core/web/request_headers.h"

namespace quillark::web {

std::string SessionCookiesFor(const std::string& url) {
  SessionStore& store = ProcessSession();
  // An empty store answers at once, without matching the address.
  if (store.Empty()) return {};
  return store.CookieHeaderFor(url, SessionNow());
}

std::vector<std::string> CookieNames(std::string_view cookieHeader) {
  std::vector<std::string> names;
  for (std::string_view item : SplitText(cookieHeader, ";")) {
    // An item without "=" yields its whole trimmed text as the name, so "a=1; b" gives "a" and
    // "b".
    std::string name = TrimAsciiBlanks(item.substr(0, item.find('=')));
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

std::string MergeSessionCookies(std::string_view own, std::string_view session) {
  const std::vector<std::string> taken = CookieNames(own);
  std::string out = TrimAsciiBlanks(own);
  while (!out.empty() && (out.back() == ';' || out.back() == ' ')) out.pop_back();
  for (std::string_view item : SplitText(session, "; ")) {
    const std::string name = TrimAsciiBlanks(item.substr(0, item.find('=')));
    // For example, own "a=1" and session "a=9; c=3" give "a=1; c=3".
    if (name.empty() || std::find(taken.begin(), taken.end(), name) != taken.end()) continue;
    if (!out.empty()) out += "; ";
    out += item;
  }
  return out;
}

void TakeSessionAnswer(const std::string& url, std::string_view headers) {
  ProcessSession().TakeAnswerHeaders(url, headers, SessionNow());
}

std::string RequestCookies(std::string_view own, const std::string& url, bool firstOrigin, bool& carriesSession) {
  const std::string session = SessionCookiesFor(url);
  carriesSession = !session.empty();
  // Away from the first origin, the caller's own cookies are dropped and only matching session
  // cookies go out.
  if (!firstOrigin) return session;
  // Without a session the caller's value goes out exactly as given.
  return session.empty() ? std::string(own) : MergeSessionCookies(own, session);
}

bool StaysWithFirstOrigin(std::string_view headerName) {
  return SameNameIgnoreCase(headerName, "Cookie") || SameNameIgnoreCase(headerName, "Authorization");
}

}  // namespace quillark::web
