// The fake marketplace is what every network test stands on: check that it
// routes by role, records what was sent, and misbehaves as asked.
#include "tests/support/fake_marketplace.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace quillark::testing {
namespace {

struct RawResult {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string headers;
};

size_t Append(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// A bare libcurl GET so these checks do not depend on the program's routines.
RawResult RawGet(const std::string& url, const std::vector<std::string>& headers = {},
                 bool follow = false) {
  RawResult r;
  CURL* h = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& line : headers) list = curl_slist_append(list, line.c_str());
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, Append);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &r.headers);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  r.code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(h);
  return r;
}

TEST(FakeMarketplace, PointsEveryRoleAtItselfAndResetsOnExit) {
  std::string fakeHost;
  {
    FakeMarketplace m;
    for (HostRole role : AllHostRoles()) {
      EXPECT_EQ(HostOf(role), m.Host(role));
      EXPECT_EQ(UrlFor(role, "https", "/x"), "http://" + m.Host(role) + "/x");
    }
    fakeHost = HostOf(HostRole::TaobaoSearchHost);
    EXPECT_EQ(fakeHost, "taobaosearchhost.localhost:" + std::to_string(m.Port()));
  }
  EXPECT_NE(HostOf(HostRole::TaobaoSearchHost), fakeHost);
}

TEST(FakeMarketplace, RoutesByRoleAndPathIgnoringQuery) {
  FakeMarketplace m;
  m.Serve(HostRole::TaobaoSearchHost, "/search", Ok("pc search"));
  m.Serve(HostRole::TmallItemHost, "/search", Ok("other role"));
  m.Serve(HostRole::TmallMobileShopDomain, "/shop/shop_auction_search.do", Ok("shop list"));

  EXPECT_EQ(RawGet(m.Url(HostRole::TaobaoSearchHost, "/search?q=a&s=44")).body, "pc search");
  EXPECT_EQ(RawGet(m.Url(HostRole::TmallItemHost, "/search")).body, "other role");
  // A shop's own host under the shop domain routes as that role.
  EXPECT_EQ(RawGet("http://someshop." + m.Host(HostRole::TmallMobileShopDomain) +
                   "/shop/shop_auction_search.do?&p=1").body,
            "shop list");

  const auto unrouted = RawGet(m.Url(HostRole::TaobaoSearchHost, "/nothing"));
  EXPECT_EQ(unrouted.status, 404);
  EXPECT_FALSE(unrouted.body.empty());

  const auto reqs = m.Requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/search?q=a&s=44");
  EXPECT_EQ(reqs[0].path, "/search");
  EXPECT_EQ(reqs[0].host, m.Host(HostRole::TaobaoSearchHost));
  EXPECT_EQ(reqs[3].path, "/nothing");  // unrouted requests are recorded too
  EXPECT_EQ(m.RequestsTo(HostRole::TaobaoSearchHost).size(), 2u);
  EXPECT_EQ(m.RequestsTo(HostRole::TmallMobileShopDomain).size(), 1u);
  m.ClearRequests();
  EXPECT_TRUE(m.Requests().empty());
}

TEST(FakeMarketplace, RecordsHeadersInTheOrderSent) {
  FakeMarketplace m;
  m.Serve(HostRole::TaobaoItemHost, "/item.htm", Ok("x"));
  RawGet(m.Url(HostRole::TaobaoItemHost, "/item.htm"),
         {"Zeta: 1", "accept-language: zh-cn", "Alpha:  spaced  ", "Zeta: 2"});
  const auto reqs = m.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  std::vector<std::string> names;
  for (const auto& [k, v] : reqs[0].headers) names.push_back(k);
  const std::vector<std::string> tail(names.end() - 4, names.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Zeta", "accept-language", "Alpha", "Zeta"}));
  EXPECT_EQ(reqs[0].Header("ALPHA"), "spaced");
  EXPECT_EQ(reqs[0].HeaderValues("zeta"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(reqs[0].Header("Missing"), "");
}

TEST(FakeMarketplace, HandlersSeeTheRequestAndAnswerStatusHeadersAndBody) {
  FakeMarketplace m;
  m.Handle(HostRole::ItemModuleHost, "/modulet/jsonp.do", [](const RecordedRequest& r) {
    Response resp = Status(500, "echo " + r.target);
    resp.headers = {{"Set-Cookie", "a=1; Path=/"}, {"set-cookie", "b=2"}, {"Set-Cookie", "c=deleted"}};
    return resp;
  });
  const auto r = RawGet(m.Url(HostRole::ItemModuleHost, "/modulet/jsonp.do?id=5"));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "echo /modulet/jsonp.do?id=5");
  const auto a = r.headers.find("Set-Cookie: a=1; Path=/\r\n");
  const auto b = r.headers.find("set-cookie: b=2\r\n");
  const auto c = r.headers.find("Set-Cookie: c=deleted\r\n");
  ASSERT_NE(a, std::string::npos) << r.headers;
  ASSERT_NE(b, std::string::npos) << r.headers;
  ASSERT_NE(c, std::string::npos) << r.headers;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
}

TEST(FakeMarketplace, Faults) {
  FakeMarketplace m;
  const std::string body(4000, 'x');
  Response empty = Ok(body);
  empty.fault = Response::Fault::EmptyBody;
  m.Serve(HostRole::TaobaoSearchHost, "/empty", empty);
  Response reset = Ok(body);
  reset.fault = Response::Fault::ResetMidBody;
  m.Serve(HostRole::TaobaoSearchHost, "/reset", reset);
  Response trickle = Ok("abcdef");
  trickle.fault = Response::Fault::Trickle;
  trickle.trickleBytesPerChunk = 2;
  trickle.trickleDelayMs = 100;
  m.Serve(HostRole::TaobaoSearchHost, "/trickle", trickle);
  Response slow = Ok("late");
  slow.delayMs = 300;
  m.Serve(HostRole::TaobaoSearchHost, "/slow", slow);
  m.Serve(HostRole::TaobaoSearchHost, "/moved", RedirectTo(m.Url(HostRole::TmallItemHost, "/target")));
  m.Serve(HostRole::TmallItemHost, "/target", Ok("arrived"));

  const auto e = RawGet(m.Url(HostRole::TaobaoSearchHost, "/empty"));
  EXPECT_EQ(e.code, CURLE_OK);
  EXPECT_EQ(e.body, "");

  const auto r = RawGet(m.Url(HostRole::TaobaoSearchHost, "/reset"));
  EXPECT_NE(r.code, CURLE_OK);
  EXPECT_EQ(r.body, body.substr(0, body.size() / 2));

  auto start = std::chrono::steady_clock::now();
  const auto t = RawGet(m.Url(HostRole::TaobaoSearchHost, "/trickle"));
  EXPECT_EQ(t.body, "abcdef");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));

  start = std::chrono::steady_clock::now();
  EXPECT_EQ(RawGet(m.Url(HostRole::TaobaoSearchHost, "/slow")).body, "late");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

  const auto notFollowed = RawGet(m.Url(HostRole::TaobaoSearchHost, "/moved"));
  EXPECT_EQ(notFollowed.status, 302);
  EXPECT_NE(notFollowed.headers.find("Location: " + m.Url(HostRole::TmallItemHost, "/target")),
            std::string::npos);
  EXPECT_EQ(RawGet(m.Url(HostRole::TaobaoSearchHost, "/moved"), {}, true).body, "arrived");
}

TEST(FakeMarketplace, DestructionCutsLongAnswersShort) {
  const auto start = std::chrono::steady_clock::now();
  std::thread client;
  {
    FakeMarketplace m;
    Response slow = Ok("never");
    slow.delayMs = 60000;
    m.Serve(HostRole::TaobaoSearchHost, "/slow", slow);
    client = std::thread([url = m.Url(HostRole::TaobaoSearchHost, "/slow")] { RawGet(url); });
    while (m.Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  client.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(FakeMarketplace, WritesAHostsFileThatLoadsBack) {
  FakeMarketplace m;
  const auto path = (std::filesystem::temp_directory_path() /
                     ("quillark_fake_hosts_" + std::to_string(getpid()) + ".txt"))
                        .string();
  m.WriteHostsFile(path);
  ResetHostOverrides();
  EXPECT_EQ(LoadHostOverrides(path), "");
  EXPECT_EQ(UrlFor(HostRole::PriceHistoryHost, "https", "/p"), m.Url(HostRole::PriceHistoryHost, "/p"));
  std::filesystem::remove(path);
}

TEST(FakeMarketplace, FixturesAreReadAsBytes) {
  EXPECT_THROW(Fixture("no/such/fixture.html"), std::runtime_error);
}

}  // namespace
}  // namespace quillark::testing
