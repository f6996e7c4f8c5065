// HttpApiRequest: a GET whose page comes back as GBK, decoded from the
// charset the page declares near its start.
#include "core/text/charset.h"
#include "core/text/regex_object.h"
#include "core/web/http.h"
#include "core/web/request_headers.h"
#include "core/web/session_cookies.h"
#include "core/web/transfer.h"

namespace quillark {

std::string HttpApiRequest(const std::string& url, RequestProfile profile, RequestResult* result) {
  web::RequestRecord record(HttpMethod::Get, result);
  web::Transfer t;
  t.settings = ApiSettings();
  t.cap = BodyCapBytes(profile);
  web::Easy easy = web::NewEasy(url, t, record);  // null too when the URL does not split
  if (!easy) return {};
  web::Slist list;
  const std::string agent = t.settings.agent;
  t.beforeRequest = [&list, &agent](CURL* h, const std::string& address, bool firstOrigin) {
    list.reset();
    web::AppendHeader(list, "User-Agent", agent);
    web::AppendHeader(list, "Accept", "text/html, application/xhtml+xml, */*");
    web::AppendHeader(list, "Accept-Encoding", "gbk, GB2312");
    web::AppendHeader(list, "Accept-Language", "zh-cn");
    web::AppendHeader(list, "Cache-Control", "no-cache");
    bool carries = false;
    const std::string session = web::RequestCookies({}, address, firstOrigin, carries);
    if (carries) web::AppendHeader(list, "Cookie", session);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    return carries;
  };
  curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L);
  const web::Outcome outcome = web::Perform(t, record);

  // A read that breaks off (a reset, the deadline, the body cap) keeps what
  // arrived; anything failing before the answer's headers arrived gives nothing.
  if (outcome == web::Outcome::Stopped) return {};
  if (outcome == web::Outcome::Failed && !t.gotHeaders) return {};

  std::string page = std::move(t.body);
  if (const auto zero = page.find('\0'); zero != std::string::npos) page.resize(zero);

  RegexObject re;
  const std::string_view head = std::string_view(page).substr(0, 1024);
  if (re.Search(R"(<meta.+?charset=[^\w]?([-\w]+))", head) && re.MatchCount() > 0) {
    const std::string charset = re.SubMatchText(1, 1);
    if (!charset.empty()) page = CharsetToGbk(page, charset);
  }
  return page;
}

}  // namespace quillark
