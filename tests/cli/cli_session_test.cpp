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

// Result of one CLI run: the exit status the shell reported, and the bytes the process wrote to
// standard output and to standard error.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Each run is a fresh process, so state passes from one run to the next only through files under
// dir_/data, such as the cookie store. The fake marketplace and its hosts file stay up for the
// whole test.
class CliSession : public ::testing::Test {
 protected:
  // The folder is named after the running test, so cookie stores and outputs never pass from one
  // test to another, even when tests run in parallel.
  CliSession() : dir_(testing::PrivateTempDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
    std::filesystem::create_directories(dir_);
    hosts_ = market_.WriteHostsFile(dir_ + "/hosts.txt");
    market_.ServeFixture(HostRole::MakerSiteHost, "/zhengzhe.txt", "makersitehost/zhengzhe.txt", "text/plain");
    // Serves the pages that the search and lookup commands fetch. Tests that want a login wall put
    // it in place afterwards, over these handlers.
    testing::ServeBusyMarketplace(market_);
  }

  // Runs quillark-cli with `args` (each single-quoted for the shell).
  Outcome Run(const std::vector<std::string>& args) {
    // The hosts file and the data folder reach the CLI as environment variables in front of the
    // command. Each argument is wrapped in single quotes, so spaces, tabs and non-ASCII text reach
    // the CLI as one word each.
    std::string command = "QUILLARK_HOSTS='" + hosts_ + "' QUILLARK_DATA_DIR='" + dir_ + "/data' '" + QUILLARK_CLI + "'";
    for (const auto& a : args) command += " '" + a + "'";
    const std::string out = dir_ + "/out", err = dir_ + "/err";
    // Both streams go to files that are read back once the process has ended; the status is all
    // this code takes from RunShell.
    command += " >'" + out + "' 2>'" + err + "'";
    Outcome o;
    o.status = testing::RunShell(command);
    o.out = ReadFile(out);
    o.err = ReadFile(err);
    return o;
  }
  // Where the CLI keeps the imported session, inside the data folder passed as QUILLARK_DATA_DIR.
  std::string CookieFile() const { return dir_ + "/data/cookies.txt"; }
  // Writes `text` byte for byte in binary mode, so no newline is translated, and returns the path,
  // for files handed to the CLI as arguments.
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    return dir_ + "/" + name;
  }

  std::string dir_, hosts_;
  FakeMarketplace market_;
};

// Takes one cookie store through its life: import from a file, add from a header, show, replace,
// and clear.
TEST_F(CliSession, ImportShowAndClear) {
  // A comment header and four lines: two readable cookies, one whose expiry has already passed,
  // and one line of garbage. This gives the expected counts of 2 kept, 1 unreadable and 1 expired.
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
  // The store must be readable and writable by its owner only: mode 0600 once the file-type bits
  // are masked off.
  struct stat st {};
  ASSERT_EQ(::stat(CookieFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // cookie2 is already held for .taobao.com, so show below lists it only once, in its first place,
  // with cna added after the cookies from the file.
  o = Run({"session", "import", "--cookie-header", "cna=SECRETVALUE4; cookie2=SECRETVALUE5", "--domain", "taobao.com"});
  ASSERT_EQ(o.status, 0) << o.err;
  o = Run({"session", "show"});
  ASSERT_EQ(o.status, 0) << o.err;
  // Show prints domain, path, name, lifetime and whether the cookie is secure-only, separated by
  // tabs. It never prints a value.
  EXPECT_EQ(o.out,
            ".taobao.com\t/\tcookie2\tuntil logout\tany\n"
            "login.taobao.com\t/member\t_tb_token_\tuntil logout\tsecure\n"
            ".taobao.com\t/\tcna\tuntil logout\tany\n");
  // The check looks for the prefix that all the test values share, so any value leaking onto
  // either stream fails it.
  for (const char* secret : {"SECRETVALUE"}) {
    EXPECT_EQ(o.out.find(secret), std::string::npos);
    EXPECT_EQ(o.err.find(secret), std::string::npos);
  }

  // --replace drops everything held before, leaving only the new tmall.com cookie.
  o = Run({"session", "import", "--replace", "--cookie-header", "only=1", "--domain", "tmall.com"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Run({"session", "show"}).out, ".tmall.com\t/\tonly\tuntil logout\tany\n");

  o = Run({"session", "clear"});
  ASSERT_EQ(o.status, 0) << o.err;
  // Show on an emptied store prints nothing at all.
  EXPECT_EQ(Run({"session", "show"}).out, "");
}

// Every argument error must exit with status 2 and say why, before any cookie store is created.
TEST_F(CliSession, BadArgumentsExitWithStatusTwo) {
  // The cases are: no subcommand; no source; a missing file; a folder; a header without a domain
  // and a domain without a header; a header with no name=value pair; a file and a header together;
  // stray arguments; and --pace-ms values that are negative, not numbers, above 600000 or empty,
  // or given to a command that fetches nothing.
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
    // The arguments are joined so that a failure names the case it came from.
    std::string line;
    for (const auto& a : args) line += a + " ";
    SCOPED_TRACE(line);
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_FALSE(o.err.empty());
  }
  // Checked once, after every case: none of the runs above may have created the store.
  EXPECT_NE(access(CookieFile().c_str(), F_OK), 0) << "nothing was written";
}

// A login wall on page 2 must stop the search there with status 3, while every prepared row is
// still written.
TEST_F(CliSession, AWalledSearchStopsWithStatusThreeAndKeepsItsRows) {
  // Page 1 answers, page 2 is walled.
  auto behind = market_.HandlerOf(HostRole::TaobaoSearchHost, "/search");
  // The normal handler was saved just before this call replaces it, and the walled one is read
  // just after. The combined handler then sends page 1 (s=0) to the normal handler and every later
  // page to the wall.
  testing::ServeLoginWall(market_, testing::WallKind::Redirect);
  auto walled = market_.HandlerOf(HostRole::TaobaoSearchHost, "/search");
  market_.Handle(HostRole::TaobaoSearchHost, "/search", [behind, walled](const RecordedRequest& r) {
    return r.target.ends_with("&s=0") ? behind(r) : walled(r);
  });
  const Outcome o = Run({"search", "连衣裙", "--pages", "3", "--sort", "sales", "--csv", dir_ + "/out.csv"});
  EXPECT_EQ(o.status, 3) << o.err;
  // The message names the login address that the wall redirected to.
  const std::string wanted = "需要登录或验证：" + market_.Url(HostRole::TaobaoLoginHost, "/member/login.jhtml?redirectURL=");
  EXPECT_NE(o.err.find(wanted), std::string::npos) << o.err;
  const std::string csv = ReadFile(dir_ + "/out.csv");
  // 1 header line plus 3 pages of 44 slots gives 133 lines, even though only page 1 was filled.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 3 * 44) << "every prepared row is written";
  EXPECT_NE(csv.find("523001000"), std::string::npos) << "page 1's items are kept";
  // Only page 1 and the walled page 2 are requested; the stop leaves page 3 unasked.
  EXPECT_EQ(market_.RequestsTo(HostRole::TaobaoSearchHost).size(), 2u) << "page 3 is never asked";
}

// With a slider-page wall in place, a cookie imported for the search host must go out on both
// requests and let both pages through.
TEST_F(CliSession, AnImportedSessionGetsPastTheWall) {
  testing::ServeLoginWall(market_, testing::WallKind::SliderPage);
  ASSERT_EQ(Run({"session", "import", "--cookie-header", "quillark_demo_login=ok", "--domain", "taobaosearchhost.localhost"}).status, 0);
  const Outcome o = Run({"search", "连衣裙", "--pages", "2", "--pace-ms", "200", "--csv", dir_ + "/out.csv"});
  EXPECT_EQ(o.status, 0) << o.err;
  const auto requests = market_.RequestsTo(HostRole::TaobaoSearchHost);
  ASSERT_EQ(requests.size(), 2u);
  // The Cookie header carries exactly the imported pair and nothing else.
  for (const RecordedRequest& r : requests) EXPECT_EQ(r.Header("Cookie"), "quillark_demo_login=ok");
  EXPECT_EQ(o.err.find("需要登录或验证"), std::string::npos);
}

// bundle-links asks the item module for the seller id, so it is a command
// that fetches: it takes --pace-ms and carries the session like the others.
TEST_F(CliSession, BundleLinksCarriesTheSessionAndTakesThePace) {
  // This answer carries a seller id, which bundle-links fetches for the item.
  market_.Handle(HostRole::ItemModuleHost, "/modulet/jsonp.do", &testing::ItemModuleAnswerWithSeller);
  ASSERT_EQ(Run({"session", "import", "--cookie-header", "quillark_demo_login=ok", "--domain", "itemmodulehost.localhost"}).status, 0);
  const Outcome o = Run({"bundle-links", "123456789012345", "42", "--pace-ms", "10"});
  EXPECT_EQ(o.status, 0) << o.err;
  const auto requests = market_.RequestsTo(HostRole::ItemModuleHost);
  // One item id gives one lookup, and that lookup carries the session.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests.front().Header("Cookie"), "quillark_demo_login=ok");
}


// Twenty imports at once (a script importing several browsers' files): each
// one's cookies are kept, none saved over another's.
TEST_F(CliSession, ParallelImportsKeepEveryCookie) {
  // Twenty CLI processes start in the background from one shell script, and their error output is
  // discarded.
  std::string script;
  for (int i = 0; i < 20; ++i)
    script += "QUILLARK_DATA_DIR='" + dir_ + "/data' '" + QUILLARK_CLI + "' session import --cookie-header c" +
              std::to_string(i) + "=v --domain taobao.com 2>/dev/null &\n";
  script += "wait\n";
  // A bare `wait` returns 0 whatever the background jobs returned, so this status does not show
  // whether the imports worked; the show below is what checks them.
  ASSERT_EQ(testing::RunShell(script), 0);
  const Outcome o = Run({"session", "show"});
  ASSERT_EQ(o.status, 0) << o.err;
  // Each name from c0 to c19 must still be present. If concurrent imports wrote over one another,
  // some would be missing.
  for (int i = 0; i < 20; ++i)
    EXPECT_NE(o.out.find(".taobao.com\t/\tc" + std::to_string(i) + "\t"), std::string::npos) << i << "\n" << o.out;
}

// --domain takes a host name and nothing else: no TAB or line break that
// would forge lines of cookies.txt, no port, address or blank, and no public
// suffix, whose cookies would go to every site under it.
TEST_F(CliSession, ImportTakesOnlyAHostNameForTheDomain) {
  // Refused here: a tab and a line break that could forge store lines, the bare suffixes com and
  // com.cn, localhost with or without a dot, a port, a URL, a blank, an empty string, a lone dot,
  // an empty label, and an escape byte.
  const char* refused[] = {"taobao.com\tTRUE", "taobao.com\n.evil.cn", "com", "com.cn", "localhost", ".localhost",
                           "taobao.com:8080", "http://taobao.com/", "a b", "", ".", "taobao..com", "taobao.com\x1b"};
  for (const char* domain : refused) {
    SCOPED_TRACE(domain);
    const Outcome o = Run({"session", "import", "--cookie-header", "a=1", "--domain", domain});
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find("--domain"), std::string::npos) << o.err;
    // Checked after each case: a refused domain leaves no store behind, and no case in this loop
    // is accepted.
    EXPECT_NE(access(CookieFile().c_str(), F_OK), 0) << "nothing was written";
  }
  // Accepted: a leading dot with capitals, a name under localhost, and a label with a hyphen.
  for (const char* domain : {"taobao.com", ".Taobao.com", "taobaosearchhost.localhost", "a-b.tmall.com"}) {
    SCOPED_TRACE(domain);
    EXPECT_EQ(Run({"session", "import", "--cookie-header", "a=1", "--domain", domain}).status, 0);
  }
}

// What a cookies.txt holds reaches the terminal escaped: a domain or path
// with an escape sequence never recolours or retitles it.
TEST_F(CliSession, ShowNeverPrintsControlBytes) {
  // The store is written directly, without import's checks, so show has to cope with whatever
  // bytes a hand-edited file holds.
  std::filesystem::create_directories(dir_ + "/data");
  // Line one puts an OSC title sequence ending in BEL before the domain. Line two puts a
  // clear-screen sequence in the path. Line three has a valid UTF-8 path.
  std::ofstream(CookieFile(), std::ios::binary)
      << "x\x1b]0;owned\x07.taobao.com\tTRUE\t/\tFALSE\t0\ta\t1\n"
         "taobao.com\tFALSE\t/\x1b[2J\tFALSE\t0\tb\t1\n"
         ".taobao.com\tTRUE\t/\xe4\xb8\xad\tFALSE\t0\tc\t1\n";
  const Outcome o = Run({"session", "show"});
  ASSERT_EQ(o.status, 0) << o.err;
  // Every byte must be a tab, a newline, or 0x20 and above. Bytes from 0x80 up also pass, so UTF-8
  // text gets through.
  for (char ch : o.out)
    EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 || ch == '\t' || ch == '\n') << static_cast<int>(ch);
  // The UTF-8 path comes out unchanged, so escaping touches control bytes only.
  EXPECT_NE(o.out.find(".taobao.com\t/\xe4\xb8\xad\tc\t"), std::string::npos) << o.out;
}

// A cookies.txt that is a FIFO or a link to a device: clear and import
// --replace refuse it at once instead of blocking or writing into the
// device, and a fetching command says it goes on without the session.
TEST_F(CliSession, ASessionFileThatIsNoRegularFileIsRefusedForWritingAndTold) {
  // The same folder is used in both rounds; each round first unlinks what the previous round left
  // at the store's path.
  std::filesystem::create_directories(dir_ + "/data");
  for (const char* kind : {"fifo", "device"}) {
    SCOPED_TRACE(kind);
    ::unlink(CookieFile().c_str());
    // With no reader, opening a named pipe for writing would block. This is why the commands below
    // run under timeout.
    if (std::string(kind) == "fifo")
      ASSERT_EQ(::mkfifo(CookieFile().c_str(), 0600), 0);
    else
      std::filesystem::create_symlink("/dev/null", CookieFile());
    // Both commands that write the store are tried against each kind of file.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"session", "clear"},
          std::vector<std::string>{"session", "import", "--replace", "--cookie-header", "a=1", "--domain", "taobao.com"}}) {
      // env sets the data folder for the CLI. No hosts file is given because these commands fetch
      // nothing.
      std::string command = "timeout 10 env QUILLARK_DATA_DIR='" + dir_ + "/data' '" + QUILLARK_CLI + "'";
      for (const auto& a : args) command += " '" + a + "'";
      const int status = testing::RunShell(command + " 2>'" + dir_ + "/err'");
      // timeout exits with 124 when it has to kill the command, so status 1 shows the CLI refused
      // the file by itself rather than hanging.
      EXPECT_EQ(status, 1) << args[1];
      EXPECT_NE(ReadFile(dir_ + "/err").find("not a regular file"), std::string::npos) << ReadFile(dir_ + "/err");
    }
    // A fetching command still runs and says on standard error that it cannot read the session.
    // Its exit status is not checked.
    const Outcome o = Run({"search", "连衣裙", "--pages", "1", "--csv", dir_ + "/out.csv"});
    EXPECT_NE(o.err.find("cannot read the session"), std::string::npos) << o.err;
  }
}

}  // namespace
}  // namespace quillark
