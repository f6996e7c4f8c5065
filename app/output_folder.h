// Where the program writes files for the user (exports, pictures, an
// update). Its own folder when that can be written: a portable copy keeps
// everything together. An installed program's folder (/usr/local/bin) is not
// writable, so the files go to a folder of the user's instead, and the
// messages name it, since nobody would look for them there.
#pragma once

#include <string>

namespace quillark {

struct OutputFolder {
  std::string path;    // in the file system's encoding
  bool away = false;   // not the program's folder
};

// Tries: makes a file in `dir` and removes it again. Permission bits alone
// do not say it (root writes anywhere, a read-only mount refuses everyone).
bool FolderWritable(const std::string& dir);

// `programDir` when it is writable, otherwise `fallbackDir`, created when
// missing (a folder that cannot be made is still named, so the write that
// follows fails with its path).
OutputFolder ChooseOutputFolder(const std::string& programDir, const std::string& fallbackDir);

}  // namespace quillark
