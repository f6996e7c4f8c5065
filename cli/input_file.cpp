/*
 * Reads a lines file from a path, or from standard input for "-", under a 256 MB limit, and cuts
 * the bytes at the first zero byte, saying so on standard error.
 */
#include "cli/input_file.h"

#include <cstdint>
#include <cstdio>

#include "core/io/read_file.h"
#include "core/page_source/page_source_list.h"
#include "core/text/charset.h"

namespace quillark::cli {

std::string ReadLinesFile(const std::string& path, std::string& bytes, const char* command) {
  // 256ull << 20 is 268435456 bytes; the "256 MB" passed beside it is only the text the reading
  // helpers put in their messages.
  constexpr std::uint64_t kMaxBytes = 256ull << 20;
  std::string e = path == "-" ? ReadStandardInput(kMaxBytes, "256 MB", bytes)
                              : ReadRegularFile(path, kMaxBytes, "256 MB", bytes);
  if (!e.empty()) return e;
  // zero + 1 makes the reported position count from one: a zero as the very first byte is reported
  // as byte 1, and an empty result follows.
  if (const std::size_t zero = bytes.find('\0'); zero != std::string::npos) {
    std::fprintf(stderr, "quillark-cli %s: %s\n", command, GbkToUtf8(ZeroByteNote(zero + 1)).c_str());
    std::fflush(stderr);
    bytes.resize(zero);
  }
  return {};
}

}  // namespace quillark::cli
