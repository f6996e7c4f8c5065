// The program's HTTP routines. All are synchronous and fail silently with an
// empty result; all abort promptly when the process is closing or the calling
// thread's run is cancelled. Each takes an optional RequestResult that tells
// the caller what happened underneath (no answer, an error status, a cut-off
// body), and each request can be logged (core/web/request_log.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/web/request_profile.h"

namespace quillark {

// What became of one request. A request that got no answer has status 0 and
// a curl code; an answer with an error status and an empty body has that
// status, curl code 0 and bytes 0.
struct RequestResult {
  long status = 0;         // HTTP status of the last answer (after redirects), 0 when none
  int curlCode = 0;        // 0 (CURLE_OK) when the transfer completed
  std::string curlError;   // why it did not, in words; empty when it did
  std::size_t bytes = 0;   // body bytes received (up to the profile's cap)
  int elapsedMs = 0;
  bool cancelled = false;  // ended by the run's stop or the process closing
  std::string finalUrl;    // the address of the last answer (after redirects); empty when none came
};

enum class HttpMethod { Get, Post, Head };

// The request object's method numbers: 1 is POST, 2 is HEAD, every other
// value GET.
HttpMethod HttpMethodFromCode(int code);
const char* HttpMethodName(HttpMethod method);  // "GET", "POST", "HEAD"

// GET/POST/HEAD with an optional cookie jar and header text, both updated in
// place. Timeout in seconds, <= 0 means 15; the whole request ends after
// twice that. Fails (empty) on any transfer error, a cut-off body included.
std::string HttpComRequest(const std::string& url, HttpMethod method = HttpMethod::Get,
                           const std::string& body = {}, std::string* cookies = nullptr,
                           std::string* headers = nullptr, int timeoutSeconds = 15,
                           RequestProfile profile = RequestProfile::Default, RequestResult* result = nullptr);

// Merges the fresh "a=1; b=2" cookies into the jar: fresh first, deletions dropped.
void MergeCookies(std::string& jar, std::string_view fresh);

// GET returning GBK text decoded from the charset the page declares. A body
// cut off after the answer began keeps what arrived.
std::string HttpApiRequest(const std::string& url, RequestProfile profile = RequestProfile::Default,
                           RequestResult* result = nullptr);

// GET with optional extra headers (completed in place); process-wide cookie
// store. Returns the bytes read so far when a transfer breaks off.
std::string HttpInetRequest(const std::string& url, std::string* headers = nullptr,
                            RequestProfile profile = RequestProfile::Default, RequestResult* result = nullptr);

// Plain GET: no extra headers, body bytes; empty on any transfer error.
std::string PlainGet(const std::string& url, RequestProfile profile = RequestProfile::Default,
                     RequestResult* result = nullptr);

// A picture by a plain GET. An answer with an error status is an error page,
// never a picture: it fails like a transfer error (empty, and `result` says
// so), as does an answer cut at the profile's cap.
std::string FetchPicture(const std::string& url, RequestProfile profile, RequestResult* result = nullptr);

// The request got no whole answer, or an answer with an error status (400
// and up).
bool RequestFailed(const RequestResult& result);

// Why, in a few words (ASCII): "status 404", curl's reason, "stopped".
std::string RequestFailureReason(const RequestResult& result);

}  // namespace quillark
