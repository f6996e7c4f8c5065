// PlainGet: the simple URL reader (no extra headers, body bytes).
#include "core/web/http.h"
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
  if (web::Perform(t, record) != web::Outcome::Done) return {};
  return std::move(t.body);
}

}  // namespace quillark
