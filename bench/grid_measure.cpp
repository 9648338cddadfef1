// Column measurement of the notes column (texts of mixed length), with the
// fixed measurer and with Qt's:
//   first    a column's first measurement: every live row measured
//   changed  after one row changed (edited, told, measured again)
//   check    a full check: every row's text hashed, none measured again
// Printed: changed / first and check / first for each measurer.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "bench/grid_fixture.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/grid/model/GridFitter.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/QtGridSeams.h"
#include "client/kd/grid/model/StyleMetrics.h"

namespace {

enum Which { kFixed, kQt };

// Made on first use, inside a running benchmark, when main has already made the QApplication that
// Qt's fonts need.
struct Measurers {
  FixedMeasurer fixed;
  // Declared before qt, which is built from it, so that it is destroyed after qt.
  StylePtr style;
  std::unique_ptr<QtMeasurer> qt;

  static Measurers& get() {
    static Measurers m;
    return m;
  }
  // The cast gives both branches the type Measurer&; the two measurer classes would not convert to
  // each other.
  Measurer& of(Which w) { return w == kFixed ? static_cast<Measurer&>(fixed) : *qt; }

 private:
  Measurers() {
    CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR);
    style.reset(CStyleBox::get_style("disp-default", kStyleListDisplay));
    if (!style) std::abort();
    qt = std::make_unique<QtMeasurer>(*style);
  }
};

// Uses the viewer name the fixture gives its notes column. Each benchmark gets a viewer of its own
// and aborts if there is none, since no timing would mean anything.
std::unique_ptr<CKDTValViewer> notes_viewer(GridFixture& f) {
  auto v = CreateViewerByName(f.viewers, "text");
  if (!v) std::abort();
  return v;
}

void BM_MeasureFirst(benchmark::State& state, Which which) {
  GridFixture& f = GridFixture::get();
  Measurer& m = Measurers::get().of(which);
  const StyleMetrics style;
  auto v = notes_viewer(f);
  // The column number add_col returned, not the fixture's index.
  const int notes = f.cols[kGfNotes];
  CKDGFitter fitter;
  for (auto _ : state) {
    fitter.NoteStyleChanged();  // drops everything kept
    benchmark::DoNotOptimize(fitter.MeasureColumn(*f.set, notes, *v, style, m));
  }
}

// Times one row's change against a fitter that already holds the whole column; the edit and its
// undoing stay outside the timing.
void BM_MeasureChanged(benchmark::State& state, Which which) {
  GridFixture& f = GridFixture::get();
  Measurer& m = Measurers::get().of(which);
  const StyleMetrics style;
  auto v = notes_viewer(f);
  const int notes = f.cols[kGfNotes];
  CKDGFitter fitter;
  fitter.MeasureColumn(*f.set, notes, *v, style, m);
  KList& list = *f.list;
  std::mt19937 rng(5);
  for (auto _ : state) {
    state.PauseTiming();
    // f.rows is at least 1, so the modulo is defined. Struck rows can be drawn too.
    const int row = static_cast<int>(rng() % static_cast<unsigned>(f.rows));
    {
      // The inner braces end the command before timing resumes, and undo() below then takes that
      // edit back.
      KListCommand command(list);
      list.set_cell_text(row, notes, "a changed note " + std::to_string(row));
    }
    state.ResumeTiming();
    fitter.NoteRowChanged(row);
    benchmark::DoNotOptimize(fitter.MeasureColumn(*f.set, notes, *v, style, m));
    state.PauseTiming();
    // The list is shared with the other benchmarks, so the old text is put back. Measuring again
    // here, untimed, brings the fitter up to date, so the next iteration pays for its own row
    // only.
    list.undo();
    fitter.NoteRowChanged(row);
    fitter.MeasureColumn(*f.set, notes, *v, style, m);
    state.ResumeTiming();
  }
}

void BM_MeasureCheck(benchmark::State& state, Which which) {
  GridFixture& f = GridFixture::get();
  Measurer& m = Measurers::get().of(which);
  const StyleMetrics style;
  auto v = notes_viewer(f);
  const int notes = f.cols[kGfNotes];
  CKDGFitter fitter;
  fitter.MeasureColumn(*f.set, notes, *v, style, m);
  for (auto _ : state) {
    // No text has changed since the measurement before the loop, so this times the cost of finding
    // that out.
    fitter.NoteAllRowsChanged();
    benchmark::DoNotOptimize(fitter.MeasureColumn(*f.set, notes, *v, style, m));
  }
}

// These names must match the registered ones, function/capture:
// BENCHMARK_CAPTURE(BM_MeasureChanged, fixed, ...) runs as "BM_MeasureChanged/fixed".
AddGridRatio r1("measure after one change / first measure, fixed",
                "BM_MeasureChanged/fixed", "BM_MeasureFirst/fixed");
AddGridRatio r2("measure after one change / first measure, Qt",
                "BM_MeasureChanged/qt", "BM_MeasureFirst/qt");
AddGridRatio r3("full check / first measure, fixed", "BM_MeasureCheck/fixed",
                "BM_MeasureFirst/fixed");
AddGridRatio r4("full check / first measure, Qt", "BM_MeasureCheck/qt",
                "BM_MeasureFirst/qt");

}  // namespace

// The captured argument is the enum, not a measurer, so registering before main makes neither the
// fixture nor Qt's measurer.
BENCHMARK_CAPTURE(BM_MeasureFirst, fixed, kFixed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeasureChanged, fixed, kFixed)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MeasureCheck, fixed, kFixed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeasureFirst, qt, kQt)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeasureChanged, qt, kQt)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MeasureCheck, qt, kQt)->Unit(benchmark::kMillisecond);
