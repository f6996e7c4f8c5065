#include "ui/program_start.h"

#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QFontDatabase>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/globals.h"
#include "app/update_download.h"
#include "core/session/session_store.h"
#include "core/threads/threads.h"
#include "core/web/hosts.h"
#include "core/web/request_log.h"
#include "ui/item/program_folder.h"
#include "ui/main_window.h"
#include "ui/update_window.h"

namespace quillark::ui {

UpdatePlaces DefaultUpdatePlaces() {
  const WriteFolder folder = FolderToWrite(WriteUse::Update);
  return UpdatePlaces{folder.path, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                      QCoreApplication::applicationFilePath(), folder.away};
}

void OpenFirstWindow(FirstWindow which, OpenWindows& windows, const UpdatePlaces& places) {
  if (windows.main || windows.update) return;  // exactly one window per process
  if (which == FirstWindow::Update) {
    Globals& g = AppGlobals();
    UpdateSettings settings;
    settings.latestVersion = g.LatestVersion;
    settings.latestMd5 = g.LatestMd5;
    settings.downloadLink = g.DownloadLink;
    settings.programDir = places.programDir;
    settings.programDirAway = places.programDirAway;
    settings.desktopDir = places.desktopDir;
    settings.ownProgram = places.ownProgram;
    windows.update = std::make_unique<UpdateWindow>(std::move(settings));
    QObject::connect(windows.update.get(), &UpdateWindow::endProcess, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    windows.update->show();
    windows.update->StartUpdateDownload();
  } else {
    windows.main = std::make_unique<MainWindow>();
    windows.main->show();
  }
}

void SetUpLook() {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  const QStringList families = QFontDatabase::families();
  for (const char* name : {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Microsoft YaHei"}) {
    if (families.contains(QString::fromLatin1(name))) {
      QFont font(QString::fromLatin1(name));
      font.setPointSize(9);
      QApplication::setFont(font);
      break;
    }
  }
}

void InstallPumpingWait() {
  SetPumpingWaitHook([](int ms) {
    if (!qApp || QThread::currentThread() != qApp->thread()) return false;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return true;
  });
}

bool EndProgram(OpenWindows& windows, int waitMs) {
  // A collection under way is stopped as its 停止 would stop it first, while
  // workers may still start: that saves what it gathered in the history. Then
  // every worker stops before anything they write into is destroyed (the
  // wait below includes those saves).
  SetPumpingWaitHook({});
  if (windows.main) windows.main->StopCollections();
  RequestStop();
  AppGlobals().UpdateDownloadTask.reset();
  const bool ended = WaitForWorkers(waitMs);
  // Renewals not written yet (the last moments' answers, a save that waited
  // for a quiet moment) go now: the session is the user's login. The store
  // can be read while a late worker still runs.
  SaveProcessSessionIfChanged();
  if (!ended) return false;
  windows.update.reset();
  windows.main.reset();
  ReleaseGlobals(0);
  return true;
}

int ProgramStart(int argc, char** argv) {
  // The login window's browser engine shares OpenGL contexts with the
  // windows; the engine asks for this before the application exists, even
  // though it loads only when that window first opens.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  SetUpLook();
  const std::string hostsError = LoadHostOverridesFromEnvironment();
  if (!hostsError.empty()) {
    std::fprintf(stderr, "quillark: %s\n", hostsError.c_str());
    // Without a screen nobody could close the box, so the message on standard error is all.
    if (QGuiApplication::platformName() != QLatin1String("offscreen") &&
        QGuiApplication::platformName() != QLatin1String("minimal"))
      QMessageBox::critical(nullptr, QStringLiteral("Quillark"), QString::fromStdString(hostsError));
    return 2;
  }
  // The log is a diagnosis aid for people who start the program from a
  // terminal, so its warning goes there.
  if (const std::string logWarning = CheckRequestLog(); !logWarning.empty())
    std::fprintf(stderr, "quillark: warning: %s\n", logWarning.c_str());
  CreateGlobals();
  InstallPumpingWait();

  OpenWindows windows;
  // The check waits on the network; no window exists yet, and none opens
  // until it has decided.
  // Exactly one window must open whatever happens to the check, or the
  // process would run on with no window at all.
  const bool started = RunInWorker([&windows] {
    FirstWindow which = FirstWindow::Main;
    try {
      which = CheckForUpdate();
    } catch (...) {
    }
    QMetaObject::invokeMethod(qApp, [&windows, which] { OpenFirstWindow(which, windows); }, Qt::QueuedConnection);
  });
  if (!started) OpenFirstWindow(FirstWindow::Main, windows);
  const int status = app.exec();

  // The last window has closed. A worker that does not end in time means the
  // process ends here without tearing down what it might still touch.
  if (!EndProgram(windows)) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

}  // namespace quillark::ui
