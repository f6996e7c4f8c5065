// Tab "【9】小工具": a column of small tool groups. The keyword's best
// category comes first, then the bundle links and the coupon link
// conversion; further groups are appended with AddGroup.
#pragma once

#include <QString>
#include <QWidget>

#include "ui/tab_page.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quillark::ui {

class ToolsTab : public QWidget, public TabPage {
  Q_OBJECT
 public:
  explicit ToolsTab(QWidget* parent = nullptr);

  QWidget* Widget() override { return this; }
  QString Caption() const override;

  // Appends a tool group below the ones already there; the page takes it.
  void AddGroup(QWidget* group);

  // 点击查询 of 关键词最优类目查询: empties the answer, asks the service on a
  // worker, and writes its answer back; both buttons wait meanwhile.
  void QueryBestCategory();
  // 清空数据 of the same group.
  void ClearBestCategory();
  bool QueryRunning() const { return querying_; }

 private:
  QWidget* BuildBestCategoryGroup();
  void ShowBestCategory(const QString& answer);

  QVBoxLayout* groups_ = nullptr;
  QLineEdit* keyword_ = nullptr;
  QLineEdit* answer_ = nullptr;
  QPushButton* query_ = nullptr;
  QPushButton* clear_ = nullptr;
  bool querying_ = false;
};

}  // namespace quillark::ui
