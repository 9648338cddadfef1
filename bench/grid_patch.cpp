// Small steps on a sorted, grouped grid: the undo of one cell edit (of a
// note, and of a sort key) and an arriving update of one cell, on 100,000
// rows against 1,000. The grid patches what the step names instead of
// running its query again: a note costs the same at both sizes; a sort key
// still rebuilds the lines.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/grid_fixture.h"
#include "client/ccore/KList.h"
#include "client/ccore/KListEngine.h"
#include "client/ccore/KTSet.h"
#include "client/ccore/MList.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"
#include "tests/support/grid_harness.h"

namespace {

// n rows of a name (50 groups), a count and a note; the grid sorts by the
// name and then the count, grouped by the name.
struct PatchBench : test_support::GridOverList<grid_test::SpyHost,
                                               grid_test::FakeGridDoc, KListClaim> {
  explicit PatchBench(int n)
      : services((grid_test::LoadViewers(), test_support::engine_services_for())) {
    NewList();
    list->add_col(tc_string, nullptr, "Name", -1);
    list->add_col(tc_int, nullptr, "Count", -1);
    list->add_col(tc_string, nullptr, "Note", -1);
    for (int r = 0; r < n; ++r)
      list->add_row_with_values({0, 1, 2}, {"group " + std::to_string(r % 50),
                                            std::to_string(r % 97),
                                            "note " + std::to_string(r)});
    MakeDoc();
    doc->change_count = [this] { return list->count_acts(); };
    PlaceGrid();
    grid->SetClientSize(1000, 800);
    grid->BuildDefaultVields();
    grid->set_auto_fit(false);
    grid->set_cluster_lines(true);
    grid->GetVield(grid->FieldToVield(0)).cluster_mode = kClusterBreak;
    grid->SortByVield(grid->FieldToVield(1), 1);
    grid->SortByVield(grid->FieldToVield(0), 1);
    grid->Layout();
    doc->view = grid.get();
  }
  ~PatchBench() { Reset(); }
  static PatchBench& get(int n) {
    static PatchBench small(1000);
    static PatchBench large(100000);
    return n > 1000 ? large : small;
  }
  // The posted batch is worked off.
  void Flush() {
    std::vector<std::function<void()>> posted;
    posted.swap(host.posted);
    for (auto& fn : posted) fn();
  }
  int Row() { return (++turn * 7919) % list->count_rows(); }

  test_support::ScopedEngineServices services;
  int turn = 0;
};

// One cell of one row is edited as a command; the undo and the grid's
// batch after it are timed. A note keeps the row's line; a count (the
// second sort field) puts the row back at its place, and the lines are
// rebuilt.
void UndoCellEdit(benchmark::State& state, int col) {
  PatchBench& b = PatchBench::get(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    {
      KListCommand command(*b.list);
      b.list->set_cell_text(b.Row(), col, std::to_string(b.turn % 90));
    }
    b.Flush();
    state.ResumeTiming();
    b.list->undo();
    b.Flush();
  }
}
void BM_GridUndoCellEdit(benchmark::State& state) { UndoCellEdit(state, 2); }
void BM_GridUndoKeyEdit(benchmark::State& state) { UndoCellEdit(state, 1); }
BENCHMARK(BM_GridUndoCellEdit)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridUndoKeyEdit)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// An update that changes one note arrives: its acts come silently, then
// the 1 that lists the cell; the 1 and the grid's batch are timed.
void BM_GridArrivingCell(benchmark::State& state) {
  PatchBench& b = PatchBench::get(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    b.doc->view = nullptr;
    KListEngine::prepare_op(*b.list);
    b.list->set_cell_text(b.Row(), 2, "arrived " + std::to_string(b.turn));
    b.doc->view = b.grid.get();
    state.ResumeTiming();
    ErrorStack errors;
    KListEngine::op_done(*b.list, ListOp::update, ListOp::ok, errors);
    b.Flush();
  }
}
BENCHMARK(BM_GridArrivingCell)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

const AddGridRatio kUndoCell("undo of one cell edit, 100k / 1k rows (<= 1.5)",
                             "BM_GridUndoCellEdit/100000",
                             "BM_GridUndoCellEdit/1000");
const AddGridRatio kUndoKey("undo of one sort-key cell edit, 100k / 1k rows (lines rebuilt)",
                            "BM_GridUndoKeyEdit/100000", "BM_GridUndoKeyEdit/1000");
const AddGridRatio kArriving("an arriving update of one cell, 100k / 1k rows (<= 1.5)",
                             "BM_GridArrivingCell/100000",
                             "BM_GridArrivingCell/1000");

}  // namespace
