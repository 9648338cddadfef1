// A grid over a list, as the grid's tests build it: a local list the test
// fills, its table set, a fake document, a spy host, a fixed measurer and
// style metrics, and a grid (CKDGrid or a subclass) over them. The members
// carry the names the tests use; Reset() takes them down grid first, list
// last. The engine's services are the test's own (ScopedEngineServices).
//
// A test with its own host, document or measurer names them as template
// arguments (a measurer made later, from a style, is held as a
// std::unique_ptr); the list is held as ListHold says: a
// std::unique_ptr<KList> (the default), a KList by value, or a KListClaim
// (a temporary list, as the benchmarks hold theirs).
//
// ReadyForGrids() starts a grid test: the thread's record, no errors left
// from before, the viewers loaded.
//
// DocOverList is the first half alone, the list, its set and the document,
// for a test whose grid comes with its window (GridWidget). Either can show
// a set the test keeps elsewhere instead (MakeDocOn), as the benchmarks
// share one large list.
#ifndef QUARNEL_TESTS_SUPPORT_GRID_HARNESS_H_
#define QUARNEL_TESTS_SUPPORT_GRID_HARNESS_H_

#include <memory>
#include <utility>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "core/ErrorContext.h"
#include "core/tls.h"
#include "tests/kd/grid/model/fake_grid_doc.h"

namespace test_support {

// False when the viewers could not be loaded.
inline bool ReadyForGrids() {
  if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
  clear_errors();
  return grid_test::LoadViewers();
}

namespace grid_harness {

inline KList& Made(std::unique_ptr<KList>& l) {
  l = std::make_unique<KList>();
  l->init_new_local();
  return *l;
}
inline KList& Made(KList& l) {
  l.init_new_local();
  return l;
}
inline KList& Made(KListClaim& l) {
  l = KListClaim::make_new();
  l->set_temp(true);
  return *l;
}
inline KList& Of(const std::unique_ptr<KList>& l) { return *l; }
inline KList& Of(KList& l) { return l; }
inline KList& Of(const KListClaim& l) { return *l; }
inline void Drop(std::unique_ptr<KList>& l) { l.reset(); }
inline void Drop(KList&) {}  // goes with the harness
inline void Drop(KListClaim& l) { l.reset(); }
template <class M>
M& Use(M& m) { return m; }
template <class M>
M& Use(std::unique_ptr<M>& m) { return *m; }

}  // namespace grid_harness

template <class Doc = grid_test::FakeGridDoc,
          class ListHold = std::unique_ptr<KList>>
struct DocOverList {
  // A new list, empty, for the test to give columns and rows.
  KList& NewList() { return grid_harness::Made(list); }
  // The list's set and the document over it; `extra` follows the set into
  // the document's constructor.
  template <class... Extra>
  Doc& MakeDoc(Extra&&... extra) {
    set = std::make_unique<KTSet>(grid_harness::Of(list));
    return MakeDocOn(*set, std::forward<Extra>(extra)...);
  }
  // The document over a set the test keeps elsewhere (a shared list's, a
  // directory's); list and set stay empty.
  template <class Set, class... Extra>
  Doc& MakeDocOn(Set& shown, Extra&&... extra) {
    doc = std::make_unique<Doc>(shown, std::forward<Extra>(extra)...);
    table = &shown;
    return *doc;
  }
  void Reset() {
    doc.reset();
    table = nullptr;
    set.reset();
    grid_harness::Drop(list);
  }

  ListHold list;
  std::unique_ptr<KTSet> set;
  std::unique_ptr<Doc> doc;
  const TSet* table = nullptr;  // the set the document shows
};

template <class Host = grid_test::SpyHost, class Doc = grid_test::FakeGridDoc,
          class ListHold = std::unique_ptr<KList>,
          class Measurer = FixedMeasurer>
struct GridOverList : DocOverList<Doc, ListHold> {
  // The grid on the document and its set, `width` wide (and `height`
  // high when given), with its default columns and its lines.
  template <class Grid = CKDGrid>
  Grid& OpenGrid(int width, int height = -1) {
    return OpenGrid<Grid>(width, height, [](Grid&) {});
  }
  // The same, `first` given the grid as soon as it is made (before its
  // table, size and columns) to wire what the test adds.
  template <class Grid = CKDGrid, class First>
  Grid& OpenGrid(int width, int height, First&& first) {
    Grid& g = MadeGrid<Grid>();
    first(g);
    g.SetTable(this->table);
    if (height < 0)
      g.SetClientWidth(width);
    else
      g.SetClientSize(width, height);
    g.BuildDefaultVields();
    g.RefreshLines(0);
    return g;
  }
  // Only the grid on the document and its set, for a test that sizes it
  // and builds its columns in its own order.
  template <class Grid = CKDGrid>
  Grid& PlaceGrid() {
    Grid& g = MadeGrid<Grid>();
    g.SetTable(this->table);
    return g;
  }
  void Reset() {
    grid.reset();
    DocOverList<Doc, ListHold>::Reset();
  }

  Host host;
  Measurer measurer;
  StyleMetrics style;
  std::unique_ptr<CKDGrid> grid;

 private:
  template <class Grid>
  Grid& MadeGrid() {
    auto made = std::make_unique<Grid>(*this->doc, host,
                                       grid_harness::Use(measurer), style);
    Grid& g = *made;
    grid = std::move(made);
    return g;
  }
};

}  // namespace test_support

#endif  // QUARNEL_TESTS_SUPPORT_GRID_HARNESS_H_
