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

}  // namespace quillark::ui
