// Against a real GNOME Keyring (each case in a D-Bus session and keyring of
// its own, see support/with_keyring): items stored and found, a locked
// keyring answered at once, and the session's cookies sealed on disk with
// their key kept there; files it cannot open are kept, never lost.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/notify/channels.h"
#include "core/secrets/keyring.h"
#include "core/secrets/sealed.h"
#include "core/session/session_file.h"
#include "core/session/session_store.h"
#include "tests/secrets/secrets_test_files.h"

namespace quillark {
namespace {

using testing::CaseDir;
using testing::ReadFile;

// A fixed clock in Unix seconds, passed to every LoadSession so that what counts as expired does
// not move with the real time.
constexpr std::int64_t kNow = 1800000000;

// What the desktop does after a while idle: the default collection locked.
void LockKeyring() {
  // Asks the session bus's secret service synchronously. An ASSERT in a void helper returns only
  // from the helper, so the calling test is marked failed but keeps running.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  ASSERT_NE(collection, nullptr);
  // The lock call takes a GList. One node built on the stack, with the collection as data and no
  // neighbours, is all it needs, and nothing has to be freed.
  GList objects{collection, nullptr, nullptr};
  // The call returns how many objects it locked, so 1 means the default collection is now locked
  // for the rest of this test.
  EXPECT_EQ(secret_service_lock_sync(service, &objects, nullptr, nullptr, nullptr), 1);
  g_object_unref(collection);
  g_object_unref(service);
}

// Storing under a kind and name that already exist replaces the secret (token-1 becomes token-2).
// Lookups match on kind and name together, so another name misses, and so does kSessionKeyKind
// with the same name. A second remove of the same item reports kNotFound.
TEST(Keyring, StoresFindsReplacesAndRemovesItems) {
  std::string secret, error;
  EXPECT_EQ(KeyringProbe(&error), KeyringStatus::kOk) << error;
  ASSERT_EQ(KeyringStore(kChannelKind, "team-robot", "Quillark test", "token-1", &error), KeyringStatus::kOk) << error;
  ASSERT_EQ(KeyringLookup(kChannelKind, "team-robot", secret, &error), KeyringStatus::kOk) << error;
  EXPECT_EQ(secret, "token-1");
  ASSERT_EQ(KeyringStore(kChannelKind, "team-robot", "Quillark test", "token-2", &error), KeyringStatus::kOk);
  ASSERT_EQ(KeyringLookup(kChannelKind, "team-robot", secret, &error), KeyringStatus::kOk);
  EXPECT_EQ(secret, "token-2");
  EXPECT_EQ(KeyringLookup(kChannelKind, "other-robot", secret, &error), KeyringStatus::kNotFound);
  EXPECT_EQ(KeyringLookup(kSessionKeyKind, "team-robot", secret, &error), KeyringStatus::kNotFound);
  EXPECT_EQ(KeyringRemove(kChannelKind, "team-robot", &error), KeyringStatus::kOk);
  EXPECT_EQ(KeyringLookup(kChannelKind, "team-robot", secret, &error), KeyringStatus::kNotFound);
  EXPECT_EQ(KeyringRemove(kChannelKind, "team-robot", &error), KeyringStatus::kNotFound);
}

// Each call after LockKeyring must come back with kLocked. The test passes only if the calls
// return rather than unlocking the collection.
TEST(Keyring, ALockedKeyringIsAnsweredAtOnceWithoutAPrompt) {
  std::string secret, error;
  ASSERT_EQ(KeyringStore(kChannelKind, "mail", "Quillark test", "password", &error), KeyringStatus::kOk) << error;
  LockKeyring();
  EXPECT_EQ(KeyringLookup(kChannelKind, "mail", secret, &error), KeyringStatus::kLocked);
  EXPECT_EQ(secret, "");
  EXPECT_EQ(KeyringStore(kChannelKind, "mail", "Quillark test", "other", &error), KeyringStatus::kLocked);
  EXPECT_EQ(KeyringProbe(&error), KeyringStatus::kLocked);
  SecretKey key;
  // Fetching the session key also reports kLocked. This holds even with the flag that, as the
  // "another key" case below shows, lets the call make a key when none is stored.
  EXPECT_EQ(KeyFromKeyring(kSessionKeyKind, "cookies", "label", true, key, &error), KeyringStatus::kLocked);
}

class SessionKeyring : public ::testing::Test {
 protected:
  SessionKeyring() : dir_(CaseDir("keyring-")), path_(dir_ + "/data/cookies.txt") {}

  // Saves the two logged-in cookies through SaveSession, which writes the sealed form while the
  // keyring is reachable. Tests call it to start from a good sealed file.
  void SaveLoggedIn() {
    SessionStore store;
    store.ReplaceAll(testing::LoggedInCookies());
    std::string error;
    ASSERT_TRUE(SaveSession(store, path_, &error)) << error;
  }

  std::string dir_, path_;
};

TEST_F(SessionKeyring, CookiesAreSealedOnDiskAndOpenAgain) {
  {
    // The longest value a cookie may have is longer once sealed.
    std::vector<SessionCookie> cookies = testing::LoggedInCookies();
    cookies.push_back(cookies[0]);
    cookies.back().name = "long";
    // Sealing adds a 12-byte nonce and a 16-byte tag, and base64 widens the result by 4/3. A
    // 4096-byte value would become 4*ceil(4124/3) = 5500 characters, so loading must accept sealed
    // text longer than the value limit.
    cookies.back().value = std::string(kMaxCookieValueBytes, 'v');
    SessionStore store;
    store.ReplaceAll(cookies);
    std::string error;
    ASSERT_TRUE(SaveSession(store, path_, &error)) << error;
  }
  const std::string text = ReadFile(path_);
  EXPECT_EQ(text.rfind(kSealedCookiesMark, 0), 0u) << text;
  // 0600 is read and write for the owner only. ModeOf gives 0 when stat fails, so a missing file
  // also fails here.
  EXPECT_EQ(testing::ModeOf(path_), 0600u);
  // All files under the case directory are searched, not just cookies.txt, so plain values left in
  // a temporary or side file also fail.
  EXPECT_EQ(testing::EveryFileUnder(dir_).find("SECRETVALUE"), std::string::npos) << text;
  // Still a cookies.txt: every cookie on its line, only the values sealed.
  EXPECT_NE(text.find("#HttpOnly_login.taobao.com\tFALSE\t/member\tTRUE\t0\t_tb_token_\t"), std::string::npos);

  SessionStore store;
  const SessionLoad load = LoadSession(store, path_, kNow);
  EXPECT_TRUE(load.error.empty() && load.warning.empty()) << load.error << load.warning;
  EXPECT_TRUE(load.sealed);
  EXPECT_EQ(load.badLines, 0);
  const std::vector<SessionCookie> cookies = store.Cookies();
  ASSERT_EQ(cookies.size(), 3u);
  EXPECT_EQ(cookies[0].value, "SECRETVALUE-cookie2");
  EXPECT_EQ(cookies[1].value, "SECRETVALUE-token");
  EXPECT_EQ(cookies[2].value, std::string(kMaxCookieValueBytes, 'v'));
  EXPECT_TRUE(cookies[1].httpOnly && cookies[1].secure);
  // A sealed file that loaded whole has nothing to rewrite, unlike the plain file in the next
  // test.
  EXPECT_FALSE(store.Changed());
}

TEST_F(SessionKeyring, APlainFileIsSealedByTheNextSaveNotBefore) {
  std::filesystem::create_directories(dir_ + "/data");
  const std::string plain = WriteCookieFile(testing::LoggedInCookies());
  std::ofstream(path_, std::ios::binary) << plain;
  SessionStore store;
  const SessionLoad load = LoadSession(store, path_, kNow);
  EXPECT_TRUE(load.error.empty()) << load.error;
  EXPECT_FALSE(load.sealed);
  EXPECT_EQ(store.Cookies().size(), 2u);
  EXPECT_TRUE(store.Changed());  // so the next save seals it
  EXPECT_EQ(ReadFile(path_), plain);
  std::string error;
  ASSERT_TRUE(SaveSession(store, path_, &error)) << error;
  EXPECT_TRUE(IsSealedCookieFile(ReadFile(path_)));
  EXPECT_EQ(testing::EveryFileUnder(dir_).find("SECRETVALUE"), std::string::npos);
}

// A file whose values do not all open is moved aside whole; the session
// keeps what opened and the next save writes a good file again.
TEST_F(SessionKeyring, UnopenedFilesAreKeptAsideWithAllTheyHeld) {
  // Each case damages the saved file or the keyring through spoil. kept is how many cookies must
  // still load, and told is text the warning must hold.
  const struct {
    const char* name;
    void (*spoil)(const std::string& path);
    std::size_t kept;
    const char* told;
  } cases[] = {
      {"key gone",
       [](const std::string&) { ASSERT_EQ(KeyringRemove(kSessionKeyKind, "cookies"), KeyringStatus::kOk); }, 0,
       "does not hold"},
      {"another key",
       [](const std::string&) {
         // Removing and then creating the key leaves one under the same kind and name but with
         // other bytes. The lookup succeeds, yet no value opens, and the expected warning is the
         // same as with no key at all.
         ASSERT_EQ(KeyringRemove(kSessionKeyKind, "cookies"), KeyringStatus::kOk);
         SecretKey fresh;
         ASSERT_EQ(KeyFromKeyring(kSessionKeyKind, "cookies", "label", true, fresh), KeyringStatus::kOk);
       },
       0, "does not hold"},
      {"value edited",
       [](const std::string& path) {
         std::string text = ReadFile(path);
         // The sealed value starts 8 characters after "cookie2\t" begins, so at + 10 is its third
         // base64 character. That character encodes bits 12 to 17 of the raw value, which lie
         // inside the 12-byte nonce. Swapping A and B keeps the text valid base64, so only the tag
         // check catches it, and only cookie2 is lost (kept 1).
         const std::size_t at = text.find("cookie2\t");
         ASSERT_NE(at, std::string::npos);
         char& c = text[at + 10];
         c = c == 'A' ? 'B' : 'A';
         std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
       },
       1, "1 sealed values that do not open"},
  };
  // SaveLoggedIn at the top of each pass writes a fresh sealed file. Every case therefore starts
  // from a good file, even after the case before it removed or replaced the key.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaveLoggedIn();
    c.spoil(path_);
    const std::string before = ReadFile(path_);
    SessionStore store;
    const SessionLoad load = LoadSession(store, path_, kNow);
    // Values that do not open are a warning, not an error, and the load goes on with the values
    // that did open.
    EXPECT_TRUE(load.error.empty()) << load.error;
    EXPECT_NE(load.warning.find(c.told), std::string::npos) << load.warning;
    ASSERT_FALSE(load.keptAside.empty());
    EXPECT_NE(load.warning.find(load.keptAside), std::string::npos);
    EXPECT_EQ(ReadFile(load.keptAside), before);
    EXPECT_FALSE(std::filesystem::exists(path_));
    ASSERT_EQ(store.Cookies().size(), c.kept);
    if (c.kept == 1) {
      EXPECT_EQ(store.Cookies()[0].value, "SECRETVALUE-token");
    }
    std::string error;
    // Saving what was kept writes a good file with the current key, and loading it again gives no
    // warning.
    ASSERT_TRUE(SaveSession(store, path_, &error)) << error;
    SessionStore again;
    EXPECT_TRUE(LoadSession(again, path_, kNow).warning.empty());
    EXPECT_EQ(again.Cookies().size(), c.kept);
    std::filesystem::remove(load.keptAside);
  }
}

TEST_F(SessionKeyring, ALockedKeyringLeavesTheSealedFileAlone) {
  SaveLoggedIn();
  const std::string sealed = ReadFile(path_);
  LockKeyring();
  SessionStore store;
  const SessionLoad load = LoadSession(store, path_, kNow);
  EXPECT_NE(load.error.find("locked"), std::string::npos) << load.error;
  EXPECT_TRUE(store.Empty());
  // Cookies an answer set meanwhile cannot be sealed, and a plain file
  // would lose the sealed ones.
  store.Put(testing::LoggedInCookies()[0], kNow);
  std::string error;
  EXPECT_FALSE(SaveSession(store, path_, &error));
  EXPECT_NE(error.find("locked"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(path_), sealed);
  // No file named with "unopened" appears in the data folder, so a locked keyring is not handled
  // like values that failed to open.
  for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/data"))
    EXPECT_EQ(entry.path().filename().string().find("unopened"), std::string::npos) << entry.path();

  // Where nothing sealed is at stake, a locked keyring falls back to the
  // private file.
  const std::string elsewhere = dir_ + "/other/cookies.txt";
  SessionStore other;
  other.Put(testing::LoggedInCookies()[0], kNow);
  // The other folder holds no sealed file, so the save goes ahead in plain form, still readable
  // only by its owner.
  ASSERT_TRUE(SaveSession(other, elsewhere, &error)) << error;
  EXPECT_FALSE(IsSealedCookieFile(ReadFile(elsewhere)));
  EXPECT_EQ(testing::ModeOf(elsewhere), 0600u);
}

TEST(ChannelsKeyring, SecretsGoToTheKeyringAndTheFileKeepsTheRest) {
  const std::string dir = CaseDir("channels-keyring-");
  const std::string path = dir + "/data/notify.ini";
  // A file of an earlier version, secrets in it: moved by the next save.
  std::filesystem::create_directories(dir + "/data");
  std::ofstream(path) << "[team]\nkind=dingtalk\ntoken=DTTOKEN-SECRET-0123456789\nsecret=SIGN-SECRET-abcdefgh\n";
  ChannelsRead read = LoadChannels(path);
  ASSERT_TRUE(read.error.empty()) << read.error;
  ASSERT_EQ(read.channels.size(), 1u);
  EXPECT_FALSE(read.channels[0].secretsInKeyring);

  std::string error;
  ASSERT_TRUE(SaveChannels(path, testing::TeamChannels(), &error)) << error;
  SessionStore session;
  session.ReplaceAll(testing::LoggedInCookies());
  ASSERT_TRUE(SaveSession(session, dir + "/data/cookies.txt", &error)) << error;
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("smtp=smtps://smtp.example.com\n"), std::string::npos) << text;
  EXPECT_NE(text.find("secrets=keyring"), std::string::npos) << text;
  EXPECT_EQ(testing::ModeOf(path), 0600u);
  const std::string everything = testing::EveryFileUnder(dir);
  // "SECRET" is part of every channel secret and also of every SECRETVALUE cookie saved just
  // above. One search over all files therefore catches any of them left in plain form.
  EXPECT_EQ(everything.find("SECRET"), std::string::npos) << everything;

  read = LoadChannels(path);
  ASSERT_TRUE(read.error.empty()) << read.error;
  ASSERT_EQ(read.channels.size(), 2u);
  EXPECT_TRUE(read.channels[0].secretsInKeyring);
  EXPECT_EQ(read.channels[0].secrets.token, "DTTOKEN-SECRET-0123456789");
  EXPECT_EQ(read.channels[0].secrets.secret, "SIGN-SECRET-abcdefgh");
  EXPECT_EQ(read.channels[1].secrets.password, "MAIL-SECRET- ends in a blank ");
  EXPECT_EQ(read.channels[1].user, "shop");

  // A channel removed takes its secrets out of the keyring.
  ASSERT_TRUE(SaveChannels(path, {read.channels[1]}, &error)) << error;
  std::string secret;
  // Saving without the team channel deleted its secret from the keyring, while the mail channel's
  // secret stays.
  EXPECT_EQ(KeyringLookup(kChannelKind, "team", secret), KeyringStatus::kNotFound);
  EXPECT_EQ(KeyringLookup(kChannelKind, "mail", secret), KeyringStatus::kOk);

  // Locked: a clear error, and the file as it was.
  const std::string before = ReadFile(path);
  LockKeyring();
  read = LoadChannels(path);
  // When locked, the load fails whole: it reports a clear error and returns no channels, rather
  // than channels without their secrets.
  EXPECT_NE(read.error.find("locked"), std::string::npos) << read.error;
  EXPECT_TRUE(read.channels.empty());
  EXPECT_EQ(ReadFile(path), before);
}

TEST(CliKeyring, SessionCommandsSealImportShowAndExport) {
  const std::string dir = CaseDir("cli-keyring-");
  std::ofstream(dir + "/browser.txt") << WriteCookieFile(testing::LoggedInCookies());
  testing::CliRun r = testing::RunCli(dir, {"session", "import", dir + "/browser.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Removed after the import so that the later search over every file cannot find plain values the
  // test itself left behind.
  std::filesystem::remove(dir + "/browser.txt");
  EXPECT_TRUE(IsSealedCookieFile(ReadFile(dir + "/data/cookies.txt")));

  r = testing::RunCli(dir, {"session", "show"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("密钥保存在系统钥匙串"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("_tb_token_"), std::string::npos) << r.out;
  EXPECT_EQ((r.out + r.err).find("SECRETVALUE"), std::string::npos);
  EXPECT_EQ(testing::EveryFileUnder(dir).find("SECRETVALUE"), std::string::npos);

  r = testing::RunCli(dir, {"session", "export", dir + "/for-firefox.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string exported = ReadFile(dir + "/for-firefox.txt");
  EXPECT_FALSE(IsSealedCookieFile(exported));
  EXPECT_NE(exported.find("cookie2\tSECRETVALUE-cookie2"), std::string::npos) << exported;
  EXPECT_EQ(testing::ModeOf(dir + "/for-firefox.txt"), 0600u);
  const std::string sealed = ReadFile(dir + "/data/cookies.txt");
  r = testing::RunCli(dir, {"session", "export", dir + "/data/cookies.txt"});
  // Exporting onto the session file itself is refused with status 2 and leaves the sealed file as
  // it was.
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(ReadFile(dir + "/data/cookies.txt"), sealed);
}

}  // namespace
}  // namespace quillark
