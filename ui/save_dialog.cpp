#include "ui/save_dialog.h"

#include <QFileDialog>

#include "ui/qt_text.h"

namespace quillark::ui {

namespace {
SaveDialogHook& Hook() {
  static SaveDialogHook hook;
  return hook;
}
}  // namespace

void SetSaveDialogHook(SaveDialogHook hook) { Hook() = std::move(hook); }

QString AskCsvFileName(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setObjectName(U("通用对话框1"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The caption is shown as designed; the ASCII pattern after it is what Qt
  // filters by (it does not read the full-width parentheses).
  dialog.setNameFilter(U("EXCEL文件（*.csv） (*.csv)"));
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  if (Hook()) return Hook()(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

}  // namespace quillark::ui
