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
