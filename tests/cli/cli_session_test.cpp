// quillark-cli session, and the fetching commands behind the marketplace's
// login wall: exit status 3 with the rows kept, the imported session
// carried on the wire, and --pace-ms.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/support/demo_prices.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/login_wall.h"
#include "tests/support/marketplace_pages.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::ReadFile;
using testing::RecordedRequest;

struct Outcome {
  int status = -1;
  std::string out, err;
};

class CliSession : public ::testing::Test {
 protected:
  CliSession() : dir_(testing::PrivateTempDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
    std::filesystem::create_directories(dir_);
    hosts_ = market_.WriteHostsFile(dir_ + "/hosts.txt");
    market_.ServeFixture(HostRole::MakerSiteHost, "/zhengzhe.txt", "makersitehost/zhengzhe.txt", "text/plain");
    testing::ServeBusyMarketplace(market_);
  }

  // Runs quillark-cli with `args` (each single-quoted for the shell).
  Outcome Run(const std::vector<std::string>& args) {
    std::string command = "QUILLARK_HOSTS='" + hosts_ + "' QUILLARK_DATA_DIR='" + dir_ + "/data' '" + QUILLARK_CLI + "'";
    for (const auto& a : args) command += " '" + a + "'";
    const std::string out = dir_ + "/out", err = dir_ + "/err";
    command += " >'" + out + "' 2>'" + err + "'";
    Outcome o;
    o.status = testing::RunShell(command);
    o.out = ReadFile(out);
    o.err = ReadFile(err);
    return o;
  }
  std::string CookieFile() const { return dir_ + "/data/cookies.txt"; }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    return dir_ + "/" + name;
  }

  std::string dir_, hosts_;
  FakeMarketplace market_;
};

TEST_F(CliSession, ImportShowAndClear) {
  const std::string file = Write("browser-cookies.txt",
                                 "# Netscape HTTP Cookie File\n"
                                 ".taobao.com\tTRUE\t/\tFALSE\t4102444800\tcookie2\tSECRETVALUE1\n"
                                 "#HttpOnly_login.taobao.com\tFALSE\t/member\tTRUE\t0\t_tb_token_\tSECRETVALUE2\n"
                                 ".taobao.com\tTRUE\t/\tFALSE\t1000000000\told\tSECRETVALUE3\n"
                                 "not a cookie line\n");
  Outcome o = Run({"session", "import", file});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("2 cookies imported, 1 lines skipped as unreadable, 1 expired dropped; 2 held"),
            std::string::npos)
      << o.err;
  struct stat st {};
  ASSERT_EQ(::stat(CookieFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  o = Run({"session", "import", "--cookie-header", "cna=SECRETVALUE4; cookie2=SECRETVALUE5", "--domain", "taobao.com"});
  ASSERT_EQ(o.status, 0) << o.err;
  o = Run({"session", "show"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            ".taobao.com\t/\tcookie2\tuntil logout\tany\n"
            "login.taobao.com\t/member\t_tb_token_\tuntil logout\tsecure\n"
            ".taobao.com\t/\tcna\tuntil logout\tany\n");
  for (const char* secret : {"SECRETVALUE"}) {
    EXPECT_EQ(o.out.find(secret), std::string::npos);
    EXPECT_EQ(o.err.find(secret), std::string::npos);
  }

  o = Run({"session", "import", "--replace", "--cookie-header", "only=1", "--domain", "tmall.com"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Run({"session", "show"}).out, ".tmall.com\t/\tonly\tuntil logout\tany\n");

  o = Run({"session", "clear"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Run({"session", "show"}).out, "");
}

TEST_F(CliSession, BadArgumentsExitWithStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"session"},
      {"session", "import"},
      {"session", "import", dir_ + "/missing.txt"},
      {"session", "import", dir_},
      {"session", "import", "--cookie-header", "a=1"},
      {"session", "import", "--domain", "taobao.com"},
      {"session", "import", "--cookie-header", "no pair", "--domain", "taobao.com"},
      {"session", "import", Write("c.txt", ""), "--cookie-header", "a=1", "--domain", "taobao.com"},
      {"session", "show", "extra"},
      {"session", "clear", "--force"},
      {"search", "连衣裙", "--pace-ms", "-1"},
      {"search", "连衣裙", "--pace-ms", "fast"},
      {"search", "连衣裙", "--pace-ms", "600001"},
      {"item-category", "http://x/item.htm?id=1", "--pace-ms", ""},
      {"page-source", "tmall-shop", "--pace-ms", "10"},  // fetches nothing, so no pacing either
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    SCOPED_TRACE(line);
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_FALSE(o.err.empty());
  }
  EXPECT_NE(access(CookieFile().c_str(), F_OK), 0) << "nothing was written";
}

TEST_F(CliSession, AWalledSearchStopsWithStatusThreeAndKeepsItsRows) {
  // Page 1 answers, page 2 is walled.
  auto behind = market_.HandlerOf(HostRole::TaobaoSearchHost, "/search");
  testing::ServeLoginWall(market_, testing::WallKind::Redirect);
  auto walled = market_.HandlerOf(HostRole::TaobaoSearchHost, "/search");
  market_.Handle(HostRole::TaobaoSearchHost, "/search", [behind, walled](const RecordedRequest& r) {
    return r.target.ends_with("&s=0") ? behind(r) : walled(r);
  });
  const Outcome o = Run({"search", "连衣裙", "--pages", "3", "--sort", "sales", "--csv", dir_ + "/out.csv"});
  EXPECT_EQ(o.status, 3) << o.err;
  const std::string wanted = "需要登录或验证：" + market_.Url(HostRole::TaobaoLoginHost, "/member/login.jhtml?redirectURL=");
  EXPECT_NE(o.err.find(wanted), std::string::npos) << o.err;
  const std::string csv = ReadFile(dir_ + "/out.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 3 * 44) << "every prepared row is written";
  EXPECT_NE(csv.find("523001000"), std::string::npos) << "page 1's items are kept";
  EXPECT_EQ(market_.RequestsTo(HostRole::TaobaoSearchHost).size(), 2u) << "page 3 is never asked";
}

TEST_F(CliSession, AnImportedSessionGetsPastTheWall) {
  testing::ServeLoginWall(market_, testing::WallKind::SliderPage);
  ASSERT_EQ(Run({"session", "import", "--cookie-header", "quillark_demo_login=ok", "--domain", "localhost"}).status, 0);
  const Outcome o = Run({"search", "连衣裙", "--pages", "2", "--pace-ms", "200", "--csv", dir_ + "/out.csv"});
  EXPECT_EQ(o.status, 0) << o.err;
  const auto requests = market_.RequestsTo(HostRole::TaobaoSearchHost);
  ASSERT_EQ(requests.size(), 2u);
  for (const RecordedRequest& r : requests) EXPECT_EQ(r.Header("Cookie"), "quillark_demo_login=ok");
  EXPECT_EQ(o.err.find("需要登录或验证"), std::string::npos);
}

// bundle-links asks the item module for the seller id, so it is a command
// that fetches: it takes --pace-ms and carries the session like the others.
TEST_F(CliSession, BundleLinksCarriesTheSessionAndTakesThePace) {
  market_.Handle(HostRole::ItemModuleHost, "/modulet/jsonp.do", &testing::ItemModuleAnswerWithSeller);
  ASSERT_EQ(Run({"session", "import", "--cookie-header", "quillark_demo_login=ok", "--domain", "localhost"}).status, 0);
  const Outcome o = Run({"bundle-links", "123456789012345", "42", "--pace-ms", "10"});
  EXPECT_EQ(o.status, 0) << o.err;
  const auto requests = market_.RequestsTo(HostRole::ItemModuleHost);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests.front().Header("Cookie"), "quillark_demo_login=ok");
}

}  // namespace
}  // namespace quillark
