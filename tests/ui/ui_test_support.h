// Helpers of the window tests: an offscreen QApplication for gtest, waiting
// on the event loop, and recorders for message boxes and the file dialog.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QString>
#include <QStringList>
#include <QTest>
#include <functional>
#include <vector>

#include "ui/message_box.h"
#include "ui/save_dialog.h"

namespace quillark::ui::testing {

// Runs the event loop until `done` holds or `ms` passed; returns `done()`.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
  return QTest::qWaitFor(done, ms);
}

// Records every message box instead of showing it, answering with `answer`.
class MessageRecorder {
 public:
  explicit MessageRecorder(QMessageBox::StandardButton answer = QMessageBox::Ok) : answer_(answer) {
    SetMessageBoxHook([this](const MessageBoxRequest& r) {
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

}  // namespace quillark::ui::testing
