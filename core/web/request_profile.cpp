/*
 * Holds the fixed request budgets. BodyCapBytes maps a profile to the largest body read. Each
 * routine's settings come from Make, whose time limits all pass through Scaled, so one test
 * divisor shortens every limit at once.
 */
#include "core/web/request_profile.h"

#include <atomic>

namespace quillark {
namespace {

constexpr std::size_t kMiB = 1024u * 1024u;
constexpr const char* kComAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
constexpr const char* kApiAgent = "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";

// Atomic so a test can change it while request threads read it through Scaled.
std::atomic<int> g_divisor{1};

long Scaled(long ms) {
  const int d = g_divisor.load();
  // A divisor of 10 turns 30000 ms into 3000 ms; 1 or less leaves limits as given.
  return d > 1 ? ms / d : ms;
}

// Silence limit `silenceMs`, connect limit `connectMs`, deadline twice the silence.
RoutineSettings Make(const char* agent, long connectMs, long silenceMs, CookieStore cookies) {
  // The deadline is doubled before scaling, so 30000 ms of silence gives a 60000 ms deadline.
  return {agent, Scaled(connectMs), Scaled(silenceMs), Scaled(2 * silenceMs), cookies};
}

}  // namespace

std::size_t BodyCapBytes(RequestProfile profile) {
  switch (profile) {
    case RequestProfile::ItemPage:
    case RequestProfile::Lookup:
      return 16 * kMiB;
    case RequestProfile::Thumbnail:
      return 8 * kMiB;
    case RequestProfile::Picture:
    case RequestProfile::ListingPage:
    case RequestProfile::Default:
      break;
  }
  // Default, ListingPage and Picture all reach this 64 MiB cap.
  return 64 * kMiB;
}

RoutineSettings ComSettings(int timeoutSeconds) {
  // A timeout of 0 gives 15000 ms for connecting and for silence, and a 30000 ms deadline.
  const long ms = (timeoutSeconds <= 0 ? 15L : static_cast<long>(timeoutSeconds)) * 1000L;
  return Make(kComAgent, ms, ms, CookieStore::CallerJar);
}

RoutineSettings ApiSettings() { return Make(kApiAgent, 30000, 30000, CookieStore::None); }

// Its agent comes from the caller's header text when it names one.
RoutineSettings InetSettings() { return Make(kComAgent, 60000, 60000, CookieStore::Process); }

// libcurl sends no agent of its own.
RoutineSettings PlainSettings() { return Make("", 30000, 30000, CookieStore::None); }

RoutineSettings DownloadSettings() {
  RoutineSettings s = Make("", 30000, 60000, CookieStore::None);
  // Overrides Make's doubled deadline with an hour, still divided by the test divisor.
  s.deadlineMs = Scaled(3600L * 1000L);
  return s;
}

void SetTimeLimitDivisorForTests(int divisor) { g_divisor = divisor < 1 ? 1 : divisor; }

}  // namespace quillark
