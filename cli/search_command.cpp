#include <cstdio>

#include "cli/commands.h"

namespace quillark::cli {

int RunSearch(const std::vector<std::string>&) {
  std::fputs("quillark-cli search: not built yet\n", stderr);
  return 2;
}

}  // namespace quillark::cli
