// The session store: what a request carries, what answers change, and the
// private cookies.txt it keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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
    EXPECT_TRUE(entry.path().filename() == "cookies.txt" || entry.path().filename() == "cookies.txt.lock")
        << entry.path() << ": no temporary file is left";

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


// Browsers' limits: 180 cookies a site (the part of the host one owner
// holds, so subdomains and host-only cookies count together), 3000 in all;
// the least recently used one goes first, so a server that sets thousands
// cannot push out the login cookies each request carries.
TEST(SessionStore, KeepsAtMost180CookiesASiteAnd3000InAllDroppingTheLeastRecentlyUsed) {
  SessionStore store;
  store.Put(Cookie("taobao.com", false, "/", "login", "L"), kNow);
  store.Put(Cookie("taobao.com", false, "/idle", "idle", "I"), kNow);
  for (int i = 0; i < 1500; ++i) {
    // Every request carries the login cookie; idle is never asked for.
    if (i % 100 == 0) {
      EXPECT_EQ(store.CookieHeaderFor("http://login.taobao.com/", kNow), "login=L") << i;
    }
    store.Put(Cookie(i % 2 == 0 ? "s.taobao.com" : "m.taobao.com", i % 2 == 0, "/", "flood" + std::to_string(i), "v"),
              kNow);
  }
  EXPECT_EQ(store.Cookies().size(), 180u);
  EXPECT_EQ(store.CookieHeaderFor("http://login.taobao.com/", kNow), "login=L");
  EXPECT_EQ(store.CookieHeaderFor("http://login.taobao.com/idle", kNow), "login=L");
  EXPECT_NE(store.CookieHeaderFor("http://s.taobao.com/", kNow).find("flood1498=v"), std::string::npos)
      << "the newest stay";

  for (int site = 0; site < 20; ++site)
    for (int i = 0; i < 180; ++i)
      store.Put(Cookie("site" + std::to_string(site) + ".cn", false, "/", "c" + std::to_string(i), "v"), kNow);
  EXPECT_EQ(store.Cookies().size(), 3000u);
  EXPECT_EQ(store.CookieHeaderFor("http://login.taobao.com/", kNow), "") << "the taobao.com ones were used longest ago";
  EXPECT_EQ(store.CookieHeaderFor("http://site0.cn/", kNow).size(), 0u);
  EXPECT_NE(store.CookieHeaderFor("http://site19.cn/", kNow), "");

  // Loading a file holds the same limits: its last lines are the newest.
  std::string file;
  for (int i = 0; i < 500; ++i) file += ".taobao.com\tTRUE\t/\tFALSE\t0\tc" + std::to_string(i) + "\tv\n";
  const std::string path = testing::PrivateTempDir() + "/store-limits-cookies.txt";
  std::ofstream(path, std::ios::binary) << file;
  SessionStore loaded;
  LoadSession(loaded, path, kNow);
  ASSERT_EQ(loaded.Cookies().size(), 180u);
  EXPECT_EQ(loaded.Cookies().front().name, "c320");
  EXPECT_EQ(loaded.Cookies().back().name, "c499");
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A save writes a snapshot; a renewal that lands while it is written must
// leave the store changed (or be in the file), and two savers of one store
// must never put an older snapshot over a newer one.
TEST(SessionStore, SavesRacingRenewalsNeverLoseOne) {
  const std::string path = testing::PrivateTempDir() + "/store-race-cookies.txt";
  for (int round = 0; round < 20; ++round) {
    SessionStore store;
    std::atomic<bool> renewing{true};
    auto saver = [&] {
      while (renewing.load()) SaveSession(store, path);
    };
    std::thread a(saver), b(saver);
    for (int i = 0; i < 200; ++i) {
      store.Put(Cookie("taobao.com", false, "/", "sess", std::to_string(i)), kNow);
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    renewing = false;
    a.join();
    b.join();
    if (store.Changed()) {
      ASSERT_TRUE(SaveSession(store, path));
    }
    ASSERT_NE(FileText(path).find("\tsess\t199\n"), std::string::npos) << "round " << round << ":\n" << FileText(path);
  }
}

// Two programs (the window, a command) each save what they changed onto
// what the other saved meanwhile.
TEST(SessionFile, ASaveMergesItsOwnChangesOntoWhatIsOnDisk) {
  const std::string path = testing::PrivateTempDir() + "/store-merge-cookies.txt";
  std::ofstream(path, std::ios::binary) << ".taobao.com\tTRUE\t/\tFALSE\t0\tshared\t1\n"
                                           ".taobao.com\tTRUE\t/\tFALSE\t0\tdropped\t1\n";
  SessionStore window, command;
  LoadSession(window, path, kNow);
  LoadSession(command, path, kNow);
  window.Put(Cookie("taobao.com", false, "/", "fromwindow", "W"), kNow);
  window.Put(Cookie("taobao.com", false, "/", "shared", "2"), kNow);
  command.Put(Cookie("taobao.com", false, "/", "fromcommand", "C"), kNow);
  command.Remove(Cookie("taobao.com", false, "/", "dropped", ""));
  ASSERT_TRUE(SaveSession(window, path));
  ASSERT_TRUE(SaveSession(command, path));
  SessionStore after;
  LoadSession(after, path, kNow);
  EXPECT_EQ(after.CookieHeaderFor("http://s.taobao.com/", kNow), "shared=2; fromwindow=W; fromcommand=C");
  EXPECT_EQ(command.CookieHeaderFor("http://s.taobao.com/", kNow), "shared=2; fromcommand=C; fromwindow=W")
      << "the saver now holds what it saved, its own cookies before those it learnt of";
}

// A logout (session clear, import --replace) in another program while a
// run renews its cookies: the run's save must not bring the old login back.
TEST(SessionFile, ALogoutMadeMeanwhileStands) {
  const std::string path = testing::PrivateTempDir() + "/store-logout-cookies.txt";
  std::ofstream(path, std::ios::binary) << ".taobao.com\tTRUE\t/\tFALSE\t0\tsess\told\n";
  SessionStore run;
  LoadSession(run, path, kNow);
  EXPECT_TRUE(run.TakeAnswerHeaders("http://s.taobao.com/", "Set-Cookie: sess=renewed; Domain=taobao.com; Path=/\r\n", kNow));

  SessionStore logout;
  logout.Clear();
  ASSERT_TRUE(SaveSession(logout, path));
  ASSERT_TRUE(SaveSession(run, path));
  SessionStore after;
  LoadSession(after, path, kNow);
  EXPECT_TRUE(after.Empty());
  EXPECT_TRUE(run.Empty()) << "the run goes on logged out";

  // A new login made meanwhile stands the same way; what the user imports
  // or logs in with here still goes onto it.
  LoadSession(run, path, kNow);
  EXPECT_TRUE(run.TakeAnswerHeaders("http://s.taobao.com/", "Set-Cookie: stale=x; Domain=taobao.com; Path=/\r\n", kNow));
  run.Put(Cookie("taobao.com", false, "/", "imported", "i"), kNow);
  SessionStore login;
  login.ReplaceAll({Cookie("taobao.com", false, "/", "sess", "new")});
  ASSERT_TRUE(SaveSession(login, path));
  ASSERT_TRUE(SaveSession(run, path));
  LoadSession(after, path, kNow);
  EXPECT_EQ(after.CookieHeaderFor("http://s.taobao.com/", kNow), "sess=new; imported=i");
  EXPECT_EQ(run.CookieHeaderFor("http://s.taobao.com/", kNow), "imported=i; sess=new");
  EXPECT_FALSE(run.Changed());
}

// Writing never blocks on, nor writes into, a session file that is no
// regular file: a FIFO would hang the save, a link to a device would
// swallow the login.
TEST(SessionFile, ANonRegularSessionFileIsNeverWritten) {
  const std::string dir = testing::PrivateTempDir() + "/store-special";
  std::filesystem::create_directories(dir);
  const std::string fifo = dir + "/fifo-cookies.txt", device = dir + "/device-cookies.txt";
  ::unlink(fifo.c_str());
  ::unlink(device.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/null", device);
  for (const std::string& path : {fifo, device}) {
    SessionStore store;
    store.Put(Cookie("taobao.com", false, "/", "a", "1"), kNow);
    std::string error;
    EXPECT_FALSE(SaveSession(store, path, &error)) << path;
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_TRUE(store.Changed());
    store.Clear();
    EXPECT_FALSE(SaveSession(store, path, &error)) << path;
  }
}

}  // namespace
}  // namespace quillark
