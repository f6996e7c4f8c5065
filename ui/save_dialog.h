// 通用对话框1: the program's one file dialog, asking where to save a CSV
// export ("EXCEL文件（*.csv）", default extension csv). Tests install a hook
// that sees the configured dialog and answers with a file name (empty for
// cancel) instead of showing it.
#pragma once

#include <QString>
#include <functional>

class QFileDialog;
class QWidget;

namespace quillark::ui {

using SaveDialogHook = std::function<QString(const QFileDialog& dialog)>;
void SetSaveDialogHook(SaveDialogHook hook);

// The chosen file, or empty when the user cancelled.
QString AskCsvFileName(QWidget* parent);

// The same dialog offering an Excel workbook too: "EXCEL文件（*.csv）" first and
// default, then "Excel 工作簿（*.xlsx）". The workbook is chosen by its filter
// or by a name ending in .xlsx.
struct ExportFileChoice {
  QString path;  // empty: cancelled
  bool xlsx = false;
};
ExportFileChoice AskExportFileName(QWidget* parent);

// The same dialog for a report that only goes into a workbook: "Excel
// 工作簿（*.xlsx）" alone, default extension xlsx.
QString AskXlsxFileName(QWidget* parent);

}  // namespace quillark::ui
