// The group "关键词最优类目查询" of tab 9: a keyword's best category, asked of
// the category service on a worker.
#pragma once

#include <QGroupBox>
#include <QString>

class QLineEdit;
class QPushButton;

namespace quillark::ui {

class BestCategoryGroup : public QGroupBox {
  Q_OBJECT
 public:
  explicit BestCategoryGroup(QWidget* parent = nullptr);

  // 点击查询: empties the answer, asks the service on a worker, and writes
  // its answer back; both buttons wait meanwhile.
  void Query();
  // 清空数据.
  void Clear();
  bool QueryRunning() const { return querying_; }

 private:
  void ShowAnswer(const QString& answer);

  QLineEdit* keyword_ = nullptr;
  QLineEdit* answer_ = nullptr;
  QPushButton* query_ = nullptr;
  QPushButton* clear_ = nullptr;
  bool querying_ = false;
};

}  // namespace quillark::ui
