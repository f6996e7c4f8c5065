/*
 * Builds the tools page as a column of groups kept at the top by a trailing stretch, and runs the
 * best-category lookup. The query turns the keyword into GBK, asks the service on a worker, and
 * posts the answer back through a window handle to ShowBestCategory. The querying_ flag links the
 * steps: while it is set, a second query and a clear are both ignored, and both buttons stay
 * disabled.
 */
#include "ui/tools/tools_tab.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "core/keywords/keyword_category.h"
#include "core/threads/threads.h"
#include "ui/link_tools/bundle_links_group.h"
#include "ui/link_tools/coupon_link_group.h"
#include "ui/qt_text.h"
#include "ui/window_handle.h"

namespace quillark::ui {

ToolsTab::ToolsTab(QWidget* parent) : QWidget(parent) {
  groups_ = new QVBoxLayout(this);
  groups_->addWidget(BuildBestCategoryGroup());
  groups_->addWidget(new BundleLinksGroup(this));
  groups_->addWidget(new CouponLinkGroup(this));
  // Groups added later go above this stretch, so they stack from the top.
  groups_->addStretch(1);
}

QString ToolsTab::Caption() const { return U("【9】小工具"); }

void ToolsTab::AddGroup(QWidget* group) {
  group->setParent(this);
  // The last layout item is the stretch added by the constructor, so inserting at count() - 1
  // keeps it last; with three groups and the stretch, count() is 4 and the new group goes to index
  // 3.
  groups_->insertWidget(groups_->count() - 1, group);
}

QWidget* ToolsTab::BuildBestCategoryGroup() {
  auto* group = new QGroupBox(U("关键词最优类目查询"), this);
  group->setObjectName(U("分组框12"));
  auto* grid = new QGridLayout(group);
  auto* keywordLabel = new QLabel(U("关键词："), group);
  keywordLabel->setObjectName(U("透明标签10"));
  keyword_ = new QLineEdit(group);
  keyword_->setObjectName(U("编辑框最优类目关键词"));
  auto* answerLabel = new QLabel(U("最优类目："), group);
  answerLabel->setObjectName(U("透明标签11"));
  answer_ = new QLineEdit(group);
  answer_->setObjectName(U("编辑框最优类目"));
  query_ = new QPushButton(U("点击查询"), group);
  query_->setObjectName(U("按钮最优类目查询"));
  clear_ = new QPushButton(U("清空数据"), group);
  clear_->setObjectName(U("按钮最优类目清空"));
  grid->addWidget(keywordLabel, 0, 0);
  grid->addWidget(keyword_, 0, 1);
  grid->addWidget(query_, 0, 2);
  grid->addWidget(answerLabel, 1, 0);
  grid->addWidget(answer_, 1, 1);
  grid->addWidget(clear_, 1, 2);
  grid->setColumnStretch(1, 1);
  connect(query_, &QPushButton::clicked, this, &ToolsTab::QueryBestCategory);
  connect(clear_, &QPushButton::clicked, this, &ToolsTab::ClearBestCategory);
  return group;
}

void ToolsTab::QueryBestCategory() {
  if (querying_) return;
  answer_->clear();
  // The text is read and converted here, on the window thread, and the worker gets only this copy.
  const std::string keyword = ToGbk(keyword_->text());
  // The worker reaches the tab only through this handle's Post, never through the raw this
  // pointer.
  WindowHandle<ToolsTab> tab(this);
  // querying_ takes RunInWorker's result: when no worker starts it stays false, and the buttons
  // below stay enabled so the user can try again.
  querying_ = RunInWorker([tab, keyword] {
    const QString answer = FromGbk(QueryKeywordCategory(keyword));
    tab.Post([answer](ToolsTab& t) { t.ShowBestCategory(answer); });
  });
  query_->setEnabled(!querying_);
  clear_->setEnabled(!querying_);
}

void ToolsTab::ShowBestCategory(const QString& answer) {
  answer_->setText(answer);
  // The flag is cleared only here, once the answer is shown, so the buttons come back together
  // with it.
  querying_ = false;
  query_->setEnabled(true);
  clear_->setEnabled(true);
}

void ToolsTab::ClearBestCategory() {
  // Calls made while a query runs are ignored, matching the disabled button.
  if (querying_) return;
  keyword_->clear();
  answer_->clear();
}

}  // namespace quillark::ui
