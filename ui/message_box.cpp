/*
 * Shows message boxes without a nested event loop, or asks the installed hook for the button
 * instead. The hook is one function-local static that SetMessageBoxHook replaces and every call
 * reads, so a change affects only boxes shown afterwards.
 */
#include "ui/message_box.h"

#include <QPointer>

namespace quillark::ui {

namespace {
MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

QString DefaultMessageTitle() { return QStringLiteral("Quillark"); }

void ShowMessageBox(QWidget* parent, const MessageBoxRequest& request,
                    std::function<void(QMessageBox::StandardButton)> answered) {
  // A copy, so the default title can be filled in without touching the caller's request.
  MessageBoxRequest r = request;
  if (r.title.isEmpty()) r.title = DefaultMessageTitle();
  if (Hook()) {
    const QMessageBox::StandardButton button = Hook()(r);
    if (answered) answered(button);
    return;
  }
  auto* box = new QMessageBox(r.icon, r.title, r.text, r.buttons, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  QObject::connect(box, &QMessageBox::finished, box, [box, answered](int) {
    const QMessageBox::StandardButton button = box->standardButton(box->clickedButton());
    if (answered) answered(button);
  });
  box->open();
}

}  // namespace quillark::ui
