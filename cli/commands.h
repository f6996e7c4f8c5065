// Subcommands of quillark-cli. Each takes the arguments after its name and
// returns the process exit status (2 for bad arguments or unreadable input).
#pragma once

#include <string>
#include <vector>

namespace quillark::cli {

int RunSearch(const std::vector<std::string>& args);
int RunListingEndGrid(const std::vector<std::string>& args);
int RunPriceBands(const std::vector<std::string>& args);

}  // namespace quillark::cli
