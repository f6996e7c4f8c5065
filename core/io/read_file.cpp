/*
 * Reads a whole file or standard input into memory under a byte limit, refusing anything that is
 * not an ordinary file. Failures return a one-line message that starts with the path, passed
 * through EscapeForMessage. On failure `bytes` is left empty, and an empty result means success.
 * NotARegularFile is the shared test: a file type other than regular, or a file on a kernel
 * filesystem.
 */
#include "core/io/read_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace quillark {
namespace {

// Files of the kernel's own filesystems claim to be regular but have no true
// size: /proc/self/mem reads as 0 bytes and then fails, others never end.
bool OnKernelFilesystem(int fd) {
#ifdef __linux__
  struct statfs fs {};
  // When the filesystem cannot be queried, the file is treated as an ordinary one.
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
#else
  (void)fd;
  return false;
#endif
}

// The noun phrase that the messages put after "it is".
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

// Closes the descriptor on every return of ReadRegularFile.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string NotARegularFile(int fd, unsigned mode) {
  if (!S_ISREG(mode)) return std::string("it is ") + KindOf(mode) + ", not a regular file";
  if (OnKernelFilesystem(fd)) return "it is a file of the kernel (/proc or /sys), not a regular file";
  return {};
}

// This overload checks only the file type, not the kernel filesystems. A path that cannot be
// stat'ed gives an empty answer, which leaves that error to whatever opens it.
std::string NotARegularFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  return std::string("it is ") + KindOf(st.st_mode) + ", not a regular file";
}

std::string ReadRegularFile(const std::string& path, std::uint64_t maxBytes, std::string_view limitName,
                            std::string& bytes) {
  bytes.clear();
  const std::string shown = EscapeForMessage(path);
  // O_NONBLOCK: opening a FIFO with no writer would otherwise wait forever.
  const Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) return shown + ": " + std::strerror(errno);
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return shown + ": " + std::strerror(errno);
  if (std::string why = NotARegularFile(file.fd, st.st_mode); !why.empty()) return shown + ": " + why;
  // The size is checked before any read. For example, with a 1000-byte limit a 1500-byte file is
  // refused at once. Kernel files were already refused, so st_size here is a size that can be
  // trusted.
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
    return shown + ": it is larger than " + std::string(limitName);
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is simply retried.
      if (errno == EINTR) continue;
      const int err = errno;
      // The bytes read so far are dropped, so a caller never sees part of a file.
      bytes.clear();
      return shown + ": " + std::strerror(err);
    }
    // A file that grows while it is read still stops at the limit.
    if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
      bytes.clear();
      return shown + ": it is larger than " + std::string(limitName);
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return {};
}

// Standard input has no size known in advance, so the limit is checked at each chunk.
// shrink_to_fit returns the memory of a refused oversized input.
std::string ReadStandardInput(std::uint64_t maxBytes, std::string_view limitName, std::string& bytes) {
  bytes.clear();
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      bytes.clear();
      return std::string("standard input: ") + std::strerror(err);
    }
    if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
      bytes.clear();
      bytes.shrink_to_fit();
      return "standard input: it is larger than " + std::string(limitName);
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// Makes text fit on one line of a message. Printable ASCII is kept as is, and so is any
// well-formed UTF-8 character from U+00A0 on. Every other byte becomes \x and two lowercase hex
// digits, so a newline becomes "\x0a".
std::string EscapeForMessage(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // A well-formed UTF-8 sequence of a character from U+00A0 on stays as it is.
    std::size_t len = 0;
    std::uint32_t cp = 0;
    // Lead bytes C0 and C1 could only start overlong forms, and bytes from F5 upward would start
    // code points above U+10FFFF, so neither sets a length.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07u;
    }
    // A sequence cut short by the end of the text fails here.
    bool ok = len > 0 && i + len <= text.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Indexed by the sequence length, this rejects overlong encodings: E0 80 80 decodes to 0,
    // which is below 0x800. The further tests drop surrogates, the C1 controls below U+00A0, and
    // the line and paragraph separators.
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && cp >= smallest[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && cp >= 0xA0 &&
         cp != 0x2028 && cp != 0x2029;
    if (ok) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      // Only the lead byte is escaped. Its continuation bytes are not valid lead bytes, so each is
      // then escaped on its own.
      escape(b);
      ++i;
    }
  }
  return out;
}

}  // namespace quillark
