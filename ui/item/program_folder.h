// The program's own folder, the folder the program writes its files to
// (pictures, exports, an update), and opening a folder in the system's file
// explorer. Tests point the first at a scratch folder and watch the last
// through a hook.
#pragma once

#include <QString>
#include <functional>
#include <string>

namespace quillark::ui {

// The folder of the executable, unless a test has set another.
QString ProgramFolder();
void SetProgramFolderForTests(QString folder);  // empty: the executable's again

enum class WriteUse {
  Files,   // exports and pictures: else the documents folder + "/Quillark"
  Update,  // the new program: else the download folder
};
// The program's folder when it can be written (a portable copy), otherwise
// the user's folder for that use. `away` is set for the latter, where the
// messages name the folder.
struct WriteFolder {
  QString path;
  bool away = false;
};
WriteFolder FolderToWrite(WriteUse use);
// Tests: stands for both the documents and the download folder (empty: the
// user's own again).
void SetUserFolderForTests(QString folder);

// The folder as core file paths take it (the file system's encoding).
std::string FileSystemPath(const QString& folder);
QString FromFileSystemPath(const std::string& path);

// Opens the folder in the file explorer, or hands it to the hook when set.
void OpenFolder(const QString& folder);
void SetOpenFolderHook(std::function<void(const QString&)> hook);  // empty: the explorer again

}  // namespace quillark::ui
