// The user's marketplace cookies as records, the Netscape cookie-file format
// that browsers' export tools write (cookies.txt), and cookie matching as
// RFC 6265 describes it (domain-match, host-only, path-match, secure, expiry).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillark {

struct SessionCookie {
  std::string domain;     // lowercase, no leading dot
  bool hostOnly = true;   // only the host `domain` itself, not its subdomains
  std::string path = "/";
  bool secure = false;    // https requests only
  bool httpOnly = false;
  std::int64_t expires = 0;  // seconds since 1970 (UTC); 0: until the user logs out
  std::string name;
  std::string value;
};

// The parts of an address cookies are matched against.
struct CookieTarget {
  bool secure = false;  // https
  std::string host;     // lowercase, without port, user or trailing dot
  std::string path;     // up to "?" or "#"; "/" when empty
};
// Empty host when the address does not split into scheme and host.
CookieTarget CookieTargetOf(std::string_view url);

// No cookie name or value is longer (browsers refuse longer ones).
inline constexpr std::size_t kMaxCookieNameBytes = 4096;
inline constexpr std::size_t kMaxCookieValueBytes = 4096;

// Whether `domain` (lowercase, no leading dot) is a public suffix by the
// Public Suffix List, where anyone may register a name under it ("com",
// "com.cn", "github.io"); any single label counts, "localhost" among them,
// as browsers read the list. No cookie may be set for all hosts under one.
bool IsPublicSuffix(std::string_view domain);
// The part of `host` one owner holds: "taobao.com" for "s.taobao.com"; an
// IP address, a public suffix or a host the list cannot read is its own.
std::string SiteOf(std::string_view host);
// Letters, digits and "-" in labels joined by single dots, at most 253
// bytes (labels of 63): what a Domain may hold. A trailing dot is not one.
bool IsHostName(std::string_view text);

// RFC 6265 5.1.3: the host is the domain or a subdomain of it; an IP address
// matches only itself.
bool DomainMatches(std::string_view host, std::string_view domain);
// RFC 6265 5.1.4.
bool PathMatches(std::string_view requestPath, std::string_view cookiePath);
// Domain (host-only or not), path, secure and expiry together.
bool CookieMatches(const SessionCookie& cookie, const CookieTarget& target, std::int64_t now);
bool CookieExpired(const SessionCookie& cookie, std::int64_t now);

struct CookieFileRead {
  std::vector<SessionCookie> cookies;
  int badLines = 0;   // lines that are neither comments, blank nor cookies
  int expired = 0;    // cookies dropped because their time had passed
  std::string generation;  // the "# Quillark session: " line's mark; empty when none
};
// Reads a cookies.txt: "#" lines are comments except "#HttpOnly_" ones, which
// hold an HttpOnly cookie; a cookie line has seven TAB-separated fields
// (domain, subdomains TRUE/FALSE, path, secure TRUE/FALSE, expiry, name,
// value). Expired cookies are dropped; a later line for the same cookie
// (domain, path, name) replaces the earlier one. A line whose domain is no
// host name, whose path holds control bytes, whose name or value is too long
// or that sets a cookie for all hosts under a public suffix is a bad line.
// `maxValueBytes` is larger for a file whose values are sealed (longer than
// the values they hold).
CookieFileRead ParseCookieFile(std::string_view text, std::int64_t now,
                               std::size_t maxValueBytes = kMaxCookieValueBytes);
// The same format, as curl and browsers' export tools read it. A non-empty
// `generation` marks which login the file holds (a comment line the other
// readers skip): a logout or a new login writes a new one.
std::string WriteCookieFile(const std::vector<SessionCookie>& cookies, std::string_view generation = {});

// "name=value" of a Set-Cookie header (RFC 6265 5.2) received from `target`;
// false when the header sets nothing acceptable: no name, a name or value
// too long, a Domain that is no host name, a public suffix (RFC 6265 5.3:
// unless it is the answering host itself, which then gets a host-only
// cookie) or a domain the host does not belong to. A Path holding control
// bytes is ignored. An expiry in the past means "delete".
bool ParseSetCookie(std::string_view header, const CookieTarget& target, std::int64_t now, SessionCookie& out);

// An HTTP date as RFC 6265 5.1.1 reads it ("Wed, 21 Oct 2026 07:28:00 GMT"
// and the older spellings); -1 when none can be read.
std::int64_t ParseCookieDate(std::string_view text);

// `text` without leading and trailing blanks (space, tab, CR, LF); bytes
// above ASCII are left alone, whatever charset they are in.
std::string TrimAsciiBlanks(std::string_view text);

// Cookies of a "Cookie:" request header copied from a browser ("a=1; b=2"),
// each for `domain` and all its subdomains, path "/", until logout.
std::vector<SessionCookie> CookiesFromHeader(std::string_view header, std::string_view domain);

}  // namespace quillark
