/*
 * Lays out the coupon group and converts on the window thread. Convert passes both boxes as GBK to
 * ConvertCouponLink and writes the returned text into whichever box the result names. Clear
 * empties both boxes.
 */
#include "ui/links/coupon_link_group.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/links/bundle_links.h"
#include "ui/qt_text.h"

namespace quillark::ui {

CouponLinkGroup::CouponLinkGroup(QWidget* parent) : QGroupBox(U("优惠券链接转换"), parent) {
  setObjectName(U("分组框8"));
  auto* desktopCaption = new QLabel(U("电脑端优惠券链接："), this);
  desktopCaption->setObjectName(U("透明标签4"));
  auto* mobileCaption = new QLabel(U("手机端优惠券链接："), this);
  mobileCaption->setObjectName(U("透明标签5"));
  desktop_ = new QLineEdit(this);
  desktop_->setObjectName(U("编辑框电脑端优惠券"));
  mobile_ = new QLineEdit(this);
  mobile_->setObjectName(U("编辑框手机端优惠券"));
  auto* convert = new QPushButton(U("点击转换"), this);
  convert->setObjectName(U("按钮优惠券链接转换"));
  auto* clear = new QPushButton(U("清空数据"), this);
  clear->setObjectName(U("按钮优惠券链接清空"));

  auto* grid = new QGridLayout(this);
  grid->addWidget(desktopCaption, 0, 0);
  grid->addWidget(desktop_, 0, 1);
  grid->addWidget(convert, 0, 2);
  grid->addWidget(mobileCaption, 1, 0);
  grid->addWidget(mobile_, 1, 1);
  grid->addWidget(clear, 1, 2);
  grid->setColumnStretch(1, 1);

  connect(convert, &QPushButton::clicked, this, &CouponLinkGroup::Convert);
  connect(clear, &QPushButton::clicked, this, &CouponLinkGroup::Clear);
}

void CouponLinkGroup::Convert() {
  // One call decides the direction from both boxes' contents.
  const CouponConversion c = ConvertCouponLink(ToGbk(desktop_->text()), ToGbk(mobile_->text()));
  // Any fill other than Mobile or Desktop leaves both boxes as they are.
  if (c.fill == CouponBox::Mobile) mobile_->setText(FromGbk(c.text));
  if (c.fill == CouponBox::Desktop) desktop_->setText(FromGbk(c.text));
}

void CouponLinkGroup::Clear() {
  desktop_->clear();
  mobile_->clear();
}

}  // namespace quillark::ui
