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
#include <vector>

#include "core/collect/collection_run.h"
#include "core/threads/threads.h"

class QLabel;
class QWidget;

namespace quillark::ui {

// The link: "登录", or "已登录" with the session's domains as its tooltip
// while cookies are held. A press opens the login window on the login page.
// From then on the session is saved on a worker a moment after each change
// (when the fetching that renewed it ends) and when the login window closes.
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
// The run of `runs` whose stop token is `token`, else null. Runs of one tab
// may overlap, so the run that met a wall is found by the token its page
// loop works under (CurrentRunToken() there), never as the newest.
std::shared_ptr<CollectionRun> RunOfToken(const std::vector<std::shared_ptr<CollectionRun>>& runs,
                                          const std::shared_ptr<const CancelToken>& token);

// The window, once it was opened (null before).
QWidget* LoginWindowIfOpened();
// Tests: answers the next 导入Cookie文件 dialogs with `path` (empty: real dialogs).
void SetCookieFileAnswerForTests(QString path);

}  // namespace quillark::ui
