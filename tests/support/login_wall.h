// The fake marketplace's login wall: the search and item routes answer a
// redirect to the login host, or a 200 slider page without items, until a
// request carries the cookie the fake login page sets. The login page is a
// plain HTML form (no script needed), so a test can submit it from the
// embedded browser with one line of script; the command line gets past the
// search host's wall with `session import --cookie-header
// quillark_demo_login=ok --domain taobaosearchhost.localhost` ("localhost"
// itself is a public suffix, a domain no cookie may be set for).
//
// The marketplace's hosts share no parent domain a browser would set a
// cookie for (every role is a host of its own under "localhost"), so the
// login hands the cookie to each walled host in turn by redirects, as a
// single sign-on across domains does.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/web/hosts.h"
#include "tests/support/fake_marketplace.h"

namespace quillark::testing {

inline constexpr const char* kLoginCookieName = "quillark_demo_login";
inline constexpr const char* kLoginCookieValue = "ok";

enum class WallKind {
  Redirect,      // 302 to the login page
  SliderPage,    // 200, a verification page with no items
};

// The routes the wall covers: searches and item pages.
inline const std::vector<std::pair<HostRole, std::string>>& WalledRoutes() {
  static const std::vector<std::pair<HostRole, std::string>> routes = {
      {HostRole::TaobaoSearchHost, "/search"},
      {HostRole::TaobaoMobileSearchHost, "/search"},
      {HostRole::TmallMobileSearchHost, "/m/search_items.htm"},
      {HostRole::TaobaoItemHost, "/item.htm"},
      {HostRole::TaobaoItemHost, "/pictures/item.htm"},
      {HostRole::TmallItemHost, "/item.htm"},
  };
  return routes;
}

// The hosts the login hands its cookie to, each once, in order.
inline std::vector<HostRole> WalledHosts() {
  std::vector<HostRole> hosts;
  for (const auto& [role, path] : WalledRoutes()) {
    bool seen = false;
    for (HostRole h : hosts) seen = seen || h == role;
    if (!seen) hosts.push_back(role);
  }
  return hosts;
}

inline bool CarriesLoginCookie(const RecordedRequest& r) {
  const std::string wanted = std::string(kLoginCookieName) + "=" + kLoginCookieValue;
  for (const std::string& header : r.HeaderValues("Cookie")) {
    std::size_t at = 0;
    while ((at = header.find(wanted, at)) != std::string::npos) {
      const bool starts = at == 0 || header[at - 1] == ' ' || header[at - 1] == ';';
      const std::size_t end = at + wanted.size();
      if (starts && (end == header.size() || header[end] == ';')) return true;
      at = end;
    }
  }
  return false;
}

inline std::string PercentEncoded(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// The login form (also the slider page's body): one button posts it.
inline std::string LoginFormPage(const FakeMarketplace& m, const std::string& title) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head>\n<body>\n<p>请按住滑块，拖动到最右边</p>\n<form id=\"login\" method=\"post\" action=\"" +
         m.Url(HostRole::TaobaoLoginHost, std::string(kLoginPagePath)) +
         "\">\n<input name=\"user\" value=\"demo\">\n<input name=\"password\" type=\"password\" value=\"demo\">\n"
         "<button type=\"submit\">登录</button>\n</form>\n</body></html>\n";
}

// Puts the wall in front of every walled route served so far (serve the
// routes first), and serves the login page and the cookie hand-over.
inline void ServeLoginWall(FakeMarketplace& m, WallKind kind, int latencyMs = 0) {
  const std::string loginPage = m.Url(HostRole::TaobaoLoginHost, std::string(kLoginPagePath));
  for (const auto& [role, path] : WalledRoutes()) {
    auto behind = m.HandlerOf(role, path);
    if (!behind) continue;
    m.Handle(role, path, [&m, kind, behind, loginPage, latencyMs, role = role](const RecordedRequest& r) {
      if (CarriesLoginCookie(r)) return behind(r);
      Response wall = kind == WallKind::Redirect
                          ? RedirectTo(loginPage + "?redirectURL=" + PercentEncoded(m.Url(role, r.target)))
                          : Ok(LoginFormPage(m, "验证"));
      wall.delayMs = latencyMs;
      return wall;
    });
  }
  const std::vector<HostRole> hosts = WalledHosts();
  // GET: the form. POST: the login; the cookie goes to the login host and
  // then, one redirect each, to every walled host; the last one ends on the
  // login host's done page.
  m.Handle(HostRole::TaobaoLoginHost, std::string(kLoginPagePath), [&m, hosts](const RecordedRequest& r) {
    if (r.method != "POST") return Ok(LoginFormPage(m, "登录"));
    Response next = RedirectTo(m.Url(hosts.front(), "/__login_sync?i=0"));
    next.headers.emplace_back("Set-Cookie", std::string(kLoginCookieName) + "=" + kLoginCookieValue + "; Path=/");
    return next;
  });
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const std::string then = i + 1 < hosts.size()
                                 ? m.Url(hosts[i + 1], "/__login_sync?i=" + std::to_string(i + 1))
                                 : m.Url(HostRole::TaobaoLoginHost, "/member/done.htm");
    m.Handle(hosts[i], "/__login_sync", [then](const RecordedRequest&) {
      Response next = RedirectTo(then);
      next.headers.emplace_back("Set-Cookie", std::string(kLoginCookieName) + "=" + kLoginCookieValue + "; Path=/");
      return next;
    });
  }
  m.Serve(HostRole::TaobaoLoginHost, "/member/done.htm",
          Ok("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>登录成功</title></head>"
             "<body><p>登录成功</p></body></html>\n"));
}

}  // namespace quillark::testing
