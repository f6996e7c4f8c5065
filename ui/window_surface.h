// The window's side of the core surface port. Callable from any thread: each
// effect is posted to the window thread and the caller never waits for it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

#include "core/model/surface.h"

namespace quillark::ui {

class WindowSurface : public Surface {
 public:
  // Message boxes open over `root`.
  explicit WindowSurface(QWidget* root);
  ~WindowSurface() override;
  // Drops every effect posted after this call (the window is going away).
  void Detach();

  void ShowMessage(const std::string& text, const std::string& title = {}) override;
  void SetClipboard(const std::string& text) override;
  void OpenUrl(const std::string& url) override;

 private:
  struct Target {
    QWidget* root = nullptr;  // read and cleared on the window thread only
  };
  template <typename F>
  void Post(F effect);

  std::shared_ptr<Target> target_;
};

}  // namespace quillark::ui
