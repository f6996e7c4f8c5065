// Login and verification pages: how they are told from an empty page, the
// markers file, and what the page loop does with them (pause and go on,
// or stop), against the fake marketplace's login wall.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/collect/collection_run.h"
#include "core/collect/page_loop.h"
#include "core/model/surface.h"
#include "core/session/session_store.h"
#include "core/session/verification.h"
#include "core/text/charset.h"
#include "core/web/http.h"
#include "tests/cli/cli_process.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/login_wall.h"
#include "tests/support/marketplace_pages.h"
#include "tests/support/wait_until.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::RecordedRequest;

// Each case gives NeedsVerification a final address and a page body, with "login.taobao.com" as
// the login host and two markers. Case and port do not matter for the host, but it must match as a
// whole, so "login.taobao.com.cn" is no match. A marker counts wherever it appears: in the
// address, or in the page text as either UTF-8 or GBK bytes.
TEST(Verification, ToldFromAnEmptyPageByHostAddressOrText) {
  const std::vector<std::string> markers = {"_____tmd_____", "请按住滑块"};
  struct Case {
    const char* name;
    std::string finalUrl, page;
    bool needed;
  };
  const Case cases[] = {
      {"redirected to the login host", "https://login.taobao.com/member/login.jhtml?redirectURL=x", "", true},
      {"the login host in capitals, with a port", "http://LOGIN.taobao.com:8080/", "<html></html>", true},
      {"a marker in the address", "https://s.taobao.com/_____tmd_____/punish?x5secdata=1", "", true},
      {"a marker in the page (UTF-8)", "https://s.taobao.com/search", "<p>请按住滑块，拖动到最右边</p>", true},
      {"a marker in the page (GBK)", "https://s.taobao.com/search", Utf8ToGbk("<p>请按住滑块</p>"), true},
      {"an empty result page", "https://s.taobao.com/search?q=x", "<html>没有找到相关宝贝</html>", false},
      {"a host that merely starts like the login host", "https://login.taobao.com.cn/", "", false},
      {"no answer at all", "", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NeedsVerification(c.finalUrl, c.page, "login.taobao.com", markers), c.needed) << c.name;
  // With an empty login host and no markers there is nothing to match, so any page passes as not
  // walled.
  EXPECT_FALSE(NeedsVerification("https://s.taobao.com/", "anything", "", {})) << "no login host, no markers";
}

// Points the data directory at a private temporary folder so no markers file exists yet. The first
// load must create the file, return the defaults, and write each default on a line of its own.
TEST(Verification, MarkersFileIsCreatedWithTheDefaultsAndThenRead) {
  const std::string dir = testing::PrivateTempDir() + "/markers-data";
  // The previous value is remembered so it can be set back at the end of the test.
  const char* before = std::getenv("QUILLARK_DATA_DIR");
  const std::string keep = before != nullptr ? before : "";
  ::setenv("QUILLARK_DATA_DIR", dir.c_str(), 1);
  EXPECT_EQ(LoadVerificationMarkers(), DefaultVerificationMarkers());
  const std::string written = testing::ReadFile(VerificationMarkersPath());
  for (const std::string& m : DefaultVerificationMarkers()) EXPECT_NE(written.find(m + "\n"), std::string::npos) << m;
  {
    // A hand-written file: the load must skip the "#" line and the blank line and trim the spaces
    // and the CR, leaving "自定义标记" then "other", in file order.
    std::ofstream out(VerificationMarkersPath(), std::ios::trunc);
    out << "# mine\n\n  自定义标记  \r\nother\n";
  }
  EXPECT_EQ(LoadVerificationMarkers(), (std::vector<std::string>{"自定义标记", "other"}));
  ::setenv("QUILLARK_DATA_DIR", keep.c_str(), 1);
}

// A watcher that pauses the run and lets the test see when it did.
class Pauser : public RunObserver {
 public:
  // pauses_ is what OnVerificationNeeded answers. True asks the run to pause and wait for the
  // user; false lets it stop at the page.
  explicit Pauser(bool pauses) : pauses_(pauses) {}
  void OnRunState(RunState) override {}
  // Called on the page loop's thread. The mutex guards addresses, which the test thread reads.
  bool OnVerificationNeeded(const std::string& address) override {
    std::lock_guard lock(mutex);
    addresses.push_back(address);
    return pauses_;
  }
  std::mutex mutex;
  std::vector<std::string> addresses;

 private:
  bool pauses_;
};

// Polls the run's progress for up to 30 s; false means the run never reached the paused state.
bool WaitUntilPaused(const CollectionRun& run) {
  return testing::WaitUntil([&] { return run.Progress().paused; }, 30000);
}

// Counts the items on a page as the occurrences of "\"nid\"", searching again from one past each
// match.
int CountItems(const std::string& page) {
  int n = 0;
  for (std::size_t at = page.find("\"nid\""); at != std::string::npos; at = page.find("\"nid\"", at + 1)) ++n;
  return n;
}

class WallLoop : public ::testing::Test {
 protected:
  // Empties the process-wide session so no login cookie from another test gets past the wall, then
  // serves the ordinary busy marketplace.
  WallLoop() {
    ProcessSession().ReplaceAll({});
    testing::ServeBusyMarketplace(market_);
  }
  // Cleared again on the way out, so the cookie set by LogIn does not reach later tests.
  ~WallLoop() override { ProcessSession().ReplaceAll({}); }

  // Pages are addressed by offset, 44 items apart: page 1 is s=0 and page 2 is s=44.
  std::string PageUrl(int page) const {
    return market_.Url(HostRole::TaobaoSearchHost, "/search?q=x&tab=all&s=" + std::to_string((page - 1) * 44));
  }
  PageSteps Steps() const {
    PageSteps steps;
    steps.address = [this](int page) { return PageUrl(page); };
    // The answer is turned into GBK, as the marketplace sends it. It counts as failed on a status
    // of 400 or more or on any curl error. The final address is passed on, so a redirect to the
    // login host can be seen.
    steps.fetch = [this](int page) {
      RequestResult result;
      const std::string bytes = HttpInetRequest(PageUrl(page), nullptr, RequestProfile::ListingPage, &result);
      return PageAnswer{Utf8ToGbk(bytes), result.status >= 400 || result.curlCode != 0, result.finalUrl};
    };
    // A page yields its item count, and it counts as a real page only when it holds at least one
    // item.
    steps.take = [](int, const std::string& text) {
      const int items = CountItems(text);
      return PageYield{items, items > 0};
    };
    return steps;
  }
  std::vector<RecordedRequest> SearchRequests() const { return market_.RequestsTo(HostRole::TaobaoSearchHost); }
  // What the login window would take from the browser.
  void LogIn() {
    // A cookie for localhost, where the fake marketplace answers, carrying the login name and
    // value the wall checks for (CarriesLoginCookie tests for them).
    SessionCookie c;
    c.domain = "localhost";
    c.hostOnly = false;
    c.name = testing::kLoginCookieName;
    c.value = testing::kLoginCookieValue;
    ProcessSession().Put(c, SessionNow());
  }

  FakeMarketplace market_;
  RecordingSurface surface_;
  // The empty-page test expects five requests to the search host under this policy.
  const RetryPolicy retry_{5, 1};
};

TEST_F(WallLoop, APausedRunWaitsForTheUserThenFetchesThePageAgainAndGoesOn) {
  // Both kinds of wall are tried. A redirect shows the login host in the final address; a slider
  // page shows a marker in the page text. Each pass resets the session and the routes.
  for (testing::WallKind kind : {testing::WallKind::Redirect, testing::WallKind::SliderPage}) {
    SCOPED_TRACE(kind == testing::WallKind::Redirect ? "redirect to the login page" : "slider page");
    ProcessSession().ReplaceAll({});
    testing::ServeBusyMarketplace(market_);
    testing::ServeLoginWall(market_, kind);
    // Requests are cleared so the counts below start at the walled request.
    market_.ClearRequests();
    auto pauser = std::make_shared<Pauser>(true);
    CollectionRun run(surface_, 2, pauser);
    run.Begin();
    // The loop runs on its own thread because a pause blocks it until Resume. CancelScope binds
    // the run's token to that thread.
    std::thread loop([&] {
      CancelScope scope(run.Token());
      RunPageLoop(run, 2, retry_, Steps());
    });
    ASSERT_TRUE(WaitUntilPaused(run));
    // Paused: the page is not asked again, however long the user takes.
    EXPECT_EQ(SearchRequests().size(), 1u);
    // The cookie must be in the session before Resume, so that the fetch made again carries it, as
    // the check on requests[1] confirms.
    LogIn();
    run.Resume();
    loop.join();
    const CollectionProgress p = run.Progress();
    EXPECT_TRUE(p.problems.empty());
    EXPECT_FALSE(p.paused);
    EXPECT_TRUE(p.finished);
    const auto requests = SearchRequests();
    ASSERT_EQ(requests.size(), 3u) << "page 1 walled, page 1 again, page 2";
    EXPECT_EQ(requests[0].target, requests[1].target);
    EXPECT_TRUE(testing::CarriesLoginCookie(requests[1]));
    ASSERT_EQ(pauser->addresses.size(), 1u);
    // For a redirect the address reported is the login page; for a slider page it is the search
    // page itself.
    const std::string expected = kind == testing::WallKind::Redirect
                                     ? market_.Url(HostRole::TaobaoLoginHost, std::string(kLoginPagePath))
                                     : PageUrl(1);
    // rfind(expected, 0) == 0 holds only when the address starts with expected.
    EXPECT_EQ(pauser->addresses[0].rfind(expected, 0), 0u) << pauser->addresses[0];
    EXPECT_EQ(p.verificationAddress, pauser->addresses[0]);
  }
}

TEST_F(WallLoop, WithoutAWatcherThatPausesTheRunStopsAtThePage) {
  testing::ServeLoginWall(market_, testing::WallKind::Redirect);
  for (bool withObserver : {false, true}) {
    SCOPED_TRACE(withObserver ? "a watcher that does not pause" : "no watcher");
    market_.ClearRequests();
    // Having no watcher and having a watcher that answers false must end the same way.
    CollectionRun run(surface_, 3, withObserver ? std::make_shared<Pauser>(false) : nullptr);
    run.Begin();
    {
      CancelScope scope(run.Token());
      // Called on the test thread, since nothing here can pause and block it.
      RunPageLoop(run, 3, retry_, Steps());
    }
    const CollectionProgress p = run.Progress();
    EXPECT_TRUE(p.stopped);
    // The run stops with the login address recorded and no problem listed, so it is not reported
    // as a breakage.
    EXPECT_EQ(p.verificationAddress.rfind(market_.Url(HostRole::TaobaoLoginHost, ""), 0), 0u);
    EXPECT_TRUE(p.problems.empty()) << "not the breakage alarm";
    EXPECT_EQ(SearchRequests().size(), 1u) << "never asked again";
  }
}

TEST_F(WallLoop, StopEndsAPausedRun) {
  testing::ServeLoginWall(market_, testing::WallKind::SliderPage);
  CollectionRun run(surface_, 2, std::make_shared<Pauser>(true));
  run.Begin();
  std::thread loop([&] {
    CancelScope scope(run.Token());
    RunPageLoop(run, 2, retry_, Steps());
  });
  ASSERT_TRUE(WaitUntilPaused(run));
  // Stop must wake the paused loop so join returns; the run ends stopped without asking for the
  // page again.
  run.Stop();
  loop.join();
  EXPECT_TRUE(run.Progress().stopped);
  EXPECT_EQ(SearchRequests().size(), 1u);
}

// A page with no items but neither the login host nor a marker is retried under retry_ (five
// requests in all). It ends in a single NoItems problem, and the watcher is never called.
TEST_F(WallLoop, AnEmptyPageWithoutMarkersIsStillTheBreakageAlarm) {
  market_.Serve(HostRole::TaobaoSearchHost, "/search", testing::Ok("<html><body>new layout</body></html>"));
  auto pauser = std::make_shared<Pauser>(true);
  CollectionRun run(surface_, 1, pauser);
  run.Begin();
  RunPageLoop(run, 1, retry_, Steps());
  const CollectionProgress p = run.Progress();
  ASSERT_EQ(p.problems.size(), 1u);
  EXPECT_EQ(p.problems[0].problem, PageProblem::NoItems);
  EXPECT_TRUE(p.verificationAddress.empty());
  EXPECT_TRUE(pauser->addresses.empty());
  EXPECT_EQ(SearchRequests().size(), 5u);
}

}  // namespace
}  // namespace quillark
