// The main window: nine tab pages, the status bar with its five panes and
// the progress pane, the link to the maker's site, the contact page and the
// page-source list's popup menu. It knows its pages only as TabPages: each
// hears when the user switches to it and reports its own progress.
#pragma once

#include <QMainWindow>
#include <memory>
#include <vector>

class QLabel;
class QTabWidget;
class QTextBrowser;
class QTimer;

namespace quillark {
struct Alert;
struct DeliveryProblem;
struct SearchSession;
}

namespace quillark::ui {

class BackgroundWatches;
class TabPage;
class WatchWindow;
class WindowSurface;

// The maker's messaging account shown in the title and the status bar.
inline constexpr const char* kMakerAccount = "tovrel2016";

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  QTabWidget* Tabs() const { return tabs_; }
  // The page of class T (for tests and the tools that drive the window).
  template <typename T>
  T* Page() const {
    for (TabPage* page : pages_)
      if (T* found = dynamic_cast<T*>(page)) return found;
    return nullptr;
  }
  QLabel* StatusPane(int index) const;
  QLabel* ProgressPane() const { return progress_; }
  SearchSession& Search() { return *search_; }
  // Every page's collection under way ends as its 停止 would end it, and
  // so does a background watch run (no other starts after it).
  void StopCollections();
  // 监控: opens the watch window (made at the first click).
  void ShowWatches();
  WatchWindow* Watches() const { return watchWindow_; }
  BackgroundWatches& BackgroundRuns() { return *background_; }
  // The status bar's line of the latest watch alerts.
  QLabel* WatchNoticePane() const { return watchNotice_; }
  WindowSurface& Surface() { return *surface_; }

  // Page change of 高级选择夹1 (0-based page index): the page's Activated,
  // with which the analysis pages start their analysis.
  void StartAnalysisForPage(int index);
  // Rewrites the progress pane from what the pages report (timer driven).
  void UpdateProgress();

 private:
  // Puts `page` on the tab control after the pages added before it.
  void AddPage(TabPage* page);
  void SetPatternsReady(bool ready);
  void MainWindowCreated();
  void BuildStatusBar();
  void BuildCornerWidgets();
  void LoadContactPage();
  // A background run's new alerts: the status bar's line and a desktop notice.
  void WatchAlerts(const std::vector<Alert>& alerts);
  void WatchDelivery(const std::vector<DeliveryProblem>& problems);

  std::unique_ptr<WindowSurface> surface_;
  // Feature sessions: what a feature's pages share with each other and with
  // the command line. They outlive the pages that mirror them.
  std::unique_ptr<SearchSession> search_;
  QTabWidget* tabs_ = nullptr;
  std::vector<TabPage*> pages_;  // owned by tabs_
  QLabel* panes_[5] = {};
  QLabel* progress_ = nullptr;
  QTextBrowser* contact_ = nullptr;
  QTimer* progressTimer_ = nullptr;
  // Due watches run here while the window is open, apart from the tabs.
  std::unique_ptr<BackgroundWatches> background_;
  WatchWindow* watchWindow_ = nullptr;  // a child window, made when first opened
  QLabel* watchNotice_ = nullptr;
};

}  // namespace quillark::ui
