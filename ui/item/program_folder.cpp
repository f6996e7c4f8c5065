/*
 * Resolves three places (the program's folder, the folder to write files to, and how a folder is
 * opened), each through a function-local static that tests may set. An empty test folder falls
 * back to the executable's directory or the standard user locations, and an empty hook falls back
 * to the desktop service. FolderToWrite builds a fallback from the user folders and hands both
 * paths, in file-system encoding, to ChooseOutputFolder, which picks between them and says whether
 * the pick is away.
 */
#include "ui/item/program_folder.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include "app/output_folder.h"

namespace quillark::ui {

namespace {
// Window thread only, as are both hooks' users.
QString& TestFolder() {
  static QString folder;
  return folder;
}
QString& TestUserFolder() {
  static QString folder;
  return folder;
}
std::function<void(const QString&)>& OpenHook() {
  static std::function<void(const QString&)> hook;
  return hook;
}
}  // namespace

QString ProgramFolder() {
  return TestFolder().isEmpty() ? QCoreApplication::applicationDirPath() : TestFolder();
}

void SetProgramFolderForTests(QString folder) { TestFolder() = std::move(folder); }

void SetUserFolderForTests(QString folder) { TestUserFolder() = std::move(folder); }

WriteFolder FolderToWrite(WriteUse use) {
  const auto user = [](QStandardPaths::StandardLocation location) {
    // A test folder, when set, stands for every standard location asked for, so documents and
    // downloads both resolve to it.
    return TestUserFolder().isEmpty() ? QStandardPaths::writableLocation(location) : TestUserFolder();
  };
  QString fallback;
  if (use == WriteUse::Update) {
    fallback = user(QStandardPaths::DownloadLocation);
  } else {
    const QString documents = user(QStandardPaths::DocumentsLocation);
    // With no documents folder the home folder is used, so Files always ends in "/Quillark", e.g.
    // "<home>/Quillark".
    fallback = (documents.isEmpty() ? QDir::homePath() : documents) + QStringLiteral("/Quillark");
  }
  // Only the download location can reach here empty, since the Files branch always appends a name.
  if (fallback.isEmpty()) fallback = QDir::homePath();
  // Both paths are converted to file-system bytes for the core, and the chosen one is converted
  // back; `away` passes through unchanged.
  const OutputFolder chosen = ChooseOutputFolder(FileSystemPath(ProgramFolder()), FileSystemPath(fallback));
  return WriteFolder{FromFileSystemPath(chosen.path), chosen.away};
}

// Uses Qt's file-name encoding both ways, so FromFileSystemPath(FileSystemPath(f)) gives back f.
std::string FileSystemPath(const QString& folder) { return QFile::encodeName(folder).toStdString(); }

QString FromFileSystemPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

void OpenFolder(const QString& folder) {
  if (OpenHook()) {
    OpenHook()(folder);
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void SetOpenFolderHook(std::function<void(const QString&)> hook) { OpenHook() = std::move(hook); }

}  // namespace quillark::ui
