// PlainGet: the simple URL reader (no extra headers, body bytes), and the
// picture fetch built on it.
#include "core/web/http.h"
#include "core/web/request_headers.h"
#include "core/web/session_cookies.h"
#include "core/web/transfer.h"

namespace quillark {

namespace {

std::string Get(const std::string& url, RequestProfile profile, bool failOnErrorStatus, RequestResult* result) {
  web::RequestRecord record(HttpMethod::Get, result);
  web::Transfer t;
  t.settings = PlainSettings();
  t.cap = BodyCapBytes(profile);
  web::Easy easy = web::NewEasy(url, t, record);
  if (!easy) return {};
  curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L);
  // The error page's body is then never read.
  if (failOnErrorStatus) curl_easy_setopt(easy.get(), CURLOPT_FAILONERROR, 1L);
  // No header of its own; the session's cookies are its only addition.
  // Pictures carry no session.
  web::Slist list;
  if (!failOnErrorStatus)
    t.beforeRequest = [&list](CURL* h, const std::string& address, bool firstOrigin) {
      list.reset();
      bool carries = false;
      const std::string session = web::RequestCookies({}, address, firstOrigin, carries);
      if (carries) web::AppendHeader(list, "Cookie", session);
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
      return carries;
    };
  const web::Outcome outcome = web::Perform(t, record);
  if (outcome != web::Outcome::Done) return {};
  return std::move(t.body);
}

}  // namespace

std::string PlainGet(const std::string& url, RequestProfile profile, RequestResult* result) {
  return Get(url, profile, false, result);
}

std::string FetchPicture(const std::string& url, RequestProfile profile, RequestResult* result) {
  return Get(url, profile, true, result);
}

bool RequestFailed(const RequestResult& result) {
  return result.cancelled || result.curlCode != 0 || result.status >= 400;
}

std::string RequestFailureReason(const RequestResult& result) {
  if (result.cancelled) return "stopped";
  if (result.status >= 400) return "status " + std::to_string(result.status);
  if (result.curlCode != 0) return result.curlError.empty() ? "no answer" : result.curlError;
  return {};
}

}  // namespace quillark
