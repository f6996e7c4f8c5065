// The session store: what a request carries, what answers change, and the
// private cookies.txt it keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/session/session_store.h"
#include "tests/cli/cli_process.h"

namespace quillark {
namespace {

constexpr std::int64_t kNow = 1800000000;

SessionCookie Cookie(std::string domain, bool hostOnly, std::string path, std::string name, std::string value) {
  SessionCookie c;
  c.domain = std::move(domain);
  c.hostOnly = hostOnly;
  c.path = std::move(path);
  c.name = std::move(name);
  c.value = std::move(value);
  return c;
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
}

TEST(SessionStore, CarriesMatchingCookiesLongestPathFirst) {
  SessionStore store;
  store.Put(Cookie("taobao.com", false, "/", "root", "1"), kNow);
  store.Put(Cookie("taobao.com", false, "/member/login", "deep", "2"), kNow);
  store.Put(Cookie("login.taobao.com", true, "/member", "mid", "3"), kNow);
  store.Put(Cookie("tmall.com", false, "/", "other", "4"), kNow);
  EXPECT_EQ(store.CookieHeaderFor("https://login.taobao.com/member/login/x", kNow), "deep=2; mid=3; root=1");
  EXPECT_EQ(store.CookieHeaderFor("http://s.taobao.com/search", kNow), "root=1");
  EXPECT_EQ(store.CookieHeaderFor("http://jd.com/", kNow), "");
  EXPECT_EQ(store.Domains(), (std::vector<std::string>{"taobao.com", "login.taobao.com", "tmall.com"}));
}

TEST(SessionStore, AnswersReplaceAddAndDeleteCookies) {
  SessionStore store;
  store.Put(Cookie("taobao.com", false, "/", "keep", "1"), kNow);
  store.Put(Cookie("taobao.com", false, "/", "renew", "old"), kNow);
  store.Put(Cookie("taobao.com", false, "/", "gone", "x"), kNow);
  store.MarkSaved();
  EXPECT_FALSE(store.TakeAnswerHeaders("http://s.taobao.com/search", "Content-Type: text/html\r\n", kNow));
  EXPECT_FALSE(store.Changed());
  const std::string answer =
      "Content-Type: text/html\r\n"
      "set-cookie: renew=new; Domain=.taobao.com; Path=/\r\n"
      "Set-Cookie: gone=; Domain=taobao.com; Path=/; Max-Age=0\r\n"
      "Set-Cookie: fresh=2; Path=/\r\n"
      "Set-Cookie: foreign=3; Domain=tmall.com\r\n";
  EXPECT_TRUE(store.TakeAnswerHeaders("http://s.taobao.com/search?q=1", answer, kNow));
  EXPECT_TRUE(store.Changed());
  EXPECT_EQ(store.CookieHeaderFor("http://s.taobao.com/", kNow), "keep=1; renew=new; fresh=2");
  EXPECT_EQ(store.CookieHeaderFor("http://item.taobao.com/", kNow), "keep=1; renew=new") << "fresh is host-only";
}

TEST(SessionStore, SavesAPrivateFileAndReadsItBack) {
  const std::string dir = testing::PrivateTempDir() + "/store-save/deeper";
  const std::string path = dir + "/cookies.txt";
  SessionStore store;
  store.Put(Cookie("taobao.com", false, "/", "a", "1"), kNow);
  const mode_t mask = ::umask(0);  // the most open umask: the file must still be private
  std::string error;
  const bool saved = SaveSession(store, path, &error);
  ::umask(mask);
  ASSERT_TRUE(saved) << error;
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_FALSE(store.Changed());
  store.Put(Cookie("taobao.com", false, "/", "b", "2"), kNow);
  ASSERT_TRUE(SaveSession(store, path));
  EXPECT_EQ(ModeOf(path), 0600u);
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename(), "cookies.txt") << "no temporary file is left";

  SessionStore again;
  const SessionLoad load = LoadSession(again, path, kNow);
  EXPECT_TRUE(load.found);
  EXPECT_TRUE(load.error.empty());
  EXPECT_EQ(again.CookieHeaderFor("http://s.taobao.com/", kNow), "a=1; b=2");
}

TEST(SessionStore, LoadingMakesAReadableFilePrivateAndDropsWhatExpired) {
  const std::string path = testing::PrivateTempDir() + "/store-load-cookies.txt";
  {
    std::ofstream out(path);
    out << ".taobao.com\tTRUE\t/\tFALSE\t1700000000\told\t1\n"
           ".taobao.com\tTRUE\t/\tFALSE\t1900000000\tnew\t2\n"
           "garbage\n";
  }
  ::chmod(path.c_str(), 0644);
  SessionStore store;
  const SessionLoad load = LoadSession(store, path, kNow);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(load.expired, 1);
  EXPECT_EQ(load.badLines, 1);
  EXPECT_EQ(store.CookieHeaderFor("http://s.taobao.com/", kNow), "new=2");
  EXPECT_FALSE(store.Changed());

  SessionStore none;
  const SessionLoad missing = LoadSession(none, path + ".missing", kNow);
  EXPECT_FALSE(missing.found);
  EXPECT_TRUE(missing.error.empty());
  EXPECT_TRUE(none.Empty());

  const SessionLoad folder = LoadSession(none, testing::PrivateTempDir(), kNow);
  EXPECT_FALSE(folder.error.empty());
  EXPECT_TRUE(none.Empty());
}

TEST(SessionStore, TellsItsListenerOfEveryChangeOnly) {
  SessionStore store;
  int told = 0;
  store.SetChangeListener([&told] { ++told; });
  store.Put(Cookie("taobao.com", false, "/", "a", "1"), kNow);
  store.Put(Cookie("taobao.com", false, "/", "a", "1"), kNow);  // the same: no change
  store.Put(Cookie("taobao.com", false, "/", "a", "2"), kNow);
  SessionCookie expired = Cookie("taobao.com", false, "/", "a", "");
  expired.expires = kNow - 1;
  store.Put(expired, kNow);
  store.Put(expired, kNow);  // nothing left to delete
  EXPECT_EQ(told, 3);
  EXPECT_TRUE(store.Empty());
}

}  // namespace
}  // namespace quillark
