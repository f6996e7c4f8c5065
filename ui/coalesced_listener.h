// A change listener for a model that mirrors a core data object. Writers on
// any thread may notify many times; the first notice of a burst posts one
// call to the window thread and the rest are dropped until it runs, so a
// busy writer cannot flood the event queue.
#pragma once

#include <QCoreApplication>
#include <functional>
#include <memory>
#include <utility>

namespace quillark::ui {

// `Token` has `Model* model` (window thread only; null once the model is
// gone) and `std::atomic<bool> scheduled`. `run(Model&)` does the update.
template <typename Token, typename Run>
std::function<void()> CoalescedListener(std::shared_ptr<Token> token, Run run) {
  return [token = std::move(token), run = std::move(run)] {
    if (token->scheduled.exchange(true)) return;
    QMetaObject::invokeMethod(
        qApp,
        [token, run] {
          token->scheduled = false;
          if (token->model) run(*token->model);
        },
        Qt::QueuedConnection);
  };
}

}  // namespace quillark::ui
