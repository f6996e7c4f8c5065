// PlainGet: the simple URL reader (no extra headers, body bytes).
#include "core/web/http.h"
#include "core/web/request_headers.h"
#include "core/web/session_cookies.h"
#include "core/web/transfer.h"

namespace quillark {

std::string PlainGet(const std::string& url, RequestProfile profile, RequestResult* result) {
  web::RequestRecord record(HttpMethod::Get, result);
  web::Transfer t;
  t.settings = PlainSettings();
  t.cap = BodyCapBytes(profile);
  web::Easy easy = web::NewEasy(url, t, record);
  if (!easy) return {};
  curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L);
  // No header of its own; the session's cookies are its only addition.
  const std::string session = web::SessionCookiesFor(url);
  web::Slist list;
  if (!session.empty()) {
    web::AppendHeader(list, "Cookie", session);
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, list.get());
  }
  const web::Outcome outcome = web::Perform(t, record);
  if (!session.empty() && outcome == web::Outcome::Done) web::TakeSessionAnswer(url, t);
  if (outcome != web::Outcome::Done) return {};
  return std::move(t.body);
}

}  // namespace quillark
