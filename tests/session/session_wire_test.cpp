// The session on the wire: every routine carries the session's matching
// cookies under its own Cookie header, answers renew them, a host the
// session does not match gets exactly the request it got without one, and
// no value reaches the request log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/session/session_store.h"
#include "core/web/http.h"
#include "core/web/request_log.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::Ok;
using testing::RecordedRequest;

SessionCookie DomainCookie(std::string domain, std::string name, std::string value) {
  SessionCookie c;
  c.domain = std::move(domain);
  c.hostOnly = false;
  c.name = std::move(name);
  c.value = std::move(value);
  return c;
}

class SessionWire : public ::testing::Test {
 protected:
  SessionWire() {
    market_.Serve(HostRole::TaobaoSearchHost, "/page", Ok("page"));
    market_.Serve(HostRole::ItemModuleHost, "/page", Ok("page"));
    ProcessSession().ReplaceAll({});
  }
  ~SessionWire() override { ProcessSession().ReplaceAll({}); }

  // The session: two cookies for the search host (and its subdomains).
  void HoldSession() {
    const std::string host = HostName(HostRole::TaobaoSearchHost);
    ProcessSession().ReplaceAll({DomainCookie(host, "sess", "S1"), DomainCookie(host, "mine", "FROMSESSION")});
  }
  std::string HostName(HostRole role) const {
    const std::string h = market_.Host(role);
    return h.substr(0, h.find(':'));
  }
  std::string Url(HostRole role, const std::string& path = "/page") const { return market_.Url(role, path); }
  RecordedRequest Last() const {
    const auto all = market_.Requests();
    return all.empty() ? RecordedRequest{} : all.back();
  }

  FakeMarketplace market_;
};

struct RoutineCase {
  const char* name;
  std::function<void(const std::string& url)> call;
  const char* withoutSession;  // the Cookie header as the routine sends it on its own ("" for none)
  const char* withSession;
};

std::vector<RoutineCase> Routines() {
  return {
      {"com, no jar", [](const std::string& url) { HttpComRequest(url); }, "", "sess=S1; mine=FROMSESSION"},
      {"com, the caller's jar",
       [](const std::string& url) {
         std::string jar = "jar=J; mine=FROMJAR";
         HttpComRequest(url, HttpMethod::Get, {}, &jar);
       },
       "jar=J; mine=FROMJAR", "jar=J; mine=FROMJAR; sess=S1"},
      {"com, a Cookie line in the header text",
       [](const std::string& url) {
         std::string headers = "Cookie: line=L; sess=FROMLINE";
         HttpComRequest(url, HttpMethod::Post, "a=1", nullptr, &headers);
       },
       "line=L; sess=FROMLINE", "line=L; sess=FROMLINE; mine=FROMSESSION"},
      {"api", [](const std::string& url) { HttpApiRequest(url); }, "", "sess=S1; mine=FROMSESSION"},
      {"inet", [](const std::string& url) { HttpInetRequest(url); }, "", "sess=S1; mine=FROMSESSION"},
      {"inet, a Cookie line in the header text",
       [](const std::string& url) {
         std::string headers = "Cookie: line=L; mine=FROMLINE";
         HttpInetRequest(url, &headers);
       },
       "line=L; mine=FROMLINE", "line=L; mine=FROMLINE; sess=S1"},
      {"plain", [](const std::string& url) { PlainGet(url); }, "", "sess=S1; mine=FROMSESSION"},
  };
}

TEST_F(SessionWire, EveryRoutineCarriesTheSessionUnderItsOwnCookies) {
  for (const RoutineCase& c : Routines()) {
    SCOPED_TRACE(c.name);
    ProcessSession().ReplaceAll({});
    c.call(Url(HostRole::TaobaoSearchHost));
    const RecordedRequest without = Last();
    EXPECT_EQ(without.Header("Cookie"), c.withoutSession);

    HoldSession();
    c.call(Url(HostRole::TaobaoSearchHost));
    const RecordedRequest with = Last();
    EXPECT_EQ(with.HeaderValues("Cookie"), std::vector<std::string>{c.withSession});

    // Another host: byte for byte the request it gets without a session.
    c.call(Url(HostRole::ItemModuleHost));
    const RecordedRequest other = Last();
    ProcessSession().ReplaceAll({});
    c.call(Url(HostRole::ItemModuleHost));
    const RecordedRequest otherWithout = Last();
    EXPECT_EQ(other.method, otherWithout.method);
    EXPECT_EQ(other.target, otherWithout.target);
    EXPECT_EQ(other.body, otherWithout.body);
    EXPECT_EQ(other.headers, otherWithout.headers);
  }
}

TEST_F(SessionWire, TheProcessStoreKeepsItsCookiesOverTheSession) {
  // HttpInetRequest's own store took "mine" from an earlier answer; the
  // session adds only what that store does not send.
  testing::Response sets = Ok("set");
  sets.headers = {{"Set-Cookie", "mine=FROMSTORE; Path=/"}};
  market_.Serve(HostRole::TaobaoSearchHost, "/set", sets);
  HttpInetRequest(Url(HostRole::TaobaoSearchHost, "/set"));
  HoldSession();
  HttpInetRequest(Url(HostRole::TaobaoSearchHost));
  EXPECT_EQ(Last().HeaderValues("Cookie"), std::vector<std::string>{"mine=FROMSTORE; sess=S1"});
}

TEST_F(SessionWire, AnswersToRequestsThatCarriedTheSessionRenewIt) {
  testing::Response renews = Ok("renewed");
  renews.headers = {{"Set-Cookie", "sess=S2; Path=/"}, {"Set-Cookie", "mine=; Max-Age=0"}};
  market_.Serve(HostRole::TaobaoSearchHost, "/renew", renews);
  market_.Serve(HostRole::ItemModuleHost, "/renew", renews);
  const std::string host = HostName(HostRole::TaobaoSearchHost);
  for (const auto& [name, call] : std::vector<std::pair<const char*, std::function<void(const std::string&)>>>{
           {"com", [](const std::string& u) { HttpComRequest(u); }},
           {"api", [](const std::string& u) { HttpApiRequest(u); }},
           {"inet", [](const std::string& u) { HttpInetRequest(u); }},
           {"plain", [](const std::string& u) { PlainGet(u); }}}) {
    SCOPED_TRACE(name);
    HoldSession();
    ProcessSession().MarkSaved();
    // A request that carried nothing of the session changes nothing.
    call(Url(HostRole::ItemModuleHost, "/renew"));
    EXPECT_FALSE(ProcessSession().Changed());
    call(Url(HostRole::TaobaoSearchHost, "/renew"));
    EXPECT_TRUE(ProcessSession().Changed());
    EXPECT_EQ(ProcessSession().CookieHeaderFor(Url(HostRole::TaobaoSearchHost), SessionNow()), "sess=S2");
  }
}


SessionCookie HostCookie(std::string host, std::string path, std::string name, std::string value) {
  SessionCookie c = DomainCookie(std::move(host), std::move(name), std::move(value));
  c.hostOnly = true;
  c.path = std::move(path);
  return c;
}

// Every hop of a redirect is matched on its own: a hop to another host gets
// none of the first host's cookies (whatever the server redirects to), a hop
// on the same host only those its path and host match, a subdomain only the
// domain cookies.
TEST_F(SessionWire, CookiesAreMatchedAgainAtEveryRedirectHop) {
  const std::string host = HostName(HostRole::TaobaoSearchHost);
  const std::string port = market_.Host(HostRole::TaobaoSearchHost).substr(host.size());
  struct Hop {
    const char* name;
    std::string to;              // where /a/moved redirects
    HostRole role;               // who answers there
    std::string wantedCookie;    // what that hop must carry
  };
  const std::vector<Hop> hops = {
      {"another host", Url(HostRole::ItemModuleHost, "/page"), HostRole::ItemModuleHost, ""},
      {"the same host, another path", "/b/page", HostRole::TaobaoSearchHost, "host=H; dom=D"},
      {"a subdomain", "http://shop1." + host + port + "/page", HostRole::TaobaoSearchHost, "dom=D"},
  };
  market_.Serve(HostRole::TaobaoSearchHost, "/b/page", Ok("page"));
  for (const RoutineCase& c : Routines()) {
    for (const Hop& hop : hops) {
      SCOPED_TRACE(std::string(c.name) + ", " + hop.name);
      ProcessSession().ReplaceAll({HostCookie(host, "/", "host", "H"), HostCookie(host, "/a", "deep", "A"),
                                   DomainCookie(host, "dom", "D")});
      market_.Serve(HostRole::TaobaoSearchHost, "/a/moved", testing::RedirectTo(hop.to));
      market_.ClearRequests();
      c.call(Url(HostRole::TaobaoSearchHost, "/a/moved"));
      const auto requests = market_.Requests();
      ASSERT_EQ(requests.size(), 2u);
      std::string first;
      for (const std::string& value : requests[0].HeaderValues("Cookie")) first += value + "\n";
      EXPECT_NE(first.find("deep=A; host=H; dom=D"), std::string::npos) << first;
      std::string session;  // the hop's session cookies, whatever the routine adds of its own
      std::string wanted;
      for (const std::string name : {"host", "deep", "dom"}) {
        for (const std::string& value : requests[1].HeaderValues("Cookie"))
          if (value.find(name + "=") != std::string::npos) session += (session.empty() ? "" : "; ") + name;
        if (hop.wantedCookie.find(name + "=") != std::string::npos) wanted += (wanted.empty() ? "" : "; ") + name;
      }
      EXPECT_EQ(session, wanted) << requests[1].host << requests[1].target;
    }
  }
}

// A login's chain of redirects sets its cookies on the way: each hop that
// carried the session renews it, not just the last answer; a hop to a host
// the session does not cover changes nothing.
TEST_F(SessionWire, EveryHopsAnswerRenewsTheSession) {
  const std::string host = HostName(HostRole::TaobaoSearchHost);
  testing::Response renews = testing::RedirectTo(Url(HostRole::ItemModuleHost, "/foreign"));
  renews.headers = {{"Set-Cookie", "sess=S2; Path=/"}};
  market_.Serve(HostRole::TaobaoSearchHost, "/renew", renews);
  testing::Response foreign = testing::RedirectTo(Url(HostRole::TaobaoSearchHost, "/page"));
  foreign.headers = {{"Set-Cookie", "planted=1; Path=/"}, {"Set-Cookie", "sess=FOREIGN; Domain=" + host}};
  market_.Serve(HostRole::ItemModuleHost, "/foreign", foreign);
  for (const RoutineCase& c : Routines()) {
    SCOPED_TRACE(c.name);
    HoldSession();
    c.call(Url(HostRole::TaobaoSearchHost, "/renew"));
    EXPECT_EQ(ProcessSession().CookieHeaderFor(Url(HostRole::TaobaoSearchHost), SessionNow()), "sess=S2; mine=FROMSESSION");
    EXPECT_EQ(ProcessSession().CookieHeaderFor(Url(HostRole::ItemModuleHost, "/"), SessionNow()), "");
  }
}

// A server that sets 1500 cookies an answer fills the session to the
// limits and no further, so the requests after it still go out and answer.
TEST_F(SessionWire, AFloodOfCookiesCannotBreakLaterRequests) {
  int page = 0;
  market_.Handle(HostRole::TaobaoSearchHost, "/flood", [&page](const RecordedRequest&) {
    testing::Response r = Ok("flood");
    for (int i = 0; i < 1500; ++i)
      r.headers.push_back({"Set-Cookie", "f" + std::to_string(page) + "x" + std::to_string(i) + "=" + std::string(24, 'v') + "; Path=/"});
    ++page;
    return r;
  });
  HoldSession();
  for (int i = 0; i < 2; ++i) HttpComRequest(Url(HostRole::TaobaoSearchHost, "/flood"));
  EXPECT_LE(ProcessSession().Cookies().size(), 180u);
  RequestResult result;
  EXPECT_EQ(HttpApiRequest(Url(HostRole::TaobaoSearchHost), RequestProfile::Default, &result), "page");
  EXPECT_EQ(result.status, 200);
}

TEST_F(SessionWire, NoValueReachesTheRequestLog) {
  const std::string log =
      (std::filesystem::temp_directory_path() / ("quillark_session_log_" + std::to_string(::getpid()))).string();
  ::setenv("QUILLARK_LOG", log.c_str(), 1);
  ResetRequestLogForTests();
  testing::Response renews = Ok("renewed");
  renews.headers = {{"Set-Cookie", "sess=RENEWEDVALUE; Path=/"}};
  market_.Serve(HostRole::TaobaoSearchHost, "/renew", renews);
  HoldSession();
  for (const RoutineCase& c : Routines()) c.call(Url(HostRole::TaobaoSearchHost, "/renew"));
  ::unsetenv("QUILLARK_LOG");
  ResetRequestLogForTests();
  std::ifstream in(log, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::filesystem::remove(log);
  EXPECT_FALSE(text.str().empty());
  for (const char* secret : {"S1", "FROMSESSION", "RENEWEDVALUE", "sess="})
    EXPECT_EQ(text.str().find(secret), std::string::npos) << secret << " in\n" << text.str();
}

}  // namespace
}  // namespace quillark
