// Internal to core/web: the user's marketplace session on the wire. A
// request whose address matches session cookies carries them, merged under
// the Cookie header its routine sends anyway; its answer's Set-Cookie lines
// then update the session. An address that matches none goes out exactly as
// it would without a session.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillark::web {

struct Transfer;

// The session's "a=1; b=2" for `url`; empty when none matches.
std::string SessionCookiesFor(const std::string& url);

// `own` (the routine's Cookie header value, possibly empty) with every
// session cookie whose name it does not already send appended: the
// routine's own jar wins on a repeated name.
std::string MergeSessionCookies(std::string_view own, std::string_view session);

// Names of the cookies in a "a=1; b=2" text.
std::vector<std::string> CookieNames(std::string_view cookieHeader);

// After a request that carried session cookies: the Set-Cookie lines of its
// last answer go into the session (the address that answered, after redirects).
void TakeSessionAnswer(const std::string& requestedUrl, const Transfer& t);

}  // namespace quillark::web
