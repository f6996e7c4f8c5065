// The login window (its own module, loaded on first open) and a collection
// paused by the marketplace's login wall: the user logs in through the
// embedded browser against the fake login page, the session takes the
// cookies, and the paused run goes on to the end with every row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QWebEngineView>
#include <QtTest/QTest>
#include <atomic>
#include <fstream>
#include <memory>

#include "app/search_session.h"
#include "app/shop_session.h"
#include "core/lists/search_list.h"
#include "core/session/pacing.h"
#include "core/session/session_store.h"
#include "tests/support/demo_shop.h"
#include "tests/support/login_wall.h"
#include "tests/support/marketplace_pages.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/session/login_host.h"
#include "ui/shop/shop_tab.h"

namespace quillark::ui::testing {
namespace {

class LoginWindowTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    // Chromium refuses to start as root with its sandbox on; a test run as
    // root (a container, CI) switches it off, the program never does.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    quillark::testing::ServeBusyMarketplace(market);
    quillark::testing::ServeLoginWall(market, quillark::testing::WallKind::Redirect);
    OpenWindow();
  }
  QWidget* LoginWindow() const { return LoginWindowIfOpened(); }
  QWebEngineView* Browser() const {
    return LoginWindow() != nullptr ? LoginWindow()->findChild<QWebEngineView*>(U8("登录浏览器")) : nullptr;
  }
  // Waits until the browser has loaded a page titled `title` from an
  // address starting with `prefix` (the title is there once the page is).
  bool WaitForPage(const char* title, const std::string& prefix) {
    return WaitUntil(
        [&] {
          QWebEngineView* view = Browser();
          return view != nullptr && view->title() == U8(title) &&
                 view->url().toString().startsWith(QString::fromStdString(prefix)) && !view->page()->isLoading();
        },
        60000);
  }
  // What the user does on the fake login page: submit its form.
  void SubmitLogin() { Browser()->page()->runJavaScript(QStringLiteral("document.forms[0].submit();")); }
  // The collection's requests (the login's redirects visit the same host).
  std::vector<quillark::testing::RecordedRequest> SearchPages() const {
    std::vector<quillark::testing::RecordedRequest> out;
    for (const auto& r : market.RequestsTo(HostRole::TaobaoSearchHost))
      if (r.path == "/search") out.push_back(r);
    return out;
  }
  static bool SessionHoldsCookie(const std::string& name) {
    for (const SessionCookie& c : ProcessSession().Cookies())
      if (c.name == name) return true;
    return false;
  }
  // The role's host as a cookie names it (no port).
  std::string HostName(HostRole role) const {
    const std::string host = market.Host(role);
    return host.substr(0, host.find(':'));
  }
  bool SessionHoldsTheLogin() {
    return ProcessSession().CookieHeaderFor(market.Url(HostRole::TaobaoSearchHost, "/search"), SessionNow())
        .find("quillark_demo_login=ok") != std::string::npos;
  }
};

TEST_F(LoginWindowTest, LoggingInThroughTheBrowserFillsTheSession) {
  auto* link = Find<QLabel>("登录");
  EXPECT_EQ(link->text(), U8("登录"));
  EXPECT_EQ(LoginWindow(), nullptr) << "the browser is not loaded before the window first opens";
  QTest::mouseClick(link, Qt::LeftButton);
  ASSERT_NE(LoginWindow(), nullptr);
  ASSERT_TRUE(WaitForPage("登录", market.Url(HostRole::TaobaoLoginHost, std::string(kLoginPagePath))));
  SubmitLogin();
  ASSERT_TRUE(WaitForPage("登录成功", market.Url(HostRole::TaobaoLoginHost, "/member/done.htm")));
  ASSERT_TRUE(WaitUntil([&] { return SessionHoldsTheLogin(); }));
  // Every walled host got its cookie, and only marketplace hosts count.
  for (HostRole role : quillark::testing::WalledHosts())
    EXPECT_NE(ProcessSession().CookieHeaderFor(market.Url(role, "/x"), SessionNow()).find("quillark_demo_login=ok"),
              std::string::npos)
        << HostRoleName(role);
  EXPECT_TRUE(WaitUntil([&] { return link->text() == U8("已登录"); }));
  EXPECT_TRUE(link->toolTip().contains(QString::fromStdString(market.Host(HostRole::TaobaoSearchHost)).section(':', 0, 0)));

  // The pacing box is kept in the window's settings and applies at once.
  auto* pace = LoginWindow()->findChild<QSpinBox*>(U8("请求间隔（毫秒）"));
  ASSERT_NE(pace, nullptr);
  pace->setValue(1500);
  EXPECT_EQ(RequestPaceMs(), 1500);
  pace->setValue(0);

  // Closing saves the session, private to the user.
  LoginWindow()->close();
  ASSERT_TRUE(WaitUntil([&] { return !ProcessSession().Changed(); }));
  const std::string file = SessionFilePath();
  EXPECT_NE(std::ifstream(file).peek(), std::ifstream::traits_type::eof());

  // 退出登录 asks, then empties the session.
  MessageRecorder answers(QMessageBox::Yes);
  OpenLoginWindow();
  QTest::mouseClick(LoginWindow()->findChild<QPushButton*>(U8("退出登录")), Qt::LeftButton);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_TRUE(ProcessSession().Empty());
  EXPECT_TRUE(WaitUntil([&] { return link->text() == U8("登录"); }));
  LoginWindow()->close();
}

TEST_F(LoginWindowTest, AWalledCollectionPausesAndGoesOnAfterTheLogin) {
  MessageRecorder messages;
  TypeText(Find<QLineEdit>("编辑框1"), U8("连衣裙"));
  Find<QSlider>("滑块条1")->setValue(2);
  QTest::mouseClick(Button("按钮数据采集"), Qt::LeftButton);

  // The run pauses at page 1: the pane says so and the window opens on the login page.
  ASSERT_TRUE(WaitUntil(
      [&] {
        window->UpdateProgress();
        return window->ProgressPane()->text().contains(U8("需要登录或验证：请在弹出的窗口中完成后继续"));
      },
      30000));
  ASSERT_TRUE(
      WaitForPage("登录", market.Url(HostRole::TaobaoLoginHost, std::string(kLoginPagePath) + "?redirectURL=")));
  EXPECT_EQ(SearchPages().size(), 1u) << "nothing more is asked while paused";
  EXPECT_TRUE(Button("按钮停止采集")->isEnabled());

  SubmitLogin();
  ASSERT_TRUE(WaitUntil([&] { return SessionHoldsTheLogin(); }, 60000));
  LoginWindow()->close();

  auto run = window->Search().collection.CurrentRun();
  ASSERT_TRUE(WaitUntil([&] { return run->Progress().finished; }, 30000));
  const CollectionProgress p = run->Progress();
  EXPECT_TRUE(p.problems.empty());
  const TextTable& list = window->Search().list;
  EXPECT_EQ(list.RowCount(), 48 + 44);
  for (int r = 0; r < list.RowCount(); ++r) EXPECT_FALSE(list.Cell(r, kColItemId).empty()) << r;
  const auto requests = SearchPages();
  ASSERT_EQ(requests.size(), 3u) << "page 1 walled, page 1 again, page 2";
  EXPECT_TRUE(quillark::testing::CarriesLoginCookie(requests[1]));
  EXPECT_TRUE(quillark::testing::CarriesLoginCookie(requests[2]));
}

// Minimising the window while the user scans the QR code is not closing
// it: a paused run waits on.
TEST_F(LoginWindowTest, MinimisingTheWindowIsNotClosingIt) {
  int closed = 0;
  OpenLoginWindow(QUrl(), [&closed] { ++closed; });
  ASSERT_TRUE(WaitForPage("登录", market.Url(HostRole::TaobaoLoginHost, std::string(kLoginPagePath))));
  LoginWindow()->showMinimized();
  ASSERT_TRUE(WaitForPostedCalls());
  EXPECT_EQ(closed, 0);
  LoginWindow()->showNormal();
  ASSERT_TRUE(WaitForPostedCalls());
  EXPECT_EQ(closed, 0);
  LoginWindow()->close();
  EXPECT_EQ(closed, 1);
}

// The session's cookies reach the browser, host-only ones too (they need
// the host they belong to); and of what the browser receives, only the
// marketplace's cookies enter the session, not another role's.
TEST_F(LoginWindowTest, TheBrowserGetsEverySessionCookieAndGivesBackOnlyTheMarketplaces) {
  ProcessSession().Clear();
  SessionCookie hostOnly;
  hostOnly.domain = HostName(HostRole::TaobaoLoginHost);
  hostOnly.hostOnly = true;
  hostOnly.path = "/";
  hostOnly.name = "host_only_session";
  hostOnly.value = "kept";
  ProcessSession().Put(hostOnly, SessionNow());
  market.ClearRequests();
  OpenLoginWindow();
  ASSERT_TRUE(WaitForPage("登录", market.Url(HostRole::TaobaoLoginHost, std::string(kLoginPagePath))));
  bool sent = false;
  for (const auto& r : market.RequestsTo(HostRole::TaobaoLoginHost))
    if (r.path == kLoginPagePath) sent = sent || r.Header("Cookie").find("host_only_session=kept") != std::string::npos;
  EXPECT_TRUE(sent) << "the login page was asked for without the session's host-only cookie";

  struct Page {
    HostRole role;
    const char* cookie;
  } const pages[] = {
      {HostRole::JdSuggestHost, "jd_role_cookie"},
      {HostRole::PriceHistoryHost, "price_history_role_cookie"},
      {HostRole::KeywordCategoryHost, "keyword_category_role_cookie"},
      {HostRole::TaobaoSearchHost, "marketplace_cookie"},  // last: once it is in, the others had their chance
  };
  for (const Page& p : pages) {
    quillark::testing::Response answer = quillark::testing::Ok(
        std::string("<!DOCTYPE html><html><head><title>") + p.cookie + "</title></head><body></body></html>");
    answer.headers.emplace_back("Set-Cookie", std::string(p.cookie) + "=1; Path=/");
    market.Serve(p.role, "/set-cookie", answer);
    Browser()->setUrl(QUrl(QString::fromStdString(market.Url(p.role, "/set-cookie"))));
    ASSERT_TRUE(WaitForPage(p.cookie, market.Url(p.role, "/set-cookie"))) << p.cookie;
  }
  ASSERT_TRUE(WaitUntil([] { return SessionHoldsCookie("marketplace_cookie"); }));
  for (const Page& p : pages) {
    if (p.role != HostRole::TaobaoSearchHost) {
      EXPECT_FALSE(SessionHoldsCookie(p.cookie)) << p.cookie;
    }
  }
  LoginWindow()->close();
  ProcessSession().Clear();
}

// A cookie file is read, taken in and saved on a worker: the click returns
// at once and the line comes when the import is done.
TEST_F(LoginWindowTest, ImportingACookieFileLeavesTheWindowThread) {
  ProcessSession().Clear();
  const std::string file = dataDir.path().toStdString() + "/import.txt";
  {
    std::ofstream out(file, std::ios::binary);
    out << "# Netscape HTTP Cookie File\n";
    // A big file, as a browser's export of every site is.
    const std::string filler = "# " + std::string(1000, 'x') + "\n";
    for (int i = 0; i < 12000; ++i) out << filler;
    for (const char* name : {"imported_one", "imported_two"})
      out << HostName(HostRole::TaobaoSearchHost) << "\tFALSE\t/\tFALSE\t0\t" << name << "\tv\n";
  }
  OpenLoginWindow();
  ASSERT_NE(LoginWindow(), nullptr);
  SetCookieFileAnswerForTests(QString::fromStdString(file));
  auto* note = LoginWindow()->findChild<QLabel*>(U8("登录提示"));
  ASSERT_NE(note, nullptr);
  QTest::mouseClick(LoginWindow()->findChild<QPushButton*>(U8("导入Cookie文件")), Qt::LeftButton);
  EXPECT_FALSE(note->text().startsWith(U8("已导入"))) << "imported on the window thread";
  ASSERT_TRUE(WaitUntil([&] { return note->text().startsWith(U8("已导入2个Cookie")); }, 30000))
      << note->text().toStdString();
  EXPECT_TRUE(SessionHoldsCookie("imported_one") && SessionHoldsCookie("imported_two"));
  ASSERT_TRUE(WaitUntil([&] {
    std::ifstream saved(SessionFilePath());
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    return text.find("imported_two") != std::string::npos;
  }));
  SetCookieFileAnswerForTests({});
  LoginWindow()->close();
  ProcessSession().Clear();
}

// Tab 5's runs overlap: the run that met the wall is the one paused and the
// one that goes on when the window closes, not the newest.
TEST_F(LoginWindowTest, TheRunThatMetTheWallIsTheOneThatGoesOn) {
  MessageRecorder messages;
  quillark::testing::ShopDemo demo;
  demo.items = 24;
  quillark::testing::ServeShop(market, demo);
  const auto open = market.HandlerOf(HostRole::TmallMobileShopDomain, "/shop/shop_auction_search.do");
  auto walled = std::make_shared<std::atomic<bool>>(true);
  market.Handle(HostRole::TmallMobileShopDomain, "/shop/shop_auction_search.do",
                [this, open, walled](const quillark::testing::RecordedRequest& r) {
                  if (*walled && r.host.rfind("walled.", 0) == 0)
                    return quillark::testing::Ok(quillark::testing::LoginFormPage(market, "验证"));
                  return open(r);
                });
  ShopTab* shop = window->Page<ShopTab>();
  shop->AddressBox()->setText(U8("http://walled.tmall.com"));
  QTest::mouseClick(shop->CollectButton(), Qt::LeftButton);
  const auto walledRun = shop->Session().collection.CurrentRun();
  shop->AddressBox()->setText(U8("http://open.tmall.com"));
  QTest::mouseClick(shop->CollectButton(), Qt::LeftButton);
  const auto newer = shop->Session().collection.CurrentRun();
  ASSERT_TRUE(walledRun && newer && walledRun != newer);

  ASSERT_TRUE(WaitUntil([&] { return walledRun->Progress().paused && LoginWindow() && LoginWindow()->isVisible(); },
                        30000));
  *walled = false;  // the user passed the check
  LoginWindow()->close();
  ASSERT_TRUE(WaitUntil([&] { return walledRun->Progress().finished; }, 30000)) << "the walled run waits on";
  ASSERT_TRUE(WaitUntil([&] { return newer->Progress().finished; }, 30000));
  EXPECT_EQ(shop->Session().list.RowCount(), 2 * demo.items);
}

}  // namespace
}  // namespace quillark::ui::testing
