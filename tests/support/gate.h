// Holds fake-server answers back until a test lets them go, so a test can
// look at the state while work is under way however fast the machine is.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "tests/support/fake_marketplace.h"

namespace quillark::testing {

class Gate {
 public:
  // Waits until opened, or ten seconds at most so a failing test still ends.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The route at `role` and `path` as served now, answering only once `gate` opens.
inline void HoldRoute(FakeMarketplace& market, HostRole role, const std::string& path, std::shared_ptr<Gate> gate) {
  market.Handle(role, path, [gate, answer = market.HandlerOf(role, path)](const RecordedRequest& r) {
    gate->Wait();
    return answer ? answer(r) : Status(404, "");
  });
}

}  // namespace quillark::testing
