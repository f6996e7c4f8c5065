// The market moving from one day to the next, for watches: every request of
// /demo/next-day (on the maker's site host) starts a new day, on which the
// keyword searches show every sixth item 10 % dearer per day, every sixth
// (another) with its sales multiplied by 1 + day, their fifth item replaced
// by a new one (one gone, one new), and the rank demo's item on 雪纺连衣裙
// six places lower per day. A watch run before and after a next-day then
// gives an alert of every kind. The day moves only on that request, so
// runs in between see the same market.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/demo_rank.h"
#include "tests/support/fake_marketplace.h"

namespace quillark::testing {

// Replaces the digits that follow `marker` at `at` (within the auction that
// starts there) by `change(number)`.
template <typename Change>
inline void ChangeNumberAfter(std::string& body, std::size_t from, std::size_t to, const std::string& marker,
                              Change change) {
  const std::size_t at = body.find(marker, from);
  if (at == std::string::npos || at >= to) return;
  const std::size_t start = at + marker.size();
  std::size_t end = start;
  while (end < body.size() && body[end] >= '0' && body[end] <= '9') ++end;
  if (end == start) return;
  body.replace(start, end - start, change(std::strtoull(body.c_str() + start, nullptr, 10)));
}

// The PC search page `body` as it reads on `day` (0: unchanged).
inline void MoveSearchPage(std::string& body, int day) {
  if (day <= 0) return;
  const std::string lead = "{\"nid\":\"";
  std::size_t at = body.find(lead);
  for (int k = 0; at != std::string::npos; ++k) {
    std::size_t next = body.find(lead, at + lead.size());
    const std::size_t end = next == std::string::npos ? body.size() : next;
    const std::size_t before = body.size();
    if (k % 6 == 1)
      ChangeNumberAfter(body, at, end, "\"view_price\":\"",
                        [day](unsigned long long p) { return std::to_string(p * (100 + 10 * day) / 100); });
    if (k % 6 == 2)
      ChangeNumberAfter(body, at, end, "\"view_sales\":\"",
                        [day](unsigned long long s) { return std::to_string(s * (1 + day)); });
    if (k == 4)
      ChangeNumberAfter(body, at, end, lead, [day](unsigned long long id) {
        return id == kRankDemoItem ? std::to_string(id) : std::to_string(id + 1000000000ull * day);
      });
    next = next == std::string::npos ? next : next + body.size() - before;
    at = next;
  }
}

// Serves the moving market over the routes already served; returns the day
// (tests move it themselves or through the route).
inline std::shared_ptr<std::atomic<int>> ServeWatchDemo(FakeMarketplace& m, int latencyMs) {
  auto day = std::make_shared<std::atomic<int>>(0);
  m.Handle(HostRole::MakerSiteHost, "/demo/next-day", [day](const RecordedRequest&) {
    return Ok("day " + std::to_string(day->fetch_add(1) + 1) + "\n", "text/plain");
  });
  ServeRankListing(
      m,
      [day](const std::string& keyword, bool app, int page) {
        auto items = RankDemoListing(keyword, app, page);
        const auto demo = items ? std::find_if(items->begin(), items->end(),
                                               [](const ListedItem& i) { return i.id == kRankDemoItem; })
                                : std::vector<ListedItem>::iterator{};
        if (items && !app && keyword == "雪纺连衣裙" && demo != items->end()) {
          const auto to = std::min<std::ptrdiff_t>(demo - items->begin() + 6 * day->load(),
                                                   static_cast<std::ptrdiff_t>(items->size()) - 1);
          std::rotate(demo, demo + 1, items->begin() + to + 1);
        }
        return items;
      },
      latencyMs);
  const auto before = m.HandlerOf(HostRole::TaobaoSearchHost, "/search");
  m.Handle(HostRole::TaobaoSearchHost, "/search", [day, before](const RecordedRequest& r) {
    Response answer = before ? before(r) : Status(404, "no such search");
    if (answer.status == 200) MoveSearchPage(answer.body, day->load());
    return answer;
  });
  return day;
}

}  // namespace quillark::testing
