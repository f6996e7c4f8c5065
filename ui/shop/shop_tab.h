// Tab "【5】天猫店铺商品采集": the shop address box, 采集, 停止, 导出, 清空,
// the option boxes, and the list 超级列表框店铺数据采集 with a 100 x 100
// picture per row once its thumbnail is revealed.
#pragma once

#include <QWidget>
#include <string>
#include <atomic>
#include <functional>
#include <memory>

#include "core/threads/threads.h"
#include "ui/tab_page.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableView;

namespace quillark {
class Surface;
struct ShopSession;
}  // namespace quillark

namespace quillark::ui {

class ShopListModel;
class TextTableModel;

// Holds the session so that it outlives the tab's widgets (base classes go
// after the QWidget part, whose children mirror the session's list).
struct ShopSessionHolder {
  explicit ShopSessionHolder(Surface& surface);
  ~ShopSessionHolder();
  std::unique_ptr<ShopSession> session;
};

class ShopTab : private ShopSessionHolder, public QWidget, public TabPage {
 public:
  ShopTab(Surface& surface, QWidget* parent = nullptr);
  ~ShopTab() override;

  QWidget* Widget() override { return this; }
  QString Caption() const override;
  QString ProgressText() const override;

  ShopSession& Session() { return *session; }
  TextTableModel* ListModel() const { return model_; }
  ShopListModel* PictureModel() const { return pictures_; }
  QTableView* ListView() const { return list_; }
  QLineEdit* AddressBox() const { return address_; }
  // The address a watch takes (GBK): empty while the box still shows its hint.
  std::string WatchAddress() const;
  QPushButton* CollectButton() const { return collect_; }
  QPushButton* StopButton() const { return stop_; }
  QCheckBox* MobilePriceBox() const { return mobilePrice_; }
  QCheckBox* StockBox() const { return stock_; }
  QCheckBox* CategoryBox() const { return category_; }
  QCheckBox* ThumbnailBox() const { return thumbnails_; }
  QCheckBox* RatingBox() const { return rating_; }
  QCheckBox* AttributeBox() const { return attributes_; }
  QString LastBalloon() const { return lastBalloon_; }
  // Runs on the window thread after each collection is saved in the history.
  void SetHistorySavedHook(std::function<void()> hook) { historySaved_ = std::move(hook); }

  // Handlers, public so the window and the tests drive them as the controls do.
  void Collect();
  void Stop();
  // The program is closing: every collection under way stops, not only the newest.
  void StopCollection() override;
  void Export();
  void Clear();
  void SortByHeader(int column);
  void ApplyRunState();
  // A page of the run working under `run` (its stop token) asked for a
  // login or a human check.
  void VerificationNeeded(const std::string& address, const std::shared_ptr<const CancelToken>& run);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildShopGroup();
  void BuildList();
  void SyncOptions();
  void Balloon(QWidget* near, const QString& text);

  TextTableModel* model_ = nullptr;
  ShopListModel* pictures_ = nullptr;
  QTableView* list_ = nullptr;
  QLineEdit* address_ = nullptr;
  QPushButton* collect_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* clear_ = nullptr;
  QCheckBox* category_ = nullptr;
  QCheckBox* mobilePrice_ = nullptr;
  QCheckBox* stock_ = nullptr;
  QCheckBox* thumbnails_ = nullptr;
  QCheckBox* rating_ = nullptr;
  QCheckBox* attributes_ = nullptr;
  QString lastBalloon_;
  QString historyNote_;  // the last save's trouble, shown in the progress pane
  std::function<void()> historySaved_;
};

}  // namespace quillark::ui
