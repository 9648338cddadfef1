// The saved grid definition: writing, reading back, damaged input.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/ccore/VSpec.h"
#include "client/kd/grid/model/GridDefinition.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/tls.h"

namespace {

// A view element as the document's file has it: "window", then the grid's.
const char* const kNoAttrs[] = {nullptr};
const ElementGrammar eg_window = {"window", kNoAttrs, nullptr};
// Order matters: a child's place in this list is its slot number, so "window" is slot 0 and "grid"
// slot 1, which FormalGridOfAnotherKindIsRefused relies on when it calls setChild(1, ...).
const ElementGrammar* const kLastviewChildren[] = {
    &eg_window, &eg_grid, &eg_sort, &eg_focus, &eg_options, nullptr};
const ElementGrammar eg_lastview = {"lastview", nullptr, kLastviewChildren};

class DefinitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Tls is made just once and then kept for the tests that follow on this thread, so errors
    // left by an earlier test have to be cleared separately.
    if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
    clear_errors();
  }
};

// Gives the element's XML as one string, so that two trees can be compared by comparing their
// text.
std::string text_of(const ElementTree& e) {
  StrTape tape;
  e.emit(tape, 0);
  return tape.str();
}

// A viewer element as a viewer saves it.
std::unique_ptr<ElementTree> viewer(const char* format) {
  auto v = std::make_unique<ElementTree>(eg_viewer);
  v->setAttribute(va_viewer_class, "text");
  v->setAttribute(va_viewer_type, "date");
  v->setAttribute(va_viewer_format, format);
  return v;
}

// Fills the definition with values that a lost element or attribute would change: cluster is true
// and struck is false, the opposite of what the reader gives when there is no "options" element.
// One shown vield has a viewer and the other has none, so both forms are written.
GridDefinition sample() {
  GridDefinition d;
  GridVieldDef a;
  a.source = "seq";
  a.type = "int";
  a.width = 30;
  a.rule = 2;
  d.shown.push_back(std::move(a));
  GridVieldDef b;
  b.source = "C3";
  b.type = "date";
  b.width = 120;
  b.cluster = 6;
  b.lock = true;
  b.viewer = viewer("%d.%m.%Y");
  d.shown.push_back(std::move(b));
  GridVieldDef h;
  h.source = "C1";
  h.type = "string";
  d.hidden.push_back(std::move(h));
  d.closed = {"S3:2024-5", "D"};
  // The values are source, order and param: "C3" sorts with order -1, "seq" with order 1 and param
  // 2.
  d.sort = {{"C3", -1, 0}, {"seq", 1, 2}};
  d.cluster = true;
  d.struck = false;
  return d;
}

// Two round trips in one: sample() is written, parsed from its text and checked by value, then a
// definition rebuilt from what was read is written to a second tree, whose text must equal the
// first. The second half catches values that the single checks leave out.
TEST_F(DefinitionTest, WrittenDefinitionReadsBackAndWritesTheSameXml) {
  ElementTree view(eg_lastview);
  GridDefinition out = sample();
  WriteGridDefinition(out, view);
  const std::string first = text_of(view);

  // Through the file's text, read as the document reads it.
  auto root = read_element_tree(eg_lastview, first);
  ASSERT_TRUE(root);
  // The parser's result is a holder whose child 0 is the "lastview" element itself; the reader
  // wants that element, not the holder.
  const ElementTree* lastview = root->child(0);
  ASSERT_NE(lastview, nullptr);

  GridDefinition in;
  ASSERT_TRUE(ReadGridDefinition(*lastview, in));
  ASSERT_EQ(in.shown.size(), 2u);
  EXPECT_EQ(in.shown[0].source, "seq");
  EXPECT_EQ(in.shown[0].rule, 2);
  // The first vield was written without a viewer, so null must come back rather than an empty
  // element.
  EXPECT_EQ(in.shown[0].viewer_in, nullptr);
  EXPECT_EQ(in.shown[1].source, "C3");
  EXPECT_EQ(in.shown[1].type, "date");
  EXPECT_EQ(in.shown[1].width, 120);
  EXPECT_EQ(in.shown[1].cluster, 6);
  EXPECT_TRUE(in.shown[1].lock);
  ASSERT_NE(in.shown[1].viewer_in, nullptr);
  EXPECT_STREQ(in.shown[1].viewer_in->attribute(va_viewer_format), "%d.%m.%Y");
  ASSERT_EQ(in.hidden.size(), 1u);
  EXPECT_EQ(in.hidden[0].source, "C1");
  EXPECT_EQ(in.closed, (std::vector<std::string>{"S3:2024-5", "D"}));
  EXPECT_TRUE(in.has_sort);
  ASSERT_EQ(in.sort.size(), 2u);
  EXPECT_EQ(in.sort[0].source, "C3");
  EXPECT_EQ(in.sort[0].order, -1);
  EXPECT_EQ(in.sort[1].param, 2);
  EXPECT_TRUE(in.cluster);
  EXPECT_FALSE(in.struck);

  // Writing what was read gives the same text.
  GridDefinition again;
  for (auto* list : {&in.shown, &in.hidden})
    for (GridVieldDef& v : *list) {
      // The reader reports a viewer in viewer_in while the writer takes it from viewer, so a
      // definition just read can't simply be written back. Each vield is rebuilt, with a new
      // viewer element of the same format where one was read.
      GridVieldDef w;
      w.source = v.source;
      w.type = v.type;
      w.width = v.width;
      w.cluster = v.cluster;
      w.lock = v.lock;
      w.rule = v.rule;
      if (v.viewer_in) w.viewer = viewer("%d.%m.%Y");
      (list == &in.shown ? again.shown : again.hidden).push_back(std::move(w));
    }
  // has_sort is left unset here as it is in sample(), so both writes start from the same state.
  again.closed = in.closed;
  again.sort = in.sort;
  again.cluster = in.cluster;
  again.struck = in.struck;
  ElementTree view2(eg_lastview);
  WriteGridDefinition(again, view2);
  EXPECT_EQ(text_of(view2), first);
}

// Slot 1 takes elements of any kind here, so the writer must find its own among strangers and
// replace them on a second write while leaving "other" in place.
TEST_F(DefinitionTest, SlotOfAnyElementIsRewrittenNotPiledUp) {
  // A document that takes any element after "window".
  static const ElementGrammar* const kOpaque[] = {&eg_window, &eg_any, nullptr};
  static const ElementGrammar eg_opaque = {"lastview", nullptr, kOpaque};
  ElementTree view(eg_opaque);
  view.addChild(std::make_unique<ElementTree>("other"));
  for (int round = 0; round < 2; ++round) {
    GridDefinition out = sample();
    WriteGridDefinition(out, view);
  }
  // Adding without replacing would give 9 after two rounds: "other" and twice the grid's four.
  EXPECT_EQ(view.childLength(1), 5);  // "other" and the grid's four
  StrTape tape;
  view.emit(tape, -1);
  auto root = read_element_tree(eg_opaque, tape.str());
  ASSERT_TRUE(root);
  GridDefinition in;
  // The reader has to find the grid's elements although "other" stands before them in the same
  // slot.
  ASSERT_TRUE(ReadGridDefinition(*root->child(0), in));
  EXPECT_EQ(in.shown.size(), 2u);
  EXPECT_EQ(in.sort.size(), 2u);
  EXPECT_FALSE(in.struck);
}

// Without a grammar for the view, children are found by name. The input has no "sort" and its
// "options" lacks struck, which shows what the reader gives for each: has_sort false and struck
// true.
TEST_F(DefinitionTest, InformalViewElementReadsAndRewritesInPlace) {
  // A document that keeps the grid's children as opaque trees.
  auto root = read_element_tree(
      eg_any,
      "<lastview><window left='1'/><grid><shown><vield source='C0' "
      "type='string' width='40'/></shown></grid><options cluster='1'/>"
      "</lastview>");
  ASSERT_TRUE(root);
  ElementTree* view = root->child(0);
  ASSERT_NE(view, nullptr);
  GridDefinition in;
  ASSERT_TRUE(ReadGridDefinition(*view, in));
  ASSERT_EQ(in.shown.size(), 1u);
  EXPECT_EQ(in.shown[0].width, 40);
  EXPECT_TRUE(in.cluster);
  EXPECT_TRUE(in.struck);
  EXPECT_FALSE(in.has_sort);

  GridDefinition out = sample();
  WriteGridDefinition(out, *view);
  GridDefinition back;
  ASSERT_TRUE(ReadGridDefinition(*view, back));
  EXPECT_EQ(back.shown.size(), 2u);
  EXPECT_TRUE(back.cluster);
  // One "grid" after the write means that the old one was replaced. The slot is looked up again by
  // name because the write may have changed the children; childSlot gives -1 for a name it doesn't
  // find.
  EXPECT_EQ(view->childLength(view->childSlot("grid")), 1);
  EXPECT_NE(view->childSlot("window"), -1);
}

struct DamageCase {
  const char* name;
  const char* xml;
  bool ok;
  // Expectations on a readable definition.
  int width;
  // The vield's own cluster mode, a number; grouping below is the definition's cluster switch, a
  // different value with a similar name.
  int cluster;
  int sort_count;
  bool grouping;
  bool struck;
};

TEST_F(DefinitionTest, DamagedInputIsMendedOrRefusedWhole) {
  // Damage inside a readable definition is mended value by value: width 50000 becomes 100 and -5
  // becomes 0, "word" reads as mode 2 but the unknown "fortnight" as 0, and of the three sortby
  // elements one is kept. A view that lacks the grid is refused as a whole.
  const DamageCase cases[] = {
      {"huge width", "<lastview><grid><shown><vield source='C0' type='string' "
       "width='50000'/></shown></grid></lastview>", true, 100, 0, 0, false, true},
      {"negative width", "<lastview><grid><shown><vield source='C0' "
       "type='string' width='-5' cluster='word'/></shown></grid></lastview>",
       true, 0, 2, 0, false, true},
      {"unknown mode", "<lastview><grid><shown><vield source='C0' "
       "width='7' cluster='fortnight'/></shown></grid></lastview>", true, 7,
       0, 0, false, true},
      {"bad sortby", "<lastview><grid><shown><vield source='C0'/></shown>"
       "</grid><sort><sortby source='C0' order='1'/><sortby order='1' "
       "param='0' source=''/><sortby source='C1' order='-1' param='0'/>"
       "</sort></lastview>", true, 0, 0, 1, false, true},
      {"no options", "<lastview><grid><shown><vield source='C0'/></shown>"
       "</grid></lastview>", true, 0, 0, 0, false, true},
      {"options zero", "<lastview><grid><shown><vield source='C0'/></shown>"
       "</grid><options cluster='0' struck='0'/></lastview>", true, 0, 0, 0,
       false, false},
      {"wrong first child", "<lastview><sort/></lastview>", false, 0, 0, 0,
       false, true},
      {"no children", "<lastview/>", false, 0, 0, 0, false, true},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = read_element_tree(eg_any, c.xml);
    ASSERT_TRUE(root);
    GridDefinition in;
    ASSERT_EQ(ReadGridDefinition(*root->child(0), in), c.ok);
    // A refused definition promises nothing about its contents, so the remaining columns of such a
    // case are just fillers.
    if (!c.ok) continue;
    ASSERT_EQ(in.shown.size(), 1u);
    EXPECT_EQ(in.shown[0].width, c.width);
    EXPECT_EQ(in.shown[0].cluster, c.cluster);
    // None of the inputs names a rule, so this is the value for a missing one.
    EXPECT_EQ(in.shown[0].rule, 1);
    EXPECT_EQ(static_cast<int>(in.sort.size()), c.sort_count);
    EXPECT_EQ(in.cluster, c.grouping);
    EXPECT_EQ(in.struck, c.struck);
  }
}

// The slot's position alone isn't enough: slot 1 is the grid's by the grammar, but the reader must
// also check what kind of element stands in it.
TEST_F(DefinitionTest, FormalGridOfAnotherKindIsRefused) {
  // A formal tree whose "grid" slot holds another element.
  ElementTree view(eg_lastview);
  view.setChild(1, std::make_unique<ElementTree>(eg_focus));
  GridDefinition in;
  EXPECT_FALSE(ReadGridDefinition(view, in));
}

}  // namespace
