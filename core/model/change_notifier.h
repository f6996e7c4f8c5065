// The version count and change listener of a thread-safe data object that
// the window mirrors. The owner keeps it under its own mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace quillark {

class ChangeNotifier {
 public:
  // Both with the owner's lock held.
  std::uint64_t Version() const { return version_; }
  void SetListener(std::function<void()> listener) { listener_ = std::move(listener); }

  // Counts a change, then calls the listener (if any) with the owner's lock
  // released, so the listener may read the object back.
  void Notify(std::unique_lock<std::mutex>& lock) {
    ++version_;
    if (!listener_) return;
    auto listener = listener_;
    lock.unlock();
    listener();
  }

 private:
  std::uint64_t version_ = 0;
  std::function<void()> listener_;
};

}  // namespace quillark
