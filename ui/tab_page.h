// One page of the main window's tab control. The window knows its pages only
// through this: it shows each under its caption, tells the page when the
// user switches to it, lets it know when the pattern table is in place, and
// shows in its progress pane what the pages report. A feature adds its page
// class (a QWidget that also implements this) and registers it in
// MainWindow's constructor.
#pragma once

#include <QString>

class QWidget;

namespace quillark::ui {

class TabPage {
 public:
  virtual ~TabPage() = default;

  // The page's widget, owned by the tab control once registered.
  virtual QWidget* Widget() = 0;
  // The tab's caption, such as "【1】数据采集".
  virtual QString Caption() const = 0;
  // The user switched to this page (the analysis pages start their analysis).
  virtual void Activated() {}
  // Pages whose work reads the pattern table wait while it loads.
  virtual void SetPatternsReady(bool /*ready*/) {}
  // What the progress pane should say about this page's collection: its
  // progress while it runs, a stop, pages that gave nothing. Empty when there
  // is nothing to say. Asked on the window thread a few times a second.
  virtual QString ProgressText() const { return {}; }
  // The program is closing: a collection under way ends as its 停止 would end
  // it, so what it gathered is saved in the history as stopped.
  virtual void StopCollection() {}
};

}  // namespace quillark::ui
