// The bundle and coupon groups of tab 9.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "tests/support/demo_prices.h"
#include "tests/support/fake_marketplace.h"
#include "tests/ui/ui_test_support.h"
#include "ui/links/bundle_links_group.h"
#include "ui/links/coupon_link_group.h"

namespace quillark::ui {
namespace {

using namespace quillark::ui::testing;
using quillark::testing::FakeMarketplace;
using quillark::testing::Response;

// Records the addresses the groups open instead of starting a browser.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  // Registers this object for both http and https, so any QDesktopServices::openUrl call reaches
  // the Open slot instead of a browser; the slot is found by the name "Open", which needs Q_OBJECT
  // and the included moc file.
  UrlRecorder() {
    QDesktopServices::setUrlHandler("http", this, "Open");
    QDesktopServices::setUrlHandler("https", this, "Open");
  }
  // Unregisters both schemes, so that after this object is gone no openUrl call is routed to it.
  ~UrlRecorder() override {
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
  }
  // Each opened address, in the order the calls came.
  QStringList urls;
 public slots:
  void Open(const QUrl& url) { urls << url.toString(); }
};

class LinkToolsTest : public ::testing::Test {
 protected:
  // Looks the child up by object name after U8 conversion; it returns null when no child has that
  // name, and callers dereference the result directly.
  template <typename T>
  T* Find(const char* name) {
    return window.findChild<T*>(U8(name));
  }
  QLineEdit* Edit(const char* name) { return Find<QLineEdit>(name); }

  // Declared before the window, so the window and the groups it owns are destroyed first.
  FakeMarketplace market;
  QWidget window;
};

TEST_F(LinkToolsTest, TheBundleGroupBuildsTheLinksOnAWorker) {
  // The 300 ms delay keeps the worker busy long enough that the button can be seen disabled right
  // after the click.
  market.Handle(HostRole::ItemModuleHost, "/modulet/jsonp.do", [](const quillark::testing::RecordedRequest& r) {
    Response out = quillark::testing::ItemModuleAnswerWithSeller(r);
    out.delayMs = 300;
    return out;
  });
  auto* group = new BundleLinksGroup(&window);
  window.show();
  EXPECT_EQ(group->objectName(), U8("分组框11"));
  EXPECT_EQ(group->title(), U8("搭配套餐/搭配宝各链接生成"));
  for (auto [name, caption] : {std::pair{"透明标签19", "套餐ID："}, {"透明标签21", "首商品ID："},
                               {"透明标签8", "电脑端链接："}, {"透明标签9", "手机端链接："},
                               {"透明标签18", "单品集合页："}})
    EXPECT_EQ(Find<QLabel>(name)->text(), U8(caption)) << name;
  auto* generate = Find<QPushButton>("按钮搭配链接生成");
  EXPECT_EQ(generate->text(), U8("点击生成"));

  // Both the mobile link and the collection-page link begin with this prefix.
  const QString h5 = QString::fromStdString(market.Url(HostRole::TaobaoH5Host, "/detailplugin/mix.html?"));
  // A fifteen-character id takes the path that asks the item module for the seller id, so exactly
  // one request is expected below.
  Edit("编辑框套餐ID")->setText("123456789012345");
  Edit("编辑框首商品ID")->setText("42");
  Edit("编辑框搭配电脑端链接")->setText("old");
  QTest::mouseClick(generate, Qt::LeftButton);
  EXPECT_FALSE(generate->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return generate->isEnabled(); }));
  EXPECT_EQ(Edit("编辑框搭配电脑端链接")->text(),
            QString::fromStdString(market.Url(HostRole::TmallMealHost,
                                              "/meal_detail.htm?meal_id=123456789012345&seller_id=725677994")));
  EXPECT_EQ(Edit("编辑框搭配手机端链接")->text(), h5 + "comboId=123456789012345&itemId=42&sellerId=725677994");
  EXPECT_EQ(Edit("编辑框搭配集合页链接")->text(), h5 + "&itemId=42&sellerId=725677994");
  EXPECT_EQ(market.Requests().size(), 1u);
  auto* note = Find<QLabel>("搭配链接卖家ID提示");
  EXPECT_TRUE(note->isHidden());

  // An answer whose seller id holds no digits: the links carry none, and the group says so.
  market.Serve(HostRole::ItemModuleHost, "/modulet/jsonp.do",
               quillark::testing::Ok(R"(jsonp1({"itemSalesProperties":{"sellerId":&evil=1,"a":1}}))"));
  // The button may already be enabled when polling starts, so the wait also requires the second
  // request to have been recorded.
  QTest::mouseClick(generate, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return generate->isEnabled() && market.Requests().size() == 2; }));
  EXPECT_EQ(Edit("编辑框搭配集合页链接")->text(), h5 + "&itemId=42&sellerId=");
  EXPECT_FALSE(note->isHidden());
  EXPECT_EQ(note->text(), U8("未能从商品信息中读取卖家ID，链接中的卖家ID为空"));
  // Cleared so that the empty check below covers only the sixteen-character run.
  market.ClearRequests();

  // Sixteen bytes: a Tmall bundle, no request.
  Edit("编辑框套餐ID")->setText("1234567890123456");
  // The text is waited on as well, because the button alone does not show that this run has
  // written its result.
  QTest::mouseClick(generate, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return generate->isEnabled() && Edit("编辑框搭配集合页链接")->text().endsWith("tmall"); }));
  EXPECT_EQ(Edit("编辑框搭配集合页链接")->text(), h5 + "&itemId=42&type=tmall");
  EXPECT_TRUE(market.Requests().empty());
  EXPECT_TRUE(note->isHidden());

  // Created only here, so the earlier clicks run without it, and it unregisters when the test
  // ends.
  UrlRecorder opened;
  auto* example = Find<QPushButton>("按钮2");
  EXPECT_EQ(example->text(), U8("查看图例"));
  QTest::mouseClick(example, Qt::LeftButton);
  EXPECT_EQ(opened.urls, QStringList{QString::fromStdString(market.Url(HostRole::MakerSiteHost, "/419.html"))});
  // No worker may outlive the fixture's marketplace and window.
  EXPECT_TRUE(WaitForWorkers(5000));
}

TEST_F(LinkToolsTest, TheCouponGroupConvertsAtOnce) {
  auto* group = new CouponLinkGroup(&window);
  window.show();
  EXPECT_EQ(group->objectName(), U8("分组框8"));
  EXPECT_EQ(group->title(), U8("优惠券链接转换"));
  EXPECT_EQ(Find<QLabel>("透明标签4")->text(), U8("电脑端优惠券链接："));
  EXPECT_EQ(Find<QLabel>("透明标签5")->text(), U8("手机端优惠券链接："));
  auto* convert = Find<QPushButton>("按钮优惠券链接转换");
  auto* clear = Find<QPushButton>("按钮优惠券链接清空");
  EXPECT_EQ(convert->text(), U8("点击转换"));
  EXPECT_EQ(clear->text(), U8("清空数据"));

  // The convert and clear buttons act synchronously, so none of the checks below wait.
  const QString desktop = QString::fromStdString(market.Host(HostRole::TaobaoCouponHost)) + "/coupon/unify_apply.htm?";
  const QString mobile = QString::fromStdString(market.Host(HostRole::TaobaoShopMobileHost)) + "/shop/coupon.htm?";
  // The desktop host is given in capitals and still converts, while the query part keeps its own
  // case.
  Edit("编辑框电脑端优惠券")->setText("https://" + desktop.toUpper() + "activityId=Ab");
  QTest::mouseClick(convert, Qt::LeftButton);
  EXPECT_EQ(Edit("编辑框手机端优惠券")->text(), "https://" + mobile + "activityId=Ab");

  // Both filled: nothing changes.
  Edit("编辑框电脑端优惠券")->setText("x");
  // With both boxes filled, a click leaves both texts exactly as they were.
  QTest::mouseClick(convert, Qt::LeftButton);
  EXPECT_EQ(Edit("编辑框电脑端优惠券")->text(), "x");
  EXPECT_EQ(Edit("编辑框手机端优惠券")->text(), "https://" + mobile + "activityId=Ab");

  // With only the mobile box filled, the conversion runs the other way and writes the desktop link
  // with the host in lower case.
  Edit("编辑框电脑端优惠券")->clear();
  QTest::mouseClick(convert, Qt::LeftButton);
  EXPECT_EQ(Edit("编辑框电脑端优惠券")->text(), "https://" + desktop + "activityId=Ab");

  QTest::mouseClick(clear, Qt::LeftButton);
  EXPECT_EQ(Edit("编辑框电脑端优惠券")->text(), "");
  EXPECT_EQ(Edit("编辑框手机端优惠券")->text(), "");
  // Conversion is done locally and never reaches the marketplace.
  EXPECT_TRUE(market.Requests().empty());
}

}  // namespace
}  // namespace quillark::ui

#include "links_tab_test.moc"
