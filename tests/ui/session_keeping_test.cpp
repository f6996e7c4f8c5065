// The user's marketplace session as the window keeps it: cookies that any
// fetching work renewed (a tool of tab 6, a background watch) are written to
// cookies.txt when the work ends, and what is left unsaved when the program
// ends is written then.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/globals.h"
#include "app/watch_jobs.h"
#include "core/history/history_store.h"
#include "core/session/session_store.h"
#include "core/text/charset.h"
#include "core/watch/watch_store.h"
#include "tests/support/demo_item.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/watch/background_watches.h"

namespace quillark::ui {
namespace {

using namespace quillark::ui::testing;
using quillark::testing::RecordedRequest;
using quillark::testing::Response;

// cookies.txt holds the cookie `name` with the value "1".
bool SessionFileHolds(const std::string& name) {
  std::ifstream file(SessionFilePath());
  const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return saved.find("\t" + name + "\t1\n") != std::string::npos;
}

// The session holds the cookie `name` ("0") for the role's host, and every
// answer of the route renews it to "1" (answers renew the cookies a request
// carried).
void RenewOn(quillark::testing::FakeMarketplace& market, HostRole role, const std::string& path,
             const std::string& name) {
  SessionCookie held;
  const std::string host = market.Host(role);
  held.domain = host.substr(0, host.find(':'));
  held.name = name;
  held.value = "0";
  ProcessSession().Put(held, SessionNow());
  market.Handle(role, path, [earlier = market.HandlerOf(role, path), name](const RecordedRequest& r) {
    Response answer = earlier(r);
    answer.headers.emplace_back("Set-Cookie", name + "=1; Path=/");
    return answer;
  });
}

class SessionKeepingTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    quillark::testing::ServeBusyMarketplace(market);
    quillark::testing::ServeItemDemo(market, 0);
    OpenWindow();
    ProcessSession().Clear();
  }
  void TearDown() override {
    MainWindowFixture::TearDown();
    ProcessSession().Clear();
  }
};

TEST_F(SessionKeepingTest, RenewalsAreSavedWhenTheWorkThatGotThemEnds) {
  struct Case {
    const char* what;
    const char* cookie;
    std::function<void()> work;  // ends on its own, its answers renewing `cookie`
  } const cases[] = {
      {"a query of tab 6", "renewed_by_tool",
       [this] {
         RenewOn(market, HostRole::CategoryInfoHost, "/catinfo", "renewed_by_tool");
         Find<QLineEdit>("编辑框单品采集网址")
             ->setText(QString::fromStdString(market.Url(HostRole::TaobaoItemHost, "/pictures/item.htm?id=524375412093")));
         QTest::mouseClick(Button("按钮所在类目查询"), Qt::LeftButton);
       }},
      {"a background watch", "renewed_by_watch",
       [this] {
         RenewOn(market, HostRole::TaobaoSearchHost, "/search", "renewed_by_watch");
         SearchRequest request;
         request.keyword = G("连衣裙");
         request.pageCount = 1;
         Watch due;
         ASSERT_TRUE(SetSearchJob(request, {}, due).empty());
         due.schedule = WatchSchedule{ScheduleKind::Every, 60};
         due.enabled = true;
         ASSERT_NE(WatchStore(DefaultHistoryPath()).Add(due, std::time(nullptr)), 0);
         window->BackgroundRuns().CheckDue();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.work();
    ASSERT_TRUE(WaitUntil([&] { return SessionFileHolds(c.cookie); }, 30000));
  }
}

// Last in this file: it ends the program (the process-wide stop and the
// globals), as closing the window does.
TEST(SessionKeepingAtExit, TheProgramsEndSavesWhatIsLeftUnsaved) {
  ClosingProgram program(0);
  ASSERT_TRUE(program.data.isValid());
  MainWindow* window = program.Window();
  ASSERT_TRUE(WaitUntil([&] { return window->findChild<QPushButton*>(U8("按钮数据采集"))->isEnabled(); }));
  SessionCookie left;
  left.domain = program.market.Host(HostRole::TaobaoSearchHost).substr(
      0, program.market.Host(HostRole::TaobaoSearchHost).find(':'));
  left.name = "left_at_exit";
  left.value = "1";
  ProcessSession().Put(left, SessionNow());

  EXPECT_TRUE(CloseLastWindow(window));
  EXPECT_TRUE(EndProgram(program.windows, 15000));
  EXPECT_TRUE(SessionFileHolds("left_at_exit"));
  ProcessSession().Clear();
  ResetStopForTests();
  CreateGlobals();
}

}  // namespace
}  // namespace quillark::ui
