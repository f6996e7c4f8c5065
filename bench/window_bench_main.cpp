// The entry of the benchmarks that drive windows: one QApplication for the
// whole run (the offscreen platform will do), with the program's look and
// globals in place as at start-up.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "app/globals.h"
#include "ui/program_start.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  quillark::ui::SetUpLook();
  quillark::CreateGlobals();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
