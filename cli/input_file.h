// A file of lines a command reads (seeds, keywords): a regular file of at
// most 256 MB, or standard input when the name is "-".
#pragma once

#include <string>

namespace quillark::cli {

// The file's bytes in `bytes`; the reason (empty when read) otherwise.
std::string ReadLinesFile(const std::string& path, std::string& bytes);

}  // namespace quillark::cli
