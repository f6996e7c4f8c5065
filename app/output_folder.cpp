/*
 * Picks the folder for user files by actually creating and removing a temporary file in it,
 * falling back to a second folder otherwise.
 */
#include "app/output_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace quillark {

bool FolderWritable(const std::string& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return false;
  std::string probe = (std::filesystem::path(dir) / ".quillark-write-check-XXXXXX").string();
  // mkstemp fills in the Xs and creates the file exclusively, so the probe never clobbers an
  // existing file.
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

OutputFolder ChooseOutputFolder(const std::string& programDir, const std::string& fallbackDir) {
  if (FolderWritable(programDir)) return {programDir, false};
  std::error_code ec;
  std::filesystem::create_directories(fallbackDir, ec);
  return {fallbackDir, true};
}

}  // namespace quillark
