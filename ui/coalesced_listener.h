// A change listener for a window object that mirrors a core data object.
// Writers on any thread may notify many times; the first notice of a burst
// posts one call to the window thread and the rest are dropped until it
// runs, so a busy writer cannot flood the event queue.
#pragma once

#include <QCoreApplication>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace quillark::ui {

// `token` outlives the window object and holds the burst's flag at
// `scheduled`; `run(Token&)` runs on the window thread and finds out there
// whether the object still exists.
template <typename Token, typename Run>
std::function<void()> CoalescedListener(std::shared_ptr<Token> token, std::atomic<bool> Token::*scheduled, Run run) {
  return [token = std::move(token), scheduled, run = std::move(run)] {
    if (((*token).*scheduled).exchange(true)) return;
    QMetaObject::invokeMethod(
        qApp,
        [token, scheduled, run] {
          (*token).*scheduled = false;
          run(*token);
        },
        Qt::QueuedConnection);
  };
}

}  // namespace quillark::ui
