// Controls made with their design names as object names, which the tests
// and the window's own look-ups find them by.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "ui/qt_text.h"

namespace quillark::ui {

template <typename W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(U(name));
  return widget;
}

inline QPushButton* Button(const char* name, const char* caption, QWidget* parent) {
  return Named(new QPushButton(U(caption), parent), name);
}
inline QLabel* Label(const char* name, const char* caption, QWidget* parent) {
  return Named(new QLabel(U(caption), parent), name);
}
inline QRadioButton* Radio(const char* name, const char* caption, QWidget* parent) {
  return Named(new QRadioButton(U(caption), parent), name);
}
inline QCheckBox* CheckBox(const char* name, const char* caption, QWidget* parent) {
  return Named(new QCheckBox(U(caption), parent), name);
}
inline QLineEdit* Edit(const char* name, QWidget* parent) { return Named(new QLineEdit(parent), name); }

}  // namespace quillark::ui
