// quillark-cli: the window's core procedures driven from a terminal.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/web/hosts.h"

namespace {

constexpr const char* kUsage =
    "usage: quillark-cli search KEYWORD [--source pc-all|pc-tmall-card|app-taobao|app-tmall]\n"
    "                          [--sort popularity|sales|default] [--pages 1..10]\n"
    "                          [--listing-end] [--shop-address] [--csv FILE]\n"
    "       quillark-cli listing-end-grid --in FILE [--now \"YYYY-MM-DD HH:MM:SS\"]\n"
    "                          [--source ...] [--sort ...] [--csv OUT]\n"
    "       quillark-cli price-bands --in FILE [--bands 5|10] [--low X --high Y]\n"
    "                          [--source ...] [--sort ...]\n"
    "Set QUILLARK_HOSTS to a file of Role=[scheme://]host[:port] lines to use other hosts.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string hostsError = quillark::LoadHostOverridesFromEnvironment();
  if (!hostsError.empty()) {
    std::fprintf(stderr, "quillark-cli: %s\n", hostsError.c_str());
    return 2;
  }
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "search") return quillark::cli::RunSearch(args);
  if (command == "listing-end-grid") return quillark::cli::RunListingEndGrid(args);
  if (command == "price-bands") return quillark::cli::RunPriceBands(args);
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::fprintf(stderr, "quillark-cli: unknown command '%s'\n%s", command.c_str(), kUsage);
  return 2;
}
