#include "ui/session/login_host.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLibrary>
#include <QMouseEvent>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "core/io/read_file.h"
#include "core/session/pacing.h"
#include "core/session/session_store.h"
#include "core/threads/threads.h"
#include "core/web/hosts.h"
#include "ui/message_box.h"
#include "ui/qt_text.h"
#include "ui/session/login_window_port.h"
#include "ui/window_handle.h"

namespace quillark::ui {
namespace {

constexpr const char* kPaceKey = "session/paceMs";
// A change is saved once the session has been quiet this long: the end of
// whatever fetching renewed it (a tab's run, a tool, a background watch).
constexpr int kSaveWhenQuietMs = 1000;

// The roles whose hosts are the marketplace's: the login window keeps their
// cookies only. The others (JD, the price history, the outside services, the
// maker's site) are other parties, whose cookies are no part of the login.
constexpr HostRole kMarketplaceRoles[] = {
    HostRole::TaobaoSearchHost,     HostRole::TaobaoMobileSearchHost, HostRole::TmallMobileSearchHost,
    HostRole::TaobaoItemHost,       HostRole::TmallItemHost,          HostRole::TmallMobileItemHost,
    HostRole::ItemModuleHost,       HostRole::TmallMobileShopDomain,  HostRole::TmallSkipHost,
    HostRole::TmallMobileDetailHost, HostRole::TmallRateHost,         HostRole::CategoryInfoHost,
    HostRole::TmallCampaignHost,    HostRole::TaobaoSuggestHost,      HostRole::TmallMealHost,
    HostRole::TaobaoH5Host,         HostRole::TaobaoCouponHost,       HostRole::TaobaoShopMobileHost,
    HostRole::TaobaoLoginHost,
};

// The window's settings, beside the history in the data folder.
QSettings Settings() {
  return QSettings(QString::fromStdString(DataFolder() + "/window.ini"), QSettings::IniFormat);
}

BrowserCookie ToBrowser(const SessionCookie& c) {
  QNetworkCookie out(QByteArray::fromStdString(c.name), QByteArray::fromStdString(c.value));
  // A host-only cookie has no domain of its own; the browser takes the
  // origin's host then, and refuses it without one.
  if (!c.hostOnly) out.setDomain(QStringLiteral(".") + QString::fromStdString(c.domain));
  out.setPath(QString::fromStdString(c.path));
  out.setSecure(c.secure);
  out.setHttpOnly(c.httpOnly);
  if (c.expires != 0) out.setExpirationDate(QDateTime::fromSecsSinceEpoch(c.expires, Qt::UTC));
  QUrl origin;
  origin.setScheme(c.secure ? QStringLiteral("https") : QStringLiteral("http"));
  origin.setHost(QString::fromStdString(c.domain));
  origin.setPath(QStringLiteral("/"));
  return BrowserCookie{out, origin};
}

SessionCookie FromBrowser(const QNetworkCookie& c) {
  SessionCookie out;
  QString domain = c.domain().toLower();
  out.hostOnly = !domain.startsWith(QLatin1Char('.'));
  while (domain.startsWith(QLatin1Char('.'))) domain.remove(0, 1);
  out.domain = domain.toStdString();
  out.path = c.path().isEmpty() ? std::string("/") : c.path().toStdString();
  out.secure = c.isSecure();
  out.httpOnly = c.isHttpOnly();
  out.expires = c.isSessionCookie() ? 0 : c.expirationDate().toSecsSinceEpoch();
  out.name = c.name().toStdString();
  out.value = c.value().toStdString();
  return out;
}

// The cookie's domain would be sent to (or is a parent domain of) a host of
// the marketplace's roles.
bool IsMarketplaceCookie(const QNetworkCookie& c) {
  const SessionCookie s = FromBrowser(c);
  if (s.domain.empty()) return false;
  for (HostRole role : kMarketplaceRoles) {
    std::string host = HostOf(role);
    if (const std::size_t scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
    host = host.substr(0, host.find(':'));
    if (DomainMatches(host, s.domain) || DomainMatches(s.domain, host)) return true;
  }
  return false;
}

struct Host {
  QPointer<QWidget> window;
  QPointer<QTimer> saveWhenQuiet;
  bool loadFailed = false;
  std::vector<std::function<void()>> whenClosed;
  std::vector<QPointer<QLabel>> links;
  QString nextCookieFile;
  bool answerCookieFile = false;
};

Host& TheHost() {
  static Host host;
  return host;
}

// One save at a time, on a worker (the file is synced to disk, which may
// take long): a save asked for while one runs is made when it ends.
struct Saver {
  std::mutex mutex;
  bool running = false;
  bool again = false;
};

Saver& TheSaver() {
  // Never destroyed: a save may still run while the process ends.
  static auto* saver = new Saver();
  return *saver;
}

void SaveSession() {
  Saver& saver = TheSaver();
  {
    std::lock_guard lock(saver.mutex);
    if (saver.running) {
      saver.again = true;
      return;
    }
    saver.running = true;
  }
  const bool started = RunInWorker([&saver] {
    for (;;) {
      // A session that cannot be written stays in memory for the next save.
      SaveProcessSessionIfChanged();
      std::lock_guard lock(saver.mutex);
      if (!saver.again) {
        saver.running = false;
        return;
      }
      saver.again = false;
    }
  });
  if (!started) {
    std::lock_guard lock(saver.mutex);
    saver.running = saver.again = false;
  }
}

// The session changed (window thread): it is saved once changes stop for a
// moment, so a run of renewals is written once, when the work ends.
void SessionChanged(QObject& owner) {
  Host& host = TheHost();
  if (!host.saveWhenQuiet) {
    host.saveWhenQuiet = new QTimer(&owner);
    host.saveWhenQuiet->setSingleShot(true);
    host.saveWhenQuiet->setInterval(kSaveWhenQuietMs);
    QObject::connect(host.saveWhenQuiet, &QTimer::timeout, [] { SaveSession(); });
  }
  host.saveWhenQuiet->start();
}

void RefreshLinks() {
  const std::vector<std::string> domains = ProcessSession().Domains();
  QStringList names;
  for (const std::string& d : domains) names << QString::fromStdString(d);
  for (const QPointer<QLabel>& link : TheHost().links) {
    if (!link) continue;
    link->setText(names.isEmpty() ? U("登录") : U("已登录"));
    link->setToolTip(names.join(QStringLiteral("\n")));
  }
}

// Told of the window's closing (hiding): runs what waited for it. The
// system hides a window it minimises too (a spontaneous hide): the user is
// still at it then, maybe scanning the QR code with a phone.
class CloseWatcher : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && !event->spontaneous() && watched == TheHost().window.data()) {
      SaveSession();
      auto waiting = std::move(TheHost().whenClosed);
      TheHost().whenClosed.clear();
      for (auto& f : waiting)
        if (f) f();
    }
    return QObject::eventFilter(watched, event);
  }
};

LoginWindowServices Services() {
  LoginWindowServices s;
  s.sessionCookies = [] {
    QList<BrowserCookie> out;
    for (const SessionCookie& c : ProcessSession().Cookies()) out << ToBrowser(c);
    return out;
  };
  s.isMarketplaceCookie = &IsMarketplaceCookie;
  s.cookieAdded = [](const QNetworkCookie& c) { ProcessSession().Put(FromBrowser(c), SessionNow()); };
  s.cookieRemoved = [](const QNetworkCookie& c) { ProcessSession().Remove(FromBrowser(c)); };
  s.importFile = [](QWidget* window, const QString& path, std::function<void(const QString&)> done) {
    const WindowHandle<QWidget> handle(window);
    const auto tell = [handle, done](const QString& line) {
      handle.Post([done, line](QWidget&) {
        if (done) done(line);
      });
    };
    const bool started = RunInWorker([file = path.toStdString(), tell] {
      std::string bytes;
      const std::string error = ReadRegularFile(file, 16u * 1024u * 1024u, "16 MB", bytes);
      if (!error.empty()) return tell(QString::fromStdString(error));
      const std::int64_t now = SessionNow();
      const CookieFileRead read = ParseCookieFile(bytes, now);
      for (const SessionCookie& c : read.cookies) ProcessSession().Put(c, now);
      SaveSession();
      tell(U("已导入") + QString::number(read.cookies.size()) + U("个Cookie，跳过") +
           QString::number(read.badLines) + U("行无法读取的内容"));
    });
    if (!started) tell(U("无法导入：工作线程未能启动"));
  };
  s.logOut = [](QWidget* window, std::function<void()> done) {
    MessageBoxRequest ask;
    ask.text = U("退出登录将清除保存的登录信息（Cookie），确定吗？");
    ask.icon = QMessageBox::Question;
    ask.buttons = QMessageBox::Yes | QMessageBox::No;
    ShowMessageBox(window, ask, [done = std::move(done)](QMessageBox::StandardButton b) {
      if (b != QMessageBox::Yes) return;
      ProcessSession().Clear();
      SaveSession();
      if (done) done();
    });
  };
  s.paceMs = [] { return RequestPaceMs(); };
  s.setPaceMs = [](int ms) {
    SetRequestPaceMs(ms);
    Settings().setValue(QString::fromLatin1(kPaceKey), ms);
  };
  s.chooseCookieFile = [](QWidget* window) {
    if (TheHost().answerCookieFile) return TheHost().nextCookieFile;
    return QFileDialog::getOpenFileName(window, U("导入Cookie文件"), QString(),
                                        U("Cookie文件 (*.txt);;所有文件 (*)"));
  };
  return s;
}

// The module beside the program, else where the build put it.
CreateLoginWindowFunction LoadModule() {
  QStringList places = {QCoreApplication::applicationDirPath() + QStringLiteral("/libquillark_login.so")};
#ifdef QUILLARK_LOGIN_MODULE
  places << QStringLiteral(QUILLARK_LOGIN_MODULE);
#endif
  for (const QString& place : places) {
    QLibrary library(place);
    if (auto create = reinterpret_cast<CreateLoginWindowFunction>(library.resolve(kCreateLoginWindowSymbol)))
      return create;
  }
  return nullptr;
}

class LoginLink : public QLabel {
 public:
  explicit LoginLink(QWidget* parent) : QLabel(U("登录"), parent) { setCursor(Qt::PointingHandCursor); }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) OpenLoginWindow();
    QLabel::mousePressEvent(event);
  }
};

}  // namespace

QLabel* CreateLoginLink(QWidget* parent) {
  static const bool paceRead = [] {
    SetRequestPaceMs(Settings().value(QString::fromLatin1(kPaceKey), 0).toInt());
    return true;
  }();
  (void)paceRead;
  auto* link = new LoginLink(parent);
  link->setObjectName(U("登录"));
  link->setStyleSheet(QStringLiteral("color: #1a5fb4; text-decoration: underline;"));
  TheHost().links.emplace_back(link);
  const WindowHandle<QLabel> handle(link);
  // Told on the changing thread, for every cookie: one call waits on the
  // window thread at a time.
  auto posted = std::make_shared<std::atomic<bool>>(false);
  ProcessSession().SetChangeListener([handle, posted] {
    if (posted->exchange(true)) return;
    handle.Post([posted](QLabel& label) {
      posted->store(false);
      RefreshLinks();
      SessionChanged(label);
    });
  });
  RefreshLinks();
  return link;
}

void OpenLoginWindow(const QUrl& url, std::function<void()> closed) {
  Host& host = TheHost();
  if (!host.window && !host.loadFailed) {
    if (CreateLoginWindowFunction create = LoadModule()) {
      // Owned by the main window, so it goes (browser page before profile) when that does.
      QWidget* owner = nullptr;
      for (const QPointer<QLabel>& link : host.links)
        if (link) owner = link->window();
      host.window = create(Services(), owner);
      host.window->setAttribute(Qt::WA_DeleteOnClose, false);
      host.window->installEventFilter(new CloseWatcher(host.window));
    } else {
      host.loadFailed = true;
    }
  }
  if (!host.window) {
    MessageBoxRequest box;
    box.text = U("无法打开登录窗口（缺少浏览器组件）。请在浏览器中登录后，用 quillark-cli session import 导入 Cookie。");
    box.icon = QMessageBox::Warning;
    ShowMessageBox(nullptr, box, [closed = std::move(closed)](QMessageBox::StandardButton) {
      if (closed) closed();
    });
    return;
  }
  if (closed) host.whenClosed.push_back(std::move(closed));
  const QUrl page = url.isEmpty() ? QUrl(QString::fromStdString(UrlFor(HostRole::TaobaoLoginHost, "https",
                                                                        std::string(kLoginPagePath))))
                                  : url;
  QMetaObject::invokeMethod(host.window, "openAt", Q_ARG(QUrl, page));
}

std::shared_ptr<CollectionRun> RunOfToken(const std::vector<std::shared_ptr<CollectionRun>>& runs,
                                          const std::shared_ptr<const CancelToken>& token) {
  for (const std::shared_ptr<CollectionRun>& run : runs)
    if (token && run->Token() == token) return run;
  return nullptr;
}

void PauseForLogin(const std::string& address, std::weak_ptr<CollectionRun> run) {
  OpenLoginWindow(QUrl::fromEncoded(QByteArray::fromStdString(address)), [run = std::move(run)] {
    if (const auto r = run.lock()) r->Resume();
  });
}

QString VerificationPauseText() { return U("需要登录或验证：请在弹出的窗口中完成后继续"); }

QWidget* LoginWindowIfOpened() { return TheHost().window; }

void SetCookieFileAnswerForTests(QString path) {
  TheHost().answerCookieFile = true;
  TheHost().nextCookieFile = std::move(path);
}

}  // namespace quillark::ui
