// The rank group of tab 6 (分组框15 "单品排名查询"): the item link, seller
// and keyword boxes, 单品查询 and 旺旺查询 (each starts a rank query on a
// worker; both stay disabled while it runs), 停止, 导出, 清空数据, and the
// list 超级列表框排名查询 the queries append to.
#pragma once

#include <QGroupBox>
#include <functional>
#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace quillark {
class Surface;
struct PatternTable;
struct RankSession;
enum class RankMode;
}  // namespace quillark

namespace quillark::ui {

class TextTableModel;

// Holds the session so that it outlives the group's widgets (base classes go
// after the QGroupBox part, whose children mirror the session's list).
struct RankSessionHolder {
  RankSessionHolder(Surface& surface, const PatternTable& patterns);
  ~RankSessionHolder();
  std::unique_ptr<RankSession> session;
};

class RankGroup : private RankSessionHolder, public QGroupBox {
 public:
  // `patterns` is read when a query starts; it must outlive the group.
  RankGroup(Surface& surface, const PatternTable& patterns, QWidget* parent = nullptr);
  ~RankGroup() override;

  RankSession& Session() { return *session; }
  TextTableModel* ListModel() const { return model_; }
  QLineEdit* ItemBox() const { return item_; }
  QLineEdit* SellerBox() const { return seller_; }
  QPlainTextEdit* KeywordBox() const { return keywords_; }
  QPushButton* ItemButton() const { return itemQuery_; }
  QPushButton* SellerButton() const { return sellerQuery_; }
  QPushButton* StopButton() const { return stop_; }
  // What the status bar's progress pane says of the query (empty: nothing).
  QString ProgressText() const;
  // Runs on the window thread after each query is saved in the history.
  void SetHistorySavedHook(std::function<void()> hook) { historySaved_ = std::move(hook); }

  // Handlers, public so the tab and the tests drive them as the buttons do.
  void QueryItem();
  void QuerySeller();
  void Stop();
  void Export();
  void Clear();
  void ApplyRunState();

 private:
  void Query(RankMode mode);

  Surface& surface_;
  QLineEdit* item_ = nullptr;
  QLineEdit* seller_ = nullptr;
  QPlainTextEdit* keywords_ = nullptr;
  QPushButton* itemQuery_ = nullptr;
  QPushButton* sellerQuery_ = nullptr;
  QPushButton* stop_ = nullptr;
  QTableView* list_ = nullptr;
  TextTableModel* model_ = nullptr;
  QString historyNote_;
  std::function<void()> historySaved_;
};

}  // namespace quillark::ui
