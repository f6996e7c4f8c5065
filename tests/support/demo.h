// Every tab's demo routes on one fake marketplace, as scripts/demo serves
// them. Several tabs ask the same services (the item module, the category
// service) about different items; the later routes answer their own items
// and hand the rest to the routes served before them.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/demo_history.h"
#include "tests/support/demo_item.h"
#include "tests/support/demo_keywords.h"
#include "tests/support/demo_page_source.h"
#include "tests/support/demo_prices.h"
#include "tests/support/demo_rank.h"
#include "tests/support/demo_shop.h"
#include "tests/support/demo_watch.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/fake_robots.h"
#include "tests/support/marketplace_pages.h"

namespace quillark::testing {

// The demo's robot tokens; the DingTalk and Feishu ones want messages signed
// with kDemoRobotSecret (or DEMO_ROBOT_SECRET when set), as a robot with
// 加签 / 签名校验 does. Any other token is taken unsigned.
inline constexpr const char* kDemoDingTalkToken = "demo-dingtalk-token";
inline constexpr const char* kDemoWeComKey = "demo-wecom-key";
inline constexpr const char* kDemoFeishuToken = "demo-feishu-token";
inline constexpr const char* kDemoRobotSecret = "SECquillark-demo-secret";

inline std::shared_ptr<FakeRobots> ServeRobotsDemo(FakeMarketplace& market, int latencyMs) {
  auto robots = ServeRobots(market, latencyMs);
  const char* secret = std::getenv("DEMO_ROBOT_SECRET");
  const std::string s = secret != nullptr && *secret != '\0' ? secret : kDemoRobotSecret;
  robots->SetSecret(kDemoDingTalkToken, s);
  robots->SetSecret(kDemoFeishuToken, s);
  return robots;
}

inline void ServeDemo(FakeMarketplace& market, int latencyMs) {
  ServeBusyMarketplace(market, latencyMs);
  ServePageSourceDemo(market, latencyMs);
  ServePricesDemo(market, latencyMs);
  ServeKeywordsDemo(market, latencyMs);
  ServeItemDemo(market, latencyMs);
  ServeShopDemo(market, latencyMs);
  ServeHistoryDemo(market, latencyMs);
  ServeRankDemo(market, latencyMs);
  ServeWatchDemo(market, latencyMs);
  ServeRobotsDemo(market, latencyMs);
}

}  // namespace quillark::testing
