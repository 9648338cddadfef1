// The grid's painter, offscreen: group caption texts, and lines painted
// into a QImage and probed where the user looks.
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "client/ccore/TCluster.h"
#include "client/ccore/TVal.h"
#include "client/kd/grid/GridPainter.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "tests/kd/grid/paint_support.h"

namespace grid_test {
namespace {

using PaintTest = PaintFixture;

// Takes the month from 1 and stores it from 0: Date(2024, 5, 17) stores month 4 and is captioned
// "May 2024". Date(0, 1, 0) leaves year, month and day all zero, which is the "Never" case.
CalendarDate Date(int y, int m, int d) {
  CalendarDate date;
  date.set(static_cast<uint16_t>(y), static_cast<uint16_t>(m - 1),
           static_cast<uint16_t>(d));
  return date;
}

// Each case builds a fresh cluster, wraps it in a line and compares the whole caption. Expected
// texts keep the trailing space after the closing bracket.
TEST_F(PaintTest, CaptionTexts) {
  auto text_viewer = CreateViewerByIndex(vspec_registry().find_by_type(tc_string));
  ASSERT_TRUE(text_viewer);
  struct Case {
    const char* name;
    int kind;
    std::function<std::unique_ptr<TCluster>()> make;
    int rows;
    std::string expected;
  };
  // One character more than a shortened text takes up: 29 letters and three dots make 32. The
  // second "..." in the expected text belongs to the first-word caption, as in "apple ...".
  const std::string word33(33, 'w');
  const Case cases[] = {
      {"struck", TCLUSTER_STRUCK, [] { return std::make_unique<TClusterStruck>(); },
       2, "Deleted items: (2 items) "},
      {"new rows", TCLUSTER_NEW, [] { return std::make_unique<TCluster>(); }, 1,
       "Newly-entered items: (1 item) "},
      {"by value", TCLUSTER_BREAK,
       [] {
         // The tab and the line break each come out as one space, so the caption stays on one
         // line.
         TValString v("ripe\tand\nsweet");
         return std::make_unique<TClusterBreak>(&v);
       },
       3, "Name: ripe and sweet (3 items) "},
      {"by value, long", TCLUSTER_BREAK,
       [] {
         // 43 characters, cut to the first 29 plus three dots.
         TValString v("abcdefghij abcdefghij abcdefghij abcdefghij");
         return std::make_unique<TClusterBreak>(&v);
       },
       1, "Name: abcdefghij abcdefghij abcdefg... (1 item) "},
      {"by value, blank text", TCLUSTER_BREAK,
       [] {
         TValString v("");
         return std::make_unique<TClusterBreak>(&v);
       },
       2, "Name: (empty) (2 items) "},
      {"by value, none", TCLUSTER_BREAK,
       [] { return std::make_unique<TClusterBreak>(nullptr); }, 0,
       "Name: (empty) (No items) "},
      {"first word", TCLUSTER_WORD,
       [] { return std::make_unique<TClusterWord>("apple"); }, 2,
       "Name: apple ... (2 items) "},
      {"first word of 33 characters", TCLUSTER_WORD,
       [&] { return std::make_unique<TClusterWord>(word33); }, 1,
       "Name: " + std::string(29, 'w') + "... ... (1 item) "},
      {"first word, none", TCLUSTER_WORD,
       [] { return std::make_unique<TClusterWord>(""); }, 1,
       "Name: (empty) (1 item) "},
      {"age", TCLUSTER_DATEGROUP,
       [] { return std::make_unique<TClusterDateGroup>(dg_today); }, 1,
       "Name: Today (1 item) "},
      {"year", TCLUSTER_YEAR,
       [] { return std::make_unique<TClusterDateSpace>(Date(2024, 5, 17)); }, 4,
       "Name: 2024 (4 items) "},
      {"year without a date", TCLUSTER_YEAR,
       [] { return std::make_unique<TClusterDateSpace>(Date(0, 1, 0)); }, 1,
       "Name: Never (1 item) "},
      {"quarter", TCLUSTER_QUARTER,
       [] { return std::make_unique<TClusterDateSpace>(Date(2024, 5, 17)); }, 1,
       "Name: Q2 2024 (1 item) "},
      {"month", TCLUSTER_MONTH,
       [] { return std::make_unique<TClusterDateSpace>(Date(2024, 5, 17)); }, 1,
       "Name: May 2024 (1 item) "},
      {"week", TCLUSTER_WEEK,
       [] { return std::make_unique<TClusterDateSpace>(Date(2024, 5, 17)); }, 1,
       "Name: Week of May 17, 2024 (1 item) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The kind sits on the set, not on the cluster. TClusterDateSpace serves four kinds, and the
    // kind alone makes May 17, 2024 read "2024", "Q2 2024", "May 2024" or "Week of May 17, 2024".
    TClusterSet cset(c.kind, 0);
    std::unique_ptr<TCluster> cluster = c.make();
    // Only the number of rows matters here, so repeating row 0 does no harm: none gives "(No
    // items)", one "(1 item)", two "(2 items)".
    cluster->m_rows.assign(static_cast<size_t>(c.rows), 0);
    CKDGLineCluster line;
    line.set = &cset;
    line.cluster = cluster.get();
    const ClusterCaption caption =
        MakeClusterCaption(line, "Name", text_viewer.get(), texts);
    EXPECT_EQ(caption.text(), c.expected);
    // A null value means the caption is text throughout, with nothing left for a viewer to draw.
    EXPECT_EQ(caption.value, nullptr);
  }
}

// With a viewer that draws a picture, the caption comes in three parts: head, value and count. The
// spaces around the value belong to the head's end and the count's start.
TEST_F(PaintTest, PictureValueCaptionLeavesTheValueToTheViewer) {
  auto stars = CreateViewer(vspec_registry().find_by_name("stars"));
  ASSERT_TRUE(stars);
  TClusterSet cset(TCLUSTER_BREAK, 0);
  TValInt four(4);
  TClusterBreak cluster(&four);
  cluster.m_rows = {0, 1};
  CKDGLineCluster line;
  line.set = &cset;
  line.cluster = &cluster;
  const ClusterCaption caption = MakeClusterCaption(line, "Rating", stars.get(), texts);
  EXPECT_EQ(caption.head, "Rating: ");
  // Must stop the test on null, since the next line follows the pointer.
  ASSERT_NE(caption.value, nullptr);
  EXPECT_EQ(caption.value->get_text(), "4");
  EXPECT_EQ(caption.count, " (2 items) ");
}

// A value in Arabic, or Arabic beside Latin, in a column fitted to it
// (each wider than the caption): on one line, drawn exactly as in a column
// with room to spare, nothing past its cell. The fitted width must hold
// the tail the last letter draws past its advance (a Latin "f" too).
TEST_F(PaintTest, FittedArabicValuesAreDrawnWholeInTheirCells) {
  doc->view = grid.get();
  // Measured while row 0 still holds "pear", so a value that wraps in the loop below shows up as a
  // different height.
  const int one_line = grid->GetRowHeight(0);
  const int name = VieldOf(0);
  const QColor bg = style->get_color(sk::ListBgColor);
  // Asks for the columns at each call, because their positions follow the widths of the moment.
  auto cell = [&](const QImage& img, int width) {
    const ColumnSegment c = Columns()[static_cast<size_t>(name)];
    return img.copy(c.pos, 0, width, kHeight);
  };
  // The tolerance is 40 rather than the usual 8, so faint smoothing at a letter's edge does not
  // count as ink.
  auto inked_past = [&](const QImage& img, int x) {
    for (int y = 0; y < img.height(); ++y)
      for (int i = x; i < img.width(); ++i)
        if (!Near(img.pixelColor(i, y), bg, 40)) return true;
    return false;
  };
  for (const char* value : {"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
                            "\u0643\u062A\u0627\u0628 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
                            "tent \u062E\u064A\u0645\u0629", "\u0644\u0627 \u0625\u0644\u0647 note",
                            "Chief of staff"}) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(doc->SetCellText(0, 0, value));
    ASSERT_TRUE(doc->SetCellText(2, 0, "x"));
    // The order matters: the changed texts are announced, then the widths fitted to them, then the
    // lines rebuilt, and only then is the fitted width read.
    grid->ProcessAnnouncements();
    grid->FitVields(0);
    grid->RefreshLines(0);
    const int fitted = grid->GetVield(name).width;
    EXPECT_EQ(grid->GetRowHeight(0), one_line);
    const QImage tight = cell(PaintLine(grid->RowToLine(0), false), fitted);
    grid->GetVield(name).width = fitted + 60;
    grid->RefreshLines(0);
    const QImage roomy = cell(PaintLine(grid->RowToLine(0), false), fitted + 60);
    // Every pixel must match, so this fails if the tight column cuts or shortens the text, and
    // also if the text's place depends on the column's width.
    EXPECT_EQ(tight, roomy.copy(0, 0, fitted, kHeight));
    // Looked for in the wide image, where the 60 extra pixels leave room for a stray tail to show.
    // Ink has to end before the right margin of the fitted width.
    EXPECT_FALSE(inked_past(roomy, fitted - metrics.val_margins.right));
  }
}

// MakeTestStyle sets the strike margin to 3, so the line covers x = 3 up to end - 4. With an end
// of 240, pixel 236 is struck and 237 is not. Probing both sides of each end catches a shift of
// one pixel.
TEST_F(PaintTest, StruckRowHasAnInsetStrikeLine) {
  const int line = grid->RowToLine(1);
  ASSERT_GE(line, 0);
  const QImage img = PaintLine(line, true);
  const QColor pen = style->get_pen(sk::DeletedPen).color();
  const int y = kHeight / 2;
  const int end = ColumnsEnd();
  EXPECT_TRUE(Near(img.pixelColor(3, y), pen));
  EXPECT_FALSE(Near(img.pixelColor(2, y), pen));
  EXPECT_TRUE(Near(img.pixelColor(end - 4, y), pen));
  EXPECT_FALSE(Near(img.pixelColor(end - 3, y), pen));
  // A live row has none.
  const QImage live = PaintLine(grid->RowToLine(0), true);
  EXPECT_FALSE(Near(live.pixelColor(end - 4, y), pen));
}

TEST_F(PaintTest, SelectionColoursFollowFocusAndPaper) {
  const int line = grid->RowToLine(0);
  // The selection is kept by line, not by row, and stays on the grid, so the PaintLine calls below
  // all see it until it is cleared.
  grid->selection().rows().set(line);
  const QPoint probe(ColumnsEnd() - 3, 2);  // right of any text
  EXPECT_TRUE(Near(PaintLine(line, true).pixelColor(probe),
                   style->get_color(sk::SelectedBgColor)));
  EXPECT_TRUE(Near(PaintLine(line, false).pixelColor(probe),
                   style->get_color(sk::NoFocusSelBgColor)));
  // Paper fills no backgrounds: the image keeps its grey.
  EXPECT_TRUE(Near(PaintLine(line, true, true).pixelColor(probe),
                   QColor(128, 128, 128)));
  // The same pixel goes back to the list's background, so the colours above came from the
  // selection.
  grid->selection().rows().clear();
  EXPECT_TRUE(Near(PaintLine(line, true).pixelColor(probe),
                   style->get_color(sk::ListBgColor)));
}

// Columns() puts a rule straight after its column, so pos + width is the rule's first pixel: a
// column 80 wide at 0 has its rule at x = 80. After the last column that pixel already shows the
// fake background.
TEST_F(PaintTest, RulesBetweenColumnsButNotAfterTheLast) {
  const QImage img = PaintLine(grid->RowToLine(0), true);
  const auto columns = Columns();
  const QColor col = style->get_pen(sk::ColPen).color();
  const QColor seq = style->get_pen(sk::SeqPen).color();
  const int y = kHeight / 2;
  for (int v = 0; v < grid->VieldCount(); ++v) {
    SCOPED_TRACE(v);
    const int right = columns[static_cast<size_t>(v)].pos +
                      columns[static_cast<size_t>(v)].width;
    const int rule = grid->GetVield(v).rule;
    if (v + 1 == grid->VieldCount()) {
      EXPECT_FALSE(Near(img.pixelColor(right, y), col, 30));
      EXPECT_TRUE(Near(img.pixelColor(right, y), style->get_color(sk::FakeBgColor)));
    } else if (rule == 2) {
      EXPECT_TRUE(Near(img.pixelColor(right, y), seq));
      // The double rule is probed at its first and last pixels; the last is dbl_line_width - 1
      // further on.
      EXPECT_TRUE(Near(img.pixelColor(right + metrics.dbl_line_width - 1, y), seq));
      EXPECT_EQ(grid->VieldToField(v), kColSeq);
    } else {
      EXPECT_TRUE(Near(img.pixelColor(right, y), col));
    }
  }
  // The loop would also pass if no column had a double rule, so the sequence column is checked by
  // itself.
  ASSERT_GE(VieldOf(kColSeq), 0);
  EXPECT_EQ(grid->GetVield(VieldOf(kColSeq)).rule, 2);
}

TEST_F(PaintTest, FillerLinesShowTheNumberANewRowWouldGet) {
  doc->can_add_rows = true;
  // Struck rows hidden, and a closed group: still three rows not deleted.
  grid->set_show_struck(false);
  grid->RefreshLines(0);
  // The painter needs something to paint on, but nothing is drawn; only its numbers are asked for.
  QImage img(10, 10, QImage::Format_RGB32);
  QPainter p(&img);
  GridPainter painter(*grid, p, *style, metrics, texts);
  const int first = grid->LineCount();
  // Three rows give the first filler line number 4, and two lines further down 6. The struck row
  // counts even though it is hidden.
  EXPECT_EQ(painter.FillerNumber(first), 4);
  EXPECT_EQ(painter.FillerNumber(first + 2), 6);
  grid->EnsureLine(first);  // a filler line being typed into
  // A second painter, made after the grid gained the extra line. That line keeps number 4 and the
  // next filler gets 5, so typing into a filler does not shift the numbers.
  GridPainter again(*grid, p, *style, metrics, texts);
  EXPECT_TRUE(grid->IsExtraLine(first));
  EXPECT_EQ(again.FillerNumber(first), 4);
  EXPECT_EQ(again.FillerNumber(first + 1), 5);
}

TEST_F(PaintTest, DirectoryShowsFakeLinesBelowTheRows) {
  doc->can_add_rows = false;
  // The second line past the end, probed inside the columns and near the image's right edge:
  // without new rows the fake background fills the whole width.
  const QImage img = PaintLine(grid->LineCount() + 1, true);
  EXPECT_TRUE(Near(img.pixelColor(5, 5), style->get_color(sk::FakeBgColor)));
  EXPECT_TRUE(Near(img.pixelColor(kWidth - 2, 5), style->get_color(sk::FakeBgColor)));
  doc->can_add_rows = true;
  const QImage list = PaintLine(grid->LineCount() + 1, true);
  EXPECT_TRUE(Near(list.pixelColor(ColumnsEnd() - 3, 5),
                   style->get_color(sk::ListBgColor)));
}

// The stripe starts one pixel inside the cell, is half the left margin wide and begins at the top
// margin. With a left margin of 6 it covers left + 1 to left + 3, and left + 4 is clear.
TEST_F(PaintTest, RevisionStripeAtTheCellsLeft) {
  const int line = grid->RowToLine(0);
  const int name = VieldOf(0);
  int key = 0;
  doc->posted = true;  // the row is this user's change, not posted yet
  // Settles which colour the grid's state asks for before painting, so a failure further down
  // points at the drawing.
  ASSERT_TRUE(grid->paint_state().GetRevisionColor(0, 0, key));
  ASSERT_EQ(key, sk::UnpostedBgColor);
  const QColor stripe = style->get_color(key);
  const int left = Columns()[static_cast<size_t>(name)].pos;
  const GMargins& vm = metrics.val_margins;
  const QImage img = PaintLine(line, true);
  EXPECT_TRUE(Near(img.pixelColor(left + 1, kHeight / 2), stripe));
  EXPECT_TRUE(Near(img.pixelColor(left + vm.left / 2, vm.top), stripe));
  EXPECT_FALSE(Near(img.pixelColor(left + 1 + vm.left / 2, kHeight / 2), stripe));
  EXPECT_FALSE(Near(img.pixelColor(left + 1, vm.top - 1), stripe));
  EXPECT_FALSE(Near(img.pixelColor(left, kHeight / 2), stripe));
}

}  // namespace
}  // namespace grid_test
