// A file of lines a command reads (seeds, keywords): a regular file of at
// most 256 MB, or standard input when the name is "-".
#pragma once

#include <string>

namespace quillark::cli {

// The file's bytes in `bytes`; the reason (empty when read) otherwise. The
// lines end at a zero byte, as a pasted page source does: what follows it is
// dropped and standard error says at which byte it stood, under `command`'s
// name, rather than keywords going missing unseen.
std::string ReadLinesFile(const std::string& path, std::string& bytes, const char* command);

}  // namespace quillark::cli
