// What the login window (a module of its own, libquillark_login.so, so the
// browser engine loads only when the window first opens) and the program
// hand each other. Plain Qt types only: the module links Qt and the browser
// engine, none of the program's own code, and reaches the session through
// these calls.
#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace quillark::ui {

// A session cookie as the browser takes it, with the address it belongs to:
// a host-only cookie names no domain, and the browser sets it for the
// origin's host alone.
struct BrowserCookie {
  QNetworkCookie cookie;
  QUrl origin;
};

struct LoginWindowServices {
  // The session's cookies, handed to the browser when the window opens.
  std::function<QList<BrowserCookie>()> sessionCookies;
  // True for a cookie of the marketplace's domains (those of the host roles).
  std::function<bool(const QNetworkCookie&)> isMarketplaceCookie;
  // A cookie the browser received or dropped (only marketplace cookies).
  std::function<void(const QNetworkCookie&)> cookieAdded;
  std::function<void(const QNetworkCookie&)> cookieRemoved;
  // 导入Cookie文件: imports a cookies.txt on a worker (the file may hold
  // 16 MB); `done` gets the line to show, on the window thread, unless
  // `window` is gone by then.
  std::function<void(QWidget* window, const QString& path, std::function<void(const QString& line)> done)> importFile;
  // 退出登录: asks, then empties the store; `done` runs when it was emptied.
  std::function<void(QWidget* window, std::function<void()> done)> logOut;
  // 请求间隔（毫秒）.
  std::function<int()> paceMs;
  std::function<void(int)> setPaceMs;
  // The file dialog for 导入Cookie文件 (tests answer it); empty: cancelled.
  std::function<QString(QWidget* window)> chooseCookieFile;
};

// The module's one entry point: a new top-level login window. Its slot
// "openAt(QUrl)" shows it on a page; it emits nothing of its own, the
// program watches it close (a hide the system makes when the user
// minimises it is no closing).
using CreateLoginWindowFunction = QWidget* (*)(const LoginWindowServices& services, QWidget* parent);
inline constexpr const char* kCreateLoginWindowSymbol = "QuillarkCreateLoginWindow";

}  // namespace quillark::ui
