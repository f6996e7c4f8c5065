// The self-update window: downloads the newer version beside the running
// program, shows the progress, puts a desktop shortcut to it, checks its
// digest and offers to start it.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

namespace quillark::ui {

struct UpdateSettings {
  std::string latestVersion;  // GBK, a plain version
  std::string latestMd5;
  std::string downloadLink;
  QString programDir;   // where the new file goes
  QString desktopDir;   // where the shortcut goes
  QString ownProgram;   // started again after a failed check
  bool programDirAway = false;  // programDir is not the program's folder: the message names the new file
};

// Starts a program detached; tests replace it to observe the start.
using ProgramStarter = std::function<bool(const QString& path)>;
void SetProgramStarter(ProgramStarter starter);

class UpdateWindow : public QWidget {
  Q_OBJECT
 public:
  explicit UpdateWindow(UpdateSettings settings, QWidget* parent = nullptr);
  ~UpdateWindow() override;

  // StartUpdateDownload: the 100 ms timer and the transfer.
  void StartUpdateDownload();
  // One tick of 时钟1.
  void Tick();

  QProgressBar* Progress() const { return bar_; }
  QLabel* ProgressText() const { return text_; }
  QTimer* Timer() const { return timer_; }
  QString TargetPath() const { return target_; }
  QString ShortcutPath() const { return shortcut_; }

 signals:
  // The process should end (a new or the old program was started).
  void endProcess();

 private:
  void OnTotalSize(double size);
  void OnFinished();
  void OnError();

  UpdateSettings settings_;
  QString target_;
  QString shortcut_;
  QProgressBar* bar_ = nullptr;
  QLabel* text_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace quillark::ui
