// Message boxes that never block the window thread in a nested loop: they
// open window-modal and report the chosen button later. Tests install a hook
// that answers instead, so no box is ever left modal in a test.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace quillark::ui {

struct MessageBoxRequest {
  QString text;
  QString title;  // empty: the program's default caption
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
};

using MessageBoxHook = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;
// An empty hook restores real boxes.
void SetMessageBoxHook(MessageBoxHook hook);

// Shows the box over `parent` (window thread only). `answered` runs with the
// chosen button once the user closes the box.
void ShowMessageBox(QWidget* parent, const MessageBoxRequest& request,
                    std::function<void(QMessageBox::StandardButton)> answered = {});

QString DefaultMessageTitle();

}  // namespace quillark::ui
