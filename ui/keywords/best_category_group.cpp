/*
 * Builds the keyword best-category group and runs its query on a worker. Query converts the
 * keyword to GBK and starts QueryKeywordCategory off the window thread. The answer comes back
 * through the window handle to ShowAnswer, which re-enables both buttons. querying_ guards Query
 * and Clear, so neither acts while a query is out.
 */
#include "ui/keywords/best_category_group.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "core/keywords/keyword_category.h"
#include "core/threads/threads.h"
#include "ui/qt_text.h"
#include "ui/window_handle.h"

namespace quillark::ui {

BestCategoryGroup::BestCategoryGroup(QWidget* parent) : QGroupBox(U("关键词最优类目查询"), parent) {
  setObjectName(U("分组框12"));
  auto* grid = new QGridLayout(this);
  auto* keywordLabel = new QLabel(U("关键词："), this);
  keywordLabel->setObjectName(U("透明标签10"));
  keyword_ = new QLineEdit(this);
  keyword_->setObjectName(U("编辑框最优类目关键词"));
  auto* answerLabel = new QLabel(U("最优类目："), this);
  answerLabel->setObjectName(U("透明标签11"));
  answer_ = new QLineEdit(this);
  answer_->setObjectName(U("编辑框最优类目"));
  query_ = new QPushButton(U("点击查询"), this);
  query_->setObjectName(U("按钮最优类目查询"));
  clear_ = new QPushButton(U("清空数据"), this);
  clear_->setObjectName(U("按钮最优类目清空"));
  grid->addWidget(keywordLabel, 0, 0);
  grid->addWidget(keyword_, 0, 1);
  grid->addWidget(query_, 0, 2);
  grid->addWidget(answerLabel, 1, 0);
  grid->addWidget(answer_, 1, 1);
  grid->addWidget(clear_, 1, 2);
  grid->setColumnStretch(1, 1);
  connect(query_, &QPushButton::clicked, this, &BestCategoryGroup::Query);
  connect(clear_, &QPushButton::clicked, this, &BestCategoryGroup::Clear);
}

void BestCategoryGroup::Query() {
  // A repeated click while a query is out is ignored, so only one worker runs per group.
  if (querying_) return;
  answer_->clear();
  const std::string keyword = ToGbk(keyword_->text());
  WindowHandle<BestCategoryGroup> group(this);
  // querying_ takes whether the worker started; if it did not, the buttons stay enabled and no
  // answer arrives.
  querying_ = RunInWorker([group, keyword] {
    const QString answer = FromGbk(QueryKeywordCategory(keyword));
    // The answer is posted back rather than set here, because widgets may only be touched on the
    // window thread.
    group.Post([answer](BestCategoryGroup& g) { g.ShowAnswer(answer); });
  });
  query_->setEnabled(!querying_);
  clear_->setEnabled(!querying_);
}

void BestCategoryGroup::ShowAnswer(const QString& answer) {
  answer_->setText(answer);
  // In this file, only ShowAnswer clears the flag.
  querying_ = false;
  query_->setEnabled(true);
  clear_->setEnabled(true);
}

void BestCategoryGroup::Clear() {
  if (querying_) return;
  keyword_->clear();
  answer_->clear();
}

}  // namespace quillark::ui
