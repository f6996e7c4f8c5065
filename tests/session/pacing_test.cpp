// Request pacing on the wire: the gap between two requests of one run to
// one host, nothing between hosts or runs, and a stop that ends a wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/session/pacing.h"
#include "core/threads/threads.h"
#include "core/web/http.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/wait_until.h"

namespace quillark {
namespace {

using Clock = std::chrono::steady_clock;
using testing::FakeMarketplace;
using testing::RecordedRequest;
using testing::WaitUntil;

class Pacing : public ::testing::Test {
 protected:
  Pacing() {
    for (HostRole role : {HostRole::TaobaoSearchHost, HostRole::ItemModuleHost})
      market_.Handle(role, "/page", [this](const RecordedRequest&) {
        std::lock_guard lock(mutex_);
        arrivals_.push_back(Clock::now());
        return testing::Ok("page");
      });
  }
  ~Pacing() override { SetRequestPaceMs(0); }
  std::vector<Clock::time_point> Arrivals() {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }
  std::string Url(HostRole role) const { return market_.Url(role, "/page"); }

  FakeMarketplace market_;
  std::mutex mutex_;
  std::vector<Clock::time_point> arrivals_;
};

TEST_F(Pacing, RequestsOfOneRunToOneHostKeepTheirDistance) {
  SetRequestPaceMs(300);
  auto run = std::make_shared<CancelToken>();
  CancelScope scope(run);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < 3; ++i) HttpComRequest(Url(HostRole::TaobaoSearchHost));
  const auto arrivals = Arrivals();
  ASSERT_EQ(arrivals.size(), 3u);
  // The k-th request cannot go out before k intervals after the first began.
  for (int k = 1; k < 3; ++k) EXPECT_GE(arrivals[k] - start, std::chrono::milliseconds(300 * k)) << k;
}

TEST_F(Pacing, OtherHostsAndOtherRunsDoNotWait) {
  SetRequestPaceMs(600000);  // a wait would outlast the test's time-out many times over
  auto first = std::make_shared<CancelToken>();
  {
    CancelScope scope(first);
    HttpComRequest(Url(HostRole::TaobaoSearchHost));
    HttpApiRequest(Url(HostRole::ItemModuleHost));
  }
  auto second = std::make_shared<CancelToken>();
  {
    CancelScope scope(second);
    PlainGet(Url(HostRole::TaobaoSearchHost));
  }
  EXPECT_EQ(Arrivals().size(), 3u);
}

TEST_F(Pacing, AStopEndsTheWaitAtOnce) {
  SetRequestPaceMs(600000);
  auto run = std::make_shared<CancelToken>();
  std::atomic<bool> done{false};
  RequestResult second;
  std::thread worker([&] {
    CancelScope scope(run);
    HttpInetRequest(Url(HostRole::TaobaoSearchHost));
    HttpInetRequest(Url(HostRole::TaobaoSearchHost), nullptr, RequestProfile::Default, &second);
    done = true;
  });
  ASSERT_TRUE(market_.WaitForRequests(1, 30000));
  run->Cancel();
  WaitUntil([&] { return done.load(); }, 60000);
  EXPECT_TRUE(done) << "the paced request still waits after its run was stopped";
  worker.join();
  EXPECT_TRUE(second.cancelled);
  EXPECT_EQ(Arrivals().size(), 1u);
}

}  // namespace
}  // namespace quillark
