// 监控: the saved watches with their schedule, next due time and last result,
// and the alerts their runs gave in the last 180 days, unread first and in
// bold, read a page at a time as the list scrolls down. 添加 takes the
// job from a tab as it stands now (its menu names each tab the window
// registers) with the schedule and rules set above the list; 删除, 暂停/启用
// and 立即运行 act on the selected watches, 标记已读 on the selected alerts
// (or on every unread one when none is selected). Everything it reads or
// writes goes through BackgroundWatches, on workers.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/watch/background_watches.h"

class QAbstractItemModel;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QStandardItemModel;
class QTableView;
class QTimeEdit;

namespace quillark {
class Surface;
}

namespace quillark::ui {

class AlertListModel;
class NotifyWindow;

// The line the status bar and the desktop notice give a run's new alerts:
// the watch's query and the count of each kind, or the failure's reason.
QString AlertsLine(const std::vector<Alert>& alerts);
// The line the status bar gives a cycle's digests that did not reach their
// channel: "通知未送达：NAME：<reason>" for each, as `watch run` prints them.
QString DeliveryLine(const std::vector<DeliveryProblem>& problems);

class WatchWindow : public QWidget {
 public:
  // A tab 添加 can take a watch from: `read` sets the job of `watch` from the
  // tab's controls and returns the message the tab would show (GBK), empty
  // when the job is good.
  struct Source {
    QString caption;
    std::function<std::string(Watch& watch)> read;
  };

  WatchWindow(BackgroundWatches& watches, Surface& surface, QWidget* parent = nullptr);
  ~WatchWindow() override;

  // Adds an entry to 添加's menu.
  void AddSource(Source source);

  // Handlers, public so the tests drive them as the controls do.
  void Add(int source);
  void Remove();
  void ToggleEnabled();
  void RunNow();
  void MarkRead();
  // 通知…: the channels window.
  void ShowChannels();
  // The channel choice new watches take on 添加; 设为选中监控 gives it to the
  // selected watches.
  void ChooseChannels(const WatchChannels& channels);
  void ApplyChannels();
  // Asks for the watches and alerts again; they arrive a moment later.
  void Refresh();
  // The alert list scrolled to its end: the next page is read.
  void FetchMoreAlerts();
  // Shows a snapshot (the background's listener).
  void Show(WatchSnapshot snapshot);

  QMenu* AddMenu() const { return addMenu_; }
  QMenu* ChannelsMenu() const { return channelsMenu_; }
  NotifyWindow* Channels() const { return notify_; }
  const WatchChannels& ChosenChannels() const { return channels_; }
  QStandardItemModel* WatchesModel() const { return watchesModel_; }
  QAbstractItemModel* AlertsModel() const;
  QLabel* StatusLabel() const { return status_; }
  QComboBox* ScheduleKindBox() const { return scheduleKind_; }
  QSpinBox* IntervalBox() const { return interval_; }
  QComboBox* IntervalUnitBox() const { return unit_; }
  QTimeEdit* DailyTimeBox() const { return daily_; }
  QDoubleSpinBox* PriceBox() const { return price_; }
  // What is shown, in list order, and how many snapshots arrived so far.
  const std::vector<Watch>& ShownWatches() const { return shown_.watches; }
  const std::vector<Alert>& ShownAlerts() const { return shown_.alerts; }
  int Snapshots() const { return snapshots_; }
  // Alerts read per page of the list.
  static constexpr int kAlertPageRows = 200;

  // Selects rows by id, as a user's clicks would.
  void Select(const std::vector<std::int64_t>& watchIds);
  void SelectAlerts(const std::vector<std::int64_t>& alertIds);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  std::vector<std::int64_t> SelectedWatches() const;
  std::vector<std::int64_t> SelectedAlerts() const;
  WatchSchedule Schedule() const;
  AlertRules Rules() const;
  void ScheduleKindChanged();
  void ChannelNames(const std::vector<std::string>& names);

  BackgroundWatches& watches_;
  Surface& surface_;
  std::vector<Source> sources_;
  WatchSnapshot shown_;
  int snapshots_ = 0;
  int alertRows_ = kAlertPageRows;  // rows of the alert list asked for
  bool fetchingAlerts_ = false;      // a longer page was asked for and has not come
  QMenu* addMenu_ = nullptr;
  QComboBox* scheduleKind_ = nullptr;
  QSpinBox* interval_ = nullptr;
  QComboBox* unit_ = nullptr;
  QTimeEdit* daily_ = nullptr;
  QCheckBox* newAndGone_ = nullptr;
  QDoubleSpinBox* price_ = nullptr;
  QDoubleSpinBox* sales_ = nullptr;
  QSpinBox* rank_ = nullptr;
  QStandardItemModel* watchesModel_ = nullptr;
  QTableView* watchesView_ = nullptr;
  AlertListModel* alertsModel_ = nullptr;
  QTableView* alertsView_ = nullptr;
  QLabel* status_ = nullptr;
  NotifyWindow* notify_ = nullptr;
  WatchChannels channels_;               // for new watches
  std::vector<std::string> channelNames_;  // as last read
  QPushButton* channelsButton_ = nullptr;
  QMenu* channelsMenu_ = nullptr;
};

}  // namespace quillark::ui
