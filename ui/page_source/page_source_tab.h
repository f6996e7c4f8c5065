// Tab "【4】手动采集": page source pasted from a browser, the nine page-kind
// radio buttons, 采集 / 导出 / 清空, the shop summary label and the list
// 超级列表框店铺数据 whose column titles follow the last parse, with its
// header sort and its popup menu 店铺数据菜单.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "core/page_source/page_kinds.h"
#include "ui/tab_page.h"

class QButtonGroup;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableView;

namespace quillark {
class PageSourceObserver;
struct PageSourceList;
struct PatternTable;
}  // namespace quillark

namespace quillark::ui {

class TextTableModel;
class WindowSurface;

class PageSourceTab : public QWidget, public TabPage {
  Q_OBJECT
 public:
  // `patterns` is the program's pattern table, read on the window thread
  // when 采集 or 大促申报页专用 is clicked.
  PageSourceTab(const PatternTable& patterns, QWidget* parent = nullptr);
  ~PageSourceTab() override;

  QWidget* Widget() override { return this; }
  QString Caption() const override;
  // While the pattern table loads, 采集 waits.
  void SetPatternsReady(bool ready) override;
  // Says where the last 采集's source was cut by a zero byte, until the
  // next 采集 or 清空; empty otherwise.
  QString ProgressText() const override { return note_; }

  QPlainTextEdit* SourceBox() const { return source_; }
  QTableView* ListView() const { return list_; }
  TextTableModel* ListModel() const { return model_; }
  QMenu* ListMenu() const { return menu_; }
  QRadioButton* KindButton(PageKind kind) const;
  PageSourceList& List() { return *data_; }

  // Handlers, public so the tests drive them as the controls do.
  // 采集: checks the source and the kind, copies the source box over a few
  // event-loop turns, then starts the kind's parser on a worker.
  void Collect();
  void Export();
  void Clear();
  void SortByHeader(int column);
  void CopyLink();
  // Brings the column titles and widths up to date with the list's.
  void ApplyHeads();
  // The summary line of the last shop page parsed.
  void ShowShopSummary(const QString& text);

 private:
  QWidget* BuildSourceGroup();
  void BuildList();
  void ShowListMenu(const QPoint& pos);
  std::optional<PageKind> SelectedKind() const;
  // One slice of copying the source box for 采集; the last one starts the parser.
  void ReadSourceSlice();

  const PatternTable& patterns_;
  std::shared_ptr<PageSourceList> data_;      // shared with running parsers
  std::shared_ptr<WindowSurface> surface_;  // the same
  std::shared_ptr<PageSourceObserver> summaryObserver_;  // the same
  QPlainTextEdit* source_ = nullptr;
  QPushButton* collect_ = nullptr;
  QLabel* summary_ = nullptr;
  QButtonGroup* kinds_ = nullptr;
  QTableView* list_ = nullptr;
  TextTableModel* model_ = nullptr;
  QMenu* menu_ = nullptr;
  bool patternsReady_ = true;
  QString note_;
  struct SourceRead;
  std::unique_ptr<SourceRead> read_;  // while 采集 copies the source
  bool reading_ = false;
  int readGeneration_ = 0;  // a slice queued for an abandoned copy finds it changed
};

}  // namespace quillark::ui
