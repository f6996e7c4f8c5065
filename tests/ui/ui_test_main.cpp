// gtest entry for the window tests: one QApplication on the offscreen
// platform for the whole run.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <string_view>

#include "app/globals.h"
#include "ui/program_start.h"

int main(int argc, char** argv) {
  // ctest lists the cases before running them, with whatever environment it
  // has; listing needs no window system.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--gtest_list_tests") {
      ::testing::InitGoogleTest(&argc, argv);
      return RUN_ALL_TESTS();
    }
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  quillark::ui::SetUpLook();
  quillark::ui::InstallPumpingWait();
  quillark::CreateGlobals();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
