#include "core/io/atomic_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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
      file_ = std::fopen(path_.c_str(), "wb");
      if (file_ == nullptr) Fail(errno);
      return;
    }
    // A link is followed, so the link stays and the file it names is replaced.
    char resolved[PATH_MAX];
    if (::realpath(path_.c_str(), resolved) != nullptr) path_ = resolved;
  }
  std::string name = FolderOf(path_) + "/.quillark-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    Fail(errno);
    return;
  }
  temp_ = name;
  // mkstemp makes the file 0600; an export gets the permissions any file the
  // user creates would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, static_cast<mode_t>(permissions_) & ~mask);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    Fail(errno);
    ::close(fd);
  }
}

AtomicFile::~AtomicFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFile::Fail(int errnum) {
  if (error_.empty()) error_ = std::strerror(errnum != 0 ? errnum : EIO);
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
  // fsync fails with EINVAL on pipes and devices, which is no failure there.
  const bool flushed = std::fflush(file_) == 0 && (temp_.empty() || ::fsync(::fileno(file_)) == 0);
  if (!flushed) Fail(errno);
  if (std::fclose(file_) != 0 && flushed) Fail(errno);
  file_ = nullptr;
  if (!error_.empty()) return false;
  if (temp_.empty()) {
    committed_ = true;
    return true;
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
