// Every tab's demo routes on one fake marketplace, as scripts/demo serves
// them. Several tabs ask the same services (the item module, the category
// service) about different items; the later routes answer their own items
// and hand the rest to the routes served before them.
#pragma once

#include "tests/support/demo_history.h"
#include "tests/support/demo_item.h"
#include "tests/support/demo_keywords.h"
#include "tests/support/demo_page_source.h"
#include "tests/support/demo_prices.h"
#include "tests/support/demo_rank.h"
#include "tests/support/demo_shop.h"
#include "tests/support/demo_watch.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"

namespace quillark::testing {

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
}

}  // namespace quillark::testing
