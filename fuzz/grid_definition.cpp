// The grid definition reader on arbitrary bytes: the view element of a
// view-state file, read formally (the document's grammar) when the first
// byte is odd and as an informal tree otherwise, then taken by a grid over
// a small list as the document hands it over at opening.
//
// What must hold: no crash, no leak, no failed demand; the grid's state
// stays consistent (every shown vield names a field the table has, once in
// the field index); what the grid then saves is read back by a fresh grid
// to the same saved text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/kd/grid/model/GridDefinition.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/tls.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "grid definition fuzz: %s\n", what);
    std::abort();
  }
}

const char* const kNoAttrs[] = {nullptr};
const ElementGrammar eg_window = {"window", kNoAttrs, nullptr};
const ElementGrammar* const kLastviewChildren[] = {
    &eg_window, &eg_grid, &eg_sort, &eg_focus, &eg_options, nullptr};
const ElementGrammar eg_lastview = {"lastview", nullptr, kLastviewChildren};

void start_once() {
  static const bool started = [] {
    begin_tls(std::make_unique<Tls>());
    install_engine_services(test_support::engine_services_for());
    check(grid_test::LoadViewers(), "no viewer definitions");
    return true;
  }();
  (void)started;
}

// A list of every value type the viewers know, with a struck row, so that
// types, cluster modes and sort keys of a definition meet real columns.
// Made anew for each input: a definition changes the columns' states.
struct World {
  std::unique_ptr<KList> list;
  std::unique_ptr<KTSet> set;
  std::unique_ptr<grid_test::FakeGridDoc> doc;
  FixedMeasurer measurer;
  StyleMetrics style;

  World() {
    list = std::make_unique<KList>();
    list->init_new_local();
    list->add_col(tc_string, nullptr, "Name", -1);
    list->add_col(tc_int, nullptr, "Count", -1);
    list->add_col(tc_date, nullptr, nullptr, -1);
    list->add_col(tc_num, nullptr, "Price", -1);
    list->add_col(tc_time, nullptr, "At", -1);
    const char* names[] = {"pear", "apple", "fig", "apple"};
    for (int r = 0; r < 4; ++r)
      list->add_row_with_values({0, 1, 3}, {names[r], std::to_string(10 - r), "1.5"});
    list->set_row_state(2, 1);
    set = std::make_unique<KTSet>(*list);
    doc = std::make_unique<grid_test::FakeGridDoc>(*set);
    clear_errors();
  }
  ~World() {
    doc.reset();
    set.reset();
  }
};

std::string text_of(const ElementTree& e) {
  StrTape tape;
  e.emit(tape, -1);
  return tape.str();
}

void check_state(const CKDGrid& grid, const KList& list) {
  for (int v = 0; v < grid.VieldCount(); ++v) {
    const int field = grid.VieldToField(v);
    check(field == -4 || field == -5 || (field >= 0 && field < list.count_cols()),
          "a shown vield names no field");
    check(grid.FieldToVield(field) >= 0, "a shown field is not indexed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  start_once();
  if (size == 0) return 0;
  World w;
  const bool formal = (data[0] & 1) != 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::unique_ptr<ElementTree> root = read_element_tree(formal ? eg_lastview : eg_any, bytes);
  // Both readers answer the document's nameless root above the view.
  const ElementTree* view = root ? root->child(0) : nullptr;
  if (view != nullptr) {
    GridDefinition def;
    ReadGridDefinition(*view, def);

    grid_test::SpyHost host;
    CKDGrid grid(*w.doc, host, w.measurer, w.style);
    grid.SetTable(w.set.get());
    grid.SetClientWidth(600);
    grid.OnGridDefinitionMessage(1, const_cast<ElementTree*>(view));
    check_state(grid, *w.list);

    ElementTree saved(eg_lastview);
    grid.OnGridDefinitionMessage(2, &saved);
    const std::string first = text_of(saved);
    std::unique_ptr<ElementTree> reread = read_element_tree(eg_lastview, first);
    check(reread != nullptr && reread->child(0) != nullptr,
          "the saved definition does not read");

    CKDGrid again(*w.doc, host, w.measurer, w.style);
    again.SetTable(w.set.get());
    again.SetClientWidth(600);
    check(again.ImportTree(reread->child(0)), "the saved definition is refused");
    check_state(again, *w.list);
    ElementTree resaved(eg_lastview);
    again.ExportTree(&resaved);
    check(text_of(resaved) == first, "the saved definition reads back otherwise");
  }
  clear_errors();
  return 0;
}
