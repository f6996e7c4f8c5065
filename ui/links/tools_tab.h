// Tab "【9】小工具": a column of small tool groups. The keyword's best
// category comes first, then the bundle links and the coupon link
// conversion; further groups are appended with AddGroup.
#pragma once

#include <QString>
#include <QWidget>

#include "ui/tab_page.h"

class QVBoxLayout;

namespace quillark::ui {

class BestCategoryGroup;

class ToolsTab : public QWidget, public TabPage {
  Q_OBJECT
 public:
  explicit ToolsTab(QWidget* parent = nullptr);

  QWidget* Widget() override { return this; }
  QString Caption() const override;

  // Appends a tool group below the ones already there; the page takes it.
  void AddGroup(QWidget* group);

  // 点击查询 and 清空数据 of 关键词最优类目查询 (its group lives with the keyword tools).
  void QueryBestCategory();
  void ClearBestCategory();
  bool QueryRunning() const;

 private:
  QVBoxLayout* groups_ = nullptr;
  BestCategoryGroup* bestCategory_ = nullptr;
};

}  // namespace quillark::ui
