// Files the program writes for the user (exports, downloads) are written to a
// temporary file in the target's own folder and renamed over the target only
// once every byte is on disk, so a failed write (full disk, size limit, a
// broken download) leaves the previous file exactly as it was.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quillark {

class AtomicFile {
 public:
  // Creates the temporary file beside `path`. Check Ok() before writing.
  // `permissions` (less the umask) are the new file's; a private file asks
  // for 0600.
  explicit AtomicFile(std::string path, unsigned permissions = 0666);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool Ok() const { return file_ != nullptr && error_.empty(); }
  // False (and the reason kept) once any write failed; later writes do nothing.
  bool Write(std::string_view bytes);
  // Flushes, syncs and renames over the target. False when anything failed;
  // the target is then untouched.
  bool Commit();
  // Where the bytes go until Commit, for a writer that takes a file name
  // rather than bytes: it replaces that file's content by name, and Commit
  // then puts it in place. For a device or a pipe (/dev/stdout, a FIFO) it
  // is a temporary file in the system's temporary folder: the target is
  // opened at once without waiting for a reader (a FIFO nobody reads is an
  // error here, not a hang), and Commit copies the bytes to it through
  // WriteAll, so a reader that stops reading cannot hold the program.
  const std::string& WritePath() const { return temp_.empty() ? path_ : temp_; }
  // Why the last step failed ("No space left on device"); empty when none did.
  const std::string& Error() const { return error_; }

 private:
  void Fail(int errnum);
  void Fail(const char* reason);
  bool CopyToSpecial();

  std::string path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
  int special_ = -1;  // the device or pipe the bytes go to at Commit
  std::string error_;
  unsigned permissions_;
  bool committed_ = false;
};

// Whether writing to `a` would replace what `b` names: the same file
// (device and inode, links followed) when both exist, the same name once
// the folder is resolved when neither does yet.
bool SameFile(const std::string& a, const std::string& b);

// Writes `bytes` to `path` through an AtomicFile. `error` receives the reason
// when it returns false.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr);

}  // namespace quillark
