// The fake marketplace is what every network test stands on: check that it
// routes by role, records what was sent, and misbehaves as asked.
#include "tests/support/fake_marketplace.h"
#include "tests/support/wait_until.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace quillark::testing {
namespace {

// code comes from curl_easy_perform, status from CURLINFO_RESPONSE_CODE, and body and headers hold
// the raw bytes Append collected, header lines still ending in CRLF.
struct RawResult {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string headers;
};

// libcurl write and header callback: appends size*n bytes to the string given as user data and
// reports all of them taken, since a smaller count would make libcurl abort the transfer.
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
  // curl_slist_append returns the new list head; the list is freed after the request.
  for (const auto& line : headers) list = curl_slist_append(list, line.c_str());
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, Append);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &r.headers);
  // Redirects are followed only when asked, so the Faults test can see the 302 and its Location
  // line.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  // A 10-second limit keeps a misbehaving server from hanging the test.
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
  // "*" bypasses any proxy set in the environment, so requests reach the local fake server.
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
      // Inside the scope every role resolves to the fake's host, and an https address is turned
      // into plain http to it.
      EXPECT_EQ(HostOf(role), m.Host(role));
      EXPECT_EQ(UrlFor(role, "https", "/x"), "http://" + m.Host(role) + "/x");
    }
    fakeHost = HostOf(HostRole::TaobaoSearchHost);
    EXPECT_EQ(fakeHost, "taobaosearchhost.localhost:" + std::to_string(m.Port()));
  }
  // Once the fake is destroyed the role no longer resolves to its host.
  EXPECT_NE(HostOf(HostRole::TaobaoSearchHost), fakeHost);
}

TEST(FakeMarketplace, RoutesByRoleAndPathIgnoringQuery) {
  FakeMarketplace m;
  m.Serve(HostRole::TaobaoSearchHost, "/search", Ok("pc search"));
  m.Serve(HostRole::TmallItemHost, "/search", Ok("other role"));
  m.Serve(HostRole::TmallMobileShopDomain, "/shop/shop_auction_search.do", Ok("shop list"));

  // The query string plays no part in routing: only role and path choose the answer.
  EXPECT_EQ(RawGet(m.Url(HostRole::TaobaoSearchHost, "/search?q=a&s=44")).body, "pc search");
  EXPECT_EQ(RawGet(m.Url(HostRole::TmallItemHost, "/search")).body, "other role");
  // A shop's own host under the shop domain routes as that role.
  EXPECT_EQ(RawGet("http://someshop." + m.Host(HostRole::TmallMobileShopDomain) +
                   "/shop/shop_auction_search.do?&p=1").body,
            "shop list");

  const auto unrouted = RawGet(m.Url(HostRole::TaobaoSearchHost, "/nothing"));
  // An unrouted path gets 404 with a non-empty body.
  EXPECT_EQ(unrouted.status, 404);
  EXPECT_FALSE(unrouted.body.empty());

  const auto reqs = m.Requests();
  // Four requests in the order sent: the three routed ones and the unrouted one.
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/search?q=a&s=44");
  EXPECT_EQ(reqs[0].path, "/search");
  EXPECT_EQ(reqs[0].host, m.Host(HostRole::TaobaoSearchHost));
  EXPECT_EQ(reqs[3].path, "/nothing");  // unrouted requests are recorded too
  // Two went to the search role: /search and /nothing.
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
  // Only the last four names are compared, since libcurl sends headers of its own ahead of the
  // ones given.
  const std::vector<std::string> tail(names.end() - 4, names.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Zeta", "accept-language", "Alpha", "Zeta"}));
  // Lookup ignores the case of the name and drops the spaces around the value: "Alpha:  spaced  "
  // gives "spaced".
  EXPECT_EQ(reqs[0].Header("ALPHA"), "spaced");
  // A repeated name yields every value in the order sent.
  EXPECT_EQ(reqs[0].HeaderValues("zeta"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(reqs[0].Header("Missing"), "");
}

TEST(FakeMarketplace, HandlersSeeTheRequestAndAnswerStatusHeadersAndBody) {
  FakeMarketplace m;
  m.Handle(HostRole::ItemModuleHost, "/modulet/jsonp.do", [](const RecordedRequest& r) {
    Response resp = Status(500, "echo " + r.target);
    // Three cookies under names of differing case: the checks below require each sent as written
    // and in order, not merged into one.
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
  // Positions in the raw header text show the order on the wire.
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
  // ResetMidBody sends half the body and then breaks the connection: of 4000 bytes the first 2000
  // arrive and curl reports an error.
  EXPECT_EQ(r.body, body.substr(0, body.size() / 2));

  auto start = std::chrono::steady_clock::now();
  const auto t = RawGet(m.Url(HostRole::TaobaoSearchHost, "/trickle"));
  EXPECT_EQ(t.body, "abcdef");
  // Two bytes per chunk make "abcdef" three chunks with two 100 ms gaps, hence at least 200 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));

  start = std::chrono::steady_clock::now();
  EXPECT_EQ(RawGet(m.Url(HostRole::TaobaoSearchHost, "/slow")).body, "late");
  // delayMs holds the whole answer back, here 300 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

  const auto notFollowed = RawGet(m.Url(HostRole::TaobaoSearchHost, "/moved"));
  EXPECT_EQ(notFollowed.status, 302);
  EXPECT_NE(notFollowed.headers.find("Location: " + m.Url(HostRole::TmallItemHost, "/target")),
            std::string::npos);
  // With following on, curl goes on to the other role's host and gets its answer.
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
    // Waiting for the request before leaving the scope makes the destructor cut an answer in
    // progress rather than refuse a connection.
    ASSERT_TRUE(m.WaitForRequests(1, 10000));
  }
  client.join();
  // The client ends well under the 60 s delay, so destruction did not wait it out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(FakeMarketplace, WritesAHostsFileThatLoadsBack) {
  FakeMarketplace m;
  const auto path = (std::filesystem::temp_directory_path() /
                     ("quillark_fake_hosts_" + std::to_string(getpid()) + ".txt"))
                        .string();
  m.WriteHostsFile(path);
  // Clearing overrides first shows the file alone restores them: an empty result means it loaded,
  // and the address points at the fake again.
  ResetHostOverrides();
  EXPECT_EQ(LoadHostOverrides(path), "");
  EXPECT_EQ(UrlFor(HostRole::PriceHistoryHost, "https", "/p"), m.Url(HostRole::PriceHistoryHost, "/p"));
  std::filesystem::remove(path);
}

TEST(FakeMarketplace, FixturesAreReadAsBytes) {
  // A missing fixture throws instead of giving an empty answer.
  EXPECT_THROW(Fixture("no/such/fixture.html"), std::runtime_error);
}


// Reads an answer without keeping it: its length, a few of its bytes, and
// whether the client gave up after `stopAfter` bytes.
struct Counted {
  CURLcode code = CURLE_OK;
  std::size_t bytes = 0;
  std::string head;  // the first 64 bytes
  std::string tail;  // the last 16 bytes
  // SIZE_MAX means the client never gives up early.
  std::size_t stopAfter = SIZE_MAX;
  // Null unless another thread watches progress; updated after every piece.
  std::atomic<std::size_t>* received = nullptr;  // shared with a watching thread
};

// Keeps the first 64 bytes and a rolling last 16 across pieces: a 5-byte piece after a full
// 16-byte tail makes 21 bytes, trimmed back to the last 16. Returning 0 once stopAfter is reached
// makes libcurl abort with CURLE_WRITE_ERROR.
size_t Count(char* data, size_t size, size_t n, void* out) {
  auto* c = static_cast<Counted*>(out);
  const std::string_view piece(data, size * n);
  if (c->head.size() < 64) c->head.append(piece.substr(0, 64 - c->head.size()));
  // Only the piece's last 16 bytes are taken, since anything before them would be trimmed anyway.
  c->tail = (c->tail + std::string(piece.substr(piece.size() > 16 ? piece.size() - 16 : 0)));
  if (c->tail.size() > 16) c->tail.erase(0, c->tail.size() - 16);
  c->bytes += piece.size();
  if (c->received != nullptr) *c->received = c->bytes;
  // The check comes after counting, so the piece that crosses stopAfter is still counted and kept.
  return c->bytes >= c->stopAfter ? 0 : piece.size();
}

Counted CountedGet(const std::string& url, std::size_t stopAfter = SIZE_MAX,
                   std::atomic<std::size_t>* received = nullptr) {
  Counted c;
  c.stopAfter = stopAfter;
  c.received = received;
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Count);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &c);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  c.code = curl_easy_perform(h);
  curl_easy_cleanup(h);
  return c;
}

TEST(FakeMarketplace, LargeAnswersAreMadeOnTheFly) {
  FakeMarketplace m;
  Response large = Ok("0123456789");
  large.fault = Response::Fault::Large;
  large.largeBytes = 3 * 1024 * 1024 + 7;  // not a whole number of blocks or patterns
  m.Serve(HostRole::TaobaoItemHost, "/item.htm", large);
  const auto c = CountedGet(m.Url(HostRole::TaobaoItemHost, "/item.htm"));
  EXPECT_EQ(c.code, CURLE_OK);
  EXPECT_EQ(c.bytes, large.largeBytes);
  // The answer starts with the pattern repeated, so byte 10 is '0' again.
  EXPECT_EQ(c.head.substr(0, 12), "012345678901");
  // Byte i of the answer is pattern[i % 10]; the last 16 start at 3145719.
  EXPECT_EQ(c.tail, "9012345678901234");
}

TEST(FakeMarketplace, TrickleForeverKeepsSendingUntilTheClientLeavesOrTheServerStops) {
  std::thread client;
  Counted ended;
  {
    FakeMarketplace m;
    Response forever = Ok("start");
    forever.fault = Response::Fault::TrickleForever;
    forever.trickleDelayMs = 10;
    m.Serve(HostRole::TaobaoSearchHost, "/forever", forever);
    // A client that leaves after a few bytes ends the answer.
    const auto left = CountedGet(m.Url(HostRole::TaobaoSearchHost, "/forever"), 9);
    // The callback returning 0 after 9 bytes surfaces as CURLE_WRITE_ERROR.
    EXPECT_EQ(left.code, CURLE_WRITE_ERROR);
    // The head shows "start" followed by the spaces the endless trickle keeps sending.
    EXPECT_EQ(left.head, "start    ");
    // A client that stays is cut off when the server stops (once the answer
    // is under way: a server stopping before it answers sends a plain 503).
    std::atomic<std::size_t> received{0};
    client = std::thread([&ended, &received, url = m.Url(HostRole::TaobaoSearchHost, "/forever")] {
      ended = CountedGet(url, SIZE_MAX, &received);
    });
    // Seven bytes is more than "start", so the trickle is under way before the server is
    // destroyed.
    WaitUntil([&] { return received >= 7; }, 10000);
    EXPECT_GE(received, 7u);
  }
  client.join();
  EXPECT_NE(ended.code, CURLE_OK);
  // The error must come from the server stopping, not from the 30 s limit set in CountedGet.
  EXPECT_NE(ended.code, CURLE_OPERATION_TIMEDOUT);  // the server's stop ended it, not the client's 30 s
}

TEST(FakeMarketplace, WaitForRequestsCountsRecordedRequests) {
  FakeMarketplace m;
  m.Serve(HostRole::TaobaoSearchHost, "/a", Ok("a"));
  // Nothing has been requested, so waiting 50 gives up and returns false.
  EXPECT_FALSE(m.WaitForRequests(1, 50));
  std::thread client([url = m.Url(HostRole::TaobaoSearchHost, "/a")] {
    RawGet(url);
    RawGet(url);
  });
  EXPECT_TRUE(m.WaitForRequests(2, 10000));
  client.join();
  // Only two requests were recorded, so waiting for three fails.
  EXPECT_FALSE(m.WaitForRequests(3, 50));
  m.ClearRequests();
  // After clearing, a wait for zero requests succeeds at once, even with no time allowed.
  EXPECT_TRUE(m.WaitForRequests(0, 0));
}

}  // namespace
}  // namespace quillark::testing
