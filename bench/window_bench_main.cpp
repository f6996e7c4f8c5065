// The entry of the benchmarks that drive windows: one QApplication for the
// whole run (the offscreen platform will do), with the program's look and
// globals in place as at start-up.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

#include "app/globals.h"
#include "ui/program_start.h"

int main(int argc, char** argv) {
  // As the program starts (ui/program_start.cpp); QUILLARK_BENCH_SHARE_GL=0
  // starts as it did before the login window's browser engine asked for it.
  const char* share = std::getenv("QUILLARK_BENCH_SHARE_GL");
  if (share == nullptr || std::string_view(share) != "0") QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");  // Chromium refuses root with its sandbox on
  QApplication app(argc, argv);
  quillark::ui::SetUpLook();
  quillark::CreateGlobals();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
