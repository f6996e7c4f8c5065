// A desktop notification: the system tray's message where a tray exists,
// nothing where none does. Tests install a hook that takes the notice instead.
#pragma once

#include <QString>
#include <functional>

namespace quillark::ui {

// Window thread only.
void ShowDesktopNotice(const QString& title, const QString& text);

using DesktopNoticeHook = std::function<void(const QString& title, const QString& text)>;
// An empty hook restores the tray.
void SetDesktopNoticeHook(DesktopNoticeHook hook);

}  // namespace quillark::ui
