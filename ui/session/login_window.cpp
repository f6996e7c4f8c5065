/*
 * Builds a top-level login window: a browser view on its own unnamed web profile, plus a bar with
 * an import button, a log-out button, a request-interval spin box and a note label. Every effect
 * on the program goes through a LoginWindowServices callback, and each callback is checked before
 * use, so an unset service turns off its part. Cookies flow both ways: the profile's cookie store
 * reports added and removed marketplace cookies to the session, and HandSessionToBrowser copies
 * the session's cookies into the store before each openAt and after each import.
 * QuillarkCreateLoginWindow is the C entry point that builds the window.
 */
#include "ui/session/login_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace quillark::ui {
namespace {

// Turns a UTF-8 literal into a QString; every caption and object name here is written as UTF-8
// text.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

LoginWindow::LoginWindow(const LoginWindowServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window), services_(services) {
  setObjectName(U("登录窗口"));
  setWindowTitle(U("登录淘宝"));
  resize(900, 680);
  // A profile without a storage name is off the record: cookies, cache and
  // history stay in memory and go with the window.
  profile_ = new QWebEngineProfile(this);
  view_ = new QWebEngineView(this);
  view_->setObjectName(U("登录浏览器"));
  // The page is built on profile_ explicitly, because a view's default page would use Qt's default
  // profile instead of the private one.
  view_->setPage(new QWebEnginePage(profile_, view_));

  QWebEngineCookieStore* cookies = profile_->cookieStore();
  // A cookie is passed on only when the predicate exists and accepts it, so without
  // isMarketplaceCookie nothing is reported in either direction.
  connect(cookies, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& c) {
    if (services_.isMarketplaceCookie && services_.isMarketplaceCookie(c) && services_.cookieAdded)
      services_.cookieAdded(c);
  });
  connect(cookies, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& c) {
    if (services_.isMarketplaceCookie && services_.isMarketplaceCookie(c) && services_.cookieRemoved)
      services_.cookieRemoved(c);
  });

  auto* importButton = new QPushButton(U("导入Cookie文件"), this);
  importButton->setObjectName(U("导入Cookie文件"));
  connect(importButton, &QPushButton::clicked, this, &LoginWindow::ImportFile);
  auto* logOutButton = new QPushButton(U("退出登录"), this);
  logOutButton->setObjectName(U("退出登录"));
  connect(logOutButton, &QPushButton::clicked, this, &LoginWindow::LogOut);
  auto* paceLabel = new QLabel(U("请求间隔（毫秒）"), this);
  pace_ = new QSpinBox(this);
  pace_->setObjectName(U("请求间隔（毫秒）"));
  // The interval runs from 0 to 600000 ms (ten minutes), moving by half a second per step.
  pace_->setRange(0, 600000);
  pace_->setSingleStep(500);
  // The spin box takes the program's current interval, or 0 when no getter is given; the connect
  // comes after this, so the starting value is not sent back through setPaceMs.
  pace_->setValue(services_.paceMs ? services_.paceMs() : 0);
  connect(pace_, &QSpinBox::valueChanged, this, [this](int ms) {
    if (services_.setPaceMs) services_.setPaceMs(ms);
  });
  note_ = new QLabel(this);
  note_->setObjectName(U("登录提示"));

  auto* bar = new QHBoxLayout;
  bar->addWidget(importButton);
  bar->addWidget(logOutButton);
  bar->addSpacing(16);
  bar->addWidget(paceLabel);
  bar->addWidget(pace_);
  bar->addWidget(note_, 1);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  column->addLayout(bar);
  column->addWidget(view_, 1);
}

LoginWindow::~LoginWindow() {
  // The page goes before its profile, or the engine warns of a profile
  // released while a page still uses it.
  delete view_;
  view_ = nullptr;
}

void LoginWindow::HandSessionToBrowser() {
  if (!services_.sessionCookies) return;
  QWebEngineCookieStore* cookies = profile_->cookieStore();
  // Each cookie is set with its origin, so a host-only cookie (one with no domain) lands on that
  // origin's host; nothing is deleted here, so browser cookies missing from the session stay.
  for (const BrowserCookie& c : services_.sessionCookies()) cookies->setCookie(c.cookie, c.origin);
}

void LoginWindow::openAt(const QUrl& url) {
  // The session's cookies go in before the page is loaded, so the page's requests can carry them.
  HandSessionToBrowser();
  // Clears an import or log-out note left from an earlier opening.
  note_->clear();
  view_->setUrl(url);
  // Calling show, raise and activateWindow together also brings an already open window to the
  // front.
  show();
  raise();
  activateWindow();
}

void LoginWindow::ImportFile() {
  // Both services are needed; without either one the button does nothing.
  if (!services_.chooseCookieFile || !services_.importFile) return;
  const QString path = services_.chooseCookieFile(this);
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  note_->setText(U("正在导入……"));
  // The service calls back on the window thread, and only while the window exists. The browser
  // then gets the session's cookies again, now including those from the file.
  services_.importFile(this, path, [this](const QString& line) {
    note_->setText(line);
    HandSessionToBrowser();
  });
}

void LoginWindow::LogOut() {
  if (!services_.logOut) return;
  // The browser store is emptied only in done, which runs once the session store was emptied, so a
  // cancelled log-out leaves the browser's cookies in place.
  services_.logOut(this, [this] {
    profile_->cookieStore()->deleteAllCookies();
    note_->setText(U("已退出登录"));
  });
}

}  // namespace quillark::ui

// C linkage keeps the name unmangled, so it matches kCreateLoginWindowSymbol; the window belongs
// to parent when one is given.
extern "C" Q_DECL_EXPORT QWidget* QuillarkCreateLoginWindow(const quillark::ui::LoginWindowServices& services,
                                                            QWidget* parent) {
  return new quillark::ui::LoginWindow(services, parent);
}
