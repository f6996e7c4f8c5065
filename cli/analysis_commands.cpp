#include <cstdio>

#include "cli/commands.h"

namespace quillark::cli {

int RunListingEndGrid(const std::vector<std::string>&) {
  std::fputs("quillark-cli listing-end-grid: not built yet\n", stderr);
  return 2;
}

int RunPriceBands(const std::vector<std::string>&) {
  std::fputs("quillark-cli price-bands: not built yet\n", stderr);
  return 2;
}

}  // namespace quillark::cli
