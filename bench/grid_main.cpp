// bench_grid: every grid benchmark in one run, on one fixture
// (grid_fixture.h), then the ratios the benchmark files asked for.
// Runs offscreen unless a Qt platform is set.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>

#include <cstdio>
#include <memory>

#include "bench/grid_fixture.h"
#include "bench/ratio_reporter.h"
#include "core/tls.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);  // widgets: the table view reference
  begin_tls(std::make_unique<Tls>());
  if (!InitializeInterleaved(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const GridRatio& r : grid_ratios()) {
    const double ratio = reporter.ratio(r.numerator, r.denominator);
    if (ratio > 0) std::printf("%s: %.3g\n", r.label.c_str(), ratio);
  }
  benchmark::Shutdown();
  return 0;
}
