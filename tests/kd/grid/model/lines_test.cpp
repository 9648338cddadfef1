// Lines built from a query's cluster tree.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client/kd/grid/model/GridLines.h"
#include "tests/ccore/tset_support.h"

namespace {

using tset_test::TableSet;

// The lines as text: "r<row>" for rows, "c<label>/<count><+|-|x>" for
// captions (open, closed, not openable), "e" for fillers.
std::string lines_text(const CKDGLines& lines) {
  std::string s;
  for (int i = 0; i < lines.size(); ++i) {
    const CKDGLine& l = lines.Get(i);
    if (!s.empty()) s += ' ';
    if (l.IsRow()) {
      s += "r" + std::to_string(l.Row());
    } else if (l.Kind() == GLINE_CLUSTER) {
      const CKDGLineCluster* c = lines.Cluster(i);
      // Not openable is tested first, so a caption that cannot be opened reads as x whether or not
      // it is open.
      s += "c" + c->label + "/" + std::to_string(c->count) +
           (!c->openable ? "x" : c->open ? "+" : "-");
    } else {
      s += "e";
    }
  }
  return s;
}

class LinesTest : public tset_test::TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    // Rows 0 to 3 hold b, a, b, c. With row 3 struck, sorting by value gives the live rows as 1,
    // 0, 2, and c can turn up only in the struck group.
    for (const char* t : {"b", "a", "b", "c"}) set.add({std::string(t)});
    set.strike(3);
  }
  // Sort, mode and lines are set anew on each call because the tests build repeatedly on one
  // query. `closed` holds the labels of the groups to keep shut, spelled as in the captions, such
  // as S0:b.
  std::string build(int mode, bool struck, std::set<std::string> closed = {}) {
    query.sort().clear();
    query.sort().add_sortfield(2, 0, 1);
    query.set_mode(mode);
    set.run_query(query);
    lines.Clear();
    // Zeroed here so that afterwards it tells how often the last build alone asked for a caption
    // viewer.
    captions = 0;
    lines.Build(&query.root(), 0, struck, closed, [&](int field) {
      EXPECT_EQ(field, 0);
      return captions++;
    });
    return lines_text(lines);
  }
  TableSet set{{tc_string}};
  TQuery query;
  CKDGLines lines;
  int captions = 0;
};

TEST_F(LinesTest, ClusterTreesBecomeLines) {
  struct Case {
    const char* what;
    int mode;
    bool struck;
    std::set<std::string> closed;
    const char* lines;
  };
  // The count in a caption is that of the rows put out below it, not of the group's members: group
  // b has two rows, yet closed it reads 0.
  const Case cases[] = {
      {"unclustered: rows, and the struck group", kClusterNone, true, {},
       "r1 r0 r2 cD/1+ r3"},
      {"struck off shows nothing of the struck set", kClusterNone, false, {},
       "r1 r0 r2"},
      {"groups by value", kClusterBreak, false, {}, "cS0:a/1+ r1 cS0:b/2+ r0 r2"},
      {"a closed group keeps its caption only", kClusterBreak, true, {"S0:b"},
       "cS0:a/1+ r1 cS0:b/0- cD/1+ r3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(build(c.mode, c.struck, c.closed), c.lines);
  }
  // Reopening restores exactly the group's rows.
  EXPECT_EQ(build(kClusterBreak, true, {}),
            "cS0:a/1+ r1 cS0:b/2+ r0 r2 cD/1+ r3");
  EXPECT_EQ(captions, 1);  // one caption viewer per clustered set
}

TEST_F(LinesTest, RowToLineAndLookups) {
  // The lines are 0 caption a, 1 row 1, 2 caption b, 3 row 0, 4 row 2, 5 the struck caption, 6 row
  // 3. The numbers below are read off this list.
  build(kClusterBreak, true);
  EXPECT_EQ(lines.RowToLine(0), 3);
  EXPECT_EQ(lines.RowToLine(3), 6);
  EXPECT_EQ(lines.RowToLine(99), -1);
  EXPECT_EQ(lines.RowToLine(-1), -1);
  EXPECT_EQ(lines.FindClusterLine("S0:b"), 2);
  EXPECT_EQ(lines.FindClusterLine("S0:z"), -1);
  EXPECT_EQ(lines.ClusterLineCount(), 3);
  // An index outside the lines yields an empty line, with no kind and row -1, rather than an
  // exception.
  EXPECT_EQ(lines.Get(-1).Kind(), GLINE_NONE);
  EXPECT_EQ(lines.Get(100).Row(), -1);
  lines.AppendExtra();
  EXPECT_EQ(lines.Get(lines.size() - 1).Kind(), GLINE_EXTRA);
  lines.PopExtra();
  // The one filler is already gone and the last line is a row again, so a second pop is refused
  // instead of removing that row.
  EXPECT_THROW(lines.PopExtra(), demand_error);
  EXPECT_THROW(lines.Build(nullptr, 0, true, {}, nullptr), demand_error);
}

TEST_F(LinesTest, GroupOfNewRowsIsNotOpenable) {
  build(kClusterBreak, false);
  // Added after the query ran, so the row reaches the tree through the patch and not through a new
  // run. Row 1 has the value a as well, but its caption can be opened; the new row must stand
  // under a different one.
  const int row = set.add({std::string("a")});
  query.patch_add_row(row);
  lines.Clear();
  lines.Build(&query.root(), 0, false, {}, [](int) { return 0; });
  const int line = lines.RowToLine(row);
  ASSERT_GT(line, 0);
  const CKDGLineCluster* caption = lines.Cluster(line - 1);
  ASSERT_NE(caption, nullptr);
  EXPECT_FALSE(caption->openable);
}

TEST(ClusterLabelTest, ColumnNumbersAreRemapped) {
  // Moves columns from 3 on up by two, as if two had been inserted before column 3; lower numbers
  // stay.
  auto plus2 = [](int c) { return c >= 3 ? c + 2 : c; };
  EXPECT_EQ(RemapClusterLabel("S3:2024-5", plus2), "S5:2024-5");
  EXPECT_EQ(RemapClusterLabel("W1:word", plus2), "W1:word");
  EXPECT_EQ(RemapClusterLabel("G12:4", plus2), "G14:4");
  EXPECT_EQ(RemapClusterLabel("D", plus2), "D");
  // Without a colon after the number the text is no column label, so it stays although 3 would map
  // to 5.
  EXPECT_EQ(RemapClusterLabel("S3x", plus2), "S3x");
  // A negative answer from the mapping means the column has no new place, and the whole label
  // becomes empty.
  EXPECT_EQ(RemapClusterLabel("S3:a", [](int) { return -1; }), "");
}

}  // namespace
