// The demo's search pages move between collections, as the market does from
// day to day: each new first-page request is a new "day", on which every
// seventh item is a little cheaper than the day before. Running the same
// search twice then shows changes in the 历史记录 window's 对比.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"

namespace quillark::testing {

inline void ServeHistoryDemo(FakeMarketplace& m, int latencyMs) {
  auto days = std::make_shared<std::atomic<int>>(0);
  m.Handle(HostRole::TaobaoSearchHost, "/search", [days, latencyMs](const RecordedRequest& r) {
    const bool firstPage = r.target.ends_with("&s=0");
    const int day = firstPage ? days->fetch_add(1) : std::max(days->load() - 1, 0);
    Response answer = PcSearchAnswer(r);
    answer.delayMs = latencyMs;
    const std::string marker = "\"view_price\":\"";
    std::size_t at = 0;
    for (int k = 0; (at = answer.body.find(marker, at)) != std::string::npos; ++k) {
      at += marker.size();
      const std::size_t end = answer.body.find('.', at);
      if (day == 0 || k % 7 != 0 || end == std::string::npos) continue;
      const int price = std::max(1, std::atoi(answer.body.c_str() + at) - day);
      answer.body.replace(at, end - at, std::to_string(price));
    }
    return answer;
  });
}

}  // namespace quillark::testing
