// A tab page whose feature has not arrived yet: its caption and an empty page.
#pragma once

#include <QWidget>
#include <utility>

#include "ui/tab_page.h"

namespace quillark::ui {

class PlaceholderPage : public QWidget, public TabPage {
 public:
  PlaceholderPage(QString caption, QWidget* parent) : QWidget(parent), caption_(std::move(caption)) {}

  QWidget* Widget() override { return this; }
  QString Caption() const override { return caption_; }

 private:
  QString caption_;
};

}  // namespace quillark::ui
