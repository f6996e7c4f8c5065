// Tab "【1】数据采集": keyword, source, sort, page count and the two lookup
// options; the result list 超级列表框数据采集 with its header sort and its
// popup menu 数据采集菜单; collect, clear, export and remove-Tmall.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/collect/collection_run.h"
#include "core/threads/threads.h"
#include "ui/history/history_window.h"

#include "ui/tab_page.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QAbstractButton;
class QPushButton;
class QRadioButton;
class QSlider;
class QTableView;

namespace quillark {
struct SearchSession;
}

namespace quillark::ui {

class TextTableModel;

class CollectTab : public QWidget, public TabPage {
  Q_OBJECT
 public:
  CollectTab(SearchSession& session, QWidget* parent = nullptr);

  QWidget* Widget() override { return this; }
  QString Caption() const override;
  // While the pattern table loads, collecting waits.
  void SetPatternsReady(bool ready) override;
  // The latest run: its page and lookups while it runs, a stop, and the pages
  // that gave nothing (those stay until the next run).
  QString ProgressText() const override;

  TextTableModel* ListModel() const { return model_; }
  QTableView* ListView() const { return list_; }
  QMenu* ListMenu() const { return menu_; }
  // The last hint balloon shown (for tests; the balloon itself is a tooltip).
  QString LastBalloon() const { return lastBalloon_; }
  QPushButton* StopButton() const { return stop_; }
  // 监控, under 历史记录: the main window opens its watch window with it.
  QPushButton* WatchButton() const { return watch_; }
  // Sets 采集 and 停止 from the state of the latest run.
  void ApplyRunState();
  // A page of the run working under `run` (its stop token) asked for a
  // login or a human check.
  void VerificationNeeded(const std::string& address, const std::shared_ptr<const CancelToken>& run);
  // The number of hits the search's first page stated, as the label shows it.
  void ShowProductCount(const QString& text);

  // Handlers, public so the window and the tests drive them as the controls do.
  void Collect();
  // 停止: stops the running collection; rows already written stay.
  void Stop();
  void StopCollection() override { Stop(); }
  void Clear();
  void Export();
  void RemoveTmall();
  void SortByHeader(int column);
  void CopyLink();
  void DeleteRow();
  void LookUpSelectedRow();
  // 历史记录: opens the window of saved collections.
  void ShowHistory();
  HistoryWindow* History() const { return history_; }
  // Another list the history window's 打开 fills (see HistoryWindow).
  void AddHistoryTarget(const std::string& schema, HistoryWindow::OpenTarget target);
  // Reads the saved collections again when the history window exists.
  void RefreshHistory();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildCollectGroup();
  QWidget* BuildSourceGroup();
  QWidget* BuildSortGroup();
  QWidget* BuildCountGroup();
  QWidget* BuildLookupGroups();
  void BuildList();
  void OnSourceClicked(QAbstractButton* button);
  void SyncOptions();
  void ShowListMenu(const QPoint& pos);

  SearchSession& session_;
  TextTableModel* model_ = nullptr;
  QLineEdit* keyword_ = nullptr;
  QPushButton* collect_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* watch_ = nullptr;
  QLabel* hitCount_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  QSlider* slider_ = nullptr;
  QButtonGroup* sources_ = nullptr;
  QButtonGroup* sorts_ = nullptr;
  QRadioButton* pcAll_ = nullptr;
  QRadioButton* pcTmallCard_ = nullptr;
  QRadioButton* appTaobao_ = nullptr;
  QRadioButton* appTmall_ = nullptr;
  QRadioButton* popularity_ = nullptr;
  QRadioButton* sales_ = nullptr;
  QRadioButton* defaultOrder_ = nullptr;
  QRadioButton* endCollect_ = nullptr;
  QRadioButton* endSkip_ = nullptr;
  QRadioButton* shopCollect_ = nullptr;
  QRadioButton* shopSkip_ = nullptr;
  QTableView* list_ = nullptr;
  QMenu* menu_ = nullptr;
  QAction* lookupAction_ = nullptr;
  HistoryWindow* history_ = nullptr;
  std::vector<std::pair<std::string, HistoryWindow::OpenTarget>> historyTargets_;  // given to the window when made
  QString historyNote_;  // the last save's trouble, shown in the progress pane
  std::vector<std::weak_ptr<CollectionRun>> started_;  // the tab's runs, to find the one a wall stopped
  QString lastBalloon_;
  bool patternsReady_ = true;
  bool syncing_ = true;  // until every control exists
};

}  // namespace quillark::ui
