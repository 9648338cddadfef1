// A console reporter that also keeps each benchmark's mean real time, so
// that a program can print ratios between benchmarks of the same run.
#ifndef QUARNEL_BENCH_RATIO_REPORTER_H_
#define QUARNEL_BENCH_RATIO_REPORTER_H_

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.iterations > 0)
        times[run.benchmark_name()] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
  }
  // The ratio of two benchmarks' times; 0 when either is missing.
  double ratio(const std::string& a, const std::string& b) const {
    auto ia = times.find(a), ib = times.find(b);
    if (ia == times.end() || ib == times.end() || ib->second <= 0) return 0;
    return ia->second / ib->second;
  }
  // The time of the first benchmark whose name starts with prefix (names
  // carry their settings, e.g. "/iterations:3"); 0 when none ran.
  double time_of(const std::string& prefix) const {
    for (const auto& [name, time] : times)
      if (name.rfind(prefix, 0) == 0) return time;
    return 0;
  }
  std::map<std::string, double> times;
};

// A ratio a benchmark program prints: the time of the benchmark named (by
// prefix) numerator over that of denominator.
struct BenchRatio {
  const char* label;
  const char* numerator;
  const char* denominator;
  int digits = 2;
};

// The usual main: runs the benchmarks the command line selects after setup,
// then prints each ratio whose denominator ran.
inline int RunWithRatios(int argc, char** argv, const std::function<void()>& setup,
                         std::initializer_list<BenchRatio> ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (setup) setup();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const BenchRatio& r : ratios) {
    const double num = reporter.time_of(r.numerator);
    const double den = reporter.time_of(r.denominator);
    if (den > 0) std::printf("%s: %.*f\n", r.label, r.digits, num / den);
  }
  benchmark::Shutdown();
  return 0;
}

#endif  // QUARNEL_BENCH_RATIO_REPORTER_H_
