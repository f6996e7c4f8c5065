/*
 * Lists the notification channels and lets the user add, test and remove them. NotifyWindow never
 * touches the channels file or the store itself: Reload, Save and Remove hand lambdas to the
 * BackgroundWatches object, and Test hands one to RunInWorker. Each posts its outcome back through
 * a WindowHandle, and reloaded rows land in Showing. Showing rebuilds the table from ChannelRow
 * values, keeps the selection by channel name and passes the names to the listener. ChannelDialog
 * only gathers the typed fields, while NotifyWindow::Save is wired to its 确定 and decides when it
 * closes.
 */
#include "ui/watch/notify_window.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "core/model/surface.h"
#include "core/notify/delivery.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "core/watch/watch_store.h"
#include "ui/message_box.h"
#include "ui/named_widgets.h"
#include "ui/qt_text.h"
#include "ui/report_list.h"
#include "ui/watch/background_watches.h"
#include "ui/window_handle.h"

namespace quillark::ui {

namespace {

// Sizes the header labels, the width array and the cells array in Showing alike, so a new column
// needs an entry in all three.
constexpr int kColumns = 6;

QString Utf8(const std::string& text) { return QString::fromStdString(text); }
// Trims surrounding whitespace, so a name typed as " ops " is saved as "ops"; the password is the
// one field read without it.
std::string Typed(const QLineEdit* edit) { return edit->text().trimmed().toStdString(); }

}  // namespace

// 确定 is connected to the given save callback instead of accept, so pressing it leaves the dialog
// open until that callback closes it.
ChannelDialog::ChannelDialog(std::function<void()> save, QWidget* parent) : QDialog(parent) {
  setObjectName(U("通知渠道添加"));
  setWindowTitle(U("添加通知渠道"));
  kind_ = Named(new QComboBox(this), "组合框通知类型");
  // In ChannelKind's order.
  kind_->addItems({U("钉钉群机器人"), U("企业微信群机器人"), U("飞书群机器人"), U("邮件")});
  name_ = Edit("编辑框通知名称", this);
  token_ = Edit("编辑框通知令牌", this);
  key_ = Edit("编辑框通知Key", this);
  secret_ = Edit("编辑框通知加签密钥", this);
  smtp_ = Edit("编辑框通知SMTP", this);
  from_ = Edit("编辑框通知发件人", this);
  to_ = Edit("编辑框通知收件人", this);
  user_ = Edit("编辑框通知用户", this);
  password_ = Edit("编辑框通知密码", this);
  // Token, key, signing secret and password are shown masked as they are typed.
  for (QLineEdit* secret : {token_, key_, secret_, password_}) secret->setEchoMode(QLineEdit::Password);
  name_->setPlaceholderText(U("1到32个字母、数字、-或_"));
  smtp_->setPlaceholderText(U("smtps://HOST[:465] 或 smtp://HOST[:587]"));
  to_->setPlaceholderText(U("多个地址以逗号分隔"));
  form_ = new QFormLayout;
  form_->addRow(U("类型"), kind_);
  form_->addRow(U("名称"), name_);
  form_->addRow(U("Token"), token_);
  form_->addRow(U("Key"), key_);
  form_->addRow(U("加签密钥（可空）"), secret_);
  form_->addRow(U("SMTP服务器"), smtp_);
  form_->addRow(U("发件人"), from_);
  form_->addRow(U("收件人"), to_);
  form_->addRow(U("用户（可空）"), user_);
  form_->addRow(U("密码（可空）"), password_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(U("按钮通知渠道确定"));
  buttons->button(QDialogButtonBox::Ok)->setText(U("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(U("取消"));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form_);
  layout->addWidget(buttons);
  // 确定 saves through the window, which closes the dialog once the file took it.
  connect(buttons, &QDialogButtonBox::accepted, this, std::move(save));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Each change of kind shows only that kind's rows.
  connect(kind_, &QComboBox::currentIndexChanged, this, [this] { KindChanged(); });
  // Run once here so the form already matches the first kind before the dialog is first opened.
  KindChanged();
}

QLineEdit* ChannelDialog::Field(const char* objectName) const { return findChild<QLineEdit*>(U(objectName)); }

void ChannelDialog::KindChanged() {
  // The combo's index is cast straight to ChannelKind, so the items added above must keep the
  // enum's order.
  const auto kind = static_cast<ChannelKind>(kind_->currentIndex());
  const bool robot = kind != ChannelKind::Email;
  // DingTalk and Feishu show Token and signing secret, WeCom shows Key, and Email shows the five
  // mail rows. Hidden rows keep their text, but Channel does not read it.
  form_->setRowVisible(token_, kind == ChannelKind::DingTalk || kind == ChannelKind::Feishu);
  form_->setRowVisible(key_, kind == ChannelKind::WeCom);
  form_->setRowVisible(secret_, kind == ChannelKind::DingTalk || kind == ChannelKind::Feishu);
  for (QLineEdit* mail : {smtp_, from_, to_, user_, password_}) form_->setRowVisible(mail, !robot);
}

NotifyChannel ChannelDialog::Channel() const {
  NotifyChannel c;
  c.kind = static_cast<ChannelKind>(kind_->currentIndex());
  c.name = Typed(name_);
  // Only the kind's own fields: a field typed before the kind changed is not kept.
  switch (c.kind) {
    case ChannelKind::DingTalk:
    case ChannelKind::Feishu:
      c.secrets.token = Typed(token_);
      c.secrets.secret = Typed(secret_);
      break;
    case ChannelKind::WeCom: c.secrets.key = Typed(key_); break;
    case ChannelKind::Email:
      c.smtpUrl = Typed(smtp_);
      c.from = Typed(from_);
      c.user = Typed(user_);
      c.secrets.password = password_->text().toStdString();  // a password may have spaces at its ends
      for (const QString& a : to_->text().split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (const QString address = a.trimmed(); !address.isEmpty()) c.to.push_back(address.toStdString());
      break;
  }
  return c;
}

NotifyWindow::NotifyWindow(BackgroundWatches& watches, Surface& surface, QWidget* parent)
    : QWidget(parent, Qt::Window), watches_(watches), surface_(surface) {
  setObjectName(U("通知窗口"));
  setWindowTitle(U("通知"));
  resize(760, 360);
  auto* add = Button("按钮通知添加", "添加", this);
  auto* test = Button("按钮通知测试", "测试", this);
  auto* remove = Button("按钮通知删除", "删除", this);
  status_ = Label("透明标签通知状态", "", this);
  status_->setTextFormat(Qt::PlainText);
  auto* top = new QHBoxLayout;
  for (QPushButton* b : {add, test, remove}) top->addWidget(b);
  top->addWidget(status_, 1);
  model_ = new QStandardItemModel(0, kColumns, this);
  model_->setHorizontalHeaderLabels({U("名称"), U("类型"), U("目标"), U("监控"), U("上次结果"), U("测试")});
  view_ = MakeListView(U("列表通知渠道"), this);
  view_->setModel(model_);
  // Several rows may be selected, and 测试 and 删除 act on all of them.
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  const int widths[kColumns] = {100, 70, 260, 60, 160, 120};
  for (int c = 0; c < kColumns; ++c) view_->setColumnWidth(c, widths[c]);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(view_, 1);
  // One dialog serves every 添加; Save clears its line edits after a successful save, so the next
  // opening starts empty.
  dialog_ = new ChannelDialog([this] { Save(); }, this);
  connect(add, &QPushButton::clicked, this, &NotifyWindow::Add);
  connect(test, &QPushButton::clicked, this, &NotifyWindow::Test);
  connect(remove, &QPushButton::clicked, this, &NotifyWindow::Remove);
}

void NotifyWindow::SetNamesListener(std::function<void(const std::vector<std::string>&)> listener) {
  onNames_ = std::move(listener);
}

// The lambda runs where OnStore runs it, with a store pointer that may be null; then no watch is
// counted and no last delivery is read. Rows are built there, so only name, kind caption,
// MaskedTarget's text, served watches and last delivery travel back to the window.
void NotifyWindow::Reload() {
  const WindowHandle<NotifyWindow> self(this);
  // The path is read on the window thread and captured by value.
  watches_.OnStore([self, path = watches_.ChannelsPath()](WatchStore* store) {
    ChannelsRead read = LoadChannels(path);
    std::vector<ChannelRow> rows;
    const std::vector<Watch> watches = store != nullptr ? store->List() : std::vector<Watch>{};
    for (const NotifyChannel& c : read.channels) {
      // The last delivery is looked up only when the store reports Ok; otherwise a
      // default-constructed LastDelivery fills the row.
      const LastDelivery last = store != nullptr && store->Ok() ? LastDeliveryTo(*store, c.name) : LastDelivery{};
      rows.push_back({c.name, ChannelKindName(c.kind), MaskedTarget(c), WatchesServed(watches, c.name),
                      LastDeliveryText(last), last.at});
    }
    self.Post([rows = std::move(rows), error = std::move(read.error)](NotifyWindow& w) mutable {
      w.Showing(std::move(rows), std::move(error));
    });
  });
}

void NotifyWindow::Showing(std::vector<ChannelRow> rows, std::string error) {
  // Taken before shown_ is replaced, because Selected maps selected rows through shown_. Select
  // then finds them again by name, so a channel whose row moved stays selected and a removed one
  // drops out.
  const std::vector<std::string> selected = Selected();
  shown_ = std::move(rows);
  // Counts each display, reachable through Loads().
  ++loads_;
  model_->setRowCount(static_cast<int>(shown_.size()));
  for (int r = 0; r < static_cast<int>(shown_.size()); ++r) {
    const ChannelRow& c = shown_[static_cast<std::size_t>(r)];
    QString last = Utf8(c.last);
    // A lastAt of 0 means no delivery, so only the text is shown; otherwise the text is followed
    // by two spaces and the time as MM-dd HH:mm.
    if (c.lastAt > 0) last += U("  ") + QDateTime::fromSecsSinceEpoch(c.lastAt).toString(QStringLiteral("MM-dd HH:mm"));
    // The 测试 column comes from tested_, not from the rows, so a result survives every reload until
    // Remove erases it.
    const auto tested = tested_.find(c.name);
    const QString cells[kColumns] = {Utf8(c.name), Utf8(c.kind),  Utf8(c.target), Utf8(c.watches),
                                     last,         tested != tested_.end() ? tested->second : QString()};
    for (int col = 0; col < kColumns; ++col) model_->setItem(r, col, new QStandardItem(cells[col]));
  }
  Select(selected);
  // A read error replaces the count in the status line; Test's redisplays pass an empty error and
  // so show the count.
  status_->setText(error.empty() ? U("共") + QString::number(shown_.size()) + U("个通知渠道")
                                 : U("通知渠道文件无法使用：") + Utf8(error));
  // The listener hears the names on every display, including the redisplays that 测试 causes.
  if (onNames_) {
    std::vector<std::string> names;
    for (const ChannelRow& c : shown_) names.push_back(c.name);
    onNames_(names);
  }
}

void NotifyWindow::Add() {
  dialog_->open();
}

void NotifyWindow::Save() {
  // The channel is read from the dialog on the window thread, before the hop, and captured by
  // value.
  const NotifyChannel channel = dialog_->Channel();
  const WindowHandle<NotifyWindow> self(this);
  // The store pointer is not used; OnStore serves only to run AddChannel on the store's side.
  watches_.OnStore([self, channel, path = watches_.ChannelsPath()](WatchStore*) {
    std::string problem = AddChannel(path, channel);
    self.Post([problem = std::move(problem)](NotifyWindow& w) {
      if (!problem.empty()) {
        // The dialog stays open with what was typed, to be put right.
        w.surface_.ShowMessage(Utf8ToGbk(problem));
        return;
      }
      // Success closes the dialog, empties every line edit (the kind choice stays) and reads the
      // list again to show the new channel.
      w.dialog_->done(QDialog::Accepted);
      for (QLineEdit* edit : w.dialog_->findChildren<QLineEdit*>()) edit->clear();
      w.Reload();
    });
  });
}

void NotifyWindow::Test() {
  std::vector<std::string> names = Selected();
  if (names.empty()) {
    surface_.ShowMessage(G("请选择要测试的通知渠道"));
    return;
  }
  // Marks each name as being tested and redraws at once, before the worker starts.
  for (const std::string& name : names) tested_[name] = U("测试中…");
  // shown_ is passed by value, so Showing receives a copy and its move into shown_ is not a
  // self-move.
  Showing(shown_, {});
  const WindowHandle<NotifyWindow> self(this);
  // Sent on a worker of its own: a slow service never holds up the store's work.
  const bool started = RunInWorker([self, names, path = watches_.ChannelsPath()] {
    const ChannelsRead read = LoadChannels(path);
    for (const std::string& name : names) {
      std::string result;
      // Names are tried one after another, and each result is posted as soon as it is known, so
      // rows update one by one. A name the file no longer holds reports the file's error when
      // there is one, else a no-such-channel message.
      if (const NotifyChannel* c = FindChannel(read.channels, name); c == nullptr)
        result = "失败：" + (read.error.empty() ? std::string("no channel is named " + name) : read.error);
      else if (const SendOutcome r = TestChannel(*c); r.state == SendState::Accepted)
        result = "ok";
      else
        result = "失败：" + r.reason;
      self.Post([name, result = std::move(result)](NotifyWindow& w) {
        w.tested_[name] = Utf8(result);
        w.Showing(w.shown_, {});
      });
    }
  });
  // When no worker could be started, each mark is reset to an empty string.
  if (!started)
    for (const std::string& name : names) tested_[name].clear();
}

void NotifyWindow::Remove() {
  const std::vector<std::string> names = Selected();
  if (names.empty()) {
    surface_.ShowMessage(G("请选择要删除的通知渠道"));
    return;
  }
  QStringList listed;
  for (const std::string& n : names) listed << Utf8(n);
  MessageBoxRequest ask;
  ask.text = U("删除通知渠道 ") + listed.join(U("、")) + U("？它们也从每个监控中去掉，尚未送达的通知不再发送。");
  ask.icon = QMessageBox::Question;
  ask.buttons = QMessageBox::Yes | QMessageBox::No;
  // Runs when the box is answered; anything but Yes leaves the channels alone.
  ShowMessageBox(this, ask, [this, names](QMessageBox::StandardButton answer) {
    if (answer != QMessageBox::Yes) return;
    const std::string path = watches_.ChannelsPath();
    // A store change, so the watch list shows the channels gone too.
    watches_.Change([names, path](WatchStore& store, std::int64_t) -> std::string {
      // Every name is tried, but only the last failure's text is returned: failures on "a" then
      // "b" report only "b"'s.
      std::string told;
      for (const std::string& name : names)
        if (std::string problem = RemoveChannel(path, name, &store); !problem.empty()) told = Utf8ToGbk(problem);
      return told;
    });
    // Their old test results are dropped before the list is read again.
    for (const std::string& name : names) tested_.erase(name);
    Reload();
  });
}

// Names come in the order the selection model gives them; a selected row beyond shown_ is skipped.
std::vector<std::string> NotifyWindow::Selected() const {
  std::vector<std::string> names;
  for (const QModelIndex& index : view_->selectionModel()->selectedRows())
    if (index.row() < static_cast<int>(shown_.size())) names.push_back(shown_[static_cast<std::size_t>(index.row())].name);
  return names;
}

// ClearAndSelect replaces the whole selection, so names not shown are ignored and an empty list
// clears it. Each row is selected across all kColumns columns.
void NotifyWindow::Select(const std::vector<std::string>& names) {
  const std::set<std::string> wanted(names.begin(), names.end());
  QItemSelection selection;
  for (int r = 0; r < static_cast<int>(shown_.size()); ++r)
    if (wanted.count(shown_[static_cast<std::size_t>(r)].name) != 0)
      selection.select(model_->index(r, 0), model_->index(r, kColumns - 1));
  view_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace quillark::ui
