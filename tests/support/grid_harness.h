// A grid over a list, as the grid's tests build it: a local list the test
// fills, its table set, a fake document, a spy host, a fixed measurer and
// style metrics, and a grid (CKDGrid or a subclass) over them. The members
// carry the names the tests use; Reset() takes them down grid first, list
// last. The engine's services are the test's own (ScopedEngineServices).
#ifndef QUARNEL_TESTS_SUPPORT_GRID_HARNESS_H_
#define QUARNEL_TESTS_SUPPORT_GRID_HARNESS_H_

#include <memory>
#include <utility>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/kd/grid/KDGrid.h"
#include "client/kd/grid/Measurer.h"
#include "client/kd/grid/StyleMetrics.h"
#include "tests/kd/grid/fake_grid_doc.h"

namespace test_support {

template <class Host = grid_test::SpyHost>
struct GridOverList {
  // A new local list, empty, for the test to give columns and rows.
  KList& NewList() {
    list = std::make_unique<KList>();
    list->init_new_local();
    return *list;
  }
  // The list's set and the document over it.
  grid_test::FakeGridDoc& MakeDoc() {
    set = std::make_unique<KTSet>(*list);
    doc = std::make_unique<grid_test::FakeGridDoc>(*set);
    return *doc;
  }
  // The grid on the document and the set, `width` wide (and `height`
  // high when given), with its default columns and its lines.
  template <class Grid = CKDGrid>
  Grid& OpenGrid(int width, int height = -1) {
    auto made = std::make_unique<Grid>(*doc, host, measurer, style);
    Grid& g = *made;
    grid = std::move(made);
    g.SetTable(set.get());
    if (height < 0)
      g.SetClientWidth(width);
    else
      g.SetClientSize(width, height);
    g.BuildDefaultVields();
    g.RefreshLines(0);
    return g;
  }
  void Reset() {
    grid.reset();
    doc.reset();
    set.reset();
    list.reset();
  }

  std::unique_ptr<KList> list;
  std::unique_ptr<KTSet> set;
  std::unique_ptr<grid_test::FakeGridDoc> doc;
  Host host;
  FixedMeasurer measurer;
  StyleMetrics style;
  std::unique_ptr<CKDGrid> grid;
};

}  // namespace test_support

#endif  // QUARNEL_TESTS_SUPPORT_GRID_HARNESS_H_
