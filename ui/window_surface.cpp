#include "ui/window_surface.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QUrl>

#include "ui/message_box.h"
#include "ui/qt_text.h"

namespace quillark::ui {

WindowSurface::WindowSurface(QWidget* root) : target_(std::make_shared<Target>()) { target_->root = root; }

WindowSurface::~WindowSurface() { Detach(); }

void WindowSurface::Detach() { target_->root = nullptr; }

template <typename F>
void WindowSurface::Post(F effect) {
  // qApp outlives every worker (they are stopped and joined before it goes),
  // so posting to it is safe from any thread; the target tells whether the
  // window still exists when the effect runs.
  std::shared_ptr<Target> target = target_;
  QMetaObject::invokeMethod(
      qApp,
      [target, effect = std::move(effect)]() {
        if (target->root) effect(target->root);
      },
      Qt::QueuedConnection);
}

void WindowSurface::ShowMessage(const std::string& text, const std::string& title) {
  Post([t = FromGbk(text), c = FromGbk(title)](QWidget* root) {
    ShowMessageBox(root, MessageBoxRequest{t, c});
  });
}

void WindowSurface::SetClipboard(const std::string& text) {
  Post([t = FromGbk(text)](QWidget*) { QApplication::clipboard()->setText(t); });
}

void WindowSurface::OpenUrl(const std::string& url) {
  Post([u = FromGbk(url)](QWidget*) { QDesktopServices::openUrl(QUrl(u)); });
}

}  // namespace quillark::ui
