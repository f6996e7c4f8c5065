#include "ui/item/program_folder.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>

namespace quillark::ui {

namespace {
// Window thread only, as are both hooks' users.
QString& TestFolder() {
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
