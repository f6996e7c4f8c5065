// Writing to standard output with every failure reported: a full disk, a
// closed descriptor or a size limit behind `>` ends the command with status 1
// and a message instead of a silently short output.
#pragma once

#include <string_view>

namespace quillark::cli {

// Writes all of `bytes` to standard output. On failure prints "quillark-cli:
// cannot write standard output: <reason>" on standard error and returns false.
bool WriteStandardOutput(std::string_view bytes);

}  // namespace quillark::cli
