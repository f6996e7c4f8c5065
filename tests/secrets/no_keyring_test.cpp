// Where no secret service answers (no D-Bus session): the session stays a
// plain file only its owner can read, a sealed file brought from a desktop
// session is left alone, and the commands say where the secrets are.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/notify/channels.h"
#include "core/secrets/keyring.h"
#include "core/session/session_file.h"
#include "core/session/session_store.h"
#include "tests/secrets/secrets_test_files.h"

namespace quillark {
namespace {

using testing::CaseDir;
using testing::ReadFile;

// The same fixed clock as in the keyring tests, in Unix seconds.
constexpr std::int64_t kNow = 1800000000;

// Run with no D-Bus session: each keyring call returns kNoService and fills error with a reason.
TEST(NoKeyring, EveryCallSaysThereIsNoService) {
  std::string secret, error;
  EXPECT_EQ(KeyringLookup(kChannelKind, "robot", secret, &error), KeyringStatus::kNoService);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(KeyringStore(kChannelKind, "robot", "label", "token", &error), KeyringStatus::kNoService);
  EXPECT_EQ(KeyringProbe(&error), KeyringStatus::kNoService);
}

TEST(NoKeyring, SessionIsAPlainPrivateFile) {
  const std::string path = CaseDir("no-keyring-") + "/data/cookies.txt";
  SessionStore store;
  store.ReplaceAll(testing::LoggedInCookies());
  std::string error;
  ASSERT_TRUE(SaveSession(store, path, &error)) << error;
  // Without a keyring the file is plain but still kept at mode 0600, owner read and write only.
  EXPECT_EQ(testing::ModeOf(path), 0600u);
  const std::string text = ReadFile(path);
  EXPECT_FALSE(IsSealedCookieFile(text));
  EXPECT_NE(text.find("SECRETVALUE-token"), std::string::npos);
  SessionStore again;
  const SessionLoad load = LoadSession(again, path, kNow);
  EXPECT_TRUE(load.error.empty() && load.warning.empty()) << load.error << load.warning;
  EXPECT_FALSE(load.sealed);
  EXPECT_EQ(again.Cookies().size(), 2u);
  EXPECT_FALSE(again.Changed());  // nothing to seal it with
}

TEST(NoKeyring, SealedFileIsLeftAloneAndNeverReplacedByAPlainOne) {
  const std::string dir = CaseDir("no-keyring-");
  const std::string path = dir + "/data/cookies.txt";
  std::filesystem::create_directories(dir + "/data");
  // A sealed file as a desktop session would leave it: the mark, then a cookie line whose value
  // this run can never open, since no key can be fetched.
  const std::string sealed = std::string(kSealedCookiesMark) +
                             " values, key 0123456789abcdef in the desktop keyring\n"
                             ".taobao.com\tTRUE\t/\tFALSE\t0\tcookie2\tAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n";
  std::ofstream(path, std::ios::binary) << sealed;
  SessionStore store;
  const SessionLoad load = LoadSession(store, path, kNow);
  // The load fails with an error naming the missing service and loads nothing, rather than moving
  // the file aside as unopened.
  EXPECT_NE(load.error.find("no secret service"), std::string::npos) << load.error;
  EXPECT_TRUE(store.Empty());
  EXPECT_EQ(ReadFile(path), sealed);

  store.Put(testing::LoggedInCookies()[0], kNow);
  std::string error;
  // Writing a cookie in plain form would replace sealed cookies that could not be read. The save
  // is therefore refused with "is sealed" and the file stays as it was.
  EXPECT_FALSE(SaveSession(store, path, &error));
  EXPECT_NE(error.find("is sealed"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(path), sealed);

  // Logging out holds no cookie to lose: the empty file replaces it.
  store.Clear();
  // With no cookies in the store the save goes ahead, and the sealed values are gone.
  EXPECT_TRUE(SaveSession(store, path, &error)) << error;
  EXPECT_EQ(ReadFile(path).find("AAAA"), std::string::npos);
}

TEST(NoKeyring, ChannelSecretsStayInThePrivateFile) {
  const std::string dir = CaseDir("no-keyring-");
  const std::string path = dir + "/data/notify.ini";
  std::string error;
  ASSERT_TRUE(SaveChannels(path, testing::TeamChannels(), &error)) << error;
  EXPECT_EQ(testing::ModeOf(path), 0600u);
  // Without a keyring the secrets are written into the file itself.
  EXPECT_NE(ReadFile(path).find("token=DTTOKEN-SECRET-0123456789"), std::string::npos);
  ChannelsRead read = LoadChannels(path);
  ASSERT_TRUE(read.error.empty()) << read.error;
  ASSERT_EQ(read.channels.size(), 2u);
  EXPECT_EQ(read.channels[1].secrets.password, "MAIL-SECRET- ends in a blank ");

  // A file whose secrets are in a keyring this session cannot reach.
  const std::string sealed = "[team]\nkind=dingtalk\nsecrets=keyring\n";
  // secrets=keyring tells the reader the secrets are held in a keyring, and this run can reach
  // none.
  std::ofstream(path, std::ios::trunc) << sealed;
  read = LoadChannels(path);
  // The load fails whole, returns no channels, and leaves the file untouched.
  EXPECT_NE(read.error.find("no secret service"), std::string::npos) << read.error;
  EXPECT_TRUE(read.channels.empty());
  EXPECT_EQ(ReadFile(path), sealed);
}

TEST(NoKeyring, CommandsSayTheFileIsPrivateAndKeepTheirStatuses) {
  const std::string dir = CaseDir("no-keyring-cli-");
  std::ofstream(dir + "/browser.txt") << ".taobao.com\tTRUE\t/\tFALSE\t0\tcookie2\tSECRETVALUE-1\n";
  testing::CliRun r = testing::RunCli(dir, {"session", "import", dir + "/browser.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::ModeOf(dir + "/data/cookies.txt"), 0600u);
  r = testing::RunCli(dir, {"session", "show"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The notice on stderr saying where the cookies are kept.
  EXPECT_NE(r.err.find("未找到系统钥匙串，Cookie以仅本人可读的文件保存"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("SECRETVALUE"), std::string::npos);
  EXPECT_EQ(r.err.find("SECRETVALUE"), std::string::npos);
  r = testing::RunCli(dir, {"session", "export", dir + "/export.txt"});
  // Export still works without a keyring and writes the plain value at mode 0600.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile(dir + "/export.txt").find("cookie2\tSECRETVALUE-1"), std::string::npos);
  EXPECT_EQ(testing::ModeOf(dir + "/export.txt"), 0600u);
  // export with no target path ends with status 2.
  r = testing::RunCli(dir, {"session", "export"});
  EXPECT_EQ(r.status, 2) << r.err;
}

}  // namespace
}  // namespace quillark
