// The program's own folder, where the single-item tools save pictures, and
// opening a folder in the system's file explorer. Tests point the first at a
// scratch folder and watch the second through a hook.
#pragma once

#include <QString>
#include <functional>
#include <string>

namespace quillark::ui {

// The folder of the executable, unless a test has set another.
QString ProgramFolder();
void SetProgramFolderForTests(QString folder);  // empty: the executable's again

// The folder as core file paths take it (the file system's encoding).
std::string FileSystemPath(const QString& folder);
QString FromFileSystemPath(const std::string& path);

// Opens the folder in the file explorer, or hands it to the hook when set.
void OpenFolder(const QString& folder);
void SetOpenFolderHook(std::function<void(const QString&)> hook);  // empty: the explorer again

}  // namespace quillark::ui
