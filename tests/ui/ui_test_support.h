// Helpers of the window tests: an offscreen QApplication for gtest, waiting
// on the event loop, and recorders for message boxes and the file dialog.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "ui/message_box.h"
#include "ui/save_dialog.h"

namespace quillark::ui::testing {

// Runs the event loop until `done` holds or `ms` passed; returns `done()`.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
  return QTest::qWaitFor(done, ms);
}

// Runs the event loop until every call posted to the application before this
// one has run. The window surface and the window handles post their effects
// there, in order: after this, an effect posted before it has shown, and one
// that has not was never posted.
inline bool WaitForPostedCalls(int ms = 10000) {
  auto ran = std::make_shared<bool>(false);
  QMetaObject::invokeMethod(qApp, [ran] { *ran = true; }, Qt::QueuedConnection);
  return WaitUntil([ran] { return *ran; }, ms);
}

// Closes `window`, the program's last, as the user does: the close ends the
// running event loop. False when it did not end within `ms` (the loop is
// then ended all the same).
inline bool CloseLastWindow(QWidget* window, int ms = 10000) {
  QTimer fallback;
  fallback.setSingleShot(true);
  QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  fallback.start(ms);
  QTimer::singleShot(0, window, [window] { window->close(); });
  return QApplication::exec() == 0;
}

// Records every message box instead of showing it, answering with `answer`.
class MessageRecorder {
 public:
  explicit MessageRecorder(QMessageBox::StandardButton answer = QMessageBox::Ok) : answer_(answer) {
    SetMessageBoxHook([this](const MessageBoxRequest& r) {
      if (onShow) onShow();
      boxes.push_back(r);
      return answer_;
    });
  }
  ~MessageRecorder() { SetMessageBoxHook({}); }
  void Answer(QMessageBox::StandardButton answer) { answer_ = answer; }
  QStringList Texts() const {
    QStringList out;
    for (const auto& b : boxes) out << b.text;
    return out;
  }
  std::vector<MessageBoxRequest> boxes;
  std::function<void()> onShow;  // runs as each box appears, to look at the state then

 private:
  QMessageBox::StandardButton answer_;
};

// Answers the file dialog with `fileName` (empty: cancel) and keeps what the
// dialog was set up with.
class SaveDialogRecorder {
 public:
  explicit SaveDialogRecorder(QString fileName) : fileName_(std::move(fileName)) {
    SetSaveDialogHook([this](const QFileDialog& d) {
      ++shown;
      objectName = d.objectName();
      filters = d.nameFilters();
      suffix = d.defaultSuffix();
      return fileName_;
    });
  }
  ~SaveDialogRecorder() { SetSaveDialogHook({}); }
  int shown = 0;
  QString objectName;
  QStringList filters;
  QString suffix;

 private:
  QString fileName_;
};

inline QString U8(const char* s) { return QString::fromUtf8(s); }

// Types `text` into `widget` one key event per character, as an input method
// delivers Chinese text (QTest::keyClicks knows only ASCII keys).
inline void TypeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
  }
}

// Sets a started main window up for a listing-end collection of `pages`
// pages of 连衣裙, once its pattern table is in, and returns the collect
// button; null when the button did not become enabled within the wait.
inline QPushButton* PrepareListingEndCollection(QWidget& window, int pages) {
  auto* collect = window.findChild<QPushButton*>(U8("按钮数据采集"));
  if (!WaitUntil([&] { return collect->isEnabled(); })) return nullptr;
  TypeText(window.findChild<QLineEdit*>(U8("编辑框1")), U8("连衣裙"));
  window.findChild<QRadioButton*>(U8("单选框下架时间采集"))->click();
  window.findChild<QSlider*>(U8("滑块条1"))->setValue(pages);
  return collect;
}

}  // namespace quillark::ui::testing
