// HttpComRequest: the request object's manner of talking (method, body,
// caller's cookie jar, completed header text, one time-out for everything).
#include <algorithm>
#include <vector>

#include "core/text/text.h"
#include "core/web/cookies.h"
#include "core/web/http.h"
#include "core/web/request_headers.h"
#include "core/web/session_cookies.h"
#include "core/web/transfer.h"

namespace quillark {

using web::HeaderLine;

HttpMethod HttpMethodFromCode(int code) {
  if (code == 1) return HttpMethod::Post;
  if (code == 2) return HttpMethod::Head;
  return HttpMethod::Get;
}

const char* HttpMethodName(HttpMethod method) {
  switch (method) {
    case HttpMethod::Post:
      return "POST";
    case HttpMethod::Head:
      return "HEAD";
    case HttpMethod::Get:
      break;
  }
  return "GET";
}

std::string HttpComRequest(const std::string& url, HttpMethod method, const std::string& body, std::string* cookies,
                           std::string* headers, int timeoutSeconds, RequestProfile profile, RequestResult* result) {
  web::RequestRecord record(method, result);
  web::Transfer t;
  t.settings = ComSettings(timeoutSeconds);
  t.cap = BodyCapBytes(profile);

  std::string text = headers != nullptr ? *headers : std::string();
  web::AddDefaultHeaders(text, url, t.settings.agent);
  if (headers != nullptr) *headers = text;

  // The request object keeps one value per header name: a later line for the
  // same name replaces the earlier value in its place.
  std::vector<HeaderLine> sent;
  auto set = [&sent](HeaderLine h) {
    if (h.name.empty() || web::HasBareLineBreak(h.name) || web::HasBareLineBreak(h.value)) return;
    for (auto& s : sent)
      if (web::SameNameIgnoreCase(s.name, h.name)) {
        s.value = std::move(h.value);
        return;
      }
    sent.push_back(std::move(h));
  };
  if (cookies != nullptr && !cookies->empty()) set({"Cookie", *cookies});
  if (text.find("\r\n") == std::string::npos) {
    set(web::SplitHeaderLine(text));
  } else {
    for (auto line : SplitText(text, "\r\n"))
      if (!line.empty()) set(web::SplitHeaderLine(line));
  }

  web::Outcome outcome = web::Outcome::Failed;
  if (web::Easy easy = web::NewEasy(url, t, record)) {
    CURL* h = easy.get();
    // The session's cookies join the Cookie header the request sends anyway,
    // matched again for each redirect.
    web::Slist list;
    t.beforeRequest = [&sent, &list](CURL* easy, const std::string& address, bool firstOrigin) {
      list.reset();
      bool carries = false, cookieSent = false;
      for (const auto& s : sent) {
        if (web::SameNameIgnoreCase(s.name, "Cookie")) {
          const std::string value = web::RequestCookies(s.value, address, firstOrigin, carries);
          if (firstOrigin || carries) web::AppendHeader(list, s.name, value);
          cookieSent = true;
        } else if (firstOrigin || !web::StaysWithFirstOrigin(s.name)) {
          web::AppendHeader(list, s.name, s.value);
        }
      }
      if (!cookieSent) {
        const std::string session = web::RequestCookies({}, address, firstOrigin, carries);
        if (carries) web::AppendHeader(list, "Cookie", session);
      }
      // The request object never asks for 100-continue; a bare "Expect:" keeps
      // curl from asking for it on larger form posts.
      web::AppendRaw(list, "Expect:");
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get());
      return carries;
    };
    if (method == HttpMethod::Post) {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
    } else if (method == HttpMethod::Head) {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    outcome = web::Perform(t, record);
  }

  // A failed request still tidies the jar (merged with no fresh cookies).
  if (cookies != nullptr) MergeCookies(*cookies, outcome == web::Outcome::Done ? web::FreshCookies(t.headers) : "");
  if (outcome != web::Outcome::Done) return {};
  return std::move(t.body);
}

}  // namespace quillark
