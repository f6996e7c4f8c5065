#include "ui/watch/desktop_notice.h"

#include <QApplication>
#include <QPointer>
#include <QStyle>
#include <QSystemTrayIcon>

namespace quillark::ui {

namespace {
DesktopNoticeHook& Hook() {
  static DesktopNoticeHook hook;
  return hook;
}
}  // namespace

void SetDesktopNoticeHook(DesktopNoticeHook hook) { Hook() = std::move(hook); }

void ShowDesktopNotice(const QString& title, const QString& text) {
  if (Hook()) {
    Hook()(title, text);
    return;
  }
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  // One icon for the program's life, made at the first notice: a tray
  // message needs a visible icon to come from.
  static QPointer<QSystemTrayIcon> tray;
  if (!tray) {
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    tray = new QSystemTrayIcon(icon, qApp);
    tray->setToolTip(QStringLiteral("Quillark"));
    tray->show();
  }
  tray->showMessage(title, text, QSystemTrayIcon::Information);
}

}  // namespace quillark::ui
