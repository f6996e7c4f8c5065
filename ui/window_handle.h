// A handle that a worker carries to reach a window object later. The object
// is looked at only on the window thread, when the posted call runs, so a
// window closed meanwhile is simply skipped. Posting goes through qApp,
// which outlives every worker.
#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <memory>
#include <utility>

namespace quillark::ui {

template <typename T>
class WindowHandle {
 public:
  explicit WindowHandle(T* object) : pointer_(std::make_shared<QPointer<T>>(object)) {}

  // Calls f(T&) on the window thread if the object still exists then.
  template <typename F>
  void Post(F f) const {
    std::shared_ptr<QPointer<T>> pointer = pointer_;
    QMetaObject::invokeMethod(
        qApp,
        [pointer, f = std::move(f)]() mutable {
          if (T* object = pointer->data()) f(*object);
        },
        Qt::QueuedConnection);
  }

 private:
  std::shared_ptr<QPointer<T>> pointer_;
};

}  // namespace quillark::ui
