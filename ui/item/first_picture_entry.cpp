#include "ui/item/first_picture_entry.h"

#include <QAction>
#include <QWidget>

#include "app/search_session.h"
#include "core/item/item_pictures.h"
#include "core/lookup/listing_end_lookup.h"
#include "core/threads/threads.h"
#include "ui/item/program_folder.h"
#include "ui/message_box.h"
#include "ui/qt_text.h"
#include "ui/window_handle.h"

namespace quillark::ui {

namespace {

void ShowSaved(QWidget* parent, const FirstPictureResult& result, const WriteFolder& folder) {
  if (!result.failure.empty()) {
    ShowMessageBox(parent, MessageBoxRequest{FromGbk(result.failure), {}, QMessageBox::Warning, QMessageBox::Ok});
    return;
  }
  if (!result.saved) return;  // the row went while it was looked up, or the window is closing
  // Not beside the program, where one would look for it: named.
  const QString where = folder.away ? U("图片保存在：") + folder.path + U("\n\n") : QString();
  ShowMessageBox(parent,
                 MessageBoxRequest{where + U("采集完毕！是否打开查看？"), {}, QMessageBox::Question,
                                   QMessageBox::Ok | QMessageBox::Cancel},
                 [path = folder.path](QMessageBox::StandardButton answer) {
                   if (answer == QMessageBox::Ok) OpenFolder(path);
                 });
}

}  // namespace

void BindFirstPictureEntry(QAction* entry, SearchSession& session, QWidget* parent) {
  QObject::connect(entry, &QAction::triggered, parent, [entry, &session, parent] {
    // Taken by id now: the list may be sorted or cut while the lookup waits.
    const RowId row = session.list.IdAt(session.list.SelectedRow());
    if (row == kNoRow) return;  // no row: nothing, as the lookup entry does
    const ListingEndEnv env{&session.list, &session.options, &session.surface, /*announceLastRow=*/true};
    const WriteFolder folder = FolderToWrite(WriteUse::Files);
    const std::string dir = FileSystemPath(folder.path);
    entry->setEnabled(false);
    const WindowHandle<QWidget> window(parent);
    const WindowHandle<QAction> action(entry);
    const bool started = RunInWorker([env, row, dir, folder, window, action] {
      const FirstPictureResult result = SaveRowFirstPicture(row, env, dir);
      action.Post([](QAction& a) { a.setEnabled(true); });
      window.Post([result, folder](QWidget& w) { ShowSaved(&w, result, folder); });
    });
    if (!started) entry->setEnabled(true);
  });
}

}  // namespace quillark::ui
