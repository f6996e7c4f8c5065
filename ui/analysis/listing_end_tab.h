// Tab "【2】下架时间分析": the listing-end grid 高级表格下架时间, its export,
// the explanation label 标签2, and the five-minute detail window a cell opens.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "ui/tab_page.h"

class QLabel;
class QTableView;

namespace quillark {
class TextGrid;
struct SearchSession;
}

namespace quillark::ui {

class FiveMinuteWindow;
class TextGridModel;

class ListingEndTab : public QWidget, public TabPage {
  Q_OBJECT
 public:
  ListingEndTab(SearchSession& session, QWidget* parent = nullptr);
  ~ListingEndTab() override;

  QWidget* Widget() override { return this; }
  QString Caption() const override;
  // Switching to the page analyses the search list anew.
  void Activated() override { StartAnalysis(); }

  // The tab switch: the check of the list's second row, then the analysis
  // on a worker. Returns whether it started.
  bool StartAnalysis();
  void OpenDetail(int row, int column);
  void Export();

  QTableView* GridView() const { return view_; }
  TextGridModel* GridModel() const { return model_; }
  FiveMinuteWindow* DetailWindow() const;
  TextGrid& Grid() { return *grid_; }

 private:
  SearchSession& session_;
  std::unique_ptr<TextGrid> grid_;
  std::unique_ptr<TextGrid> detail_;
  TextGridModel* model_ = nullptr;
  QTableView* view_ = nullptr;
  QPointer<FiveMinuteWindow> detailWindow_;
};

}  // namespace quillark::ui
