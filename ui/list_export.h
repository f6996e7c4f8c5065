// The 导出 of every list view: the save dialog (CSV first and default, or an
// Excel workbook), then the file written; a failed write says so and leaves
// an earlier file as it was.
#pragma once

#include <string>

class QWidget;

namespace quillark {
class Surface;
class TextTable;
struct ListSchema;
}  // namespace quillark

namespace quillark::ui {

// `sheetName` (GBK) names the workbook's sheet.
void ExportListWithDialog(QWidget* parent, Surface& surface, const ListSchema& schema, const std::string& sheetName,
                          const TextTable& list);

}  // namespace quillark::ui
