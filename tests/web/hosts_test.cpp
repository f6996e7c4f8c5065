// The host table: defaults, overrides from a file and from tests.
#include "core/web/hosts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace quillark {
namespace {

// Fixture for host-table tests. The host table is global state that every test shares, so TearDown
// undoes everything a test may have changed: overrides, the scratch file and the environment
// variable.
class Hosts : public ::testing::Test {
 protected:
  // Overrides set by one test would otherwise change the hosts seen by every later test in the
  // process.
  void TearDown() override {
    ResetHostOverrides();
    std::filesystem::remove(path_);
    // Unset here so that LoadHostOverridesFromEnvironment in another test again finds the variable
    // missing and does nothing.
    unsetenv("QUILLARK_HOSTS");
  }
  // Returns the path so a caller can pass the result straight to setenv. Binary mode writes "\r\n"
  // unchanged, so the parser really meets CR LF endings.
  std::string Write(const std::string& text) {
    std::ofstream(path_, std::ios::binary) << text;
    return path_;
  }
  // The process id in the name keeps test processes that run in parallel from writing the same
  // temp file.
  std::string path_ = (std::filesystem::temp_directory_path() /
                       ("quillark_hosts_test_" + std::to_string(getpid()) + ".txt"))
                          .string();
};

// Every role's name must be unique and must map back to the same role through HostRoleByName, and
// every role must have a non-empty default host.
TEST_F(Hosts, EveryRoleHasADistinctNameAndAHost) {
  std::set<std::string_view> names;
  for (HostRole role : AllHostRoles()) {
    const auto name = HostRoleName(role);
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(HostRoleByName(name), role);
    EXPECT_FALSE(HostOf(role).empty()) << name;
  }
  // This count of roles is fixed, so adding or removing a role means updating the number here.
  EXPECT_EQ(names.size(), 29u);
  EXPECT_EQ(HostOf(HostRole::TaobaoLoginHost), "login.taobao.com");
  EXPECT_EQ(HostOf(HostRole::DingTalkRobotHost), "oapi.dingtalk.com");
  EXPECT_EQ(HostOf(HostRole::WeComRobotHost), "qyapi.weixin.qq.com");
  EXPECT_EQ(HostOf(HostRole::FeishuRobotHost), "open.feishu.cn");
  // A misspelled name gives nullopt, so lookup by name never matches loosely.
  EXPECT_EQ(HostRoleByName("takeobaosearchhost"), std::nullopt);
  // The maker's site has no server: its name must never resolve.
  const std::string maker = HostOf(HostRole::MakerSiteHost);
  // The size check comes first so that substr never starts before the beginning of a short name.
  EXPECT_TRUE(maker.size() > 8 && maker.substr(maker.size() - 8) == ".invalid") << maker;
}

TEST_F(Hosts, UrlForJoinsSchemeHostAndPath) {
  EXPECT_EQ(UrlFor(HostRole::TaobaoSearchHost, "http", "/search?q=a"),
            "http://" + HostOf(HostRole::TaobaoSearchHost) + "/search?q=a");
  EXPECT_EQ(UrlFor(HostRole::CategoryInfoHost, "https", ""), "https://" + HostOf(HostRole::CategoryInfoHost));

  OverrideHost(HostRole::CategoryInfoHost, "mirror.example:8443");
  EXPECT_EQ(HostOf(HostRole::CategoryInfoHost), "mirror.example:8443");
  EXPECT_EQ(UrlFor(HostRole::CategoryInfoHost, "https", "/catinfo"), "https://mirror.example:8443/catinfo");
  // A scheme in the override replaces the caller's.
  OverrideHost(HostRole::CategoryInfoHost, "http://plain.localhost:8080");
  EXPECT_EQ(UrlFor(HostRole::CategoryInfoHost, "https", "/catinfo"), "http://plain.localhost:8080/catinfo");
  EXPECT_EQ(HostOf(HostRole::CategoryInfoHost), "plain.localhost:8080");

  ResetHostOverrides();
  EXPECT_NE(HostOf(HostRole::CategoryInfoHost), "plain.localhost:8080");
}

TEST_F(Hosts, OverrideFileLoadsWithCommentsAndBlankLines) {
  // One file covers a comment line, a blank line, spaces around '=', a CR LF ending, and a value
  // with a scheme, a port and a trailing slash.
  Write("# mirrors\n\nTaobaoSearchHost = s.mirror.example\r\nPriceHistoryHost=https://ph.example:444/\n");
  // An empty string means the file loaded without error.
  EXPECT_EQ(LoadHostOverrides(path_), "");
  EXPECT_EQ(HostOf(HostRole::TaobaoSearchHost), "s.mirror.example");
  // The trailing slash of the override is dropped, so the path joins without a double slash, and
  // the override's https wins over the caller's http.
  EXPECT_EQ(UrlFor(HostRole::PriceHistoryHost, "http", "/ext"), "https://ph.example:444/ext");
}

TEST_F(Hosts, BadOverrideFilesNameFileAndLineAndChangeNothing) {
  struct Case {
    const char* text;
    const char* line;
    const char* says;
  };
  const Case cases[] = {
      {"TaobaoSearchHost=a.example\nNoSuchHost=b.example\n", ":2:", "NoSuchHost"},
      {"TaobaoSearchHost a.example\n", ":1:", "Role=host"},
      {"\n\nTaobaoSearchHost=\n", ":3:", "empty"},
      {"TaobaoSearchHost=a.example:0\n", ":1:", "port"},
      {"TaobaoSearchHost=a.example:99999\n", ":1:", "port"},
      {"TaobaoSearchHost=a.example:http\n", ":1:", "port"},
      {"TaobaoSearchHost=ftp://a.example\n", ":1:", "scheme"},
      {"TaobaoSearchHost=a example\n", ":1:", "character"},
  };
  const std::string before = HostOf(HostRole::TaobaoSearchHost);
  for (const auto& c : cases) {
    Write(c.text);
    const std::string err = LoadHostOverrides(path_);
    // Each message carries "path:line:" followed by a word that names the problem.
    EXPECT_NE(err.find(path_ + c.line), std::string::npos) << c.text << " -> " << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.text << " -> " << err;
    EXPECT_EQ(HostOf(HostRole::TaobaoSearchHost), before) << c.text;
  }
  // A file that does not exist gives an error that names the file.
  const std::string missing = LoadHostOverrides(path_ + ".missing");
  EXPECT_NE(missing.find(path_ + ".missing"), std::string::npos);
}

TEST_F(Hosts, OnlyASmallRegularFileIsAHostFile) {
  const std::string dir = path_ + ".d";
  std::filesystem::create_directories(dir);
  const std::string fifo = path_ + ".fifo";
  // No process opens the FIFO for writing, so a loader that opened it for reading would block. The
  // expected error shows it is refused without waiting.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = path_ + ".big";
  {
    std::ofstream out(big, std::ios::binary);
    const std::string line = "TaobaoSearchHost=big.example\n";
    // 2u << 20 is 2 MiB of valid lines, so only the size limit can reject this file.
    for (std::size_t n = 0; n < (2u << 20); n += line.size()) out << line;  // 2 MB of valid lines
  }
  // A name with a terminal escape and a control byte, naming a directory.
  const std::string odd = path_ + ".\x1b[2J\x01";
  std::filesystem::create_directories(odd);
  // The message shows control bytes as \xNN text, so an odd file name cannot reach a terminal as
  // raw bytes.
  const std::string oddShown = path_ + ".\\x1b[2J\\x01";
  const struct {
    std::string path, shown, says;
  } cases[] = {
      {dir, dir, "it is a directory, not a regular file"},
      {fifo, fifo, "it is a FIFO, not a regular file"},  // no writer: must not wait for one
      {"/dev/zero", "/dev/zero", "it is a device"},     // must not read without end
      {big, big, "it is larger than 1 MB"},
      {odd, oddShown, "it is a directory"},
  };
  const std::string before = HostOf(HostRole::TaobaoSearchHost);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string err = LoadHostOverrides(c.path);
    EXPECT_NE(err.find("host file " + c.shown + ": " + c.says), std::string::npos) << err;
    // No byte below 0x20 may appear anywhere in the message.
    for (char ch : err) EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20) << err;
    EXPECT_EQ(HostOf(HostRole::TaobaoSearchHost), before);
  }
  // Line texts quoted in a message are escaped too.
  Write("TaobaoSearchHost=a\x1b]0;x\x07.example\n");
  EXPECT_NE(LoadHostOverrides(path_).find("in \"a\\x1b]0;x\\x07.example\""), std::string::npos)
      << LoadHostOverrides(path_);
  // TearDown removes only path_, so the extra paths made here are removed by hand.
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(odd);
  std::filesystem::remove(fifo);
  std::filesystem::remove(big);
}

TEST_F(Hosts, EnvironmentNamesTheFile) {
  // With QUILLARK_HOSTS unset there is nothing to load, which counts as success.
  EXPECT_EQ(LoadHostOverridesFromEnvironment(), "");  // unset: nothing to do
  setenv("QUILLARK_HOSTS", Write("JdSuggestHost=jd.mirror.example\n").c_str(), 1);
  EXPECT_EQ(LoadHostOverridesFromEnvironment(), "");
  EXPECT_EQ(HostOf(HostRole::JdSuggestHost), "jd.mirror.example");
  // A variable that names a missing file is an error rather than a silent skip.
  setenv("QUILLARK_HOSTS", (path_ + ".missing").c_str(), 1);
  EXPECT_NE(LoadHostOverridesFromEnvironment(), "");
}

}  // namespace
}  // namespace quillark
