/*
 * Reads and writes cookies in the Netscape cookies.txt format and applies RFC 6265 rules. It
 * parses Set-Cookie headers against the URL that answered, matches stored cookies to a request's
 * host, path and scheme, and turns a pasted Cookie header into domain cookies. The public suffix
 * list from libpsl is loaded once; it keeps domain cookies off public suffixes and gives the
 * registrable site of a host. Names and values that would break a header or a file line are
 * refused. File parsing keeps one cookie per domain, path and name, and header import keeps one
 * per name.
 */
#include "core/session/cookies_txt.h"

#include <libpsl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_map>

#include "core/text/text.h"

namespace quillark {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool LooksLikeIpAddress(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;  // IPv6 (brackets stripped)
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](char c) { return IsDigit(c) || c == '.'; });
}

std::string CanonicalDomain(std::string_view domain) {
  // " .Example.COM. " becomes "example.com". This is also how the leading dot of a cookies.txt
  // domain is dropped.
  std::string d = AsciiLowered(TrimAsciiBlanks(domain));
  while (!d.empty() && d.front() == '.') d.erase(d.begin());
  while (!d.empty() && d.back() == '.') d.pop_back();
  return d;
}

// RFC 6265 5.1.4: the directory of the request path.
std::string DefaultPath(std::string_view requestPath) {
  // "/a/b/c" gives "/a/b", "/a" gives "/", and "" or "a" give "/".
  if (requestPath.empty() || requestPath.front() != '/') return "/";
  const std::size_t last = requestPath.rfind('/');
  if (last == 0) return "/";
  return std::string(requestPath.substr(0, last));
}

bool ReadFlag(std::string_view text, bool& out) {
  // Case-insensitive after trimming, so " TRUE" is read as true; anything else fails the line.
  const std::string t = AsciiLowered(TrimAsciiBlanks(text));
  if (t == "true") {
    out = true;
    return true;
  }
  if (t == "false") {
    out = false;
    return true;
  }
  return false;
}

// Whole seconds; some exporters write a fraction, which is dropped.
bool ReadExpiry(std::string_view text, std::int64_t& out) {
  std::string_view t = text;
  while (!t.empty() && (t.front() == ' ')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ')) t.remove_suffix(1);
  if (const std::size_t dot = t.find('.'); dot != std::string_view::npos) {
    if (t.substr(dot + 1).find_first_not_of("0123456789") != std::string_view::npos) return false;
    t = t.substr(0, dot);
  }
  // Fifteen digits at most, so n*10 never overflows int64. "123.50" gives 123, while ".5" and
  // "12.x" fail. Only spaces are trimmed.
  if (t.empty() || t.size() > 15 || t.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::int64_t n = 0;
  for (char c : t) n = n * 10 + (c - '0');
  out = n;
  return true;
}

// The identity of a cookie (RFC 6265 5.3 step 11): domain, path and name;
// none of them holds a TAB.
std::string CookieKey(const SessionCookie& c) { return c.domain + '\t' + c.path + '\t' + c.name; }

// The newest of the list the system has and the one built into libpsl;
// loaded once, never freed (requests on detached workers may ask at exit).
const psl_ctx_t* PublicSuffixList() {
  static const psl_ctx_t* const list = [] {
    // The newer of the system list and the built-in one; if there is none, the built-in one, which
    // may itself be null. Callers handle null.
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest != nullptr ? latest : psl_builtin();
  }();
  return list;
}

bool SizesFit(std::string_view name, std::string_view value, std::size_t maxValueBytes = kMaxCookieValueBytes) {
  // The default limit is used for headers; file parsing passes its own.
  return name.size() <= kMaxCookieNameBytes && value.size() <= maxValueBytes;
}

// A domain as a cookie may name it: a host name, an IPv4 address or an IPv6
// one (a host-only cookie of a bracketed address).
bool IsCookieDomain(std::string_view d) {
  if (IsHostName(d)) return true;
  // A dotted IPv4 address already passes IsHostName. This branch admits up to 45 hex digits,
  // colons and dots, as in "::1".
  return !d.empty() && d.size() <= 45 &&
         std::all_of(d.begin(), d.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; });
}

// A name or value that would break a header or a cookies.txt line.
bool Printable(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // Only control bytes and DEL are refused; bytes of 0x80 and above pass.
    return u < 0x20 || u == 0x7F;
  });
}

// Days since 1970-01-01 for a proleptic Gregorian date. Years are counted from March, so the leap
// day falls at the end of the year, and eras are 400-year blocks of 146097 days. Worked through
// for 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468 = 0.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

bool IsPublicSuffix(std::string_view domain) {
  const psl_ctx_t* list = PublicSuffixList();
  // Without a list every domain counts: cookies then stay on their hosts.
  if (list == nullptr) return true;
  return psl_is_public_suffix(list, std::string(domain).c_str()) != 0;
}

std::string SiteOf(std::string_view host) {
  const psl_ctx_t* list = PublicSuffixList();
  // An empty host or an IP address is its own site. A host for which libpsl finds no registrable
  // domain, such as a suffix, is also returned whole.
  if (list == nullptr || host.empty() || LooksLikeIpAddress(host)) return std::string(host);
  const std::string name(host);
  const char* site = psl_registrable_domain(list, name.c_str());
  return site != nullptr ? std::string(site) : name;
}

bool IsHostName(std::string_view text) {
  // Up to 253 characters in all, with every dot-separated piece 1 to 63 ASCII letters, digits or
  // hyphens.
  if (text.empty() || text.size() > 253) return false;
  for (std::string_view label : SplitText(text, ".")) {
    if (label.empty() || label.size() > 63) return false;
    for (char c : label)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  }
  return true;
}

std::string TrimAsciiBlanks(std::string_view text) {
  // Only space, tab, CR and LF count as blanks.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

CookieTarget CookieTargetOf(std::string_view url) {
  CookieTarget t;
  const std::size_t scheme = url.find("://");
  // Without "://" the target keeps an empty host, which CookieMatches and ParseSetCookie refuse.
  if (scheme == std::string_view::npos) return t;
  t.secure = AsciiLowered(url.substr(0, scheme)) == "https";
  std::string_view rest = url.substr(scheme + 3);
  const std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    host = close == std::string_view::npos ? std::string_view() : host.substr(1, close - 1);
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  t.host = AsciiLowered(host);
  while (!t.host.empty() && t.host.back() == '.') t.host.pop_back();
  const std::size_t pathEnd = tail.find_first_of("?#");
  const std::string_view path = tail.substr(0, pathEnd);
  t.path = !path.empty() && path.front() == '/' ? std::string(path) : std::string(1, '/');
  return t;
}

bool DomainMatches(std::string_view host, std::string_view domain) {
  if (domain.empty() || host.empty()) return false;
  if (host == domain) return true;
  if (LooksLikeIpAddress(host)) return false;
  // A host matches its own domain, or ends with it right after a dot: "a.example.com" matches
  // "example.com", "badexample.com" does not. An IP address matches only itself.
  return host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain &&
         host[host.size() - domain.size() - 1] == '.';
}

bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (requestPath == cookiePath) return true;
  if (cookiePath.empty() || requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
  // Cookie path "/docs" matches "/docs" and "/docs/x" but not "/docsx". "/docs/" matches "/docs/x"
  // because it already ends in '/'.
  return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

bool CookieExpired(const SessionCookie& cookie, std::int64_t now) {
  // 0 marks a session cookie that never expires. The -1 that ParseSetCookie sets for a past date
  // is always <= now.
  return cookie.expires != 0 && cookie.expires <= now;
}

bool CookieMatches(const SessionCookie& cookie, const CookieTarget& target, std::int64_t now) {
  if (target.host.empty() || CookieExpired(cookie, now)) return false;
  if (cookie.secure && !target.secure) return false;
  // A host-only cookie needs the exact host, and a domain cookie needs a domain match.
  if (cookie.hostOnly ? target.host != cookie.domain : !DomainMatches(target.host, cookie.domain)) return false;
  return PathMatches(target.path, cookie.path);
}

CookieFileRead ParseCookieFile(std::string_view text, std::int64_t now, std::size_t maxValueBytes) {
  CookieFileRead out;
  constexpr std::string_view kHttpOnly = "#HttpOnly_";
  constexpr std::string_view kGeneration = "# Quillark session: ";
  std::unordered_map<std::string, std::size_t> seen;  // a repeated cookie replaces its earlier line in place
  for (std::string_view line : SplitText(text, "\n")) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    SessionCookie c;
    // Tested before the comment skip because it starts with '#'. The prefix is matched without
    // regard to case, and the rest is an ordinary cookie line.
    if (line.size() >= kHttpOnly.size() && FindIgnoringAsciiCase(line.substr(0, kHttpOnly.size()), kHttpOnly) == 0) {
      c.httpOnly = true;
      line.remove_prefix(kHttpOnly.size());
    } else if (line.starts_with(kGeneration)) {
      out.generation = TrimAsciiBlanks(line.substr(kGeneration.size()));
      continue;
    } else if (TrimAsciiBlanks(line).empty() || line.front() == '#') {
      continue;
    }
    // Seven tab-separated fields: domain, subdomain flag, path, secure flag, expiry, name, value.
    // The name may hold no ';', '=' or space, and the value no ';'.
    const std::vector<std::string_view> f = SplitText(line, "\t");
    bool subdomains = false;
    const bool ok = f.size() == 7 && ReadFlag(f[1], subdomains) && ReadFlag(f[3], c.secure) &&
                    ReadExpiry(f[4], c.expires) && !f[0].empty() && !f[5].empty() && Printable(f[5]) &&
                    Printable(f[6]) && Printable(f[2]) && SizesFit(f[5], f[6], maxValueBytes) &&
                    f[5].find_first_of(";= ") == std::string_view::npos && f[6].find(';') == std::string_view::npos;
    c.domain = ok ? CanonicalDomain(f[0]) : std::string();
    // A domain cookie naming a public suffix counts as a bad line.
    if (!ok || !IsCookieDomain(c.domain) || (subdomains && IsPublicSuffix(c.domain))) {
      ++out.badLines;
      continue;
    }
    c.hostOnly = !subdomains;
    // A path that does not start with '/' becomes "/".
    c.path = f[2].empty() || f[2].front() != '/' ? std::string("/") : std::string(f[2]);
    c.name = std::string(f[5]);
    c.value = std::string(f[6]);
    if (CookieExpired(c, now)) {
      ++out.expired;
      continue;
    }
    // A later line with the same key overwrites the earlier one at its index, so cookies keep the
    // order in which their keys first appear.
    const auto [at, fresh] = seen.try_emplace(CookieKey(c), out.cookies.size());
    if (fresh)
      out.cookies.push_back(std::move(c));
    else
      out.cookies[at->second] = std::move(c);
  }
  return out;
}

std::string WriteCookieFile(const std::vector<SessionCookie>& cookies, std::string_view generation) {
  // The parser skips these comment lines. The generation line is read back into
  // CookieFileRead::generation.
  std::string out =
      "# Netscape HTTP Cookie File\n"
      "# The marketplace login of Quillark's user. Keep it private: it opens the account.\n";
  if (!generation.empty()) {
    out += "# Quillark session: ";
    out += generation;
    out += '\n';
  }
  out += '\n';
  for (const SessionCookie& c : cookies) {
    if (c.httpOnly) out += "#HttpOnly_";
    // A domain cookie gets a leading dot and TRUE; a host-only cookie gets a bare domain and
    // FALSE. ParseCookieFile reads both back to the same cookie, and 0 is written for a session
    // cookie.
    if (!c.hostOnly) out += '.';
    out += c.domain;
    out += c.hostOnly ? "\tFALSE\t" : "\tTRUE\t";
    out += c.path;
    out += c.secure ? "\tTRUE\t" : "\tFALSE\t";
    out += std::to_string(c.expires);
    out += '\t';
    out += c.name;
    out += '\t';
    out += c.value;
    out += '\n';
  }
  return out;
}

std::int64_t ParseCookieDate(std::string_view text) {
  // RFC 6265 5.1.1: tokens split at delimiters; the first time, day of
  // month, month and year found are taken, in any order.
  auto delimiter = [](char c) {
    // The RFC 6265 delimiters: tab, space to '/', ';' to '@', '[' to '`', and '{' to '~'.
    const auto u = static_cast<unsigned char>(c);
    return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
           (u >= 0x7B && u <= 0x7E);
  };
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  bool haveTime = false, haveDay = false, haveMonth = false, haveYear = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && delimiter(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !delimiter(text[j])) ++j;
    const std::string_view token = text.substr(i, j - i);
    i = j;
    if (token.empty()) continue;
    // Reads at most maxDigits digits from p, advancing p. It succeeds if at least minDigits were
    // read.
    auto digitsAt = [&](std::size_t& p, std::size_t minDigits, std::size_t maxDigits, int& value) {
      std::size_t n = 0;
      value = 0;
      while (p < token.size() && IsDigit(token[p]) && n < maxDigits) value = value * 10 + (token[p++] - '0'), ++n;
      return n >= minDigits;
    };
    if (!haveTime) {
      std::size_t p = 0;
      int h = 0, m = 0, s = 0;
      // A time is h:m:s with one or two digits each; anything but a digit may follow, as in
      // "10:18:14".
      if (digitsAt(p, 1, 2, h) && p < token.size() && token[p] == ':' && digitsAt(++p, 1, 2, m) &&
          p < token.size() && token[p] == ':' && digitsAt(++p, 1, 2, s) &&
          (p == token.size() || !IsDigit(token[p]))) {
        haveTime = true;
        hour = h, minute = m, second = s;
        continue;
      }
    }
    if (!haveDay) {
      std::size_t p = 0;
      int d = 0;
      // The first token that opens with one or two digits not followed by another digit is the
      // day. A two-digit year seen before any day is therefore taken as the day.
      if (digitsAt(p, 1, 2, d) && (p == token.size() || !IsDigit(token[p]))) {
        haveDay = true;
        day = d;
        continue;
      }
    }
    if (!haveMonth && token.size() >= 3) {
      // Only the first three letters count, so "June" and "JUNE" both give 6.
      const std::string m = AsciiLowered(token.substr(0, 3));
      const auto it = std::find(kMonths.begin(), kMonths.end(), m);
      if (it != kMonths.end()) {
        haveMonth = true;
        month = static_cast<int>(it - kMonths.begin()) + 1;
        continue;
      }
    }
    if (!haveYear) {
      std::size_t p = 0;
      int y = 0;
      if (digitsAt(p, 2, 4, y) && (p == token.size() || !IsDigit(token[p]))) {
        haveYear = true;
        year = y;
        continue;
      }
    }
  }
  // Two-digit years per RFC 6265: 70 to 99 gain 1900, 0 to 69 gain 2000.
  if (haveYear && year >= 70 && year <= 99) year += 1900;
  if (haveYear && year >= 0 && year <= 69) year += 2000;
  if (!haveTime || !haveDay || !haveMonth || !haveYear) return -1;
  if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) return -1;
  // Seconds since 1970 in UTC; -1 means the text held no usable date.
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
         minute * 60 + second;
}

bool ParseSetCookie(std::string_view header, const CookieTarget& target, std::int64_t now, SessionCookie& out) {
  const std::vector<std::string_view> parts = SplitText(header, ";");
  if (parts.empty() || target.host.empty()) return false;
  const std::string_view pair = parts.front();
  const std::size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return false;
  SessionCookie c;
  // The first part is the cookie's name and value. It is host-only for the request host, with the
  // default path of the request path, until Domain or Path change that.
  c.name = TrimAsciiBlanks(pair.substr(0, eq));
  c.value = TrimAsciiBlanks(pair.substr(eq + 1));
  if (c.name.empty() || !Printable(c.name) || !Printable(c.value) || !SizesFit(c.name, c.value)) return false;
  c.domain = target.host;
  c.path = DefaultPath(target.path);
  bool haveMaxAge = false;
  std::int64_t expires = 0;
  for (std::size_t k = 1; k < parts.size(); ++k) {
    const std::string_view attr = parts[k];
    const std::size_t aeq = attr.find('=');
    const std::string name = AsciiLowered(TrimAsciiBlanks(attr.substr(0, aeq)));
    const std::string value = aeq == std::string_view::npos ? std::string() : TrimAsciiBlanks(attr.substr(aeq + 1));
    if (name == "expires" && !haveMaxAge) {
      const std::int64_t t = ParseCookieDate(value);
      // A date in the past gives -1, which marks the cookie as already expired. An unparsable date
      // is ignored.
      if (t >= 0) expires = t <= now ? -1 : t;
    } else if (name == "max-age") {
      const bool negative = !value.empty() && value.front() == '-';
      const std::string_view digits = std::string_view(value).substr(negative ? 1 : 0);
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
      haveMaxAge = true;
      std::int64_t seconds = 0;
      // Only the first 12 digits are read, which keeps now + seconds in range. Zero or a negative
      // value gives -1. Once Max-Age is seen, any later Expires is skipped, and an earlier one is
      // overwritten.
      for (char ch : digits.substr(0, 12)) seconds = seconds * 10 + (ch - '0');
      expires = negative || seconds == 0 ? -1 : now + seconds;
    } else if (name == "domain") {
      const std::string d = CanonicalDomain(value);
      if (d.empty()) continue;
      // A Domain that is not a valid cookie domain, or that the host does not match, refuses the
      // whole cookie. An empty one is ignored.
      if (!IsCookieDomain(d) || !DomainMatches(target.host, d)) return false;
      // RFC 6265 5.3 step 5: a public suffix is a domain for no one; the
      // host that is one keeps the cookie to itself.
      if (IsPublicSuffix(d)) {
        if (d != target.host) return false;
        c.domain = d;
        c.hostOnly = true;
        continue;
      }
      c.domain = d;
      c.hostOnly = false;
    } else if (name == "path") {
      // A Path that is empty, relative or holds control bytes is ignored, and the default path
      // stays.
      if (!value.empty() && value.front() == '/' && Printable(value)) c.path = value;
    } else if (name == "secure") {
      c.secure = true;
    } else if (name == "httponly") {
      c.httpOnly = true;
    }
  }
  // A cookie a plain http answer marks secure is refused, as browsers do.
  if (c.secure && !target.secure) return false;
  // With neither Expires nor Max-Age this stays 0, making a session cookie.
  c.expires = expires;
  out = std::move(c);
  return true;
}

std::vector<SessionCookie> CookiesFromHeader(std::string_view header, std::string_view domain) {
  std::string text = TrimAsciiBlanks(header);
  // An optional "Cookie:" prefix is dropped without regard to case.
  if (FindIgnoringAsciiCase(text, "cookie:") == 0) text = TrimAsciiBlanks(std::string_view(text).substr(7));
  std::vector<SessionCookie> out;
  const std::string d = CanonicalDomain(domain);
  // Every cookie becomes a domain cookie of this domain, so a domain that is no host name or is a
  // public suffix yields nothing.
  if (!IsHostName(d) || IsPublicSuffix(d)) return out;
  for (std::string_view item : SplitText(text, ";")) {
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    SessionCookie c;
    c.domain = d;
    c.hostOnly = false;
    c.name = TrimAsciiBlanks(item.substr(0, eq));
    c.value = TrimAsciiBlanks(item.substr(eq + 1));
    // Tabs are refused in names and values, and spaces in names, because they would break a
    // cookies.txt line.
    if (c.name.empty() || !Printable(c.name) || !Printable(c.value) || !SizesFit(c.name, c.value) ||
        c.name.find_first_of("\t ") != std::string::npos || c.value.find('\t') != std::string::npos)
      continue;
    // A repeated name replaces the earlier cookie in its first position.
    auto same = std::find_if(out.begin(), out.end(), [&](const SessionCookie& k) { return k.name == c.name; });
    if (same != out.end())
      *same = std::move(c);
    else
      out.push_back(std::move(c));
  }
  return out;
}

}  // namespace quillark
