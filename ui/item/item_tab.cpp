/*
 * Builds the item tab: a group for collecting an item's pictures and for looking up its category
 * or listing end from a pasted link, above a RankGroup that holds the rank collection. Each action
 * reads the link on the window thread, disables its buttons, runs the work on a worker and returns
 * results through self.Post, which re-enables the buttons. If RunInWorker fails to start, each
 * action restores its buttons at once.
 */
#include "ui/item/item_tab.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/item/item_link.h"
#include "core/item/item_pictures.h"
#include "core/item/item_queries.h"
#include "core/model/surface.h"
#include "core/threads/threads.h"
#include "ui/item/program_folder.h"
#include "ui/message_box.h"
#include "ui/named_widgets.h"
#include "ui/qt_text.h"
#include "ui/rank/rank_group.h"
#include "ui/window_handle.h"

namespace quillark::ui {

namespace {

// Shared by the button's first caption and both places that restore it, so the caption always
// returns to the same text.
const char* const kPicturesCaption = "点击采集图片";

}  // namespace

ItemTab::ItemTab(Surface& surface, const PatternTable& patterns, QWidget* parent) : QWidget(parent), surface_(surface) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(BuildPictureGroup());
  rank_ = new RankGroup(surface, patterns, this);
  // The rank group takes the stretch, so the picture group keeps its natural height.
  layout->addWidget(rank_, 1);
}

QString ItemTab::Caption() const { return U("【6】单品采集"); }

QString ItemTab::ProgressText() const { return rank_->ProgressText(); }

// Only the rank collection is stopped; a picture run in progress is not.
void ItemTab::StopCollection() { rank_->Stop(); }

QWidget* ItemTab::BuildPictureGroup() {
  auto* group = Named(new QGroupBox(U("单品图片采集，采集到的图片默认放在和本软件同一文件夹内"), this), "分组框10");
  auto* grid = new QGridLayout(group);
  link_ = Named(new QLineEdit(group), "编辑框单品采集网址");
  result_ = Named(new QLineEdit(group), "编辑框单品查询结果");
  pictures_ = Button("按钮单品图片采集", kPicturesCaption, group);
  auto* clear = Button("按钮单品采集清空", "清空数据", group);
  category_ = Button("按钮所在类目查询", "查询所在类目", group);
  listingEnd_ = Button("按钮下架时间查询", "查询下架时间", group);
  grid->addWidget(Label("透明标签7", "单品  网址：", group), 0, 0);
  grid->addWidget(link_, 0, 1);
  grid->addWidget(pictures_, 0, 2);
  grid->addWidget(clear, 0, 3);
  grid->addWidget(Label("透明标签17", "查询  结果：", group), 1, 0);
  grid->addWidget(result_, 1, 1);
  grid->addWidget(listingEnd_, 1, 2);
  grid->addWidget(category_, 1, 3);
  grid->setColumnStretch(1, 1);
  connect(pictures_, &QPushButton::clicked, this, &ItemTab::CollectPictures);
  connect(clear, &QPushButton::clicked, this, &ItemTab::Clear);
  connect(category_, &QPushButton::clicked, this, &ItemTab::QueryCategory);
  connect(listingEnd_, &QPushButton::clicked, this, &ItemTab::QueryListingEnd);
  return group;
}

void ItemTab::CollectPictures() {
  const std::string link = ToGbk(link_->text());
  const WriteFolder folder = FolderToWrite(WriteUse::Files);
  pictures_->setText(U("图片采集中"));
  pictures_->setEnabled(false);
  Surface* surface = &surface_;
  const WindowHandle<ItemTab> self(this);
  // The folder is chosen on the window thread, and only its path, the away flag and the surface
  // pointer go to the worker.
  const bool started = RunInWorker([self, link, dir = FileSystemPath(folder.path), away = folder.away, surface] {
    ItemPictureRun run = CollectItemPictures(link, dir, surface);
    self.Post([run = std::move(run), away](ItemTab& tab) { tab.PicturesDone(run, away); });
  });
  if (!started) {
    pictures_->setText(U(kPicturesCaption));
    pictures_->setEnabled(true);
  }
}

void ItemTab::PicturesDone(const ItemPictureRun& run, bool away) {
  const WindowHandle<ItemTab> self(this);
  // Every outcome calls done exactly once, so the picture button is always re-enabled: at once
  // when stopped, otherwise when the message box is answered.
  auto done = [self](QMessageBox::StandardButton) {
    self.Post([](ItemTab& tab) {
      tab.pictures_->setText(U(kPicturesCaption));
      tab.pictures_->setEnabled(true);
    });
  };
  if (run.stopped) {
    done(QMessageBox::Cancel);
    return;
  }
  if (!run.failure.empty()) {
    ShowMessageBox(this, MessageBoxRequest{FromGbk(run.failure), {}, QMessageBox::Warning, QMessageBox::Ok}, done);
    return;
  }
  const QString folder = FromFileSystemPath(run.folder);
  // What failed or was left out comes first; the folder can still be opened.
  QString notes = FromGbk(ItemPictureRunNotes(run));
  // Any note turns the icon into a warning, while the Ok/Cancel choice to open the folder stays.
  const QMessageBox::Icon icon = notes.isEmpty() ? QMessageBox::Question : QMessageBox::Warning;
  // The folder path is shown only when the pictures went somewhere other than beside the program.
  if (away) notes += (notes.isEmpty() ? QString() : U("\n")) + U("图片保存在：") + folder;
  ShowMessageBox(this,
                 MessageBoxRequest{notes.isEmpty() ? U("采集完毕！是否打开查看？")
                                                   : notes + U("\n\n采集完毕！是否打开查看？"),
                                   {}, icon, QMessageBox::Ok | QMessageBox::Cancel},
                 [done, folder](QMessageBox::StandardButton answer) {
                   done(answer);
                   if (answer == QMessageBox::Ok) OpenFolder(folder);
                 });
}

void ItemTab::Clear() {
  link_->clear();
  result_->clear();
}

// Both query buttons are switched together, so only one lookup can run at a time and its answer is
// the one left in the result box.
void ItemTab::SetQueriesEnabled(bool enabled) {
  category_->setEnabled(enabled);
  listingEnd_->setEnabled(enabled);
}

void ItemTab::QueryCategory() {
  result_->clear();
  const std::string link = ToGbk(link_->text());
  SetQueriesEnabled(false);
  const WindowHandle<ItemTab> self(this);
  const bool started = RunInWorker([self, link] {
    const std::string path = QueryItemCategory(link);
    self.Post([path](ItemTab& tab) {
      tab.result_->setText(FromGbk(path));
      tab.SetQueriesEnabled(true);
    });
  });
  // Unlike the listing-end lookup, the category lookup does not check the link first and hands it
  // to the worker as typed.
  if (!started) SetQueriesEnabled(true);
}

void ItemTab::QueryListingEnd() {
  result_->clear();
  const std::string link = ToGbk(link_->text());
  // A link with no item id is rejected before any button is disabled or a worker started.
  if (ItemIdOfLink(link).empty()) {
    ShowMessageBox(this, MessageBoxRequest{U("请检查网址是否正确！"), {}, QMessageBox::NoIcon, QMessageBox::Ok});
    return;
  }
  SetQueriesEnabled(false);
  const WindowHandle<ItemTab> self(this);
  const bool started = RunInWorker([self, link] {
    const ListingEndAnswer answer = QueryItemListingEnd(link);
    self.Post([answer](ItemTab& tab) {
      tab.result_->setText(FromGbk(answer.text));
      tab.SetQueriesEnabled(true);
    });
  });
  if (!started) SetQueriesEnabled(true);
}

}  // namespace quillark::ui
