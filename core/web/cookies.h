// Internal to core/web: the cookie stores of the routines (MergeCookies, the
// jar rule of HttpComRequest, is public in http.h).
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace quillark::web {

// HttpInetRequest's store: one for the whole process, guarded by locks.
CURLSH* ProcessCookieStore();

// The fresh cookies an answer sets, as "a=1; b=2" for MergeCookies: every
// Set-Cookie line (name in any case), its text up to the first ";".
std::string FreshCookies(std::string_view answerHeaders);

}  // namespace quillark::web
