/*
 * Asks for an export file and writes the list to it as XLSX or CSV, as the dialog's choice says. A
 * refusal or a failure is reported through the surface's message, in GBK.
 */
#include "ui/list_export.h"

#include <QFile>

#include "core/history/history_store.h"
#include "core/io/atomic_file.h"
#include "core/lists/list_operations.h"
#include "core/lists/xlsx.h"
#include "core/model/surface.h"
#include "core/text/charset.h"
#include "ui/qt_text.h"
#include "ui/save_dialog.h"

namespace quillark::ui {

void ExportListWithDialog(QWidget* parent, Surface& surface, const ListSchema& schema, const std::string& sheetName,
                          const TextTable& list) {
  const ExportFileChoice choice = AskExportFileName(parent);
  // An empty path ends the export with no message.
  if (choice.path.isEmpty()) return;
  const std::string path = QFile::encodeName(choice.path).toStdString();
  // Written over, the collection history would be lost.
  if (SameFile(path, DefaultHistoryPath())) {
    surface.ShowMessage(G("不能导出到历史记录文件，请选择其他文件：") + ToGbk(choice.path));
    return;
  }
  std::string error;
  // Only the XLSX writer takes the sheet name.
  const bool written = choice.xlsx ? ExportListXlsxToFile(path, schema, sheetName, list, &error)
                                   : ExportListCsvToFile(path, schema, list, &error);
  // The core's error text follows the file name on a new CR LF line.
  if (!written) surface.ShowMessage(G("导出失败，原来的文件未改变：") + ToGbk(choice.path) + "\r\n" + error);
}

}  // namespace quillark::ui
