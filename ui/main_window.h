// The main window: nine tab pages, the status bar with its five panes, the
// link to the maker's site, the contact page, the two popup menus, and the
// tab switch that starts the analyses of pages 2 and 3.
#pragma once

#include <QMainWindow>
#include <memory>

class QLabel;
class QMenu;
class QTabWidget;
class QTextBrowser;
class QTimer;

namespace quillark {
struct SearchSession;
}

namespace quillark::ui {

class CollectTab;
class ListingEndTab;
class PriceBandTab;
class WindowSurface;

// The maker's messaging account shown in the title and the status bar.
inline constexpr const char* kMakerAccount = "tovrel2016";

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  QTabWidget* Tabs() const { return tabs_; }
  CollectTab* Collect() const { return collect_; }
  ListingEndTab* ListingEnd() const { return listingEnd_; }
  PriceBandTab* PriceBands() const { return priceBands_; }
  QLabel* StatusPane(int index) const;
  QLabel* ProgressPane() const { return progress_; }
  SearchSession& Search() { return *search_; }
  WindowSurface& Surface() { return *surface_; }

  // Page change of 高级选择夹1 (0-based page index).
  void StartAnalysisForPage(int index);
  // Rewrites the progress pane from the running collection (timer driven).
  void UpdateProgress();

 private:
  void MainWindowCreated();
  void BuildStatusBar();
  void BuildCornerWidgets();
  void LoadContactPage();

  std::unique_ptr<WindowSurface> surface_;
  std::unique_ptr<SearchSession> search_;
  QTabWidget* tabs_ = nullptr;
  CollectTab* collect_ = nullptr;
  ListingEndTab* listingEnd_ = nullptr;
  PriceBandTab* priceBands_ = nullptr;
  QLabel* panes_[5] = {};
  QLabel* progress_ = nullptr;
  QTextBrowser* contact_ = nullptr;
  QMenu* shopMenu_ = nullptr;
  QTimer* progressTimer_ = nullptr;
};

}  // namespace quillark::ui
