// Reading every display key of a style three levels deep, as the grid does
// on each repaint, against a flat array of the same values.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "client/kd/ui/StyleBox.h"
#include "core/tls.h"

namespace {

// Times a full read of the display keys through a chain of derived styles against the same read
// from a flat array. main loads the base style, derives two levels from it and copies the values
// into g_flat, all before the benchmarks run, since both read these globals unchecked. read_all
// walks the same key tables for both, so the printed ratio compares the lookups alone.
struct FlatValue {
  int kind = 0;
  QFont font;
  QPen pen;
  int number = 0;
  QColor color;
  double num = 0;
  StyleMargins margins;
  std::string text;
  StyleFill fill;
};

CStyleBox* g_style = nullptr;  // two derived levels over disp-default
std::vector<FlatValue> g_flat;

template <class Read>
void read_all(benchmark::State& state, Read read) {
  // One iteration is a whole pass over the tables, so a reported time covers the full key set, not
  // one key. A null pointer ends the list of tables and a kStyleNone entry ends each table.
  for (auto _ : state) {
    for (StyleKeyList table = kStyleListDisplay; *table; ++table)
      for (const StyleKey* k = *table; k->kind != kStyleNone; ++k) read(*k);
  }
}

void BM_StyleChain(benchmark::State& state) {
  read_all(state, [](const StyleKey& k) {
    switch (k.kind) {
      // Fonts, pens, strings and fills are taken by address, which keeps a copy out of the timing;
      // the small kinds are passed as values. BM_FlatArray splits them the same way.
      case kStyleFont: benchmark::DoNotOptimize(&g_style->get_font(k.index)); break;
      case kStylePen: benchmark::DoNotOptimize(&g_style->get_pen(k.index)); break;
      case kStyleInt: benchmark::DoNotOptimize(g_style->get_int(k.index)); break;
      case kStyleColor: benchmark::DoNotOptimize(g_style->get_color(k.index)); break;
      case kStyleNum: benchmark::DoNotOptimize(g_style->get_num(k.index)); break;
      case kStyleMargins: benchmark::DoNotOptimize(g_style->get_margins(k.index)); break;
      case kStyleString: benchmark::DoNotOptimize(&g_style->get_string(k.index)); break;
      case kStyleFill: benchmark::DoNotOptimize(&g_style->get_fill(k.index)); break;
    }
  });
}

void BM_FlatArray(benchmark::State& state) {
  read_all(state, [](const StyleKey& k) {
    const FlatValue& v = g_flat[k.index];
    // The kind comes from the array entry, not from the key, so the entry alone decides which
    // field is read.
    switch (v.kind) {
      case kStyleFont: benchmark::DoNotOptimize(&v.font); break;
      case kStylePen: benchmark::DoNotOptimize(&v.pen); break;
      case kStyleInt: benchmark::DoNotOptimize(v.number); break;
      case kStyleColor: benchmark::DoNotOptimize(v.color); break;
      case kStyleNum: benchmark::DoNotOptimize(v.num); break;
      case kStyleMargins: benchmark::DoNotOptimize(v.margins); break;
      case kStyleString: benchmark::DoNotOptimize(&v.text); break;
      case kStyleFill: benchmark::DoNotOptimize(&v.fill); break;
    }
  });
}

}  // namespace

BENCHMARK(BM_StyleChain);
BENCHMARK(BM_FlatArray);

int main(int argc, char** argv) {
  // The platform is chosen when QGuiApplication is constructed, so this has to come first. The
  // final 0 keeps a value already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt gets an argument list of its own, which leaves argc and argv whole for the benchmark flags.
  // It keeps a reference to qargc, so these locals must outlive app.
  int qargc = 1;
  char name[] = "bench_styles";
  char* qargv[] = {name, nullptr};
  QGuiApplication app(qargc, qargv);
  begin_tls(std::make_unique<Tls>());
  if (!InitializeInterleaved(argc, argv)) return 1;

  CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR);
  CStyleBox* base = CStyleBox::get_style("disp-default", kStyleListDisplay);
  if (base == nullptr) {
    std::fprintf(stderr, "disp-default does not load\n");
    return 1;
  }
  g_style = CStyleBox::derive(CStyleBox::derive(base, nullptr), nullptr);
  // Entries are reached by key index without a bounds check, so each display key's index must stay
  // below 64.
  g_flat.resize(64);
  for (StyleKeyList table = kStyleListDisplay; *table; ++table)
    for (const StyleKey* k = *table; k->kind != kStyleNone; ++k) {
      FlatValue& v = g_flat[k->index];
      v.kind = k->kind;
      // Every getter is called for every key, whatever its kind; the benchmark later reads only
      // the field that v.kind selects.
      v.font = g_style->get_font(k->index);
      v.pen = g_style->get_pen(k->index);
      v.number = g_style->get_int(k->index);
      v.color = g_style->get_color(k->index);
      v.num = g_style->get_num(k->index);
      v.margins = g_style->get_margins(k->index);
      v.text = g_style->get_string(k->index);
      v.fill = g_style->get_fill(k->index);
    }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("style chain / flat array: %.2f\n",
              reporter.ratio("BM_StyleChain", "BM_FlatArray"));
  CStyleBox::release(g_style);
  benchmark::Shutdown();
  end_tls();
  return 0;
}
