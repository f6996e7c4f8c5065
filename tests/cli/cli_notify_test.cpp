// quillark-cli notify and the delivery of watch runs as processes: channels
// added (secrets from standard input), listed masked and removed; a test
// message to each; a run's digest, sent again by the next run after a
// failure and never twice; no secret on any output or in the request log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "core/text/text.h"
#include "tests/cli/child_process.h"
#include "tests/cli/cli_process.h"
#include "tests/support/demo_watch.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/fake_robots.h"
#include "tests/support/fake_smtp.h"
#include "tests/support/marketplace_pages.h"

namespace quillark {
namespace {

using testing::Child;
using testing::ChildResult;
using testing::ChildSpec;
using testing::ReadFile;

// Each Cli call waits up to 90 seconds for the child.
constexpr std::chrono::milliseconds kDeadline{90000};
// The secrets are long, distinct strings so ExpectNoSecretIn can search for each one whole. notify
// list shows only the last four characters, as in ****OKEN for kDingToken and ****0123 for
// kMailPassword.
const std::string kDingToken = "d1n9t0k3n0123456789abcdefDINGTOKEN";
const std::string kDingSecret = "SECd1n9s3cr3t0123456789abcdef";
const std::string kWeComKey = "693a91f6-7aaa-4bc4-97a0-0ec2sifa5aaa";
const std::string kMailPassword = "mail-password-0123";

class CliNotify : public ::testing::Test {
 protected:
  // market_ is declared before robots_, so it is already built when ServeRobots uses it here. The
  // fake robot is given kDingSecret for kDingToken, so a dingtalk channel added without that
  // secret gets the sign-not-match reply expected in the test cases.
  CliNotify() : robots_(testing::ServeRobots(market_)) {
    dir_ = testing::CaseDir("notify_");
    hosts_ = market_.WriteHostsFile(dir_ + "/hosts.txt");
    market_.ServeFixture(HostRole::MakerSiteHost, "/zhengzhe.txt", "makersitehost/zhengzhe.txt", "text/plain");
    testing::ServeBusyMarketplace(market_);
    // day_ is the watch demo's day counter; a case raises it to give the next watch run something
    // new.
    day_ = testing::ServeWatchDemo(market_, 0);
    robots_->SetSecret(kDingToken, kDingSecret);
  }

  ChildResult Cli(std::vector<std::string> args, const std::string& input = {}) const {
    ChildSpec spec;
    spec.args = std::move(args);
    // The data, the log and HOME all lie in the case directory, so cases share no channel file,
    // history or log.
    spec.env = {"QUILLARK_HOSTS=" + hosts_, "QUILLARK_DATA_DIR=" + dir_ + "/data", "QUILLARK_LOG=" + dir_ + "/log",
                "HOME=" + dir_ + "/home"};
    // Never the test's own standard input: a secret read from it would wait.
    spec.stdinPath = dir_ + "/stdin";
    // Truncated on every call, so input from an earlier call never reaches a later child.
    std::ofstream(spec.stdinPath, std::ios::trunc) << input;
    return Child(QUILLARK_CLI, spec).Wait(kDeadline);
  }
  std::string Ini() const { return ReadFile(dir_ + "/data/notify.ini"); }

  // Nothing the user keeps secret on an output, in the log or in the history.
  void ExpectNoSecretIn(const std::string& text, const std::string& where) const {
    // Each secret is sought whole, so a masked form such as ****0123 passes.
    for (const std::string* s : {&kDingToken, &kDingSecret, &kWeComKey, &kMailPassword})
      EXPECT_EQ(text.find(*s), std::string::npos) << where << " shows " << *s;
  }

  std::string dir_, hosts_;
  testing::FakeMarketplace market_;
  std::shared_ptr<testing::FakeRobots> robots_;
  std::shared_ptr<std::atomic<int>> day_;
  testing::FakeSmtp smtp_;
};

TEST_F(CliNotify, ChannelsAreAddedListedMaskedAndRemoved) {
  // With "-", the secret is read as one line from standard input instead of from the command line.
  ChildResult r = Cli({"notify", "add", "dingtalk", "team-ding", "--token", kDingToken, "--secret", "-"}, kDingSecret + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Cli({"notify", "add", "wecom", "ops", "--key", kWeComKey}).status, 0);
  EXPECT_EQ(Cli({"notify", "add", "feishu", "fs", "--token", "-"}, "feishu-hook-token-0123\n").status, 0);
  r = Cli({"notify", "add", "email", "boss", "--smtp", smtp_.Url(), "--from", "me@example.com", "--to",
           "a@example.com,b@example.com", "--user", "me@example.com", "--password", "-"},
          kMailPassword + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/data/notify.ini").c_str(), &st), 0);
  // The channel file holds the secrets and is expected to be readable and writable by its owner
  // only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Each refused command must exit 2 and leave notify.ini byte for byte as it was. The last case
  // shows that a watch naming an unknown channel is refused too.
  const std::string before = Ini();
  const struct {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {
      {{"notify", "add", "wecom", "ops", "--key", "other"}, "exists already"},
      {{"notify", "add", "slack", "x", "--token", "t"}, "slack"},
      {{"notify", "add", "dingtalk", "x"}, "--token is missing"},
      {{"notify", "add", "wecom", "bad name", "--key", "k"}, "NAME must be"},
      {{"notify", "add", "email", "m", "--smtp", "smtps://s.example.com", "--from", "me@example.com"}, "--to is missing"},
      {{"notify", "add", "email", "m", "--smtp", "smtps://s", "--from", "x", "--to", "a@b.c"}, "--from"},
      {{"notify", "add", "dingtalk", "x", "--token", "-"}, "standard input"},
      {{"notify", "remove", "nobody"}, "no channel is named nobody"},
      {{"watch", "add", "search", "连衣裙", "--every", "1h", "--notify", "ops,nobody"}, "nobody"},
  };
  for (const auto& c : refused) {
    r = Cli(c.args);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(Ini(), before) << c.says;
  }

  // Watch 1 names ops and fs. Watch 2 names no channel, and the listing below shows it under
  // team-ding, ops and fs. Watch 3 with none is shown under none of them.
  ASSERT_EQ(Cli({"watch", "add", "search", "连衣裙", "--every", "1h", "--notify", "ops,fs"}).status, 0);
  ASSERT_EQ(Cli({"watch", "add", "search", "衬衫", "--every", "1h"}).status, 0);
  ASSERT_EQ(Cli({"watch", "add", "search", "裤子", "--every", "1h", "--notify", "none"}).status, 0);
  r = Cli({"notify", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectNoSecretIn(r.out + r.err, "notify list");
  std::vector<std::vector<std::string>> lines;
  for (std::string_view line : SplitText(r.out, "\n")) {
    if (line.empty()) continue;
    lines.emplace_back();
    for (std::string_view f : SplitText(line, "\t")) lines.back().emplace_back(f);
  }
  ASSERT_EQ(lines.size(), 4u);
  // The URL is the robot host's, with the token and the secret masked to their last four
  // characters. The fourth column lists the watches that use the channel.
  EXPECT_EQ(lines[0], (std::vector<std::string>{"team-ding", "dingtalk",
                                                market_.Url(HostRole::DingTalkRobotHost,
                                                            "/robot/send?access_token=****OKEN secret ****cdef"),
                                                "2", "-", "-"}));
  EXPECT_EQ(lines[1][3], "1,2");
  EXPECT_EQ(lines[3][1], "email");
  EXPECT_NE(lines[3][2].find("password ****0123"), std::string::npos);

  // Removing ops drops its key from the file, and watch 1 still lists under fs.
  EXPECT_EQ(Cli({"notify", "remove", "ops"}).status, 0);
  r = Cli({"notify", "list"});
  EXPECT_EQ(r.out.find("ops\t"), std::string::npos);
  EXPECT_NE(r.out.find("fs\tfeishu\t"), std::string::npos);
  EXPECT_NE(r.out.find("\t1,2\t"), std::string::npos) << "watch 1 still names fs";
  EXPECT_EQ(Ini().find(kWeComKey), std::string::npos);
}

TEST_F(CliNotify, TestSaysOkOrTheServicesOwnReasonForEach) {
  ASSERT_EQ(Cli({"notify", "add", "dingtalk", "ding", "--token", kDingToken, "--secret", kDingSecret}).status, 0);
  ASSERT_EQ(Cli({"notify", "add", "dingtalk", "unsigned", "--token", kDingToken}).status, 0);
  ASSERT_EQ(Cli({"notify", "add", "wecom", "gone", "--key", "wrong-key"}).status, 0);
  ASSERT_EQ(Cli({"notify", "add", "email", "mail", "--smtp", smtp_.Url(), "--from", "me@example.com", "--to",
                 "a@example.com"})
                .status,
            0);
  // Any failed channel makes the status 1. Each line is the name followed by ok or the service's
  // own errcode and message. unsigned fails the signature check, and gone has a key the fake
  // rejects.
  ChildResult r = Cli({"notify", "test"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "ding\tok\n"
            "unsigned\t失败：errcode 310000: sign not match\n"
            "gone\t失败：errcode 93000: invalid webhook url\n"
            "mail\tok\n");
  r = Cli({"notify", "test", "ding", "mail"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Cli({"notify", "test", "nobody"}).status, 2);
  // The two runs give two mails and two accepted robot messages.
  ASSERT_EQ(smtp_.Mails().size(), 2u);
  EXPECT_EQ(robots_->Inbox().size(), 2u);
  ExpectNoSecretIn(r.out + r.err + ReadFile(dir_ + "/log"), "notify test");
  // The log keeps the request URL with the token masked, followed by its timestamp parameter.
  EXPECT_NE(ReadFile(dir_ + "/log").find("access_token=****&timestamp="), std::string::npos);
}

TEST_F(CliNotify, WatchRunDeliversRetriesAfterAFailureAndNeverSendsTwice) {
  ASSERT_EQ(Cli({"notify", "add", "dingtalk", "ding", "--token", kDingToken, "--secret", kDingSecret}).status, 0);
  ASSERT_EQ(Cli({"notify", "add", "wecom", "ops", "--key", kWeComKey}).status, 0);
  ASSERT_EQ(Cli({"watch", "add", "search", "连衣裙", "--pages", "1", "--every", "30m", "--notify", "ding"}).status, 0);
  ChildResult r = Cli({"watch", "run", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(robots_->Inbox().empty()) << "the first run only records its base";

  // Advancing the demo day gives the second run changes to report, including the price change the
  // digest is later checked for.
  day_->fetch_add(1);
  // The robot answers the next request with 503. The run still exits 0 and prints its result,
  // reports the failure on standard error, and notify list shows the digest waiting to be resent.
  robots_->Queue(testing::Status(503, "busy"));
  r = Cli({"watch", "run", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.out.empty());
  EXPECT_NE(r.err.find("通知未送达：ding：HTTP 503"), std::string::npos) << r.err;
  EXPECT_TRUE(robots_->Inbox().empty());
  r = Cli({"notify", "list"});
  EXPECT_NE(r.out.find("待重发：HTTP 503"), std::string::npos) << r.out;

  // The next run sends it first, whatever is due.
  r = Cli({"watch", "run", "--due"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The pending digest arrives once, signed, with the watch's heading and a price-change section.
  ASSERT_EQ(robots_->Inbox().size(), 1u);
  const testing::RobotReceived got = robots_->Inbox()[0];
  EXPECT_TRUE(got.signedRequest);
  EXPECT_NE(got.text.find("#### 搜索 连衣裙："), std::string::npos) << got.text;
  EXPECT_NE(got.text.find("价格变动"), std::string::npos);
  // A further due run sends nothing more, and the channel's status reads ok again.
  r = Cli({"watch", "run", "--due"});
  EXPECT_EQ(robots_->Inbox().size(), 1u) << "an accepted digest never goes twice";
  r = Cli({"notify", "list"});
  EXPECT_NE(r.out.find("ding\tdingtalk\t"), std::string::npos);
  EXPECT_NE(r.out.find("\tok\t"), std::string::npos) << r.out;

  const std::string log = ReadFile(dir_ + "/log");
  EXPECT_NE(log.find("/robot/send?access_token=****&timestamp="), std::string::npos) << log;
  // Secrets are also kept out of the history database file.
  ExpectNoSecretIn(log + ReadFile(dir_ + "/data/history.sqlite3"), "log and history");
}

}  // namespace
}  // namespace quillark
