/*
 * Lays out the bundle links group and turns its two ids into three links. Generate disables 点击生成,
 * converts both ids to GBK and runs BuildBundleLinks on a worker. The result is posted back to
 * Apply, which fills the three link boxes, shows or hides the seller-id note and re-enables the
 * button. ShowExample opens a page on the maker-site host in the default browser.
 */
#include "ui/links/bundle_links_group.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#include "core/links/bundle_links.h"
#include "core/threads/threads.h"
#include "core/web/hosts.h"
#include "ui/named_widgets.h"
#include "ui/qt_text.h"
#include "ui/window_handle.h"

namespace quillark::ui {

BundleLinksGroup::BundleLinksGroup(QWidget* parent) : QGroupBox(U("搭配套餐/搭配宝各链接生成"), parent) {
  setObjectName(U("分组框11"));
  bundleId_ = Edit("编辑框套餐ID", this);
  itemId_ = Edit("编辑框首商品ID", this);
  desktop_ = Edit("编辑框搭配电脑端链接", this);
  mobile_ = Edit("编辑框搭配手机端链接", this);
  collection_ = Edit("编辑框搭配集合页链接", this);
  generate_ = new QPushButton(U("点击生成"), this);
  generate_->setObjectName(U("按钮搭配链接生成"));
  auto* example = new QPushButton(U("查看图例"), this);
  example->setObjectName(U("按钮2"));

  auto* grid = new QGridLayout(this);
  grid->addWidget(Label("透明标签19", "套餐ID：", this), 0, 0);
  grid->addWidget(bundleId_, 0, 1);
  grid->addWidget(Label("透明标签21", "首商品ID：", this), 0, 2);
  grid->addWidget(itemId_, 0, 3);
  grid->addWidget(generate_, 0, 4);
  grid->addWidget(example, 0, 5);
  grid->addWidget(Label("透明标签8", "电脑端链接：", this), 1, 0);
  // The link boxes span columns 1 to 5, under the ids and both buttons.
  grid->addWidget(desktop_, 1, 1, 1, 5);
  grid->addWidget(Label("透明标签9", "手机端链接：", this), 2, 0);
  grid->addWidget(mobile_, 2, 1, 1, 5);
  grid->addWidget(Label("透明标签18", "单品集合页：", this), 3, 0);
  grid->addWidget(collection_, 3, 1, 1, 5);
  note_ = Label("搭配链接卖家ID提示", "", this);
  // Stays hidden until Apply reports an unread seller id.
  note_->hide();
  grid->addWidget(note_, 4, 1, 1, 5);
  // Both id columns stretch, so the two id boxes share the extra width.
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  connect(generate_, &QPushButton::clicked, this, &BundleLinksGroup::Generate);
  connect(example, &QPushButton::clicked, this, &BundleLinksGroup::ShowExample);
}

void BundleLinksGroup::Generate() {
  // Disabled before the start, so a second click cannot start a second worker.
  generate_->setEnabled(false);
  WindowHandle<BundleLinksGroup> handle(this);
  const bool started =
      RunInWorker([handle, bundleId = ToGbk(bundleId_->text()), itemId = ToGbk(itemId_->text())] {
        BundleLinks links = BuildBundleLinks(bundleId, itemId);
        handle.Post([links = std::move(links)](BundleLinksGroup& group) { group.Apply(links); });
      });
  // When the worker does not start, nothing posts back, so the button is re-enabled here.
  if (!started) generate_->setEnabled(true);
}

void BundleLinksGroup::Apply(const BundleLinks& links) {
  desktop_->setText(FromGbk(links.desktop));
  mobile_->setText(FromGbk(links.mobile));
  collection_->setText(FromGbk(links.collection));
  // The text is cleared when the id was read, so an earlier run's note does not linger.
  note_->setText(links.sellerIdUnread ? U("未能从商品信息中读取卖家ID，链接中的卖家ID为空") : QString());
  note_->setVisible(links.sellerIdUnread);
  generate_->setEnabled(true);
}

void BundleLinksGroup::ShowExample() {
  // The URL is built from the host role, the scheme and the page path.
  QDesktopServices::openUrl(QUrl(QString::fromStdString(UrlFor(HostRole::MakerSiteHost, "http", "/419.html"))));
}

}  // namespace quillark::ui
