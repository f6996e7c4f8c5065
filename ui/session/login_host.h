// The program's side of the login window: the 登录 link beside 联系作者, and
// the window itself, loaded from its own module (libquillark_login.so) the
// first time it opens, so starting the main window never loads the browser
// engine.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>

#include "core/collect/collection_run.h"

class QLabel;
class QWidget;

namespace quillark::ui {

// The link: "登录", or "已登录" with the session's domains as its tooltip
// while cookies are held. A press opens the login window on the login page.
QLabel* CreateLoginLink(QWidget* parent);

// Opens the login window on `url` (the login page when empty), the browser
// holding the session's cookies. `closed` runs once, when the user next
// closes the window (at once, after a message, when the window cannot be
// loaded). Window thread only.
void OpenLoginWindow(const QUrl& url = QUrl(), std::function<void()> closed = {});

// The text the progress pane shows while a run waits for the user.
QString VerificationPauseText();

// A page of `run` asked for a login or a human check at `address`: the
// login window opens on it, and the run goes on once the user closes it.
void PauseForLogin(const std::string& address, std::weak_ptr<CollectionRun> run);

// The window, once it was opened (null before).
QWidget* LoginWindowIfOpened();
// Tests: answers the next 导入Cookie文件 dialogs with `path` (empty: real dialogs).
void SetCookieFileAnswerForTests(QString path);

}  // namespace quillark::ui
