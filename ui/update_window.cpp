/*
 * Downloads the newer program to a target path built from the program directory and the latest
 * version, and shows its progress. A 100 ms timer polls the process-wide download task and total
 * size, and sets the bar and the text. When the bar reaches 100 the timer makes a desktop shortcut
 * and stops. The transfer's notifications reach the window only by posting. When the transfer
 * finishes, the file's digest decides between offering to start the new program and offering to
 * start the old one again. Either choice closes the window and emits endProcess.
 */
#include "ui/update_window.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/globals.h"
#include "app/self_update.h"
#include "app/update_check.h"
#include "app/update_download.h"
#include "ui/message_box.h"
#include "ui/qt_text.h"
#include "ui/window_handle.h"

namespace quillark::ui {

namespace {

// A function-local static, so SetProgramStarter can replace the default detached start for the
// whole process; every start goes through Starter().
ProgramStarter& Starter() {
  static ProgramStarter starter = [](const QString& path) { return QProcess::startDetached(path, {}); };
  return starter;
}

class LinkLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  // A left click opens the update page in the browser, and the event still goes on to QLabel's own
  // handling.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton)
      QDesktopServices::openUrl(QUrl(QString::fromStdString(UpdatePageBrowserUrl())));
    QLabel::mousePressEvent(event);
  }
};

}  // namespace

void SetProgramStarter(ProgramStarter starter) { Starter() = std::move(starter); }

UpdateWindow::UpdateWindow(UpdateSettings settings, QWidget* parent)
    : QWidget(parent, Qt::Window), settings_(std::move(settings)) {
  setObjectName(U("升级窗口"));
  setWindowTitle(U("Quillark自动升级中"));
  setFixedSize(394, 176);
  // The target path is computed once and used again by the download, the shortcut, the digest
  // check and the start of the new program.
  target_ = QString::fromStdString(
      UpdateTargetPath(QFile::encodeName(settings_.programDir).toStdString(), settings_.latestVersion));

  bar_ = new QProgressBar(this);
  bar_->setObjectName(U("进度条1"));
  // Tick compares the position with this maximum of 100 to detect the end of the transfer.
  bar_->setRange(0, 100);
  bar_->setValue(0);
  text_ = new QLabel(this);
  text_->setObjectName(U("透明标签版本说明"));
  auto* manual = new LinkLabel(U("点此手动更新程序"), this);
  manual->setObjectName(U("标签1"));
  manual->setCursor(Qt::PointingHandCursor);
  manual->setStyleSheet(QStringLiteral("color: #1a5fb4; text-decoration: underline;"));
  timer_ = new QTimer(this);
  timer_->setObjectName(U("时钟1"));
  connect(timer_, &QTimer::timeout, this, &UpdateWindow::Tick);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(bar_);
  layout->addWidget(text_);
  layout->addStretch(1);
  layout->addWidget(manual, 0, Qt::AlignRight);
}

UpdateWindow::~UpdateWindow() {
  // Closing the window ends an unfinished transfer.
  AppGlobals().UpdateDownloadTask.reset();
}

void UpdateWindow::StartUpdateDownload() {
  // The timer starts before the transfer, so progress is polled from the first 100 ms.
  timer_->start(100);
  Globals& g = AppGlobals();
  // The size is zeroed before the new task exists, so Tick never reads a size left by an earlier
  // transfer; the callback stores the new one in this global, which is where Tick reads it.
  g.UpdateTotalSize = 0;
  g.UpdateDownloadTask = std::make_unique<UpdateDownload>();
  const WindowHandle<UpdateWindow> self(this);
  g.UpdateDownloadTask->Start(settings_.downloadLink, QFile::encodeName(target_).toStdString(),
                              [self](UpdateDownload::Notification kind, double value) {
                                // Each kind is handed to the window only through self.Post, so
                                // OnTotalSize, OnFinished and OnError run on the window's thread.
                                switch (kind) {
                                  case UpdateDownload::Notification::TotalSize:
                                    AppGlobals().UpdateTotalSize = value;
                                    self.Post([value](UpdateWindow& w) { w.OnTotalSize(value); });
                                    break;
                                  case UpdateDownload::Notification::Finished:
                                    self.Post([](UpdateWindow& w) { w.OnFinished(); });
                                    break;
                                  case UpdateDownload::Notification::Error:
                                    self.Post([](UpdateWindow& w) { w.OnError(); });
                                    break;
                                }
                              });
}

// Does nothing: the callback has already stored the size where Tick reads it.
void UpdateWindow::OnTotalSize(double) {}

void UpdateWindow::Tick() {
  Globals& g = AppGlobals();
  // With no task, the amount done counts as 0.
  const double done = g.UpdateDownloadTask ? g.UpdateDownloadTask->Done() : 0;
  const UpdateProgress p = ComputeUpdateProgress(done, g.UpdateTotalSize.load());
  bar_->setValue(p.position);
  text_->setText(FromGbk(UpdateProgressText(settings_.latestVersion, p.percentage)));
  // Only at the maximum are the shortcut made and the timer stopped, so this branch runs once per
  // transfer.
  if (p.position >= bar_->maximum()) {
    shortcut_ = QString::fromStdString(CreateDesktopShortcut(QFile::encodeName(settings_.desktopDir).toStdString(),
                                                             QFile::encodeName(target_).toStdString()));
    timer_->stop();
  }
}

void UpdateWindow::OnFinished() {
  // The finished transfer may arrive between two ticks: take the last
  // progress first, so the bar stands at 100 and the shortcut exists before
  // the digest is checked.
  if (timer_->isActive()) Tick();
  // The digest of the downloaded file decides which message box appears.
  if (FileDigestMatches(QFile::encodeName(target_).toStdString(), settings_.latestMd5)) {
    const WindowHandle<UpdateWindow> self(this);
    ShowMessageBox(this,
                   MessageBoxRequest{(settings_.programDirAway ? U("新版本保存在：") + target_ + U("\n")
                                                                : QString()) +
                                         FromGbk(UpdateMessages::SuccessText()),
                                     FromGbk(UpdateMessages::SuccessTitle()), QMessageBox::NoIcon,
                                     QMessageBox::Ok | QMessageBox::Cancel},
                   [self](QMessageBox::StandardButton answer) {
                     // Only Ok starts the new program; Cancel leaves the window open.
                     if (answer != QMessageBox::Ok) return;
                     self.Post([](UpdateWindow& w) {
                       // By its full path: the current directory may be anywhere.
                       Starter()(w.target_);
                       w.close();
                       emit w.endProcess();
                     });
                   });
  } else {
    const WindowHandle<UpdateWindow> self(this);
    ShowMessageBox(this,
                   MessageBoxRequest{FromGbk(UpdateMessages::FailureText()), FromGbk(UpdateMessages::FailureTitle()),
                                     QMessageBox::Critical, QMessageBox::Retry | QMessageBox::Cancel},
                   [self](QMessageBox::StandardButton answer) {
                     if (answer != QMessageBox::Retry) return;
                     self.Post([](UpdateWindow& w) {
                       // After a failed check, Retry starts the program named by ownProgram, then
                       // closes and signals as on success.
                       Starter()(w.settings_.ownProgram);
                       w.close();
                       emit w.endProcess();
                     });
                   });
  }
}

void UpdateWindow::OnError() {
  // Only a message is shown: the window, its timer and the download task are left as they are.
  ShowMessageBox(this, MessageBoxRequest{FromGbk(UpdateMessages::ErrorText()), FromGbk(UpdateMessages::ErrorTitle()),
                                         QMessageBox::Critical, QMessageBox::Ok});
}

}  // namespace quillark::ui
