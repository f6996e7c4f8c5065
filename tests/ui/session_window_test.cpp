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
#include <fstream>

#include "app/search_session.h"
#include "core/lists/search_list.h"
#include "core/session/pacing.h"
#include "core/session/session_store.h"
#include "tests/support/login_wall.h"
#include "tests/support/marketplace_pages.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/session/login_host.h"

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

}  // namespace
}  // namespace quillark::ui::testing
