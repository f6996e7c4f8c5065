/*
 * Stacks tool groups in one vertical layout. Only the best-category group is kept by pointer, so
 * the tab's query, clear and running state forward to it.
 */
#include "ui/links/tools_tab.h"

#include <QVBoxLayout>

#include "ui/keywords/best_category_group.h"
#include "ui/links/bundle_links_group.h"
#include "ui/links/coupon_link_group.h"
#include "ui/qt_text.h"

namespace quillark::ui {

ToolsTab::ToolsTab(QWidget* parent) : QWidget(parent) {
  groups_ = new QVBoxLayout(this);
  bestCategory_ = new BestCategoryGroup(this);
  groups_->addWidget(bestCategory_);
  groups_->addWidget(new BundleLinksGroup(this));
  groups_->addWidget(new CouponLinkGroup(this));
  // Groups added later go above this stretch, so they stack from the top.
  groups_->addStretch(1);
}

QString ToolsTab::Caption() const { return U("【9】小工具"); }

void ToolsTab::AddGroup(QWidget* group) {
  // The tab becomes the group's parent, so Qt deletes it with the tab.
  group->setParent(this);
  // The last item is the stretch. E.g. three groups plus the stretch give a count of 4, so the new
  // group goes in at index 3, above the stretch.
  groups_->insertWidget(groups_->count() - 1, group);
}

void ToolsTab::QueryBestCategory() { bestCategory_->Query(); }
void ToolsTab::ClearBestCategory() { bestCategory_->Clear(); }
bool ToolsTab::QueryRunning() const { return bestCategory_->QueryRunning(); }

}  // namespace quillark::ui
