// The group "搭配套餐/搭配宝各链接生成" of tab 9: bundle id and first item id
// in, the desktop, mobile and item-collection links out. A Taobao bundle's
// seller id is asked for on a worker, with 点击生成 disabled meanwhile.
#pragma once

#include <QGroupBox>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillark {
struct BundleLinks;
}

namespace quillark::ui {

class BundleLinksGroup : public QGroupBox {
  Q_OBJECT
 public:
  explicit BundleLinksGroup(QWidget* parent = nullptr);

  // 点击生成.
  void Generate();
  // 查看图例: the maker's example page in the default browser.
  void ShowExample();

 private:
  void Apply(const BundleLinks& links);

  QLineEdit* bundleId_ = nullptr;
  QLineEdit* itemId_ = nullptr;
  QLineEdit* desktop_ = nullptr;
  QLineEdit* mobile_ = nullptr;
  QLineEdit* collection_ = nullptr;
  QLabel* note_ = nullptr;  // says when the seller id could not be read
  QPushButton* generate_ = nullptr;
};

}  // namespace quillark::ui
