// quillark-cli watch as processes: adding, listing and changing watches,
// runs that print the market's changes as alert lines, two runs at once that
// share the watches out, a stop signal, a failing market, an unusable
// history, and the systemd units of install-timer.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/text/charset.h"
#include "core/text/text.h"
#include "tests/cli/child_process.h"
#include "tests/cli/cli_process.h"
#include "tests/support/demo_rank.h"
#include "tests/support/demo_watch.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/marketplace_pages.h"

namespace quillark {
namespace {

using testing::Child;
using testing::ChildResult;
using testing::ChildSpec;
using testing::FakeMarketplace;
using testing::ReadFile;
using testing::RecordedRequest;

// One bound for every child the fixture waits on, and for the polling loop in the stop-signal
// test.
constexpr std::chrono::milliseconds kDeadline{90000};

using Lines = std::vector<std::vector<std::string>>;

// Splits output into lines of tab-separated fields and drops empty lines, so the final line end of
// "1\tsearch\n" yields one line {"1", "search"}, not an extra empty one.
Lines Fields(const std::string& out) {
  Lines lines;
  for (std::string_view line : SplitText(out, "\n")) {
    if (line.empty()) continue;
    std::vector<std::string> fields;
    for (std::string_view f : SplitText(line, "\t")) fields.emplace_back(f);
    lines.push_back(std::move(fields));
  }
  return lines;
}

// Each test gets its own case folder and a fake marketplace with its hosts file; `day_` is the
// counter the watch demo was served with, which a test stores 1 into before a run in which it
// expects the market to have changed.
class CliWatch : public ::testing::Test {
 protected:
  CliWatch() {
    dir_ = testing::CaseDir("watch_");
    hosts_ = market_.WriteHostsFile(dir_ + "/hosts.txt");
    market_.ServeFixture(HostRole::MakerSiteHost, "/zhengzhe.txt", "makersitehost/zhengzhe.txt", "text/plain");
    testing::ServeBusyMarketplace(market_);
    testing::ServeRankDemo(market_, 0);
    day_ = testing::ServeWatchDemo(market_, 0);
  }

  // Points the data, configuration and home folders of the child into the case folder. The
  // install-timer tests replace env[1] and env[2] by index, so the data entry must stay second and
  // XDG_CONFIG_HOME third.
  ChildSpec Spec(std::vector<std::string> args) const {
    ChildSpec spec;
    spec.args = std::move(args);
    spec.env = {"QUILLARK_HOSTS=" + hosts_, "QUILLARK_DATA_DIR=" + dir_ + "/data",
                "XDG_CONFIG_HOME=" + dir_ + "/config", "HOME=" + dir_ + "/home"};
    return spec;
  }
  ChildResult Cli(std::vector<std::string> args) const { return Child(QUILLARK_CLI, Spec(std::move(args))).Wait(kDeadline); }

  // Adds a watch and returns its id.
  std::string Add(std::vector<std::string> args) {
    // The caller passes only what follows "watch add"; the two words are put in front here.
    args.insert(args.begin(), {"watch", "add"});
    const ChildResult r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Drops the last character of the output, the line end after the id, so "2\n" becomes "2"; a
    // failed add leaves the output empty and gives an empty id, and the test carries on because
    // only EXPECT is used.
    return r.out.empty() ? std::string() : r.out.substr(0, r.out.size() - 1);
  }

  Lines List() {
    const ChildResult r = Cli({"watch", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    return Fields(r.out);
  }

  // First-page search requests per keyword (as the PC search sends it, GBK escaped).
  int FirstPagesOf(const std::string& keyword) const {
    std::string escapedKeyword;
    for (unsigned char c : Utf8ToGbk(keyword)) {
      static const char* const hex = "0123456789ABCDEF";
      if (c < 0x80) {
        escapedKeyword += static_cast<char>(c);
      } else {
        escapedKeyword += '%';
        escapedKeyword += hex[c >> 4];
        escapedKeyword += hex[c & 15];
      }
    }
    int n = 0;
    for (const RecordedRequest& r : market_.RequestsTo(HostRole::TaobaoSearchHost))
      if (r.target.find("q=" + escapedKeyword + "&") != std::string::npos && r.target.ends_with("&s=0")) ++n;
    return n;
  }

  std::string dir_, hosts_;
  FakeMarketplace market_;
  std::shared_ptr<std::atomic<int>> day_;
};

TEST_F(CliWatch, WatchesAreAddedListedPausedAndRemoved) {
  EXPECT_TRUE(List().empty());
  // Listing makes no file; adding, checked further on, is what makes one.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/data"));  // listing makes no file
  const std::string search = Add({"search", "连衣裙", "--pages", "2", "--every", "30m", "--alert-price", "3"});
  const std::string shop = Add({"shop", "http://demo.tmall.com", "--stock", "--daily", "08:30", "--no-alert-new"});
  const std::string rank = Add({"rank", "--item", "524375412093", "雪纺连衣裙", "--every", "2h", "--alert-rank", "3"});
  // Ids are handed out in the order the watches were added, starting at 1.
  EXPECT_EQ(search, "1");
  EXPECT_EQ(shop, "2");
  EXPECT_EQ(rank, "3");
  Lines lines = List();
  ASSERT_EQ(lines.size(), 3u);
  // Only the first four fields (id, kind, target, schedule) are fixed; the shop watch shows
  // "demo", the name taken from the shop's address.
  const std::vector<std::vector<std::string>> expected = {
      {"1", "search", "连衣裙", "every 30m"}, {"2", "shop", "demo", "daily 08:30"}, {"3", "rank", "524375412093", "every 2h"}};
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(lines[i].size(), 6u);
    for (std::size_t f = 0; f < 4; ++f) EXPECT_EQ(lines[i][f], expected[i][f]);
    // Field 4 holds when the watch is next due; a fresh watch is due at once, so a 19-character
    // local time is shown here.
    EXPECT_EQ(lines[i][4].size(), 19u);  // a local time: due at once
    EXPECT_EQ(lines[i][5], "never run");
  }
  EXPECT_EQ(Cli({"watch", "disable", "2"}).status, 0);
  // A disabled watch shows "disabled" in place of its due time, and enabling it brings a time
  // back.
  EXPECT_EQ(List()[1][4], "disabled");
  EXPECT_EQ(Cli({"watch", "enable", "2"}).status, 0);
  EXPECT_NE(List()[1][4], "disabled");
  EXPECT_EQ(Cli({"watch", "remove", "1"}).status, 0);
  lines = List();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0][0], "2");
  // Removing an id that no longer exists is a usage error, status 2.
  EXPECT_EQ(Cli({"watch", "remove", "1"}).status, 2);
}

// Each case must give status 2, mention the quoted text on standard error and print nothing on
// standard output.
TEST_F(CliWatch, UsageErrorsSayWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"watch"}, "a subcommand is missing"},
      {{"watch", "add"}, "say what to watch"},
      {{"watch", "add", "search", "连衣裙"}, "--every DURATION and --daily HH:MM"},
      {{"watch", "add", "search", "连衣裙", "--every", "30m", "--daily", "08:00"}, "exactly one of --every"},
      {{"watch", "add", "search", "连衣裙", "--every", "30s"}, "--every must be"},
      {{"watch", "add", "search", "连衣裙", "--every", "169h"}, "--every must be"},
      {{"watch", "add", "search", "连衣裙", "--daily", "24:00"}, "--daily must be"},
      {{"watch", "add", "search", "连衣裙", "--every", "1h", "--alert-price", "0"}, "--alert-price must be"},
      {{"watch", "add", "search", "连衣裙", "--every", "1h", "--alert-sales", "abc"}, "--alert-sales must be"},
      {{"watch", "add", "search", "连衣裙", "--every", "1h", "--pages", "11"}, "--pages must be"},
      {{"watch", "add", "search", "--every", "1h"}, "KEYWORD is missing"},
      {{"watch", "add", "shop", "--every", "1h"}, "ADDRESS is missing"},
      {{"watch", "add", "rank", "雪纺连衣裙", "--every", "1h"}, "exactly one of --item LINK and --seller NICK"},
      {{"watch", "add", "rank", "--item", "524375412093", "--every", "1h"}, "no KEYWORD given"},
      {{"watch", "add", "rank", "--item", "524375412093", "k", "--every", "1h", "--alert-rank", "0"}, "--alert-rank"},
      {{"watch", "add", "search", "k", "--every", "1h", "--alert-rank", "3"}, "unknown option '--alert-rank'"},
      {{"watch", "remove", "x"}, "ID must be a watch id"},
      {{"watch", "run"}, "either --due or the IDs"},
      {{"watch", "run", "--due", "1"}, "either --due or the IDs"},
      {{"watch", "run", "0"}, "ID must be a watch id"},
      {{"watch", "alerts", "--since", "yesterday"}, "--since must be"},
  };
  for (const auto& c : cases) {
    const ChildResult r = Cli(c.args);
    EXPECT_EQ(r.status, 2) << c.says << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.says;
  }
  // None of these refusals creates the data folder, so arguments are checked before any storage is
  // opened.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/data"));
}

TEST_F(CliWatch, RunsPrintTheMarketsChangesAsAlertLines) {
  ASSERT_EQ(Add({"search", "连衣裙", "--pages", "1", "--every", "30m"}), "1");
  ASSERT_EQ(Add({"rank", "--item", "524375412093", "雪纺连衣裙", "--pages", "1", "--every", "30m"}), "2");
  ChildResult r = Cli({"watch", "run", "--due"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The first run of each watch only records its base, so no alerts are printed.
  EXPECT_EQ(r.out, "");  // the first runs only record their base
  r = Cli({"watch", "run", "--due"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");  // nothing due for another 30 minutes
  // Both --due runs together asked for the first page of the keyword only once, which shows the
  // second run fetched nothing.
  EXPECT_EQ(FirstPagesOf("连衣裙"), 1);

  // Switches the demo market to its changed state; naming the ids runs both watches even though
  // neither is due yet.
  day_->store(1);
  r = Cli({"watch", "run", "1", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Lines alerts = Fields(r.out);
  std::map<std::string, int> kinds;
  for (const auto& a : alerts) {
    // Each alert line has nine tab fields: a 19-character time, the watch id, the alert kind, the
    // watch target, then kind-dependent fields.
    ASSERT_EQ(a.size(), 9u);
    EXPECT_EQ(a[0].size(), 19u);
    ++kinds[a[2]];
    if (a[2] == "价格变动") {
      EXPECT_EQ(a[1], "1");
      EXPECT_EQ(a[3], "连衣裙");
      EXPECT_EQ(a[5].substr(0, 1), "+");
      EXPECT_FALSE(a[8].empty());
    }
    if (a[2] == "排名变动") {
      EXPECT_EQ(a[1], "2");
      EXPECT_EQ(a[3], "524375412093");
      EXPECT_EQ(a[4], "524375412093");
      // For the rank alert, fields 5 to 8 hold the direction, the two rank numbers and the keyword
      // with its source.
      EXPECT_EQ((std::vector<std::string>{a[5], a[6], a[7], a[8]}),
                (std::vector<std::string>{"下降", "5", "11", "雪纺连衣裙 电脑端"}));
    }
  }
  // The counts come from the demo market's day 1 changes; only the sales-change count is a lower
  // bound.
  EXPECT_EQ(kinds["价格变动"], 8);
  EXPECT_GE(kinds["销量变动"], 1);
  EXPECT_EQ(kinds["新上架"], 1);
  EXPECT_EQ(kinds["已消失"], 1);
  EXPECT_EQ(kinds["排名变动"], 1);

  // The same lines are stored unread; shown and marked read once.
  r = Cli({"watch", "alerts", "--unread", "--mark-read"});
  ASSERT_EQ(r.status, 0) << r.err;
  // --mark-read still prints the unread alerts, one line per alert printed by the run.
  EXPECT_EQ(Fields(r.out).size(), alerts.size());
  EXPECT_EQ(Cli({"watch", "alerts", "--unread"}).out, "");
  EXPECT_EQ(Fields(Cli({"watch", "alerts"}).out).size(), alerts.size());
  // A --since date later than every alert gives no lines.
  EXPECT_EQ(Cli({"watch", "alerts", "--since", "2099-01-01"}).out, "");
  const Lines watches = List();
  // The search watch's count is the total minus one, since exactly one alert, the rank change,
  // belongs to watch 2.
  EXPECT_EQ(watches[0][5], "finished, " + std::to_string(alerts.size() - 1) + " alerts");
  EXPECT_EQ(watches[1][5], "finished, 1 alert");
  // Every run is a collection in the history.
  EXPECT_EQ(Fields(Cli({"history", "list"}).out).size(), 4u);
}

TEST_F(CliWatch, TwoRunsAtOnceRunEachDueWatchOnce) {
  // Slow first pages, so both processes are at work on the watches together.
  const auto before = market_.HandlerOf(HostRole::TaobaoSearchHost, "/search");
  // Wraps the existing handler and only adds a 300 ms delay to every answer, so the pages stay the
  // same.
  market_.Handle(HostRole::TaobaoSearchHost, "/search", [before](const RecordedRequest& r) {
    testing::Response answer = before(r);
    answer.delayMs = 300;
    return answer;
  });
  const std::vector<std::string> keywords = {"连衣裙", "半身裙", "衬衫", "牛仔裤"};
  for (const std::string& k : keywords) Add({"search", k, "--pages", "1", "--every", "1h"});
  Child first(QUILLARK_CLI, Spec({"watch", "run", "--due"}));
  Child second(QUILLARK_CLI, Spec({"watch", "run", "--due"}));
  // Both processes are started before either is waited on, so they run at the same time.
  const ChildResult a = first.Wait(kDeadline), b = second.Wait(kDeadline);
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(b.status, 0) << b.err;
  // Each keyword's first page was asked for exactly once across both processes, so no watch was
  // run twice.
  for (const std::string& k : keywords) EXPECT_EQ(FirstPagesOf(k), 1) << k;
  // History has one collection per keyword, and each watch's first run only recorded its base,
  // giving "finished, 0 alerts".
  EXPECT_EQ(Fields(Cli({"history", "list"}).out).size(), keywords.size());
  for (const auto& w : List()) EXPECT_EQ(w[5], "finished, 0 alerts");
}

TEST_F(CliWatch, AStopSignalSavesTheRunningWatchAsStoppedAndItStaysDue) {
  // The first page (offset s=0) is answered normally; every later page trickles forever, so the
  // run hangs on page 2 until signalled.
  market_.Handle(HostRole::TaobaoSearchHost, "/search", [](const RecordedRequest& r) {
    testing::Response answer = testing::PcSearchAnswer(r);
    if (!r.target.ends_with("&s=0")) answer.fault = testing::Response::Fault::TrickleForever;
    return answer;
  });
  Add({"search", "连衣裙", "--pages", "2", "--every", "1h"});
  const std::string due = List()[0][4];
  Child child(QUILLARK_CLI, Spec({"watch", "run", "--due"}));
  // Signalled once page 2 was asked: page 1's rows are in, page 2 never comes.
  const auto page2Asked = [this] {
    for (const RecordedRequest& r : market_.RequestsTo(HostRole::TaobaoSearchHost))
      if (!r.target.ends_with("&s=0")) return true;
    return false;
  };
  // Polls every 20 ms until a request for a page other than the first was recorded, or the
  // deadline passes.
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!page2Asked() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(page2Asked());
  // SIGINT is sent only after the first page's answer has been taken in.
  child.Signal(SIGINT);
  const ChildResult r = child.Wait(kDeadline);
  // A stopped run still exits with 0 and says on standard error which signal stopped it.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("stopped by SIGINT"), std::string::npos) << r.err;
  const Lines watches = List();
  // The due time is unchanged, so the stopped watch is picked up again by the next --due run.
  EXPECT_EQ(watches[0][4], due);
  EXPECT_EQ(watches[0][5], "stopped");
  const Lines saved = Fields(Cli({"history", "list"}).out);
  ASSERT_EQ(saved.size(), 1u);
  // The partial collection is kept in the history and marked "stopped" in its field 5.
  EXPECT_EQ(saved[0][5], "stopped");
}

TEST_F(CliWatch, AFailingMarketGivesOneFailureLineAndExitsZero) {
  // Every search request gets 503, so no page can be fetched.
  market_.Serve(HostRole::TaobaoSearchHost, "/search", testing::Status(503, "busy"));
  Add({"search", "连衣裙", "--pages", "1", "--every", "1h"});
  const ChildResult r = Cli({"watch", "run", "--due"});
  // A failed collection is reported as one alert line, kind "采集失败" with the message in field 5,
  // and the process still exits with 0.
  EXPECT_EQ(r.status, 0) << r.err;
  const Lines lines = Fields(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][2], "采集失败");
  EXPECT_EQ(lines[0][5], "所有页面均未能获取，请检查网络连接后重试。");
  // The watch list records the failure as a status starting with the 7 characters "failed:".
  EXPECT_EQ(List()[0][5].substr(0, 7), "failed:");
}

TEST_F(CliWatch, AHistoryThatCannotBeOpenedExitsOne) {
  // Makes the history file's path a folder, so the history cannot be opened.
  std::filesystem::create_directories(dir_ + "/data/history.sqlite3");  // a folder where the file should be
  const ChildResult r = Cli({"watch", "run", "--due"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("quillark-cli watch:"), std::string::npos);
}

// Here the history can be opened but not written, so the due watch is not run, and the process
// exits with 1.
TEST_F(CliWatch, ADueWatchTheHistoryKeptFromRunningExitsOne) {
  Add({"search", "连衣裙", "--pages", "1", "--every", "1h"});
  // Another process writes to the history for longer than the wait.
  sqlite3* locker = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ + "/data/history.sqlite3").c_str(), &locker), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once and holds it until COMMIT, longer than the child
  // will wait.
  ASSERT_EQ(sqlite3_exec(locker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  ChildResult r = Cli({"watch", "run", "--due"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("not run: the history could not be used"), std::string::npos) << r.err;
  sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(locker);
  // Then it runs (0), and with none due left there is nothing to fail (0).
  r = Cli({"watch", "run", "--due"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("finished"), std::string::npos) << r.err;
  // With nothing due the run exits with 0 and prints no "running watch" line.
  r = Cli({"watch", "run", "--due"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("running watch"), std::string::npos) << r.err;
}

// What systemd-analyze verify says of the units in `folder` when it found a
// fault in them; empty when they passed, or where it cannot tell (not
// installed, or no systemd to load units with).
std::string UnitFaults(const std::string& folder, const std::string& log) {
  // Without systemd-analyze there is nothing to check, so an empty string is returned.
  if (testing::RunShell("command -v systemd-analyze >/dev/null 2>&1") != 0) return {};
  // Runs verify from inside `folder`, so unit names resolve there, and writes everything it says
  // to `log`.
  const int status = testing::RunShell("cd '" + folder + "' && systemd-analyze verify quillark-watch.service "
                                       "quillark-watch.timer >'" + log + "' 2>&1");
  const std::string said = ReadFile(log);
  // Output is returned only when verify failed and named a unit; a failure that names neither unit
  // means systemd could not load units at all.
  return status != 0 && said.find("quillark-watch") != std::string::npos ? said : std::string();
}

TEST_F(CliWatch, InstallTimerQuotesEachDirectiveAsSystemdReadsIt) {
  // The program and the data folder both sit in a folder of each name. The
  // escapes are systemd's: in Environment= "$" is plain and "%" a specifier;
  // a program path with a quote or a backslash goes to /bin/sh as an
  // argument, where "$" is a variable.
  const std::string program = dir_ + "/quillark-cli";
  // A copy of the built program is made so that it can be hard-linked into folders whose names
  // need quoting.
  std::filesystem::copy_file(QUILLARK_CLI, program);
  const struct {
    const char* name;
    const char* inEnvironment;  // the name as Environment= holds it
    const char* inExecStart;    // and as ExecStart= does
    bool viaShell;
  } cases[] = {
      {"my data", "my data", "my data", false},
      {"q\"d", "q\\\"d", "q\\\"d", true},
      {"b\\d", "b\\\\d", "b\\\\d", true},
      {"p%d", "p%%d", "p%%d", false},
      {"d$x", "d$x", "d$x", false},
      {"all $ % \" \\", "all $ %% \\\" \\\\", "all $$ %% \\\" \\\\", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_ + "/" + c.name;
    std::filesystem::create_directories(folder);
    // The hard link puts the program in a path that contains the case's name, so ExecStart= must
    // quote it.
    std::filesystem::create_hard_link(program, folder + "/quillark-cli");
    // A fresh configuration folder per case, so the unit count below sees only this case's files.
    const std::string units = dir_ + "/config" + std::to_string(++n);
    ChildSpec spec = Spec({"watch", "install-timer"});
    // Replaces the data folder and the configuration folder by position in Spec's env list.
    spec.env[1] = "QUILLARK_DATA_DIR=" + folder + "/data";
    spec.env[2] = "XDG_CONFIG_HOME=" + units;
    const ChildResult r = Child(folder + "/quillark-cli", spec).Wait(kDeadline);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string service = ReadFile(units + "/systemd/user/quillark-watch.service");
    const std::string inFolder = dir_ + "/" + c.inEnvironment;
    EXPECT_NE(service.find("\nEnvironment=\"QUILLARK_DATA_DIR=" + inFolder + "/data\"\n"), std::string::npos)
        << service;
    // With a quote or backslash in the path, ExecStart= runs /bin/sh and passes the path as $0,
    // written "$$0" because systemd turns "$$" into "$"; otherwise the path is quoted directly.
    const std::string exec =
        c.viaShell ? "\nExecStart=/bin/sh -c \"exec \\\"$$0\\\" watch run --due\" \"" + dir_ + "/" + c.inExecStart +
                         "/quillark-cli\"\n"
                   : "\nExecStart=\"" + dir_ + "/" + c.inExecStart + "/quillark-cli\" watch run --due\n";
    EXPECT_NE(service.find(exec), std::string::npos) << service;
    EXPECT_EQ(UnitFaults(units + "/systemd/user", dir_ + "/verify.log"), "");
    int files = 0;  // the two units, and no folder they were checked in
    // Counts every entry in the units folder, which must hold exactly the two unit files.
    for (const auto& entry : std::filesystem::directory_iterator(units + "/systemd/user")) files += entry.exists();
    EXPECT_EQ(files, 2);
  }

  // A line break would write a directive of its own; a relative folder
  // means nothing to systemd. Refused, and nothing written.
  for (const std::string& data : {dir_ + "/a\nExecStartPre=/bin/false", std::string("relative/data")}) {
    ChildSpec spec = Spec({"watch", "install-timer"});
    spec.env[1] = "QUILLARK_DATA_DIR=" + data;
    spec.env[2] = "XDG_CONFIG_HOME=" + dir_ + "/refused";
    const ChildResult r = Child(program, spec).Wait(kDeadline);
    EXPECT_EQ(r.status, 1) << data;
    EXPECT_NE(r.err.find("QUILLARK_DATA_DIR"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/refused/systemd/user/quillark-watch.service")) << data;
  }
}

TEST_F(CliWatch, InstallTimerWritesTheUnitsAndRemoveTimerRemovesThem) {
  // A program path with a blank needs quoting in ExecStart.
  const std::string spaced = dir_ + "/my tools";
  std::filesystem::create_directories(spaced);
  const std::string program = spaced + "/quillark-cli";
  std::filesystem::copy_file(QUILLARK_CLI, program);
  const std::string units = dir_ + "/config/systemd/user";

  ChildResult r = Child(program, Spec({"watch", "install-timer"})).Wait(kDeadline);
  ASSERT_EQ(r.status, 0) << r.err;
  // install-timer does not enable the timer; it prints the systemctl command to do so.
  EXPECT_EQ(r.out, "systemctl --user enable --now quillark-watch.timer\n");
  const std::string service = ReadFile(units + "/quillark-watch.service");
  const std::string timer = ReadFile(units + "/quillark-watch.timer");
  EXPECT_NE(service.find("\nExecStart=\"" + program + "\" watch run --due\n"), std::string::npos) << service;
  EXPECT_NE(service.find("\nType=oneshot\n"), std::string::npos) << service;
  // Both QUILLARK_DATA_DIR and QUILLARK_HOSTS from the child's environment are written into the
  // service.
  EXPECT_NE(service.find("\nEnvironment=\"QUILLARK_DATA_DIR=" + dir_ + "/data\"\n"), std::string::npos) << service;
  EXPECT_NE(service.find("\nEnvironment=\"QUILLARK_HOSTS=" + hosts_ + "\"\n"), std::string::npos) << service;
  // The timer fires every 15 minutes, and Persistent=true runs a missed firing once the machine is
  // back.
  EXPECT_NE(timer.find("\n[Timer]\nOnCalendar=*:0/15\nPersistent=true\n"), std::string::npos) << timer;
  EXPECT_NE(timer.find("\n[Install]\nWantedBy=timers.target\n"), std::string::npos) << timer;
  // Without XDG_CONFIG_HOME the units go under ~/.config.
  ChildSpec home = Spec({"watch", "install-timer"});
  // An empty XDG_CONFIG_HOME counts as unset, so the units go under HOME, here the case's home
  // folder.
  home.env[2] = "XDG_CONFIG_HOME=";
  r = Child(QUILLARK_CLI, home).Wait(kDeadline);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/home/.config/systemd/user/quillark-watch.timer"));

  // systemd itself reads them, where it is installed.
  if (testing::RunShell("command -v systemd-analyze >/dev/null 2>&1") == 0) {
    const std::string log = dir_ + "/verify.log";
    const int status = testing::RunShell("systemd-analyze verify '" + units + "/quillark-watch.service' '" + units +
                                         "/quillark-watch.timer' >'" + log + "' 2>&1");
    const std::string said = ReadFile(log);
    // A machine without a running systemd cannot load units at all: nothing to learn there.
    if (said.find("quillark-watch") != std::string::npos || status == 0) {
      EXPECT_EQ(said.find("quillark-watch.service:"), std::string::npos) << said;
    }
  }

  // remove-timer deletes both units and prints the systemctl command that disables the timer.
  r = Cli({"watch", "remove-timer"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "systemctl --user disable --now quillark-watch.timer\n");
  EXPECT_FALSE(std::filesystem::exists(units + "/quillark-watch.service"));
  EXPECT_FALSE(std::filesystem::exists(units + "/quillark-watch.timer"));
  // A second removal, with nothing left to remove, still exits with 0 and prints nothing.
  r = Cli({"watch", "remove-timer"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace quillark
