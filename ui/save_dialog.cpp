/*
 * Builds and runs the program's save dialog. Each Ask function creates a QFileDialog, applies the
 * shared Configure settings and its own filter, then calls Ask. Ask either hands the dialog to the
 * installed hook or runs it modally. A cancel gives an empty name.
 */
#include "ui/save_dialog.h"

#include <QFileDialog>

#include "ui/qt_text.h"

namespace quillark::ui {

namespace {
SaveDialogHook& Hook() {
  // A function-local static, so the hook exists on first use whichever function asks for it first.
  static SaveDialogHook hook;
  return hook;
}

constexpr const char* kCsvFilter = "EXCEL文件（*.csv） (*.csv)";
constexpr const char* kXlsxFilter = "Excel 工作簿（*.xlsx） (*.xlsx)";

void Configure(QFileDialog& dialog) {
  dialog.setObjectName(U("通用对话框1"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The caption is shown as designed; the ASCII pattern after it is what Qt
  // filters by (it does not read the full-width parentheses).
  dialog.setNameFilter(U(kCsvFilter));
  // Only the captions appear in the filter list; the patterns after them still drive the
  // filtering.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setDefaultSuffix(QStringLiteral("csv"));
}

QString Ask(QFileDialog& dialog) {
  // With a hook installed the dialog is never shown, and the hook's answer is returned as it is.
  if (Hook()) return Hook()(dialog);
  // A cancel, or an accepted dialog with no file chosen, both give an empty name.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

}  // namespace

void SetSaveDialogHook(SaveDialogHook hook) { Hook() = std::move(hook); }

QString AskCsvFileName(QWidget* parent) {
  QFileDialog dialog(parent);
  Configure(dialog);
  return Ask(dialog);
}

ExportFileChoice AskExportFileName(QWidget* parent) {
  QFileDialog dialog(parent);
  Configure(dialog);
  dialog.setNameFilters({U(kCsvFilter), U(kXlsxFilter)});
  dialog.selectNameFilter(U(kCsvFilter));
  // A name typed without an extension takes the chosen filter's.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
    dialog.setDefaultSuffix(filter == U(kXlsxFilter) ? QStringLiteral("xlsx") : QStringLiteral("csv"));
  });
  ExportFileChoice choice;
  choice.path = Ask(dialog);
  // A cancelled dialog is never a workbook. Otherwise a name ending in .xlsx in any letter case
  // counts, for example "a.XLSX". Without a hook the filter left selected in the dialog counts
  // too; under a hook the dialog was never shown, so only the name decides.
  choice.xlsx = !choice.path.isEmpty() && (choice.path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive) ||
                                           (!Hook() && dialog.selectedNameFilter() == U(kXlsxFilter)));
  return choice;
}

QString AskXlsxFileName(QWidget* parent) {
  QFileDialog dialog(parent);
  Configure(dialog);
  dialog.setNameFilter(U(kXlsxFilter));
  dialog.setDefaultSuffix(QStringLiteral("xlsx"));
  return Ask(dialog);
}

}  // namespace quillark::ui
