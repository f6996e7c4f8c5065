// Waiting for another thread's progress where it gives no signal to wait on:
// the condition is polled until it holds or a generous deadline passes.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace quillark::testing {

// True as soon as `done` holds; false when `ms` passed first. The deadline
// is meant to be generous (slow CI, sanitizers, parallel tests); the short
// poll keeps a passing test quick.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 30000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace quillark::testing
