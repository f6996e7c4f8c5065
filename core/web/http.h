// The program's HTTP routines. All are synchronous and fail silently with an
// empty result; all abort promptly when the process-wide stop is requested.
#pragma once

#include <string>
#include <string_view>

namespace quillark {

// GET/POST/HEAD (0/1/2, anything else GET) with an optional cookie jar and
// header text, both updated in place. Timeout in seconds, <= 0 means 15.
std::string HttpComRequest(const std::string& url, int method = 0, const std::string& body = {},
                           std::string* cookies = nullptr, std::string* headers = nullptr,
                           int timeoutSeconds = 15);

// Merges the fresh "a=1; b=2" cookies into the jar: fresh first, deletions dropped.
void MergeCookies(std::string& jar, std::string_view fresh);

// GET returning GBK text decoded from the charset the page declares.
std::string HttpApiRequest(const std::string& url);

// GET with optional extra headers (completed in place); process-wide cookie
// store. Returns the bytes read so far when a transfer breaks off.
std::string HttpInetRequest(const std::string& url, std::string* headers = nullptr);

// Plain GET: no extra headers, default time-outs, body bytes.
std::string PlainGet(const std::string& url);

}  // namespace quillark
