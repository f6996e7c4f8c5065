// 通知: the channels the watches deliver their alerts to, as `notify list`
// shows them (name, kind, target with every secret masked, the watches it
// serves, the last delivery), with 添加 (a dialog; secrets typed in password
// fields), 测试 (the test message to the selected channels, each one's result
// in its row) and 删除 (asked first; the channel leaves every watch). The
// channels file and the store are read and written on the store's worker, the
// tests are sent on a worker of their own: the window never waits.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/notify/channels.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QStandardItemModel;
class QTableView;

namespace quillark {
class Surface;
}

namespace quillark::ui {

class BackgroundWatches;

// A channel as the list shows it: no secret in it.
struct ChannelRow {
  std::string name, kind, target, watches, last;  // UTF-8
  std::int64_t lastAt = 0;                         // the last delivery, seconds since the epoch (0: none)
};

// 添加's dialog: the kind, the name and the kind's fields.
class ChannelDialog : public QDialog {
 public:
  // `save`: what 确定 does.
  ChannelDialog(std::function<void()> save, QWidget* parent);
  // The channel as typed (its checks are the core's, made on saving).
  NotifyChannel Channel() const;
  QComboBox* KindBox() const { return kind_; }
  QLineEdit* Field(const char* objectName) const;

 private:
  void KindChanged();
  QComboBox* kind_ = nullptr;
  QFormLayout* form_ = nullptr;
  QLineEdit *name_, *token_, *key_, *secret_, *smtp_, *from_, *to_, *user_, *password_;
};

class NotifyWindow : public QWidget {
 public:
  NotifyWindow(BackgroundWatches& watches, Surface& surface, QWidget* parent = nullptr);

  // Reads the channels again; they arrive a moment later.
  void Reload();
  // Heard on the window thread with the channels' names each time they are read.
  void SetNamesListener(std::function<void(const std::vector<std::string>&)> listener);

  // Handlers, public so the tests drive them as the controls do.
  void Add();
  void Test();
  void Remove();

  QStandardItemModel* Model() const { return model_; }
  ChannelDialog* Dialog() const { return dialog_; }
  const std::vector<ChannelRow>& Shown() const { return shown_; }
  int Loads() const { return loads_; }
  // Selects rows by channel name, as a user's clicks would.
  void Select(const std::vector<std::string>& names);

 private:
  void Save();
  void Showing(std::vector<ChannelRow> rows, std::string error);
  std::vector<std::string> Selected() const;

  BackgroundWatches& watches_;
  Surface& surface_;
  std::vector<ChannelRow> shown_;
  std::map<std::string, QString> tested_;  // name -> the last 测试's result
  int loads_ = 0;
  std::function<void(const std::vector<std::string>&)> onNames_;
  QStandardItemModel* model_ = nullptr;
  QTableView* view_ = nullptr;
  QLabel* status_ = nullptr;
  ChannelDialog* dialog_ = nullptr;
};

}  // namespace quillark::ui
