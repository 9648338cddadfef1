// The grid's commands at scale: one paste of 1,000 rows against 1,000
// pastes of one row (the paste command end to end on the fixture's
// 100,000-row list, the announcements worked off: a row costs no more in a
// large paste, at most 3x), and the pagination of 100,000 lines against
// 10,000 (linear: about 10x, at most 12x).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/grid_fixture.h"
#include "client/kd/grid/model/GridCommands.h"
#include "client/kd/grid/model/GridLayout.h"
#include "client/kd/grid/model/GridPrint.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"
#include "tests/support/grid_harness.h"

namespace {

struct TextClipboard : ClipboardPort {
  std::string text;
  bool SetText(const std::string& t) override {
    text = t;
    return true;
  }
  bool GetText(std::string& t) override {
    t = text;
    return !t.empty();
  }
};

struct CommandBench {
  CommandBench()
      : services((grid_test::LoadViewers(), test_support::engine_services_for())),
        fixture(GridFixture::get()),
        doc(over.MakeDocOn(*fixture.set)),
        grid(over.OpenGrid(1600, -1, [this](CKDGrid& g) {
          doc.can_edit_values = true;
          doc.can_add_rows = true;
          doc.view = &g;
          g.commands().SetClipboard(&clipboard);
        })) {
    name_vield = grid.FieldToVield(kGfName);
  }
  ~CommandBench() { over.Reset(); }
  static CommandBench& get() {
    static CommandBench bench;
    return bench;
  }
  // The names of the first rows, as the clipboard holds them after a copy:
  // pasting them back leaves the list's texts as they were.
  std::string NamesOfFirstLines(int n) {
    grid.selection().ClearSelections();
    for (int line = 0; line < n; ++line) grid.selection().cells().set(line, name_vield);
    grid.commands().RunCommand(gcmd::kEditCopy);
    grid.selection().ClearSelections();
    return clipboard.text;
  }

  test_support::ScopedEngineServices services;
  GridFixture& fixture;
  TextClipboard clipboard;
  test_support::GridOverList<> over;  // its list and set stay empty
  grid_test::FakeGridDoc& doc;
  FixedMeasurer& measurer = over.measurer;
  CKDGrid& grid;
  int name_vield = -1;
};

// Each iteration pastes 1,000 rows in pastes of range(0) rows.
void BM_GridPasteCommand(benchmark::State& state) {
  CommandBench& b = CommandBench::get();
  const int per_paste = static_cast<int>(state.range(0));
  const std::string text = b.NamesOfFirstLines(per_paste);
  for (auto _ : state) {
    for (int done = 0; done < 1000; done += per_paste) {
      b.clipboard.text = text;
      b.grid.selection().ClearSelections();
      b.grid.selection().cells().set(0, b.name_vield);
      b.grid.commands().RunCommand(gcmd::kEditPaste);
      b.grid.ProcessAnnouncements();
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_GridPasteCommand)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_GridPaginate(benchmark::State& state) {
  CommandBench& b = CommandBench::get();
  const int n = static_cast<int>(state.range(0));
  StyleMetrics paper;
  paper.page_margins = {720, 720, 720, 720};
  CKDGPrintLayout layout;
  layout.BeginPrint({12240, 15840}, paper, 0);
  for (int v = 0; v < b.grid.VieldCount(); ++v)
    layout.AddColumn(v, b.grid.GetVield(v).width * kPrintScale, 15);
  for (auto _ : state) {
    PaginateLines(
        layout, n,
        [&](int line, int& gap) {
          gap = 15;
          return b.grid.MeasureLineHeight(line, b.measurer, layout.columns, paper);
        },
        true, 300, 3, true, nullptr);
    benchmark::DoNotOptimize(layout.PageCount());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_GridPaginate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

const AddGridRatio kPaste("one paste of 1,000 rows / 1,000 one-row pastes (<= 3)",
                          "BM_GridPasteCommand/1000", "BM_GridPasteCommand/1");
const AddGridRatio kPaginate("paginate 100k / 10k lines (linear ~10, <= 12)",
                             "BM_GridPaginate/100000", "BM_GridPaginate/10000");

}  // namespace
