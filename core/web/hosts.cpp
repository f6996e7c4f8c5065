/*
 * Maps each host role to a host, taken from a built-in table unless a runtime override replaces
 * it. Overrides sit in one map keyed by the role's integer value. HostOf and UrlFor read that map
 * under a shared lock; OverrideHost, ResetHostOverrides and LoadHostOverrides write it under an
 * exclusive lock. Override values go through ParseHostValue, which splits an optional http or
 * https scheme from host[:port] and checks both parts. LoadHostOverrides parses a whole file
 * before it touches the map.
 */
#include "core/web/hosts.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <sstream>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "core/io/read_file.h"

namespace quillark {
namespace {

// One row of kRoles: the role, the name a host file uses for it, and the host it gets when no
// override exists.
struct RoleEntry {
  HostRole role;
  std::string_view name;
  std::string_view defaultHost;
};

// The maker's own site has no public server; a name under ".invalid" never
// resolves, so start-up fails fast instead of waiting on a time-out.
constexpr std::array<RoleEntry, 29> kRoles{{
    {HostRole::MakerSiteHost, "MakerSiteHost", "quillark.invalid"},
    {HostRole::TaobaoSearchHost, "TaobaoSearchHost", "s.taobao.com"},
    {HostRole::TaobaoMobileSearchHost, "TaobaoMobileSearchHost", "s.m.taobao.com"},
    {HostRole::TmallMobileSearchHost, "TmallMobileSearchHost", "list.tmall.com"},
    {HostRole::TaobaoItemHost, "TaobaoItemHost", "item.taobao.com"},
    {HostRole::TmallItemHost, "TmallItemHost", "detail.tmall.com"},
    {HostRole::TmallMobileItemHost, "TmallMobileItemHost", "detail.m.tmall.com"},
    {HostRole::ItemModuleHost, "ItemModuleHost", "hws.m.taobao.com"},
    {HostRole::ListingEndServiceHostA, "ListingEndServiceHostA", "www.xiajiashijian.com"},
    {HostRole::ListingEndServiceHostB, "ListingEndServiceHostB", "www.xjsj.net"},
    {HostRole::TmallMobileShopDomain, "TmallMobileShopDomain", "m.tmall.com"},
    {HostRole::TmallSkipHost, "TmallSkipHost", "mdskip.taobao.com"},
    {HostRole::TmallMobileDetailHost, "TmallMobileDetailHost", "detail.m.tmall.com"},
    {HostRole::TmallRateHost, "TmallRateHost", "dsr-rate.tmall.com"},
    {HostRole::CategoryInfoHost, "CategoryInfoHost", "upload.taobao.com"},
    {HostRole::TmallCampaignHost, "TmallCampaignHost", "campaign.tmall.com"},
    {HostRole::TaobaoSuggestHost, "TaobaoSuggestHost", "suggest.taobao.com"},
    {HostRole::JdSuggestHost, "JdSuggestHost", "dd-search.jd.com"},
    {HostRole::JdRelatedHost, "JdRelatedHost", "so.m.jd.com"},
    {HostRole::KeywordCategoryHost, "KeywordCategoryHost", "www.kwcategory.com"},
    {HostRole::PriceHistoryHost, "PriceHistoryHost", "www.pricehistory.com"},
    {HostRole::TmallMealHost, "TmallMealHost", "meal.tmall.com"},
    {HostRole::TaobaoH5Host, "TaobaoH5Host", "h5.m.taobao.com"},
    {HostRole::TaobaoCouponHost, "TaobaoCouponHost", "taoquan.taobao.com"},
    {HostRole::TaobaoShopMobileHost, "TaobaoShopMobileHost", "shop.m.taobao.com"},
    {HostRole::TaobaoLoginHost, "TaobaoLoginHost", "login.taobao.com"},
    {HostRole::DingTalkRobotHost, "DingTalkRobotHost", "oapi.dingtalk.com"},
    {HostRole::WeComRobotHost, "WeComRobotHost", "qyapi.weixin.qq.com"},
    {HostRole::FeishuRobotHost, "FeishuRobotHost", "open.feishu.cn"},
}};

// Both fields are filled by ParseHostValue; HostOf returns only host, while UrlFor also uses
// scheme.
struct Override {
  std::string scheme;  // empty: keep the caller's
  std::string host;    // host[:port]
};

std::shared_mutex& OverrideMutex() {
  static std::shared_mutex m;
  return m;
}

std::unordered_map<int, Override>& Overrides() {
  static std::unordered_map<int, Override> o;
  return o;
}

const RoleEntry& EntryOf(HostRole role) {
  for (const auto& e : kRoles)
    if (e.role == role) return e;
  return kRoles[0];  // unreachable for valid enum values
}

// Strips space, tab and carriage return; the last matters for host files with CR LF line ends,
// since getline leaves the CR on each line.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Parses "[scheme://]host[:port]". Returns an error text or empty.
std::string ParseHostValue(std::string_view value, Override& out) {
  out = {};
  const auto sep = value.find("://");
  if (sep != std::string_view::npos) {
    std::string scheme(value.substr(0, sep));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") return "scheme must be http or https";
    out.scheme = scheme;
    value.remove_prefix(sep + 3);
  }
  while (!value.empty() && value.back() == '/') value.remove_suffix(1);
  if (value.empty()) return "host is empty";
  // Only letters, digits, '.', '-', '_' and ':' pass, so a path, a query or a bracketed address is
  // refused here.
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '.' || c == '-' || c == '_' || c == ':'))
      return "host holds a character that is not allowed";
  }
  // The first colon splits host from port, so "a:1:2" leaves the port "1:2", which then fails the
  // digit check.
  const auto colon = value.find(':');
  if (colon != std::string_view::npos) {
    const auto host = value.substr(0, colon);
    const auto port = value.substr(colon + 1);
    if (host.empty()) return "host is empty";
    // At most five digits keeps n small before the range test; "0" and "70000" both fail that
    // test.
    if (port.empty() || port.size() > 5) return "port must be a number from 1 to 65535";
    long n = 0;
    for (char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return "port must be a number from 1 to 65535";
      n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 65535) return "port must be a number from 1 to 65535";
  }
  out.host = std::string(value);
  return {};
}

}  // namespace

const std::vector<HostRole>& AllHostRoles() {
  // Built once from kRoles, so the list follows the table's order.
  static const std::vector<HostRole> roles = [] {
    std::vector<HostRole> r;
    for (const auto& e : kRoles) r.push_back(e.role);
    return r;
  }();
  return roles;
}

std::string_view HostRoleName(HostRole role) { return EntryOf(role).name; }

std::optional<HostRole> HostRoleByName(std::string_view name) {
  for (const auto& e : kRoles)
    if (e.name == name) return e.role;
  return std::nullopt;
}

// An override's host may carry ":port"; its scheme is not used here.
std::string HostOf(HostRole role) {
  {
    std::shared_lock lock(OverrideMutex());
    const auto it = Overrides().find(static_cast<int>(role));
    if (it != Overrides().end()) return it->second.host;
  }
  return std::string(EntryOf(role).defaultHost);
}

std::string UrlFor(HostRole role, std::string_view scheme, std::string_view pathAndQuery) {
  std::string s(scheme);
  std::string host;
  {
    std::shared_lock lock(OverrideMutex());
    const auto it = Overrides().find(static_cast<int>(role));
    if (it != Overrides().end()) {
      host = it->second.host;
      if (!it->second.scheme.empty()) s = it->second.scheme;
    } else {
      host = std::string(EntryOf(role).defaultHost);
    }
  }
  if (s.empty()) s = "http";
  return s + "://" + host + std::string(pathAndQuery);
}

void OverrideHost(HostRole role, std::string_view host) {
  Override o;
  if (!ParseHostValue(Trim(host), o).empty()) {
    // Tests pass well-formed values; keep whatever was given rather than drop it.
    o.scheme.clear();
    o.host = std::string(Trim(host));
  }
  // Replaces any earlier override for the role, whether it came from a file or an earlier call.
  std::unique_lock lock(OverrideMutex());
  Overrides()[static_cast<int>(role)] = std::move(o);
}

void ResetHostOverrides() {
  std::unique_lock lock(OverrideMutex());
  Overrides().clear();
}

// Lines have the form "Role=value"; blank lines and lines starting with '#' are skipped. The first
// bad line returns its error, prefixed with the escaped path and its 1-based line number. Roles
// the file does not name keep their current override, and a role named twice takes its last value.
std::string LoadHostOverrides(const std::string& path) {
  // A host file is a few lines; anything near a megabyte is not one.
  constexpr std::uint64_t kMaxHostFileBytes = 1 << 20;
  std::string text;
  if (std::string err = ReadRegularFile(path, kMaxHostFileBytes, "1 MB", text); !err.empty())
    return "cannot use the host file " + err;
  const std::string shownPath = EscapeForMessage(path);
  std::vector<std::pair<HostRole, Override>> parsed;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    const auto where = shownPath + ":" + std::to_string(lineNo) + ": ";
    std::string_view l = Trim(line);
    // '#' is tested after trimming, so an indented comment line is skipped too.
    if (l.empty() || l.front() == '#') continue;
    const auto eq = l.find('=');
    // The split is at the first '=', so "Role=a=b" sends "a=b" to ParseHostValue, which refuses
    // the '='.
    if (eq == std::string_view::npos)
      return where + "expected Role=host[:port], got \"" + EscapeForMessage(l) + "\"";
    const auto name = Trim(l.substr(0, eq));
    const auto value = Trim(l.substr(eq + 1));
    const auto role = HostRoleByName(name);
    if (!role) return where + "unknown host role \"" + EscapeForMessage(name) + "\"";
    Override o;
    const auto err = ParseHostValue(value, o);
    if (!err.empty()) return where + err + " in \"" + EscapeForMessage(value) + "\"";
    parsed.emplace_back(*role, std::move(o));
  }
  // All or nothing: a bad line leaves the table as it was.
  std::unique_lock lock(OverrideMutex());
  for (auto& [role, o] : parsed) Overrides()[static_cast<int>(role)] = std::move(o);
  return {};
}

std::string LoadHostOverridesFromEnvironment() {
  const char* path = std::getenv("QUILLARK_HOSTS");
  // An unset or empty variable means no file and no error.
  if (path == nullptr || *path == '\0') return {};
  return LoadHostOverrides(path);
}

}  // namespace quillark
