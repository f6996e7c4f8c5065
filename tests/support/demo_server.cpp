// quillark-demo-server HOSTS_FILE [--latency MS] [--login-wall redirect|slider]:
// the fake marketplace as a small standalone server, with the busy answers of
// the window tests, so Quillark can be clicked through without the live
// marketplace. With --login-wall, searches and item pages want a login first
// (tests/support/login_wall.h). Writes the QUILLARK_HOSTS file, prints
// "ready", and serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/demo.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/login_wall.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s HOSTS_FILE [--latency MS] [--login-wall redirect|slider]\n", argv[0]);
    return 2;
  }
  int latencyMs = 50;
  std::string wall;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--latency" && i + 1 < argc) {
      latencyMs = std::atoi(argv[++i]);
    } else if (arg == "--login-wall" && i + 1 < argc && (std::string(argv[i + 1]) == "redirect" ||
                                                        std::string(argv[i + 1]) == "slider")) {
      wall = argv[++i];
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
      return 2;
    }
  }
  // Every thread the server starts inherits this mask, so the signals wait here.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  quillark::testing::FakeMarketplace market;
  quillark::testing::ServeDemo(market, latencyMs);
  if (!wall.empty())
    quillark::testing::ServeLoginWall(market, wall == "slider" ? quillark::testing::WallKind::SliderPage
                                                               : quillark::testing::WallKind::Redirect,
                                      latencyMs);
  market.WriteHostsFile(argv[1]);
  std::printf("ready: port %d, hosts in %s, %d ms per answer\n", market.Port(), argv[1], latencyMs);
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
