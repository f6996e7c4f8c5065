// Internal to core/web: the user's marketplace session on the wire. A
// request whose address matches session cookies carries them, merged under
// the Cookie header its routine sends anyway; its answer's Set-Cookie lines
// then update the session. An address that matches none goes out exactly as
// it would without a session. Each redirect is a request of its own here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillark::web {

// The session's "a=1; b=2" for `url`; empty when none matches.
std::string SessionCookiesFor(const std::string& url);

// `own` (the routine's Cookie header value, possibly empty) with every
// session cookie whose name it does not already send appended: the
// routine's own jar wins on a repeated name.
std::string MergeSessionCookies(std::string_view own, std::string_view session);

// Names of the cookies in a "a=1; b=2" text.
std::vector<std::string> CookieNames(std::string_view cookieHeader);

// After a request that carried session cookies: the Set-Cookie lines of its
// answer (`headers`, as received from `url`) go into the session.
void TakeSessionAnswer(const std::string& url, std::string_view headers);

// The Cookie header value of one request of a transfer: the caller's own
// cookies (`own`, only while the request goes to the first request's origin,
// as curl keeps a Cookie header it is given) with the session's cookies for
// its address merged under them. `carriesSession` tells whether any session
// cookie matched.
std::string RequestCookies(std::string_view own, const std::string& url, bool firstOrigin, bool& carriesSession);

// A header the caller gives that stays with the first request's origin:
// its cookies and credentials (Cookie, Authorization).
bool StaysWithFirstOrigin(std::string_view headerName);

}  // namespace quillark::web
