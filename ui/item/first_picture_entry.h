// The search list menu's entry "下载该条数据的首图": the selected row's
// listing-end lookup, then its first picture saved in the program's folder,
// on a worker; the entry stays disabled while it runs.
#pragma once

class QAction;
class QWidget;

namespace quillark {
struct SearchSession;
}

namespace quillark::ui {

// `parent` carries the message boxes.
void BindFirstPictureEntry(QAction* entry, SearchSession& session, QWidget* parent);

}  // namespace quillark::ui
