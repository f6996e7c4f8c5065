// The cookies.txt format and RFC 6265 matching of the session store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/session/cookies_txt.h"

namespace quillark {
namespace {

constexpr std::int64_t kNow = 1800000000;  // 2027-01-15

// Joins names with commas in read order, so one string comparison checks both which cookies were
// kept and their order.
std::string Names(const std::vector<SessionCookie>& cookies) {
  std::string out;
  for (const SessionCookie& c : cookies) out += (out.empty() ? "" : ",") + c.name;
  return out;
}

TEST(CookieFile, ReadsWhatBrowsersExportToolsWrite) {
  const std::string text =
      "# Netscape HTTP Cookie File\r\n"
      "# https://curl.se/docs/http-cookies.html\r\n"
      "\r\n"
      ".taobao.com\tTRUE\t/\tFALSE\t1900000000\tcookie2\tabc123\r\n"
      "#HttpOnly_.taobao.com\tTRUE\t/\tTRUE\t0\t_tb_token_\tt0k\r\n"
      "login.taobao.com\tFALSE\t/member\tFALSE\t1900000000.5\tlid\tname%20x\r\n"
      "s.taobao.com\tfalse\t/\tfalse\t1900000000\tempty\t\n"
      "   \n"
      "#a comment\tTRUE\t/\tFALSE\t1900000000\tnot\tread\n";
  // CRLF endings, blank lines and comments are skipped. "#HttpOnly_" is the only "#" prefix read
  // as a cookie, so the last line stays a comment even though it has seven fields.
  const CookieFileRead read = ParseCookieFile(text, kNow);
  EXPECT_EQ(read.badLines, 0);
  EXPECT_EQ(read.expired, 0);
  ASSERT_EQ(read.cookies.size(), 4u);
  const SessionCookie& a = read.cookies[0];
  EXPECT_EQ(a.domain, "taobao.com");
  // A leading dot is dropped from the stored domain, and TRUE in the second field means the cookie
  // is not host-only.
  EXPECT_FALSE(a.hostOnly);
  EXPECT_FALSE(a.httpOnly);
  EXPECT_EQ(a.expires, 1900000000);
  EXPECT_EQ(a.value, "abc123");
  const SessionCookie& b = read.cookies[1];
  EXPECT_TRUE(b.httpOnly);
  EXPECT_TRUE(b.secure);
  // An expiry field of 0 reads as 0, which the matching test below treats as never expiring.
  EXPECT_EQ(b.expires, 0);
  EXPECT_EQ(b.name, "_tb_token_");
  const SessionCookie& c = read.cookies[2];
  EXPECT_TRUE(c.hostOnly);
  EXPECT_EQ(c.domain, "login.taobao.com");
  EXPECT_EQ(c.path, "/member");
  // A fractional expiry, 1900000000.5, is cut to 1900000000.
  EXPECT_EQ(c.expires, 1900000000);
  // A line ending in a tab after the name gives an empty value. Lower-case false in the flag
  // fields is also accepted, or this line would have counted as bad.
  EXPECT_EQ(read.cookies[3].value, "");
}

TEST(CookieFile, SkipsBadLinesAndCountsThem) {
  struct Case {
    const char* name;
    std::string line;
  };
  const Case cases[] = {
      {"six fields", ".taobao.com\tTRUE\t/\tFALSE\t1900000000\tname"},
      {"eight fields", ".taobao.com\tTRUE\t/\tFALSE\t1900000000\tname\tv\textra"},
      {"spaces instead of tabs", ".taobao.com TRUE / FALSE 1900000000 name value"},
      {"flag not TRUE or FALSE", ".taobao.com\tYES\t/\tFALSE\t1900000000\tname\tv"},
      {"secure not TRUE or FALSE", ".taobao.com\tTRUE\t/\t1\t1900000000\tname\tv"},
      {"expiry not a number", ".taobao.com\tTRUE\t/\tFALSE\tsoon\tname\tv"},
      {"no domain", "\tTRUE\t/\tFALSE\t1900000000\tname\tv"},
      {"only dots for a domain", "..\tTRUE\t/\tFALSE\t1900000000\tname\tv"},
      {"no name", ".taobao.com\tTRUE\t/\tFALSE\t1900000000\t\tv"},
      {"name with =", ".taobao.com\tTRUE\t/\tFALSE\t1900000000\ta=b\tv"},
      {"value with ;", ".taobao.com\tTRUE\t/\tFALSE\t1900000000\tname\ta;b=c"},
      {"control byte in the value", ".taobao.com\tTRUE\t/\tFALSE\t1900000000\tname\ta\x01" "b"},
      {"a domain cookie for a public suffix", ".com\tTRUE\t/\tFALSE\t1900000000\tname\tv"},
      {"a domain cookie for a single label", ".localhost\tTRUE\t/\tFALSE\t1900000000\tname\tv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string good = ".taobao.com\tTRUE\t/\tFALSE\t1900000000\tgood\t1\n";
    // Each bad line sits between two good lines with the same domain, path and name. The repeat
    // keeps one of them, so Names must be exactly "good" and only one line may count as bad.
    const CookieFileRead read = ParseCookieFile(good + c.line + "\n" + good, kNow);
    EXPECT_EQ(read.badLines, 1);
    EXPECT_EQ(Names(read.cookies), "good");
  }
}

TEST(CookieFile, DropsExpiredCookiesAndKeepsTheLastOfARepeatedOne) {
  const std::string text =
      ".taobao.com\tTRUE\t/\tFALSE\t1700000000\told\tv\n"
      ".taobao.com\tTRUE\t/\tFALSE\t1800000000\tnow\tv\n"  // ends this very second
      ".taobao.com\tTRUE\t/\tFALSE\t1900000000\tsame\tfirst\n"
      ".taobao.com\tTRUE\t/\tFALSE\t1900000000\tsame\tsecond\n"
      ".taobao.com\tTRUE\t/other\tFALSE\t1900000000\tsame\tother-path\n";
  const CookieFileRead read = ParseCookieFile(text, kNow);
  // 1700000000 is past, and 1800000000 equals the clock, so a cookie expiring this very second is
  // also dropped: 2 expired.
  EXPECT_EQ(read.expired, 2);
  // The two "same" lines on path / collapse into one holding the last value. The line on /other
  // has another path and stays a separate cookie.
  ASSERT_EQ(Names(read.cookies), "same,same");
  EXPECT_EQ(read.cookies[0].value, "second");
  EXPECT_EQ(read.cookies[1].path, "/other");
}

TEST(CookieFile, WritesWhatItReads) {
  const std::string text =
      ".taobao.com\tTRUE\t/\tFALSE\t1900000000\tcookie2\tabc\n"
      "#HttpOnly_login.taobao.com\tFALSE\t/member\tTRUE\t0\ttoken\tx=y\n";
  const CookieFileRead first = ParseCookieFile(text, kNow);
  const std::string written = WriteCookieFile(first.cookies);
  // The written text holds the input lines unchanged, including the HttpOnly prefix and the "="
  // inside a value.
  EXPECT_NE(written.find(text), std::string::npos) << written;
  EXPECT_EQ(written.rfind("# Netscape HTTP Cookie File\n", 0), 0u);
  const CookieFileRead again = ParseCookieFile(written, kNow);
  EXPECT_EQ(again.badLines, 0);
  // Writing what was read back gives the same text, so the format is a fixed point after one
  // round.
  EXPECT_EQ(WriteCookieFile(again.cookies), written);
}

TEST(CookieMatching, DomainMatchAsRfc6265Says) {
  struct Case {
    const char* host;
    const char* domain;
    bool matches;
  };
  const Case cases[] = {
      {"taobao.com", "taobao.com", true},
      {"s.taobao.com", "taobao.com", true},
      {"a.b.taobao.com", "taobao.com", true},
      {"nottaobao.com", "taobao.com", false},
      {"taobao.com", "s.taobao.com", false},
      {"taobao.com.evil.cn", "taobao.com", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"10.127.0.0.1", "0.0.1", false},  // an IP address matches only itself
      {"searchhost.localhost", "localhost", true},
      {"", "taobao.com", false},
  };
  // A domain matches the host itself, or a host that ends in it just after a dot. A host that
  // merely ends in the same letters without that dot fails, and an IP address matches only itself.
  for (const Case& c : cases) EXPECT_EQ(DomainMatches(c.host, c.domain), c.matches) << c.host << " / " << c.domain;
}

TEST(CookieMatching, PathMatchAsRfc6265Says) {
  struct Case {
    const char* request;
    const char* cookie;
    bool matches;
  };
  const Case cases[] = {
      {"/", "/", true},
      {"/member/login.jhtml", "/", true},
      {"/member", "/member", true},
      {"/member/", "/member", true},
      {"/member/x", "/member", true},
      {"/memberx", "/member", false},
      {"/member/x", "/member/", true},
      {"/member", "/member/", false},
      {"/a", "/b", false},
  };
  // A cookie path matches the same path or one that goes on after a "/". So "/member" matches
  // "/member/x" but not "/memberx", and "/member/" does not match "/member".
  for (const Case& c : cases)
    EXPECT_EQ(PathMatches(c.request, c.cookie), c.matches) << c.request << " / " << c.cookie;
}

TEST(CookieMatching, HostOnlySecureAndExpiry) {
  // The fields in order are domain, hostOnly, path, secure, httpOnly, expires, name and value, as
  // the secure cookie shows by having true only in the fourth.
  SessionCookie domainCookie{"taobao.com", false, "/", false, false, 0, "d", "1"};
  SessionCookie hostOnly{"taobao.com", true, "/", false, false, 0, "h", "1"};
  SessionCookie secure{"taobao.com", false, "/", true, false, 0, "s", "1"};
  // This cookie expires 10 seconds after the clock. It matches at kNow + 9 and no longer at kNow +
  // 10, so a cookie stops matching at its expiry second.
  SessionCookie ending{"taobao.com", false, "/", false, false, kNow + 10, "e", "1"};
  struct Case {
    const char* url;
    const SessionCookie* cookie;
    std::int64_t now;
    bool matches;
  };
  // The target's host is compared lower-cased, with its trailing dot, port and user info removed.
  // A host that only appears in the query string does not count.
  const Case cases[] = {
      {"http://s.taobao.com/search?q=1", &domainCookie, kNow, true},
      {"http://taobao.com/", &hostOnly, kNow, true},
      {"http://s.taobao.com/", &hostOnly, kNow, false},
      {"http://TAOBAO.com.:8080/", &hostOnly, kNow, true},
      {"http://user:pw@taobao.com/", &hostOnly, kNow, true},
      {"http://s.taobao.com/", &secure, kNow, false},
      {"https://s.taobao.com/", &secure, kNow, true},
      {"https://s.taobao.com/", &ending, kNow + 9, true},
      {"https://s.taobao.com/", &ending, kNow + 10, false},
      {"not an address", &domainCookie, kNow, false},
      {"http://evil.cn/?taobao.com", &domainCookie, kNow, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CookieMatches(*c.cookie, CookieTargetOf(c.url), c.now), c.matches) << c.url << " " << c.cookie->name;
}

TEST(SetCookie, ReadsNameValueAndAttributes) {
  // The request path /member/login.jhtml gives the default cookie path /member, which is
  // everything before the last "/".
  const CookieTarget from = CookieTargetOf("https://login.taobao.com/member/login.jhtml?x=1");
  struct Case {
    const char* header;
    bool accepted;
    const char* domain;
    bool hostOnly;
    const char* path;
    std::int64_t expires;  // -1: already expired (a deletion)
    bool secure;
  };
  // Max-Age=60 gives kNow + 60 and wins over Expires. A Max-Age of 0 or below, or a past Expires,
  // gives -1, and one that does not parse is ignored, leaving 0. A Domain equal to the host still
  // makes a domain cookie, and a relative Path falls back to the default.
  const Case cases[] = {
      {"a=1", true, "login.taobao.com", true, "/member", 0, false},
      {" a = 1 ; Path=/ ; Secure; HttpOnly", true, "login.taobao.com", true, "/", 0, true},
      {"a=1; Domain=.taobao.com", true, "taobao.com", false, "/member", 0, false},
      {"a=1; domain=TAOBAO.COM", true, "taobao.com", false, "/member", 0, false},
      {"a=1; Domain=login.taobao.com", true, "login.taobao.com", false, "/member", 0, false},
      {"a=1; Domain=tmall.com", false, "", false, "", 0, false},
      {"a=1; Domain=s.login.taobao.com", false, "", false, "", 0, false},
      {"a=1; Path=relative", true, "login.taobao.com", true, "/member", 0, false},
      {"a=1; Max-Age=60", true, "login.taobao.com", true, "/member", kNow + 60, false},
      {"a=1; Max-Age=0", true, "login.taobao.com", true, "/member", -1, false},
      {"a=1; Max-Age=-5", true, "login.taobao.com", true, "/member", -1, false},
      {"a=1; Max-Age=x", true, "login.taobao.com", true, "/member", 0, false},
      {"a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT", true, "login.taobao.com", true, "/member", 2139722880, false},
      {"a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT", true, "login.taobao.com", true, "/member", -1, false},
      {"a=1; Max-Age=60; Expires=Wed, 21 Oct 2037 07:28:00 GMT", true, "login.taobao.com", true, "/member",
       kNow + 60, false},
      {"a=1; Expires=not a date", true, "login.taobao.com", true, "/member", 0, false},
      {"=1", false, "", false, "", 0, false},
      {"no-equals-sign", false, "", false, "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    SessionCookie got;
    // A refused header ends the case here, so the fields of got are checked only when the header
    // was accepted.
    ASSERT_EQ(ParseSetCookie(c.header, from, kNow, got), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(got.name, "a");
    EXPECT_EQ(got.value, "1");
    EXPECT_EQ(got.domain, c.domain);
    EXPECT_EQ(got.hostOnly, c.hostOnly);
    EXPECT_EQ(got.path, c.path);
    EXPECT_EQ(got.expires, c.expires);
    EXPECT_EQ(got.secure, c.secure);
  }
  SessionCookie got;
  EXPECT_FALSE(ParseSetCookie("a=1; Secure", CookieTargetOf("http://login.taobao.com/"), kNow, got))
      << "a plain http answer cannot set a secure cookie";
}

// A Domain attribute widens a cookie to every host under it: never to a
// public suffix (every registrant under "com" or "com.cn"; any single label,
// "localhost" among them), and only to a domain the answering host is in.
TEST(SetCookie, RefusesADomainThatIsAPublicSuffixOrNotTheAnsweringHosts) {
  struct Case {
    const char* url;
    const char* header;
    bool accepted;
    const char* domain;
    bool hostOnly;
  };
  // Domain matching ignores case, so .COM is refused like com. A control byte at the end of the
  // Domain refuses the whole header rather than being trimmed.
  const Case cases[] = {
      {"http://s.taobao.com/", "a=1; Domain=com", false, "", false},
      {"http://s.taobao.com/", "a=1; Domain=.COM", false, "", false},
      {"http://shop.example.com.cn/", "a=1; Domain=com.cn", false, "", false},
      {"http://x.github.io/", "a=1; Domain=github.io", false, "", false},
      {"http://taobaosearchhost.localhost:8080/", "a=1; Domain=localhost", false, "", false},
      {"http://s.taobao.com/", "a=1; Domain=tmall.com", false, "", false},
      {"http://s.taobao.com/", "a=1; Domain=taobao.com\x1b", false, "", false},
      {"http://s.taobao.com/", "a=1; Domain=.taobao.com", true, "taobao.com", false},
      {"http://shop1.taobaosearchhost.localhost/", "a=1; Domain=taobaosearchhost.localhost", true,
       "taobaosearchhost.localhost", false},
      {"http://taobaosearchhost.localhost/", "a=1", true, "taobaosearchhost.localhost", true},
      // The host is the suffix itself: the cookie is its own alone (RFC 6265 5.3, step 5).
      {"http://localhost/", "a=1; Domain=localhost", true, "localhost", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + c.header);
    SessionCookie got;
    ASSERT_EQ(ParseSetCookie(c.header, CookieTargetOf(c.url), kNow, got), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(got.domain, c.domain);
    EXPECT_EQ(got.hostOnly, c.hostOnly);
  }
}

// No byte a terminal or a cookies.txt line would read as control gets into
// a stored cookie's path or domain; and no name or value over 4096 bytes
// gets in at all, as browsers refuse them.
TEST(SetCookie, RefusesControlBytesInThePathAndOversizedNamesAndValues) {
  // The request path /list/page gives the default path /list, which is used below when the Path
  // attribute is dropped.
  const CookieTarget from = CookieTargetOf("http://s.taobao.com/list/page");
  SessionCookie got;
  ASSERT_TRUE(ParseSetCookie("a=1; Path=/x\x1b]0;owned\x07", from, kNow, got));
  EXPECT_EQ(got.path, "/list") << "a path holding control bytes is ignored as RFC 6265 ignores a bad one";
  // 4096 bytes is the most a name or value may hold, and one byte more refuses the cookie.
  const std::string big(4097, 'n'), most(4096, 'n');
  EXPECT_FALSE(ParseSetCookie(big + "=1", from, kNow, got));
  EXPECT_FALSE(ParseSetCookie("a=" + big, from, kNow, got));
  EXPECT_TRUE(ParseSetCookie(most + "=" + most, from, kNow, got));

  const std::string line = ".taobao.com\tTRUE\t/\tFALSE\t1900000000\t";
  // Five lines: an oversized name, an oversized value, the largest allowed pair, a path with
  // control bytes and a domain with control bytes. All but the third are bad, giving 4 bad lines
  // and 1 cookie. Unlike Set-Cookie, where a bad Path falls back to the default, a file line with
  // a bad path is refused.
  const CookieFileRead read = ParseCookieFile(line + big + "\t1\n" + line + "a\t" + big + "\n" + line + most + "\t" +
                                                  most + "\n" + "taobao.com\tFALSE\t/\x1b[2J\tFALSE\t0\tb\t1\n" +
                                                  "x\x1b]0;t\x07.taobao.com\tTRUE\t/\tFALSE\t0\tc\t1\n",
                                              kNow);
  EXPECT_EQ(read.badLines, 4);
  ASSERT_EQ(read.cookies.size(), 1u);
  EXPECT_EQ(read.cookies[0].name, most);
  // From a Cookie header the oversized pair is dropped and b=1 is kept.
  EXPECT_EQ(CookiesFromHeader("a=" + big + "; b=1", "taobao.com").size(), 1u);
}

TEST(SetCookie, ReadsTheDateSpellingsServersUse) {
  struct Case {
    const char* text;
    std::int64_t seconds;
  };
  const Case cases[] = {
      {"Wed, 21 Oct 2037 07:28:00 GMT", 2139722880},
      {"Wednesday, 21-Oct-37 07:28:00 GMT", 2139722880},
      {"Wed Oct 21 07:28:00 2037", 2139722880},
      {"21 oct 2037 7:28:0", 2139722880},
      {"Thu, 29 Feb 2024 23:59:59 GMT", 1709251199},
      {"Wed, 21 Oct 2037", -1},
      {"Wed, 32 Oct 2037 07:28:00 GMT", -1},
      {"Wed, 21 Foo 2037 07:28:00 GMT", -1},
      {"Wed, 21 Oct 2037 24:00:00 GMT", -1},
      {"", -1},
  };
  // -1 marks text that does not parse: a date without a time, day 32, an unknown month or hour 24.
  // The two-digit year 37 is read as 2037, and 29 February is accepted in a leap year.
  for (const Case& c : cases) EXPECT_EQ(ParseCookieDate(c.text), c.seconds) << c.text;
}

TEST(CookieHeaderImport, EveryPairBecomesADomainCookie) {
  const std::vector<SessionCookie> got =
      CookiesFromHeader("Cookie: cna=abc; _tb_token_=x=y ;bad; dup=1; dup=2;;", ".Taobao.com");
  ASSERT_EQ(Names(got), "cna,_tb_token_,dup");
  for (const SessionCookie& c : got) {
    // The given domain is lower-cased and its leading dot dropped. Every cookie becomes a domain
    // cookie on path / with no expiry.
    EXPECT_EQ(c.domain, "taobao.com");
    EXPECT_FALSE(c.hostOnly);
    EXPECT_EQ(c.path, "/");
    EXPECT_EQ(c.expires, 0);
  }
  EXPECT_EQ(got[1].value, "x=y");
  EXPECT_EQ(got[2].value, "2");
  // With no domain given, no cookie is made.
  EXPECT_TRUE(CookiesFromHeader("a=1", "").empty());
}

}  // namespace
}  // namespace quillark
