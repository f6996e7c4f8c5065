// The login window: an embedded browser on the marketplace's login page,
// where the user logs in as in any browser (password, QR code, slider).
// Cookies it receives for the marketplace's domains go into the session as
// they arrive; its own profile is off the record, so nothing else is kept.
#pragma once

#include <QWidget>

#include "ui/session/login_window_port.h"

class QLabel;
class QSpinBox;
class QWebEngineProfile;
class QWebEngineView;

namespace quillark::ui {

class LoginWindow : public QWidget {
  Q_OBJECT

 public:
  LoginWindow(const LoginWindowServices& services, QWidget* parent);
  ~LoginWindow() override;

 public slots:
  // Shows the window on `url`, the browser holding the session's cookies.
  void openAt(const QUrl& url);

 private:
  void ImportFile();
  void LogOut();
  void HandSessionToBrowser();

  LoginWindowServices services_;
  QWebEngineProfile* profile_ = nullptr;
  QWebEngineView* view_ = nullptr;
  QLabel* note_ = nullptr;
  QSpinBox* pace_ = nullptr;
};

}  // namespace quillark::ui
