// A name lookup that hangs must not hold a stopped or timed-out request.
// This binary replaces the C library's getaddrinfo (the executable's own
// definition is found before libc's): names under ".slowlookup.test" hang
// until the test lets them go; every other name is looked up as usual.
#include <dlfcn.h>
#include <netdb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "core/threads/threads.h"
#include "core/web/http.h"
#include "tests/support/wait_until.h"

namespace {

std::mutex g_mutex;
std::condition_variable g_cv;
bool g_released = false;
std::atomic<int> g_hanging{0};
std::atomic<int> g_started{0};

bool IsSlowName(const char* node) {
  constexpr const char kSuffix[] = ".slowlookup.test";
  const std::size_t n = node != nullptr ? std::strlen(node) : 0;
  return n > sizeof kSuffix - 1 && std::strcmp(node + n - (sizeof kSuffix - 1), kSuffix) == 0;
}

// Lets every hanging lookup end and waits until they have.
void ReleaseLookups() {
  {
    std::lock_guard lock(g_mutex);
    g_released = true;
  }
  g_cv.notify_all();
  quillark::testing::WaitUntil([] { return g_hanging == 0; }, 5000);
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
  if (IsSlowName(node)) {
    ++g_hanging;
    ++g_started;
    {
      std::unique_lock lock(g_mutex);
      g_cv.wait_for(lock, std::chrono::seconds(30), [] { return g_released; });
    }
    --g_hanging;
    return EAI_NONAME;
  }
  using Fn = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return real != nullptr ? real(node, service, hints, res) : EAI_SYSTEM;
}

namespace quillark {
namespace {

using Clock = std::chrono::steady_clock;

class SlowLookup : public ::testing::Test {
 protected:
  void TearDown() override {
    ResetStopForTests();
    ReleaseLookups();
  }
};

TEST_F(SlowLookup, StopAndTimeOutDoNotWaitForAHangingLookup) {
  ResetStopForTests();
  // A stop while the lookup hangs.
  auto stopped = std::async(std::launch::async,
                            [] { return HttpComRequest("http://shop.slowlookup.test/", HttpMethod::Get, {}, nullptr, nullptr, 60); });
  quillark::testing::WaitUntil([] { return g_started != 0; }, 20000);
  ASSERT_EQ(g_started, 1);
  const auto stopAt = Clock::now();
  RequestStop();
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(25)), std::future_status::ready);
  EXPECT_LT(Clock::now() - stopAt, std::chrono::seconds(10));  // the lookup hangs for 30 s
  EXPECT_EQ(stopped.get(), "");
  ResetStopForTests();

  // A one-second time-out covers the lookup too.
  const auto start = Clock::now();
  EXPECT_EQ(HttpComRequest("http://item.slowlookup.test/", HttpMethod::Get, {}, nullptr, nullptr, 1), "");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(g_started, 2);
}

}  // namespace
}  // namespace quillark
