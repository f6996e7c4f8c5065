// The request routines against the fake marketplace: what goes out on the
// wire (asserted on the recorded requests) and what comes back.
#include "core/web/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/wait_until.h"
#include "tests/web/every_routine.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::Ok;
using testing::RecordedRequest;
using testing::Response;
using testing::Status;
using testing::WaitUntil;
using Clock = std::chrono::steady_clock;

// The default agent that HttpComRequest, and HttpInetRequest without a caller's agent, put on the
// wire.
constexpr const char* kComAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
constexpr const char* kForm = "application/x-www-form-urlencoded";

using Headers = std::vector<std::pair<std::string, std::string>>;

// The recorded header lines without the ones the transport adds itself.
Headers Sent(const RecordedRequest& r) {
  // Only Host and Content-Length are left out, and order is kept, so comparisons check exactly the
  // headers the routine chose and their order.
  Headers out;
  for (const auto& h : r.headers)
    if (h.first != "Host" && h.first != "Content-Length") out.push_back(h);
  return out;
}

// Besides checking the count, on no request it returns an empty RecordedRequest, so later checks
// fail on values instead of indexing an empty list.
RecordedRequest OnlyRequest(const FakeMarketplace& m) {
  const auto reqs = m.Requests();
  EXPECT_EQ(reqs.size(), 1u);
  return reqs.empty() ? RecordedRequest{} : reqs.back();
}

// Replaces every header of Ok's response with the given list, so only these cookies are set.
Response WithCookies(std::string body, Headers cookies) {
  Response r = Ok(std::move(body));
  r.headers = std::move(cookies);
  return r;
}

Response Faulty(Response::Fault fault, std::string body) {
  Response r = Ok(std::move(body));
  r.fault = fault;
  return r;
}

// ------------------------------------------------------------ MergeCookies

TEST(MergeCookies, FreshFirstReplacesDeletesAndDropsRepeats) {
  // MergeCookies puts the fresh items first, then the jar items whose names are not among them.
  // For jar "a=1; b=2" and fresh "b=3; c=4" that gives "b=3; c=4; a=1". A fresh value of "deleted"
  // removes that name.
  struct Case {
    const char* name;
    std::string jar, fresh, expected;
  };
  const Case cases[] = {
      {"fresh first, old kept after", "a=1; b=2", "b=3; c=4", "b=3; c=4; a=1"},
      {"server deletes a cookie", "a=1; b=2", "a=deleted", "b=2"},
      {"deleting the only cookie", "a=1", "a=deleted", ""},
      {"deleted fresh cookie unknown to the jar", "a=1", "z=deleted", "a=1"},
      {"spaces removed, also inside values", "a = 1;  b=x y", "", "a=1; b=xy"},
      {"full-width spaces removed", G("a=1　2"), "", "a=12"},
      {"repeats dropped", "a=1; a=1; b=2", "", "a=1; b=2"},
      {"names are case-sensitive", "A=1", "a=2", "a=2; A=1"},
      {"name is up to the first =", "t=a=b; u=1", "t=c", "t=c; u=1"},
      {"item without =", "flag; a=1", "flag", "flag; a=1"},
      {"trailing separator yields no item", "a=1;", "b=2;", "b=2; a=1"},
      {"both empty", "", "", ""},
      {"empty jar takes fresh", "", "s=1; t=2", "s=1; t=2"},
  };
  for (const auto& c : cases) {
    std::string jar = c.jar;
    // The jar is rewritten in place. Fresh text is only read.
    MergeCookies(jar, c.fresh);
    EXPECT_EQ(jar, c.expected) << c.name;
  }
}

// ---------------------------------------------------------- HttpComRequest

TEST(HttpComRequest, CompletesHeadersInOrderAndSendsThem) {
  // HttpComRequest appends each of Accept, Referer, Accept-Language, User-Agent and Content-Type
  // that the caller's text lacks. The default Referer is the request's own URL.
  FakeMarketplace m;
  m.Serve(HostRole::TaobaoMobileSearchHost, "/search", Ok("ok"));
  const std::string url = m.Url(HostRole::TaobaoMobileSearchHost, "/search?q=1");
  const std::string defaults = "\r\nAccept-Language: zh-cn";
  struct Case {
    const char* name;
    std::string given;
    std::string completed;
    Headers wire;
  };
  // The completed text is joined to a non-empty given text with "\r\n" even when the text already
  // ends in CR LF, as the fourth case shows. The lowercase "accept" does not count as Accept, so
  // the default is still appended.
  const Case cases[] = {
      {"empty text gets all five defaults",
       "",
       "Accept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\nUser-Agent: " + kComAgent +
           "\r\nContent-Type: " + kForm,
       {{"Accept", "*/*"},
        {"Referer", url},
        {"Accept-Language", "zh-cn"},
        {"User-Agent", kComAgent},
        {"Content-Type", kForm}}},
      {"caller's agent and referer kept, three defaults added",
       "User-Agent: TestAgent/1.0\r\nReferer: http://elsewhere.example/page",
       "User-Agent: TestAgent/1.0\r\nReferer: http://elsewhere.example/page\r\nAccept: */*" + defaults +
           "\r\nContent-Type: " + kForm,
       {{"User-Agent", "TestAgent/1.0"},
        {"Referer", "http://elsewhere.example/page"},
        {"Accept", "*/*"},
        {"Accept-Language", "zh-cn"},
        {"Content-Type", kForm}}},
      {"one header without CR LF, value holding colons, spaces trimmed",
       "  X-Token :  a:b  ",
       "  X-Token :  a:b  \r\nAccept: */*\r\nReferer: " + url + defaults + "\r\nUser-Agent: " + kComAgent +
           "\r\nContent-Type: " + kForm,
       {{"X-Token", "a:b"},
        {"Accept", "*/*"},
        {"Referer", url},
        {"Accept-Language", "zh-cn"},
        {"User-Agent", kComAgent},
        {"Content-Type", kForm}}},
      {"empty lines and lines without a colon are skipped; search is case-sensitive",
       "accept: text/plain\r\n\r\nnot a header\r\n",
       "accept: text/plain\r\n\r\nnot a header\r\n\r\nAccept: */*\r\nReferer: " + url + defaults +
           "\r\nUser-Agent: " + kComAgent + "\r\nContent-Type: " + kForm,
       // The request object keeps one value per name: "Accept: */*" replaces
       // the lower-case line's value in its place.
       {{"accept", "*/*"},
        {"Referer", url},
        {"Accept-Language", "zh-cn"},
        {"User-Agent", kComAgent},
        {"Content-Type", kForm}}},
  };
  for (const auto& c : cases) {
    m.ClearRequests();
    std::string headers = c.given;
    EXPECT_EQ(HttpComRequest(url, HttpMethod::Get, {}, nullptr, &headers), "ok") << c.name;
    // The caller's string comes back holding the completed text, not the original.
    EXPECT_EQ(headers, c.completed) << c.name;
    EXPECT_EQ(Sent(OnlyRequest(m)), c.wire) << c.name;
  }

  m.ClearRequests();
  // When the header pointer is null, the defaults are sent just as for empty text.
  EXPECT_EQ(HttpComRequest(url), "ok");  // no header variable at all
  EXPECT_EQ(Sent(OnlyRequest(m)), cases[0].wire);
}

TEST(HttpComRequest, FullWidthSpacesAreTrimmedAndInjectedLinesRefused) {
  FakeMarketplace m;
  m.Serve(HostRole::TmallSkipHost, "/core/initItemDetail.htm", Ok("ok"));
  const std::string url = m.Url(HostRole::TmallSkipHost, "/core/initItemDetail.htm");
  // A bare LF inside "X-Bad: 1\nX-Injected: 2" makes that whole CR LF line refused, so neither
  // name is sent while its neighbours still go out. Full-width spaces around name and value are
  // trimmed like ASCII ones.
  std::string headers = G("　X-Wide　: v　") + "\r\nX-Bad: 1\nX-Injected: 2\r\nX-Good: 3";
  EXPECT_EQ(HttpComRequest(url, HttpMethod::Get, {}, nullptr, &headers), "ok");
  const auto r = OnlyRequest(m);
  EXPECT_EQ(r.Header("X-Wide"), "v");
  EXPECT_FALSE(r.HasHeader("X-Injected"));
  EXPECT_FALSE(r.HasHeader("X-Bad"));
  EXPECT_EQ(r.Header("X-Good"), "3");
}

TEST(HttpComRequest, MethodMapping) {
  FakeMarketplace m;
  m.Serve(HostRole::ListingEndServiceHostA, "/seo/item-off.htm", Ok("answer"));
  const std::string url = m.Url(HostRole::ListingEndServiceHostA, "/seo/item-off.htm");
  struct Case {
    int method;
    const char* sent;
    std::string expectedBody;
    std::string recordedBody;
  };
  // Code 0 is GET, 1 is POST and 2 is HEAD. Any other code, such as 7 or -1, falls back to GET.
  // Only POST carries the body, and HEAD returns an empty body.
  const Case cases[] = {
      {0, "GET", "answer", ""},  {1, "POST", "answer", "id=5&x=%E4"},
      {2, "HEAD", "", ""},       {7, "GET", "answer", ""},
      {-1, "GET", "answer", ""},
  };
  for (const auto& c : cases) {
    m.ClearRequests();
    EXPECT_EQ(HttpComRequest(url, HttpMethodFromCode(c.method), "id=5&x=%E4"), c.expectedBody) << c.method;
    const auto r = OnlyRequest(m);
    EXPECT_EQ(r.method, c.sent) << c.method;
    EXPECT_EQ(r.body, c.recordedBody) << c.method;
    // No method may send an Expect header, which would make the client wait for an interim reply.
    EXPECT_FALSE(r.HasHeader("Expect")) << c.method;
  }
}

// Set-Cookie is matched in any letter case, and everything from the first ';' on is dropped. With
// jar "a=1; b=2; d=5" the fresh "b=3; c=4; a=deleted" gives "b=3; c=4; d=5".
TEST(HttpComRequest, CookieJarIsSentAndMergedFromSetCookieInAnyCase) {
  FakeMarketplace m;
  m.Serve(HostRole::ItemModuleHost, "/modulet/jsonp.do",
          WithCookies("page", {{"Set-Cookie", "b=3; Path=/; HttpOnly"},
                               {"set-cookie", "c=4"},
                               {"SET-COOKIE", "a=deleted; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}}));
  const std::string url = m.Url(HostRole::ItemModuleHost, "/modulet/jsonp.do?id=1");

  std::string jar = "a=1; b=2; d=5";
  std::string headers;
  EXPECT_EQ(HttpComRequest(url, HttpMethod::Get, {}, &jar, &headers, 5), "page");
  EXPECT_EQ(jar, "b=3; c=4; d=5");
  auto r = OnlyRequest(m);
  // The jar as it stood before the answer is what goes out in the Cookie header.
  EXPECT_EQ(r.Header("Cookie"), "a=1; b=2; d=5");
  EXPECT_EQ(r.headers.at(1).first, "Cookie");  // set before the header text's lines

  // A caller that passes no jar, or an empty one, sends no cookie at all.
  for (std::string* noJar : {static_cast<std::string*>(nullptr), new std::string()}) {
    m.ClearRequests();
    EXPECT_EQ(HttpComRequest(url, HttpMethod::Get, {}, noJar), "page");
    EXPECT_FALSE(OnlyRequest(m).HasHeader("Cookie"));
    if (noJar != nullptr) {
      // An empty jar sends no Cookie header, but it still takes the answer's cookies. a=deleted
      // has nothing to remove, so "b=3; c=4" is left.
      EXPECT_EQ(*noJar, "b=3; c=4");
      delete noJar;
    }
  }
}

TEST(HttpComRequest, FailedRequestGivesEmptyBodyAndStillTidiesTheJar) {
  FakeMarketplace m;
  const std::string body(4000, 'x');
  m.Serve(HostRole::TmallRateHost, "/reset", Faulty(Response::Fault::ResetMidBody, body));
  m.Serve(HostRole::TmallRateHost, "/empty", Faulty(Response::Fault::EmptyBody, body));
  m.Serve(HostRole::TmallRateHost, "/404", Status(404, "not here"));
  m.Serve(HostRole::TmallRateHost, "/500", Status(500, "broken"));

  // Even when the transfer fails, the jar is tidied: spaces are removed, the repeated a=1 is
  // dropped and the item whose value is "deleted" is removed, leaving "a=1".
  std::string jar = "a = 1; gone=deleted; a = 1";
  EXPECT_EQ(HttpComRequest(m.Url(HostRole::TmallRateHost, "/reset"), HttpMethod::Get, {}, &jar), "");
  EXPECT_EQ(jar, "a=1");

  // The status is not examined: error pages come back like any page.
  EXPECT_EQ(HttpComRequest(m.Url(HostRole::TmallRateHost, "/empty")), "");
  EXPECT_EQ(HttpComRequest(m.Url(HostRole::TmallRateHost, "/404")), "not here");
  EXPECT_EQ(HttpComRequest(m.Url(HostRole::TmallRateHost, "/500")), "broken");
  // A refused connection, text that is not a URL and a file: URL all give an empty answer.
  EXPECT_EQ(HttpComRequest("http://127.0.0.1:1/refused"), "");
  EXPECT_EQ(HttpComRequest("not even a url"), "");
  EXPECT_EQ(HttpComRequest("file:///etc/passwd"), "");
  m.ClearRequests();
  EXPECT_EQ(HttpComRequest(m.Host(HostRole::TmallRateHost) + "/404"), "");  // no scheme: does not split
  EXPECT_TRUE(m.Requests().empty());
}

TEST(HttpRoutines, NamesUnderInvalidFailAtOnce) {
  // The maker's site defaults to such a name; start-up must not wait on it.
  ResetHostOverrides();
  // The default host of this role ends in ".invalid". ResetHostOverrides makes sure that default
  // is the one used.
  const std::string maker = UrlFor(HostRole::MakerSiteHost, "http", "/295.html");
  const auto start = Clock::now();
  EXPECT_EQ(HttpComRequest(maker), "");
  EXPECT_EQ(HttpApiRequest("http://shop.invalid./"), "");
  // A trailing dot and capital letters still count as the .invalid domain and fail at once.
  EXPECT_EQ(HttpInetRequest("SHOP.INVALID/x"), "");
  EXPECT_EQ(PlainGet(maker), "");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));  // a resolver time-out takes 5 s or more
}

// The last HttpComRequest argument is a time-out in seconds. /stalls sends half its body and then
// falls silent, which shows the limit covers the whole transfer and not only the wait for the
// first byte.
TEST(HttpComRequest, TimeOutIsHonoured) {
  FakeMarketplace m;
  Response late = Ok("late");
  late.delayMs = 4000;
  m.Serve(HostRole::PriceHistoryHost, "/late", late);
  Response slowish = Ok("in time");
  slowish.delayMs = 1500;
  m.Serve(HostRole::PriceHistoryHost, "/slowish", slowish);

  // The body's first half arrives at once, then the server falls silent for 30 s.
  Response stalls = Ok(std::string(200000, 's'));
  stalls.fault = Response::Fault::Trickle;
  stalls.trickleBytesPerChunk = 100000;
  stalls.trickleDelayMs = 30000;
  m.Serve(HostRole::PriceHistoryHost, "/stalls", stalls);

  for (const char* path : {"/late", "/stalls"}) {
    const auto start = Clock::now();
    EXPECT_EQ(HttpComRequest(m.Url(HostRole::PriceHistoryHost, path), HttpMethod::Get, {}, nullptr, nullptr, 1), "") << path;
    // The 1 s time-out, with room for a loaded machine; the server holds on for 4 s or more.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3500)) << path;
  }
  // 0 or less means the default 15 s, not "no time at all".
  EXPECT_EQ(HttpComRequest(m.Url(HostRole::PriceHistoryHost, "/slowish"), HttpMethod::Get, {}, nullptr, nullptr, 0), "in time");
}

TEST(HttpComRequest, FollowsRedirectsAcrossHosts) {
  FakeMarketplace m;
  m.Serve(HostRole::TmallItemHost, "/item.htm", testing::RedirectTo(m.Url(HostRole::TmallMobileItemHost, "/item.htm?id=2")));
  m.Serve(HostRole::TmallMobileItemHost, "/item.htm", Ok("mobile item"));
  // The redirect to another host is followed, and its body is what comes back.
  EXPECT_EQ(HttpComRequest(m.Url(HostRole::TmallItemHost, "/item.htm?id=2")), "mobile item");
  ASSERT_EQ(m.Requests().size(), 2u);
  // The second recorded request is the one made at the redirect's target host, and it keeps the
  // path and query.
  EXPECT_EQ(m.Requests()[1].target, "/item.htm?id=2");
}

// ---------------------------------------------------------- HttpApiRequest

TEST(HttpApiRequest, SendsItsFiveHeadersAndNoCookies) {
  // The first answer sets a cookie. The second request is checked to show the cookie is not sent
  // back and that exactly these five headers go out, in this order.
  FakeMarketplace m;
  m.Serve(HostRole::TmallMealHost, "/", WithCookies("root", {{"Set-Cookie", "s=1"}}));
  // A URL without a path is sent as target "/".
  const std::string url = "http://" + m.Host(HostRole::TmallMealHost);  // no path
  EXPECT_EQ(HttpApiRequest(url), "root");
  EXPECT_EQ(HttpApiRequest(url), "root");
  const auto reqs = m.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].target, "/");
  EXPECT_EQ(Sent(reqs[1]),
            (Headers{{"User-Agent", "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)"},
                     {"Accept", "text/html, application/xhtml+xml, */*"},
                     {"Accept-Encoding", "gbk, GB2312"},
                     {"Accept-Language", "zh-cn"},
                     {"Cache-Control", "no-cache"}}));
}

// A charset declared within the first 1024 bytes decides the decoding. GBK and GB2312 pages,
// unknown charsets and pages without a declaration come back byte for byte.
TEST(HttpApiRequest, DecodesTheCharsetDeclaredInTheFirst1024Bytes) {
  FakeMarketplace m;
  const std::string chinese = "中文页面";  // UTF-8 source bytes
  const std::string pad(1100, ' ');
  const std::string gbkBytes = G("中文页面");
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  // The 1100 spaces of padding push the third case's meta past byte 1024, so it is ignored. A
  // declaration split by a newline is not recognised.
  const Case cases[] = {
      {"utf-8 in the head", "<html><head><meta charset=\"utf-8\"></head><body>" + chinese + "</body></html>",
       "<html><head><meta charset=\"utf-8\"></head><body>" + gbkBytes + "</body></html>"},
      {"capitals", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=UTF-8\">" + chinese,
       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=UTF-8\">" + gbkBytes},
      {"declared after byte 1024 stays undecoded", "<html>" + pad + "<meta charset=utf-8>" + chinese,
       "<html>" + pad + "<meta charset=utf-8>" + chinese},
      {"split over two lines stays undecoded", "<meta\ncharset=utf-8>" + chinese,
       "<meta\ncharset=utf-8>" + chinese},
      {"gbk page comes back unchanged", "<meta charset=gbk>" + gbkBytes, "<meta charset=gbk>" + gbkBytes},
      {"gb2312 page comes back unchanged", "<meta charset=gb2312>" + gbkBytes + "\xFF",
       "<meta charset=gb2312>" + gbkBytes + "\xFF"},
      {"other charsets decode too", "<meta charset=iso-8859-1>caf\xE9", "<meta charset=iso-8859-1>caf" + G("é")},
      {"unknown charset leaves bytes", "<meta charset=no-such-set>" + chinese, "<meta charset=no-such-set>" + chinese},
      {"jsonp without meta byte for byte", "jsonp({\"t\":\"" + chinese + "\xFF\"})",
       "jsonp({\"t\":\"" + chinese + "\xFF\"})"},
      {"bytes after a zero byte dropped", std::string("jsonp(1)\0<meta charset=utf-8>", 29), "jsonp(1)"},
  };
  for (const auto& c : cases) {
    m.Serve(HostRole::ItemModuleHost, "/page", Ok(c.body));
    EXPECT_EQ(HttpApiRequest(m.Url(HostRole::ItemModuleHost, "/page")), c.expected) << c.name;
  }
}

TEST(HttpApiRequest, FailuresAndBrokenReads) {
  FakeMarketplace m;
  const std::string body(4000, 'y');
  m.Serve(HostRole::TmallMealHost, "/reset", Faulty(Response::Fault::ResetMidBody, body));
  m.Serve(HostRole::TmallMealHost, "/500", Status(500, "error page"));
  // A read that breaks off keeps what arrived.
  EXPECT_EQ(HttpApiRequest(m.Url(HostRole::TmallMealHost, "/reset")), body.substr(0, body.size() / 2));
  EXPECT_EQ(HttpApiRequest(m.Url(HostRole::TmallMealHost, "/500")), "error page");
  EXPECT_EQ(HttpApiRequest("http://127.0.0.1:1/"), "");
  m.ClearRequests();
  // Credentials written into an address are not sent.
  m.Serve(HostRole::TmallMealHost, "/meal_detail.htm", Ok("meal"));
  // Credentials written into the URL are not sent as Authorization, and the request target leaves
  // them out.
  EXPECT_EQ(HttpApiRequest("http://user:secret@" + m.Host(HostRole::TmallMealHost) + "/meal_detail.htm?a=1"), "meal");
  ASSERT_EQ(m.Requests().size(), 1u);
  EXPECT_FALSE(m.Requests()[0].HasHeader("Authorization"));
  EXPECT_EQ(m.Requests()[0].target, "/meal_detail.htm?a=1");
  m.ClearRequests();
  // Malformed or empty URLs fail before any connection is made.
  EXPECT_EQ(HttpApiRequest("http//no-scheme-separator"), "");
  EXPECT_EQ(HttpApiRequest(""), "");
  EXPECT_TRUE(m.Requests().empty());
}

// --------------------------------------------------------- HttpInetRequest

TEST(HttpInetRequest, CompletesHeadersAndTakesTheAgentFromTheCallersLine) {
  // HttpInetRequest appends four defaults to the caller's text but no User-Agent. The agent sent
  // is the value of the caller's User-Agent line, found in any letter case, or else kComAgent.
  FakeMarketplace m;
  m.Serve(HostRole::TaobaoSuggestHost, "/sug", Ok("jsonp([])"));
  const std::string url = m.Url(HostRole::TaobaoSuggestHost, "/sug?code=utf-8&q=a");
  const std::string tail =
      "Accept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\nContent-Type: " + kForm;
  const Headers defaults{{"Accept", "*/*"}, {"Referer", url}, {"Accept-Language", "zh-cn"}, {"Content-Type", kForm}};
  // Puts the caller's expected headers ahead of the four defaults in wire order.
  auto with = [&](Headers front) {
    front.insert(front.end(), defaults.begin(), defaults.end());
    return front;
  };
  struct Case {
    const char* name;
    std::string given, completed;
    Headers wire;
  };
  const Case cases[] = {
      {"agent line ending in CR LF leaves an empty line", "User-Agent: Phone/2.0 (x)\r\n",
       "User-Agent: Phone/2.0 (x)\r\n\r\n" + tail, with({{"User-Agent", "Phone/2.0 (x)"}})},
      {"agent line without CR LF", "User-Agent:  Desk/1.0  ", "User-Agent:  Desk/1.0  \r\n" + tail,
       with({{"User-Agent", "Desk/1.0"}})},
      {"empty text: four defaults and the default agent", "", tail,
       Headers{{"User-Agent", kComAgent}, defaults[0], defaults[1], defaults[2], defaults[3]}},
      {"agent marker found in any case", "x-a: 1\r\nuser-agent: low/1", "x-a: 1\r\nuser-agent: low/1\r\n" + tail,
       with({{"x-a", "1"}, {"user-agent", "low/1"}})},
      {"caller's Referer is not doubled", "Referer: http://other.example/",
       "Referer: http://other.example/\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nContent-Type: " +
           std::string(kForm),
       Headers{{"User-Agent", kComAgent},
               {"Referer", "http://other.example/"},
               {"Accept", "*/*"},
               {"Accept-Language", "zh-cn"},
               {"Content-Type", kForm}}},
  };
  for (const auto& c : cases) {
    m.ClearRequests();
    std::string headers = c.given;
    EXPECT_EQ(HttpInetRequest(url, &headers), "jsonp([])") << c.name;
    EXPECT_EQ(headers, c.completed) << c.name;
    EXPECT_EQ(Sent(OnlyRequest(m)), c.wire) << c.name;
  }
}

// The host is lowercased and its explicit port kept, while the path and query keep their case. A
// URL with no scheme and no path goes to "/".
TEST(HttpInetRequest, TakesLoweredHostExplicitPortAndCaseKeptPath) {
  FakeMarketplace m;
  m.Serve(HostRole::KeywordCategoryHost, "/", Ok("root"));
  m.Serve(HostRole::KeywordCategoryHost, "/OtherSearch/AJAX_kfirstcategory.aspx", Ok("category"));
  const std::string host = m.Host(HostRole::KeywordCategoryHost);
  std::string upperHost = host;
  // Converting through unsigned char keeps std::toupper's behaviour defined for bytes above 0x7F.
  for (char& c : upperHost) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string url, body, target;
  };
  const Case cases[] = {
      {host, "root", "/"},  // no scheme, no path
      {host + "/OtherSearch/AJAX_kfirstcategory.aspx?nick=A%20B", "category",
       "/OtherSearch/AJAX_kfirstcategory.aspx?nick=A%20B"},
      {"http://" + upperHost + "/OtherSearch/AJAX_kfirstcategory.aspx?Nick=X", "category",
       "/OtherSearch/AJAX_kfirstcategory.aspx?Nick=X"},  // path keeps its case
  };
  for (const auto& c : cases) {
    m.ClearRequests();
    EXPECT_EQ(HttpInetRequest(c.url), c.body) << c.url;
    const auto r = OnlyRequest(m);
    EXPECT_EQ(r.target, c.target) << c.url;
    EXPECT_EQ(r.host, host) << c.url;  // lower case, explicit port kept
  }
  EXPECT_EQ(HttpInetRequest("http://bad host/"), "");
  EXPECT_EQ(HttpInetRequest(""), "");
}

// HttpInetRequest keeps cookies in a store for each site that lasts as long as the process. The
// session cookie goes back only to the site that set it, and HttpComRequest never reads from this
// store.
TEST(HttpInetRequest, KeepsCookiesForTheProcessPerSite) {
  FakeMarketplace m;
  m.Serve(HostRole::JdSuggestHost, "/set", WithCookies("set", {{"set-cookie", "session=abc; Path=/"}}));
  m.Serve(HostRole::JdSuggestHost, "/next", Ok("next"));
  m.Serve(HostRole::JdRelatedHost, "/next", Ok("other site"));
  EXPECT_EQ(HttpInetRequest(m.Url(HostRole::JdSuggestHost, "/set")), "set");
  EXPECT_EQ(HttpInetRequest(m.Url(HostRole::JdSuggestHost, "/next")), "next");
  EXPECT_EQ(HttpInetRequest(m.Url(HostRole::JdRelatedHost, "/next")), "other site");
  EXPECT_EQ(HttpComRequest(m.Url(HostRole::JdSuggestHost, "/next")), "next");
  const auto reqs = m.Requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_FALSE(reqs[0].HasHeader("Cookie"));
  EXPECT_EQ(reqs[1].Header("Cookie"), "session=abc");
  EXPECT_FALSE(reqs[2].HasHeader("Cookie"));  // another site
  EXPECT_FALSE(reqs[3].HasHeader("Cookie"));  // the other routines keep to their jar

  // The store lives as long as the process: expire the cookie so a repeated
  // run starts as clean as the first.
  m.Serve(HostRole::JdSuggestHost, "/clear", WithCookies("cleared", {{"set-cookie", "session=; Max-Age=0; Path=/"}}));
  // Max-Age=0 removes the stored cookie, which the next request shows by sending no Cookie header.
  EXPECT_EQ(HttpInetRequest(m.Url(HostRole::JdSuggestHost, "/clear")), "cleared");
  EXPECT_EQ(HttpInetRequest(m.Url(HostRole::JdSuggestHost, "/next")), "next");
  EXPECT_FALSE(m.Requests().back().HasHeader("Cookie"));
}

TEST(HttpInetRequest, BrokenReadsKeepWhatArrived) {
  FakeMarketplace m;
  const std::string body(4000, 'z');
  m.Serve(HostRole::TaobaoSearchHost, "/reset", Faulty(Response::Fault::ResetMidBody, body));
  m.Serve(HostRole::TaobaoSearchHost, "/empty", Faulty(Response::Fault::EmptyBody, body));
  m.Serve(HostRole::TaobaoSearchHost, "/404", Status(404, "missing"));
  m.Serve(HostRole::TaobaoSearchHost, "/moved", testing::RedirectTo("/search"));
  m.Serve(HostRole::TaobaoSearchHost, "/search", Ok("results"));
  EXPECT_EQ(HttpInetRequest(m.Url(HostRole::TaobaoSearchHost, "/reset")), body.substr(0, body.size() / 2));
  EXPECT_EQ(HttpInetRequest(m.Url(HostRole::TaobaoSearchHost, "/empty")), "");
  EXPECT_EQ(HttpInetRequest(m.Url(HostRole::TaobaoSearchHost, "/404")), "missing");
  // A relative Location such as "/search" is followed on the same host.
  EXPECT_EQ(HttpInetRequest(m.Url(HostRole::TaobaoSearchHost, "/moved")), "results");
  EXPECT_EQ(HttpInetRequest("http://127.0.0.1:1/"), "");
}

// Ten calls, each delayed 100 ms, run at the same time. Each answer echoes its own target, so
// answers must not cross between calls even as each one stores a cookie.
TEST(HttpInetRequest, ParallelCallsEachGetTheirOwnAnswer) {
  FakeMarketplace m;
  m.Handle(HostRole::ListingEndServiceHostB, "/", [](const RecordedRequest& r) {
    Response resp = Ok("answer to " + r.target);
    resp.delayMs = 100;
    // For target "/?n=3" the text after the first '=' is "3", so each answer sets last=3 or its
    // own number.
    resp.headers = {{"Set-Cookie", "last=" + r.target.substr(r.target.find('=') + 1)}};
    return resp;
  });
  std::vector<std::future<std::string>> results;
  for (int i = 0; i < 10; ++i)
    results.push_back(std::async(std::launch::async, [&m, i] {
      return HttpInetRequest(m.Url(HostRole::ListingEndServiceHostB, "/?n=" + std::to_string(i)));
    }));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(results[i].get(), "answer to /?n=" + std::to_string(i));
}

TEST(HttpRoutines, RawSpacesAndGbkBytesInAnAddressGoOutPercentEncoded) {
  FakeMarketplace m;
  m.Serve(HostRole::TaobaoSearchHost, "/search", Ok("found"));
  // A keyword pasted into an address unencoded: a space and GBK 中.
  const std::string url = m.Url(HostRole::TaobaoSearchHost, "/search?q=a b" + G("中"));
  for (const auto& c : testing::EveryRoutine(url)) {
    m.ClearRequests();
    EXPECT_EQ(c.call(), "found") << c.name;
    // Every routine must send the space as %20 and each raw byte as %XX in capital hex.
    EXPECT_EQ(OnlyRequest(m).target, "/search?q=a%20b%D6%D0") << c.name;
  }
}

// ---------------------------------------------------------------- PlainGet

TEST(PlainGet, SendsNoExtraHeadersAndReturnsTheBody) {
  FakeMarketplace m;
  m.Serve(HostRole::MakerSiteHost, "/zhengzhe.txt", Ok("patterns", "text/plain"));
  m.Serve(HostRole::MakerSiteHost, "/reset", Faulty(Response::Fault::ResetMidBody, std::string(4000, 'p')));
  EXPECT_EQ(PlainGet(m.Url(HostRole::MakerSiteHost, "/zhengzhe.txt")), "patterns");
  const auto r = OnlyRequest(m);
  EXPECT_FALSE(r.HasHeader("Referer"));
  EXPECT_FALSE(r.HasHeader("Cookie"));
  EXPECT_FALSE(r.HasHeader("Accept-Language"));
  EXPECT_FALSE(r.HasHeader("Content-Type"));
  EXPECT_EQ(PlainGet(m.Url(HostRole::MakerSiteHost, "/reset")), "");
}

// ------------------------------------------------------------- stop flag

class StopFlag : public ::testing::Test {
 protected:
  // The stop flag is global, and once set it blocks every later request, so each test clears it
  // again.
  void TearDown() override { ResetStopForTests(); }
};

TEST_F(StopFlag, EndsSlowAndSilentTransfersPromptly) {
  FakeMarketplace m;
  Response trickle = Ok(std::string(1000, 't'));
  trickle.fault = Response::Fault::Trickle;
  trickle.trickleDelayMs = 100;
  m.Serve(HostRole::TaobaoSearchHost, "/trickle", trickle);
  Response silent = Ok("never");
  silent.delayMs = 30000;
  m.Serve(HostRole::TaobaoSearchHost, "/silent", silent);
  const std::string trickleUrl = m.Url(HostRole::TaobaoSearchHost, "/trickle");
  const std::string silentUrl = m.Url(HostRole::TaobaoSearchHost, "/silent");

  struct Case {
    const char* name;
    std::function<std::string()> call;
  };
  // The com cases use a 60 s time-out and both servers hold out for 30 s, so only the stop can end
  // these transfers within the time checked.
  const Case cases[] = {
      {"com, trickle", [&] { return HttpComRequest(trickleUrl, HttpMethod::Get, {}, nullptr, nullptr, 60); }},
      {"com, silent", [&] { return HttpComRequest(silentUrl, HttpMethod::Get, {}, nullptr, nullptr, 60); }},
      {"api, trickle", [&] { return HttpApiRequest(trickleUrl); }},
      {"inet, trickle", [&] { return HttpInetRequest(trickleUrl); }},
      {"inet, silent", [&] { return HttpInetRequest(silentUrl); }},
      {"plain, silent", [&] { return PlainGet(silentUrl); }},
  };
  for (const auto& c : cases) {
    // Cleared before each case, since the previous case left the flag set.
    ResetStopForTests();
    m.ClearRequests();
    auto result = std::async(std::launch::async, c.call);
    // Stop only once the server holds the request, so the stop meets a
    // transfer under way rather than one not yet started.
    WaitUntil([&] { return !m.Requests().empty(); }, 20000);
    ASSERT_FALSE(m.Requests().empty()) << c.name;
    const auto stopAt = Clock::now();
    RequestStop();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.name;
    // Well before the server's 30 s, with room for a loaded sanitizer build.
    EXPECT_LT(Clock::now() - stopAt, std::chrono::seconds(5)) << c.name;
    // A stopped transfer returns an empty string, even where some body had already arrived.
    EXPECT_EQ(result.get(), "") << c.name;
  }
  // Once stopped, nothing new goes out.
  m.ClearRequests();
  // While the flag stays set, a new call returns "" without sending any request.
  EXPECT_EQ(HttpInetRequest(trickleUrl), "");
  EXPECT_TRUE(m.Requests().empty());
}

}  // namespace
}  // namespace quillark
