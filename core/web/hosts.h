// Every web address is scheme + host role + path. This table gives each role
// its host; QUILLARK_HOSTS names a file of "Role=[scheme://]host[:port]" lines
// that replaces entries (a scheme given there replaces the one callers ask for,
// so tests can serve https roles over plain http on loopback).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillark {

enum class HostRole {
  MakerSiteHost,
  TaobaoSearchHost,
  TaobaoMobileSearchHost,
  TmallMobileSearchHost,
  TaobaoItemHost,
  TmallItemHost,
  TmallMobileItemHost,
  ItemModuleHost,
  ListingEndServiceHostA,
  ListingEndServiceHostB,
  TmallMobileShopDomain,
  TmallSkipHost,
  TmallMobileDetailHost,
  TmallRateHost,
  CategoryInfoHost,
  TmallCampaignHost,
  TaobaoSuggestHost,
  JdSuggestHost,
  JdRelatedHost,
  KeywordCategoryHost,
  PriceHistoryHost,
  TmallMealHost,
  TaobaoH5Host,
  TaobaoCouponHost,
  TaobaoShopMobileHost,
  // Where the user logs in to the marketplace (the login window's page, and
  // the host a login wall redirects to).
  TaobaoLoginHost,
  // Group robots that alerts are delivered to (core/notify).
  DingTalkRobotHost,
  WeComRobotHost,
  FeishuRobotHost,
};

// The login page's path on TaobaoLoginHost.
inline constexpr std::string_view kLoginPagePath = "/member/login.jhtml";

const std::vector<HostRole>& AllHostRoles();
std::string_view HostRoleName(HostRole role);
std::optional<HostRole> HostRoleByName(std::string_view name);

// The host (and ":port" when overridden with one) behind a role.
std::string HostOf(HostRole role);

// scheme + "://" + host + pathAndQuery; pathAndQuery starts with "/" or is empty.
// `scheme` is "http" or "https" as the caller's address has it.
std::string UrlFor(HostRole role, std::string_view scheme, std::string_view pathAndQuery);

// Loads overrides from the file QUILLARK_HOSTS names (nothing when unset).
// Returns an error text naming the file and line, or empty on success. The
// file must be a regular file of at most 1 MB; the name and the lines are
// shown with unprintable bytes escaped.
std::string LoadHostOverridesFromEnvironment();
std::string LoadHostOverrides(const std::string& path);
// Replaces one role's host (tests). `host` may carry "scheme://" and ":port".
void OverrideHost(HostRole role, std::string_view host);
void ResetHostOverrides();

}  // namespace quillark
