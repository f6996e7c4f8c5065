// The group "优惠券链接转换" of tab 9: a desktop coupon link turned into the
// mobile one or back, at once on the window thread (no request).
#pragma once

#include <QGroupBox>

class QLineEdit;

namespace quillark::ui {

class CouponLinkGroup : public QGroupBox {
  Q_OBJECT
 public:
  explicit CouponLinkGroup(QWidget* parent = nullptr);

  // 点击转换: fills the empty box from the filled one; with both filled or
  // both empty nothing changes.
  void Convert();
  // 清空数据.
  void Clear();

 private:
  QLineEdit* desktop_ = nullptr;
  QLineEdit* mobile_ = nullptr;
};

}  // namespace quillark::ui
