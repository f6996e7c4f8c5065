#include "core/session/pacing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/threads/threads.h"

namespace quillark {
namespace {

using Clock = std::chrono::steady_clock;

struct Slot {
  std::weak_ptr<const CancelToken> run;  // expired: the run is gone and the slot can go
  Clock::time_point next;
};

struct Pacing {
  std::atomic<int> ms{0};
  std::mutex mutex;
  std::map<std::pair<const CancelToken*, std::string>, Slot> slots;
};

Pacing& P() {
  static auto* p = new Pacing();  // never destroyed: workers may pace at exit
  return *p;
}

}  // namespace

void SetRequestPaceMs(int ms) { P().ms = std::max(0, ms); }

int RequestPaceMs() { return P().ms.load(); }

bool WaitRequestTurn(std::string_view host) {
  Pacing& p = P();
  const int ms = p.ms.load();
  if (ms <= 0) return !CancelRequested();
  const std::shared_ptr<const CancelToken> run = CurrentRunToken();
  Clock::time_point at;
  {
    std::lock_guard lock(p.mutex);
    for (auto it = p.slots.begin(); it != p.slots.end();) {
      const bool gone = it->first.first != nullptr && it->second.run.expired();
      it = gone ? p.slots.erase(it) : std::next(it);
    }
    Slot& slot = p.slots[{run.get(), std::string(host)}];
    const Clock::time_point now = Clock::now();
    at = std::max(now, slot.next);
    slot.run = run;
    slot.next = at + std::chrono::milliseconds(ms);
  }
  for (;;) {
    // Rounded up: a wait cut to whole milliseconds would end before its time.
    const Clock::duration rest = at - Clock::now();
    if (rest <= Clock::duration::zero()) return !CancelRequested();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(rest).count();
    if (!StoppableSleep(static_cast<int>(std::min<long long>(left, 1000)))) return false;
  }
}

}  // namespace quillark
