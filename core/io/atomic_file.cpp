#include "core/io/atomic_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/io/write_all.h"

namespace quillark {

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The folder resolved (links, "..") and the name as given.
std::string ResolvedName(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path p(path);
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(p.has_parent_path() ? p.parent_path() : fs::path("."), ec);
  return ec ? fs::absolute(p, ec).lexically_normal().string() : (folder / p.filename()).string();
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  const bool hasA = ::stat(a.c_str(), &sa) == 0, hasB = ::stat(b.c_str(), &sb) == 0;
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (hasA || hasB) return false;
  return ResolvedName(a) == ResolvedName(b);
}

AtomicFile::AtomicFile(std::string path, unsigned permissions) : path_(std::move(path)), permissions_(permissions) {

  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      Fail(EISDIR);
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      // A device or pipe (/dev/stdout, a FIFO) is written in place: renaming
      // over it would replace the special file itself.
      special_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (special_ < 0) {
        if (errno == ENXIO && S_ISFIFO(st.st_mode)) Fail("no process reads the FIFO");
        else Fail(errno);
        return;
      }
    } else {
      // A link is followed, so the link stays and the file it names is replaced.
      char resolved[PATH_MAX];
      if (::realpath(path_.c_str(), resolved) != nullptr) path_ = resolved;
    }
  }
  std::string folder = FolderOf(path_);
  if (special_ >= 0) {
    const char* tmp = std::getenv("TMPDIR");
    folder = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
  }
  std::string name = folder + "/.quillark-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    Fail(errno);
    return;
  }
  temp_ = name;
  // mkstemp makes the file 0600; an export gets the permissions any file the
  // user creates would get. The staging file of a device or pipe, in a
  // shared folder, stays the owner's alone.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (special_ < 0) ::fchmod(fd, static_cast<mode_t>(permissions_) & ~mask);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    Fail(errno);
    ::close(fd);
  }
}

AtomicFile::~AtomicFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (special_ >= 0) ::close(special_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFile::Fail(int errnum) {
  if (error_.empty()) error_ = std::strerror(errnum != 0 ? errnum : EIO);
}

void AtomicFile::Fail(const char* reason) {
  if (error_.empty()) error_ = reason;
}

bool AtomicFile::CopyToSpecial() {
  std::FILE* in = std::fopen(temp_.c_str(), "rb");
  if (in == nullptr) {
    Fail(errno);
    return false;
  }
  std::string buffer(1 << 16, '\0');
  bool ok = true;
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    std::string why;
    if (n > 0 && !WriteAll(special_, std::string_view(buffer.data(), n), why)) {
      Fail(why.c_str());
      ok = false;
      break;
    }
    if (n < buffer.size()) {
      if (std::ferror(in)) {
        Fail(errno);
        ok = false;
      }
      break;
    }
  }
  std::fclose(in);
  return ok;
}

bool AtomicFile::Write(std::string_view bytes) {
  if (!Ok()) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    Fail(errno);
    return false;
  }
  return true;
}

bool AtomicFile::Commit() {
  if (!Ok() || committed_) return false;
  // The staging file of a device or pipe need not reach the disk.
  const bool flushed = std::fflush(file_) == 0 && (special_ >= 0 || ::fsync(::fileno(file_)) == 0);
  if (!flushed) Fail(errno);
  if (std::fclose(file_) != 0 && flushed) Fail(errno);
  file_ = nullptr;
  if (!error_.empty()) return false;
  if (special_ >= 0) {
    // Closed at once, so a reader of the FIFO sees the end of the bytes.
    const bool copied = CopyToSpecial();
    ::close(special_);
    special_ = -1;
    ::unlink(temp_.c_str());
    temp_.clear();
    committed_ = copied;
    return copied;
  }
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    Fail(errno);
    return false;
  }
  committed_ = true;
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error) {
  AtomicFile file(path);
  const bool ok = file.Write(bytes) && file.Commit();
  if (!ok && error != nullptr) *error = file.Error();
  return ok;
}

}  // namespace quillark
