// gtest entry for the window tests: one QApplication on the offscreen
// platform for the whole run.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "app/globals.h"
#include "ui/program_start.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  quillark::ui::SetUpLook();
  quillark::ui::InstallPumpingWait();
  quillark::CreateGlobals();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
