// The grid's updates and scrolling: a paste of 1,000 rows against one row
// (each one rebuild of the lines), a thumb jump and End at 100k against 1M
// rows (the cost follows the visible lines), the column fit after one new
// row against the first fit, and the undo of a 1,000-cell paste against a
// full rebuild alone, with the re-fit after it against the first fit.
#include <benchmark/benchmark.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "bench/grid_fixture.h"
#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/ccore/MList.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"
#include "tests/support/grid_harness.h"

namespace {

// A grid of its own over the shared fixture. The fixture's set may
// already have a listener, so the benchmarks hand the grid the records the
// list announces, or lend it the set while the list changes (Hearing).
struct UpdateBench {
  UpdateBench()
      : services((grid_test::LoadViewers(), test_support::engine_services_for())),
        fixture(GridFixture::get()),
        doc(over.MakeDocOn(*fixture.set)),
        grid(over.OpenGrid(1600, 900)) {
    grid.Layout();
  }
  ~UpdateBench() { over.Reset(); }
  static UpdateBench& get() {
    static UpdateBench bench;
    return bench;
  }
  void Send(const Anno& a) { grid.OnAnnouncement(a); }
  // Runs change() with the set's announcements reaching this grid as they
  // are made (an undo's changed cells are readable only while its 1 is
  // delivered); the set's own listener gets it back after. A 36 is held in
  // `step` instead when hold_step is set, so that its work can be timed.
  template <class F>
  void Hearing(F change) {
    AnnoSender& sender = fixture.set->sender();
    AnnoListener* prev = sender.has_listener() ? sender.listener() : nullptr;
    if (prev != nullptr) prev->listen_to(nullptr);
    ear.listen_to(&sender);
    change();
    ear.listen_to(nullptr);
    if (prev != nullptr) prev->listen_to(&sender);
  }
  void handle_anno(const Anno& a) {
    if (a.code == kAnnoStepBegins && hold_step) {
      step = a;
      return;
    }
    Send(a);
  }
  // Rows added to the list, announced to the grid as one batch.
  void AddRows(int n) {
    KList& list = *fixture.list;
    for (int i = 0; i < n; ++i) {
      const int row = list.add_row_with_values({fixture.cols[0]}, {"pasted"});
      Send({kAnnoRowAdded, row, 0, 0});
    }
  }

  test_support::ScopedEngineServices services;
  GridFixture& fixture;
  test_support::GridOverList<> over;  // its list and set stay empty
  grid_test::FakeGridDoc& doc;
  grid_test::SpyHost& host = over.host;
  CKDGrid& grid;
  MyAnnoListener<UpdateBench> ear{this};
  bool hold_step = false;
  Anno step;
};

void BM_GridPasteRows(benchmark::State& state) {
  UpdateBench& b = UpdateBench::get();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    b.AddRows(n);
    b.host.posted.clear();
    state.ResumeTiming();
    b.grid.ProcessAnnouncements();
  }
}
BENCHMARK(BM_GridPasteRows)->Arg(1)->Arg(1000)->Iterations(5)->Unit(benchmark::kMillisecond);

// A list of n rows of two columns, and a grid over it.
struct ScrollBench : test_support::GridOverList<grid_test::SpyHost,
                                                grid_test::FakeGridDoc, KListClaim> {
  explicit ScrollBench(int n)
      : services((grid_test::LoadViewers(), test_support::engine_services_for())) {
    NewList();
    list->add_col(tc_string, nullptr, "Name", -1);
    list->add_col(tc_int, nullptr, "Count", -1);
    for (int r = 0; r < n; ++r)
      list->add_row_with_values({0, 1}, {"row " + std::to_string(r),
                                         std::to_string(r % 97)});
    MakeDoc();
    OpenGrid(1000, 800);
    grid->Layout();
  }
  ~ScrollBench() { Reset(); }
  static ScrollBench& get(int n) {
    static ScrollBench small(100000);
    static ScrollBench large(1000000);
    return n > 100000 ? large : small;
  }

  test_support::ScopedEngineServices services;
};

// From the top to the middle (a thumb jump) or to the end, every row
// height measured afresh.
void ScrollFromTop(benchmark::State& state, bool to_end) {
  ScrollBench& b = ScrollBench::get(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    b.grid->ScrollToLine(0);
    b.grid->InvalidateLayout();
    b.grid->Layout();
    state.ResumeTiming();
    b.grid->ScrollToLine(to_end ? INT_MAX : b.grid->LineCount() / 2);
  }
}
void BM_GridThumbJump(benchmark::State& state) { ScrollFromTop(state, false); }
void BM_GridScrollEnd(benchmark::State& state) { ScrollFromTop(state, true); }
BENCHMARK(BM_GridThumbJump)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridScrollEnd)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// The first fit measures every cell of every column.
void BM_GridFirstFit(benchmark::State& state) {
  UpdateBench& b = UpdateBench::get();
  for (auto _ : state) {
    state.PauseTiming();
    b.grid.TouchAllVields();
    state.ResumeTiming();
    b.grid.FitVields(1);
  }
}
BENCHMARK(BM_GridFirstFit)->Iterations(3)->Unit(benchmark::kMillisecond);

// After one new row the kept measurements take that row only.
void BM_GridFitAfterNewRow(benchmark::State& state) {
  UpdateBench& b = UpdateBench::get();
  b.grid.FitVields(1);
  for (auto _ : state) {
    state.PauseTiming();
    b.AddRows(1);
    b.grid.ProcessAnnouncements();
    b.host.posted.clear();
    state.ResumeTiming();
    b.grid.FitVields(1);
  }
}
BENCHMARK(BM_GridFitAfterNewRow)->Iterations(5)->Unit(benchmark::kMillisecond);

// The reference of the undo: one full rebuild.
void BM_GridFullRebuild(benchmark::State& state) {
  UpdateBench& b = UpdateBench::get();
  b.grid.set_auto_fit(false);
  for (auto _ : state) b.grid.FullRebuild();
  b.grid.set_auto_fit(true);
}
BENCHMARK(BM_GridFullRebuild)->Iterations(5)->Unit(benchmark::kMillisecond);

// A paste of 1,000 cells as one command, heard and fitted, then undone:
// the grid hears 36, 1 (with the cells) and 37 and puts the view state of
// the step back. The undo's 36 is held for the benchmark to send; its 1
// and 37 wait in the queue. The re-fit after it is timed apart.
void PasteAndUndo(UpdateBench& b) {
  KList& list = *b.fixture.list;
  b.Hearing([&] {
    KListCommand command(list);
    for (int i = 0; i < 1000; ++i)
      list.set_cell_text(1000 + i * 7, b.fixture.cols[kGfName], "pasted value");
  });
  b.grid.ProcessAnnouncements();
  b.grid.FitVields(1);
  b.hold_step = true;
  b.Hearing([&] { list.undo(); });
  b.hold_step = false;
}

void BM_GridUndoPaste(benchmark::State& state) {
  UpdateBench& b = UpdateBench::get();
  b.grid.set_auto_fit(false);
  b.doc.change_count = [&b] { return b.fixture.list->count_acts(); };
  for (auto _ : state) {
    state.PauseTiming();
    PasteAndUndo(b);
    b.host.posted.clear();
    state.ResumeTiming();
    b.Send(b.step);
    b.grid.ProcessAnnouncements();
  }
  b.grid.set_auto_fit(true);
}
BENCHMARK(BM_GridUndoPaste)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_GridRefitAfterUndo(benchmark::State& state) {
  UpdateBench& b = UpdateBench::get();
  b.grid.FitVields(1);
  b.grid.set_auto_fit(false);
  for (auto _ : state) {
    state.PauseTiming();
    PasteAndUndo(b);
    b.Send(b.step);
    b.grid.ProcessAnnouncements();
    b.host.posted.clear();
    state.ResumeTiming();
    b.grid.FitVields(1);
  }
  b.grid.set_auto_fit(true);
}
BENCHMARK(BM_GridRefitAfterUndo)->Iterations(5)->Unit(benchmark::kMillisecond);

const AddGridRatio kPaste("paste 1,000 rows / 1 row (<= 3)",
                          "BM_GridPasteRows/1000/iterations:5",
                          "BM_GridPasteRows/1/iterations:5");
const AddGridRatio kJump("thumb jump 1M / 100k rows (<= 1.2)",
                         "BM_GridThumbJump/1000000", "BM_GridThumbJump/100000");
const AddGridRatio kEnd("End 1M / 100k rows (<= 1.2)",
                        "BM_GridScrollEnd/1000000", "BM_GridScrollEnd/100000");
const AddGridRatio kFit("fit after a new row / first fit (<= 0.05)",
                        "BM_GridFitAfterNewRow/iterations:5",
                        "BM_GridFirstFit/iterations:3");
const AddGridRatio kUndo("undo of a 1,000-cell paste / full rebuild (<= 1.2)",
                         "BM_GridUndoPaste/iterations:5",
                         "BM_GridFullRebuild/iterations:5");
const AddGridRatio kRefit("re-fit after the undo / first fit (<= 0.1)",
                          "BM_GridRefitAfterUndo/iterations:5",
                          "BM_GridFirstFit/iterations:3");

}  // namespace
