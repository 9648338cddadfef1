// The value viewers without Qt: the factory, drawing decisions through a
// recording canvas, measuring with FixedMeasurer, and definitions saved and
// matched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "client/ccore/TVal.h"
#include "client/kd/base/StyleKeys.h"
#include "client/kd/grid/model/GridFitter.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "core/Tape.h"
#include "tests/ccore/tset_support.h"
#include "tests/kd/grid/model/recording_canvas.h"
#include "tests/kd/grid/model/viewer_support.h"

namespace grid_test {
namespace {

using tset_test::TableSet;

const GRect kCell{10, 20, 110, 40};

std::string Viewer(const std::string& cls, const std::string& type,
                   const std::string& rest = "") {
  return "<viewer class=\"" + cls + "\" type=\"" + type + "\" " + rest +
         ">" + (cls == "strip" ? "<strip pic=\"star\" min=\"0\" max=\"10\" "
                                 "range=\"5\"/>"
                : cls == "cell" ? "<cell pic=\"checkbox\" npics=\"2\"/>"
                                : "") +
         "</viewer>";
}

// ---------------------------------------------------------------- factory

TEST_F(ViewerTest, FactoryMakesTheKindOrPushesItsError) {
  struct Case {
    const char* cls;
    const char* type;
    int kind;  // -1: no viewer
    int error;
    const char* arg1;
  } cases[] = {
      {"void", "string", kViewerVoid, 0, nullptr},
      {"raw", "num", kViewerRaw, 0, nullptr},
      {"text", "date", kViewerText, 0, nullptr},
      {"text", "email", kViewerText, 0, nullptr},
      {"seq", "int", kViewerSeq, 0, nullptr},
      {"strip", "int", kViewerStrip, 0, nullptr},
      {"cell", "int", kViewerCell, 0, nullptr},
      {"seq", "string", -1, kErrViewerFieldType, "string"},
      {"strip", "num", -1, kErrViewerFieldType, "num"},
      {"cell", "date", -1, kErrViewerFieldType, "date"},
      {"picture", "int", -1, kErrUnknownViewerClass, nullptr},
      {"Text", "string", -1, kErrUnknownViewerClass, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + "/" + c.type);
    clear_errors();
    auto v = MakeViewer(Viewer(c.cls, c.type));
    if (c.kind >= 0) {
      ASSERT_TRUE(v);
      EXPECT_EQ(v->kind(), c.kind);
      EXPECT_EQ(v->type(), typecode_from_typename(c.type));
      EXPECT_TRUE(no_errors());
      continue;
    }
    EXPECT_FALSE(v);
    ASSERT_EQ(last_error_code(), c.error);
    ErrorContext* e = thread_errors().get(-1);
    EXPECT_STREQ(e->arg(0), c.cls);
    if (c.arg1) {
      EXPECT_STREQ(e->arg(1), c.arg1);
    }
  }
  EXPECT_FALSE(CreateViewer(nullptr));
}

TEST_F(ViewerTest, DefinitionsThatWouldDivideByZeroOrNameNoPictureAreRefused) {
  const char* refused[] = {
      R"(<viewer class="strip" type="int"><strip pic="star" min="0" max="10" range="0"/></viewer>)",
      R"(<viewer class="strip" type="int"><strip pic="star" min="5" max="5" range="5"/></viewer>)",
      R"(<viewer class="strip" type="int"><strip pic="star" min="6" max="5" range="5"/></viewer>)",
      R"(<viewer class="strip" type="int"><strip pic="star" min="0" max="x" range="5"/></viewer>)",
      R"(<viewer class="strip" type="int"><strip pic="star" min="0" max="10"/></viewer>)",
      R"(<viewer class="strip" type="int"/>)",
      R"(<viewer class="strip" type="int"><strip pic="moon" min="0" max="10" range="5"/></viewer>)",
      R"(<viewer class="cell" type="int"><cell pic="checkbox" npics="0"/></viewer>)",
      R"(<viewer class="cell" type="int"><cell pic="checkbox"/></viewer>)",
      R"(<viewer class="cell" type="int"><cell pic="sun" npics="2"/></viewer>)",
      R"(<viewer class="text" type="num" format="#x#"/>)",
  };
  for (const char* xml : refused) {
    SCOPED_TRACE(xml);
    EXPECT_FALSE(MakeViewer(xml));
    EXPECT_TRUE(no_errors());  // logged only; the grid falls back
  }
  // An unknown back picture only leaves the back out.
  auto v = MakeViewer(
      R"(<viewer class="strip" type="int"><strip pic="star" back="moon" min="0" max="10" range="5"/></viewer>)");
  ASSERT_TRUE(v);
  FixedMeasurer m;
  EXPECT_EQ(v->MeasureValue(nullptr, nullptr, 0, StyleMetrics{}, m),
            (GSize{5 * 16, 16}));
}

TEST_F(ViewerTest, FactoryByNameAndIndexUsesTheRegistry) {
  VSpecSet set;
  char dir[] = "/tmp/qn-viewers-XXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  const std::string path = std::string(dir) + "/viewers.xml";
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs(R"(<viewers><viewer class="text" type="int" name="n"/>
      <viewer class="seq" type="string" name="bad"/></viewers>)", f);
  std::fclose(f);
  ASSERT_TRUE(set.load(path));
  EXPECT_EQ(CreateViewerByName(set, "n")->kind(), kViewerText);
  EXPECT_FALSE(CreateViewerByName(set, "none"));
  EXPECT_FALSE(CreateViewerByName(set, nullptr));
  EXPECT_EQ(CreateViewerByIndex(set, 0)->name(), "n");
  EXPECT_FALSE(CreateViewerByIndex(set, 2));
  EXPECT_FALSE(CreateViewerByIndex(set, -1));
  EXPECT_TRUE(no_errors());
  EXPECT_FALSE(CreateViewerByIndex(set, 1));
  EXPECT_EQ(last_error_code(), kErrViewerFieldType);
  std::remove(path.c_str());
  ::rmdir(dir);
}

// ---------------------------------------------------------------- pictures

TEST_F(ViewerTest, StripLightsPicturesByValue) {
  auto v = MakeViewer(Viewer("strip", "int", "drawempty=\"0\""));
  ASSERT_TRUE(v);
  struct Case {
    std::optional<int> value;
    unsigned state;
    std::vector<int> images;
  } cases[] = {
      {5, 0, {1, 1, 0, 0, 0}},
      {12, 0, {1, 1, 1, 1, 1}},
      {-1, 0, {0, 0, 0, 0, 0}},
      {0, 0, {0, 0, 0, 0, 0}},
      {10, 0, {1, 1, 1, 1, 1}},
      {9, 0, {1, 1, 1, 1, 0}},
      {5, kDrawHover, {5, 5, 4, 4, 4}},
      {std::nullopt, 0, {}},  // draw-empty off: nothing
      {std::nullopt, kDrawHover, {4, 4, 4, 4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? *c.value : -999);
    RecordingCanvas canvas;
    std::unique_ptr<TValInt> val;
    if (c.value) val = std::make_unique<TValInt>(*c.value);
    v->DrawValue(val.get(), nullptr, c.state, kCell, StyleMetrics{}, canvas);
    EXPECT_EQ(canvas.images(), c.images);
  }
  auto shown = MakeViewer(Viewer("strip", "int", "drawempty=\"1\""));
  RecordingCanvas canvas;
  shown->DrawValue(nullptr, nullptr, 0, kCell, StyleMetrics{}, canvas);
  EXPECT_EQ(canvas.images(), (std::vector<int>{0, 0, 0, 0, 0}));
}

// The back ends are the editor's to draw; a cell keeps their room.
TEST_F(ViewerTest, StripPlacesPicturesByAlignmentWithinTheirBackEnds) {
  const std::string strip =
      R"(<strip pic="star" back="backbox" min="0" max="10" range="5"/>)";
  // Needed: 5 x 16 + 2 x 4 = 88 of the cell's 100.
  struct Case {
    const char* align;
    int first_x;
  } cases[] = {{"left", 10}, {"center", 16}, {"right", 22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    auto v = MakeViewer(std::string("<viewer class=\"strip\" type=\"int\" align=\"") +
                        c.align + "\">" + strip + "</viewer>");
    ASSERT_TRUE(v);
    RecordingCanvas canvas;
    TValInt three(3);
    v->DrawValue(&three, nullptr, 0, {10, 20, 110, 36}, StyleMetrics{}, canvas);
    auto ops = canvas.of(DrawOp::kImage);
    ASSERT_EQ(ops.size(), 5u);
    for (const DrawOp& op : ops) EXPECT_EQ(op.text, "star");
    EXPECT_EQ(ops[0].count, 6);
    EXPECT_EQ(ops[0].x, c.first_x + 4);
    EXPECT_EQ(ops[4].x, c.first_x + 4 + 64);
    EXPECT_EQ(ops[0].y, 20);
  }
}

TEST_F(ViewerTest, CellShowsOneImagePerValue) {
  auto v = MakeViewer(
      R"(<viewer class="cell" type="int" drawempty="0"><cell pic="checkbox" npics="3"/></viewer>)");
  ASSERT_TRUE(v);
  struct Case {
    std::optional<int> value;
    int image;
  } cases[] = {{0, 3}, {2, 5}, {7, 2}, {-1, 1}, {1, 4}, {std::nullopt, 0}};
  for (const Case& c : cases) {
    RecordingCanvas canvas;
    std::unique_ptr<TValInt> val;
    if (c.value) val = std::make_unique<TValInt>(*c.value);
    v->DrawValue(val.get(), nullptr, kDrawHover, kCell, StyleMetrics{},
                 canvas);
    EXPECT_EQ(canvas.images(), std::vector<int>{c.image});
    EXPECT_EQ(canvas.of(DrawOp::kImage)[0].count, 6);
  }
}

TEST_F(ViewerTest, PicturesOnPaperGoThroughThePictureAreaAndMeasureTimes15) {
  auto v = MakeViewer(Viewer("cell", "int", "align=\"right\""));
  RecordingCanvas paper(true);
  TValInt one(1);
  v->DrawValue(&one, nullptr, 0, {1500, 3000, 3000, 3300}, StyleMetrics{},
               paper);
  ASSERT_EQ(paper.ops.front().kind, DrawOp::kBeginPictures);
  EXPECT_EQ(paper.ops.back().kind, DrawOp::kEndPictures);
  // Screen pixels inside a 100 x 20 area: right-aligned 16 wide, centred.
  EXPECT_EQ(paper.of(DrawOp::kImage)[0].x, 84);
  EXPECT_EQ(paper.of(DrawOp::kImage)[0].y, 2);
  EXPECT_EQ(v->MeasureValue(nullptr, nullptr, 0, StyleMetrics{},
                            paper.measurer()),
            (GSize{16 * 15, 16 * 15}));
  FixedMeasurer screen;
  EXPECT_EQ(v->MeasureColumn(TableSet({tc_int}), 0, StyleMetrics{}, screen),
            (ColumnMeasure{false, 16, 16, 16}));
}

TEST_F(ViewerTest, ImageSetTextIsTheNumberAndEmptyForNoValue) {
  auto v = MakeViewer(Viewer("strip", "int"));
  std::string text = "x";
  TValInt n(-42);
  EXPECT_TRUE(v->MakeText(&n, "junk", text));
  EXPECT_EQ(text, "-42");
  EXPECT_TRUE(v->MakeText(nullptr, nullptr, text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(v->TracksHover());
  EXPECT_TRUE(v->IsGraphic());
  EXPECT_FALSE(v->IsTextual());
}

// ---------------------------------------------------------------- text

TEST_F(ViewerTest, TextDrawsInTheCurrentColourOrMarksWhatDidNotParse) {
  auto num = MakeViewer(Viewer("text", "num", "align=\"right\" format=\"#,###.##\""));
  auto raw = MakeViewer(Viewer("raw", "num", "align=\"center\""));
  auto seq = MakeViewer(Viewer("seq", "int"));
  StyleMetrics style;
  style.val_margins = {3, 2, 5, 7};
  const GRect box{13, 22, 105, 40};  // less left, top and right margins
  TValNum x(1234.5);
  TValInt zero(0), seven(7);
  struct Case {
    CKDTValViewer* viewer;
    const TVal* value;
    const char* raw;
    const char* text;  // nullptr: nothing drawn
    GColor color = 0;
    int font = 0;
    unsigned align = 0;
  } cases[] = {
      {num.get(), &x, "1234.5", "1,234.50", RecordingCanvas::kValColor,
       sk::ListFont, kTfRight},
      {num.get(), nullptr, "12 apples", "12 apples", 0x100000 + sk::NonconColor,
       sk::ListFont, kTfRight},
      {num.get(), nullptr, "", nullptr},
      {raw.get(), &x, "1234.50", "1234.50", 0x100000 + sk::RawColor,
       sk::ListFont, kTfCenter},
      {raw.get(), nullptr, nullptr, nullptr},
      {seq.get(), &seven, nullptr, "7", RecordingCanvas::kValColor,
       sk::SeqFont, kTfLeft},
      {seq.get(), &zero, nullptr, nullptr},
      {seq.get(), nullptr, "3", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw ? c.raw : "(null)");
    RecordingCanvas canvas;
    c.viewer->DrawValue(c.value, c.raw, 0, kCell, style, canvas);
    auto texts = canvas.of(DrawOp::kText);
    if (c.text == nullptr) {
      EXPECT_TRUE(canvas.ops.empty());
      continue;
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, c.text);
    EXPECT_EQ(texts[0].color, c.color);
    EXPECT_EQ(texts[0].font, c.font);
    EXPECT_EQ(texts[0].rect, box);
    EXPECT_EQ(texts[0].flags & kTfAlignMask, c.align);
    EXPECT_TRUE(texts[0].flags & kTfWordBreak);
    EXPECT_TRUE(texts[0].flags & kTfExpandTabs);
    // What the viewer changed it put back.
    EXPECT_EQ(canvas.text_color(), RecordingCanvas::kValColor);
    EXPECT_EQ(canvas.font(), sk::ListFont);
  }
}

TEST_F(ViewerTest, CopiedTextIsWhatTheCellShows) {
  auto date = MakeViewer(Viewer("text", "date", "format=\"m/d/yyyy\""));
  auto raw = MakeViewer(Viewer("raw", "date"));
  auto none = MakeViewer(Viewer("void", "string"));
  TValDate d(2006, 5, 27);
  std::string out;
  EXPECT_TRUE(date->MakeText(&d, "2006-06-27", out));
  EXPECT_EQ(out, "6/27/2006");
  EXPECT_TRUE(date->MakeText(nullptr, "someday", out));
  EXPECT_EQ(out, "someday");
  EXPECT_TRUE(raw->MakeText(&d, "27 June 2006", out));
  EXPECT_EQ(out, "27 June 2006");
  EXPECT_FALSE(none->MakeText(&d, "x", out));
  EXPECT_EQ(out, "");
}

TEST_F(ViewerTest, EmptyIsValueFollowsTheMakerOrTheDrawEmptyFlag) {
  EXPECT_TRUE(MakeViewer(Viewer("text", "string"))->EmptyIsValue());
  EXPECT_TRUE(MakeViewer(Viewer("text", "person"))->EmptyIsValue());
  EXPECT_FALSE(MakeViewer(Viewer("text", "int"))->EmptyIsValue());
  EXPECT_TRUE(MakeViewer(Viewer("raw", "int"))->EmptyIsValue());
  EXPECT_FALSE(MakeViewer(Viewer("void", "int"))->EmptyIsValue());
  EXPECT_TRUE(MakeViewer(Viewer("cell", "int", "drawempty=\"1\""))->EmptyIsValue());
  EXPECT_FALSE(MakeViewer(Viewer("cell", "int", "drawempty=\"0\""))->EmptyIsValue());
}

TEST_F(ViewerTest, MeasureValueAddsTheMarginsAndALineForATrailingNewline) {
  auto v = MakeViewer(Viewer("text", "string"));
  StyleMetrics style;
  style.val_margins = {3, 2, 5, 7};
  FixedMeasurer m;
  TValString abc("abc"), two("abc\n"), crlf("a\r\nb"), none("");
  EXPECT_EQ(v->MeasureValue(&abc, "abc", 100, style, m), (GSize{21 + 8, 16 + 9}));
  EXPECT_EQ(v->MeasureValue(&two, "abc\n", 100, style, m), (GSize{21 + 8, 32 + 9}));
  EXPECT_EQ(v->MeasureValue(&crlf, "a\r\nb", 100, style, m), (GSize{7 + 8, 32 + 9}));
  EXPECT_EQ(v->MeasureValue(&none, "", 100, style, m), (GSize{0, 0}));
  // Wrapped in the width less the horizontal margins: 5 characters a line.
  TValString words("one two three");
  EXPECT_EQ(v->MeasureValue(&words, nullptr, 35 + 8, style, m),
            (GSize{35 + 8, 48 + 9}));
  // The void viewer: the width given and one ListFont line.
  auto none_viewer = MakeViewer(Viewer("void", "string"));
  EXPECT_EQ(none_viewer->MeasureValue(&abc, "abc", 77, style, m),
            (GSize{77, 16 + 9}));
}

TEST(FixedMeasurerTest, WrapsAtBlanksBreaksLongWordsAndExpandsTabs) {
  FixedMeasurer m;
  const unsigned wrap = kTfWordBreak | kTfExpandTabs;
  struct Case {
    const char* text;
    int width;
    unsigned flags;
    GSize size;
  } cases[] = {
      {"", 100, wrap, {0, 16}},
      {"abc", 100, wrap, {21, 16}},
      {"one two three", 35, wrap, {35, 48}},
      {"one two three", 56, wrap, {49, 32}},   // "one two" / "three"
      {"abcdefghij", 35, wrap, {35, 32}},      // broken anywhere
      {"ab abcdefghij", 35, wrap, {35, 48}},   // "ab" / "abcde" / "fghij"
      {"a\tb", 200, wrap, {63, 16}},           // b at the tab stop (56)
      {"abcdefghi\tb", 200, wrap, {119, 16}},  // next stop at 112
      {"a\tb", 200, kTfWordBreak, {21, 16}},   // no stops: one column
      {"one two three", 35, kTfSingleLine, {91, 16}},
      {"one   ", 21, wrap, {21, 16}},          // trailing blanks dropped
      {"x\n\ny", 100, wrap, {7, 48}},
      {"x\r\ry", 100, wrap, {7, 48}},
      {"€uro 日本", 100, wrap, {49, 16}},      // code points, not bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(m.text_box(0, c.text, c.width, c.flags), c.size);
  }
  m.set_char_width(sk::NewFont, 9);
  EXPECT_EQ(m.advance(sk::NewFont, "€€"), 18);
  EXPECT_EQ(m.advance(sk::ListFont, "€€"), 14);
}

TEST(DrawAlignTest, AlignRectPlacesAndClips) {
  const GRect box{0, 0, 100, 50};
  struct Case {
    unsigned flags;
    int w, h;
    GRect out;
  } cases[] = {
      {0, 20, 10, {0, 0, 20, 10}},
      {kArCenterH, 20, 10, {40, 0, 60, 10}},
      {kArRight, 20, 10, {80, 0, 100, 10}},
      {kArCenterV, 20, 10, {0, 20, 20, 30}},
      {kArBottom, 20, 10, {0, 40, 20, 50}},
      {0x105, 20, 10, {40, 20, 60, 30}},
      {0x105, 20, 80, {40, 0, 60, 50}},    // tall: the box's height, on top
      {0x105, 150, 10, {0, 20, 100, 30}},  // wide: the box's width, at left
      {0x005, 20, 80, {40, -15, 60, 65}},  // without clipping it sticks out
      {kArRight | kArBottom, 120, 60, {-20, -10, 100, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(AlignRect(box, c.w, c.h, c.flags), c.out);
  }
  EXPECT_EQ(AlignRect({10, 20, 30, 25}, 5, 10, 0x10A), (GRect{25, 20, 30, 25}));
  EXPECT_EQ(AlignmentToTextFormat(kAlignLeft), kTfLeft);
  EXPECT_EQ(AlignmentToTextFormat(kAlignCenter), kTfCenter);
  EXPECT_EQ(AlignmentToTextFormat(kAlignRight), kTfRight);
  EXPECT_EQ(AlignmentToTextFormat(3), kTfLeft);
  EXPECT_EQ(ColorFromColorRef(0xC0C0FF), 0xFFC0C0u);
}

// ---------------------------------------------------------------- columns

// A viewer's column as the grid's fitter measures it and tells it the
// news; a case's table is measured by a fitter of its own (NewFitter).
class ColumnTest : public ViewerTest {
 protected:
  ColumnMeasure Measure(CKDTValViewer& v, const TSet& t, int field, Measurer& m) {
    return fitter->MeasureColumn(t, field, v, style, m);
  }
  void NewFitter() { fitter = std::make_unique<CKDGFitter>(); }
  StyleMetrics style;  // margins 4 + 4, MinWidth 24
  std::unique_ptr<CKDGFitter> fitter = std::make_unique<CKDGFitter>();
};

TEST_F(ColumnTest, TextColumnMeasuresLiveRowsInTheirFonts) {
  auto v = MakeViewer(Viewer("text", "num", "format=\"#,###\""));
  TableSet t({tc_num});
  FixedMeasurer m;
  m.set_char_width(sk::NewFont, 10);
  // Empty column: MinWidth, and the margins alone.
  EXPECT_EQ(Measure(*v, t, 0, m), (ColumnMeasure{true, 24, 8, 8}));
  t.add({"1234"});         // "1,234" 35
  t.add({"12 apples"});    // unparsed: the raw text, 63
  const int struck = t.add({"123456789012"});
  t.strike(struck);        // not counted
  const int fresh = t.add({"5"});  // "5" in NewFont: 10
  t.set_row_flag(fresh, true);
  t.add({""});             // empty: not counted
  for (int row = 0; row < t.slot_count(); ++row) fitter->NoteRowChanged(row);
  ColumnMeasure want{true, 24, (35 + 63 + 10) / 3 + 8, 63 + 8};
  auto paper_measure = [&] {
    FixedMeasurer p;
    p.set_paper(true);
    p.set_char_width(sk::NewFont, 10);
    return Measure(*v, t, 0, p);
  };
  EXPECT_EQ(paper_measure(), want);
  EXPECT_EQ(Measure(*v, t, 0, m), want);
}

TEST_F(ColumnTest, RawColumnMeasuresTheTextsAsEntered) {
  auto v = MakeViewer(Viewer("raw", "num"));
  TableSet t({tc_num});
  t.add({"1234"});
  t.add({"1,234.000"});
  FixedMeasurer m;
  EXPECT_EQ(Measure(*v, t, 0, m),
            (ColumnMeasure{true, 24, (28 + 63) / 2 + 8, 63 + 8}));
}

TEST_F(ColumnTest, SeqColumnHoldsTheDigitsOfTwiceTheRowCount) {
  auto v = MakeViewer(Viewer("seq", "int"));
  FixedMeasurer m;
  m.set_char_width(sk::SeqFont, 6);
  struct Case {
    int rows;
    int chars;
  } cases[] = {{0, 5}, {40, 5}, {49, 5}, {50, 5}, {499, 5}, {500, 6}, {600, 6},
               {5000, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    TableSet t({tc_string});
    for (int i = 0; i < c.rows; ++i) t.add({"x"});
    const int w = c.chars * 6 + 8;
    EXPECT_EQ(Measure(*v, t, kColSeq, m),
              (ColumnMeasure{false, w, w, w}));
  }
}

// A set whose cells have values but no stored texts, as the pseudo-columns
// of a list have.
class ValuesOnlySet : public TableSet {
 public:
  using TableSet::TableSet;
  const char* get_cell_text(int, int) const override { return nullptr; }
};

// A one-text-column set, with stored texts or with values alone.
std::unique_ptr<TableSet> TextColumnSet(bool stored_texts) {
  const std::vector<int> types{tc_string};
  if (stored_texts) return std::make_unique<TableSet>(types);
  return std::make_unique<ValuesOnlySet>(types);
}

// Random adds, changes, strikes, restores, new marks and deletes, each
// told to the viewer as the grid tells it; every answer must equal the
// answer of a fresh measurement: for a few rows, for a column read in one
// run (at least 4096 rows), with widths beyond 16 bits, and for values
// without stored texts; with texts mostly distinct, and with texts of a
// few recurring words (kept by their distinct texts), also where the
// edits bring in so many distinct texts that the column turns to keeping
// each row's own.
TEST_F(ColumnTest, KeptMeasurementAlwaysEqualsAFreshOne) {
  struct Case {
    int rows;
    int char_width;
    bool stored_texts;
    int words;  // 0: random texts; -1 texts all different; else texts of that many words
    bool distinct_edits;  // the edits bring random texts
  } cases[] = {{20, 7, true, 0, false},   {5000, 7, true, 0, false},
               {5000, 9000, true, 0, false}, {300, 7, false, 0, false},
               {5000, 7, true, 6, false},  {5000, 9000, true, 6, false},
               {300, 7, false, 6, false},  {20, 7, true, 3, false},
               {5000, 7, true, 6, true},   {5000, 7, true, -1, false},
               {5000, 9000, true, -1, false}};
  const char* const kWords[] = {"Oslo", "São Paulo", "Lyon", "東京", "Kraków", "a"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    NewFitter();
    SCOPED_TRACE(c.char_width);
    SCOPED_TRACE(c.words);
    SCOPED_TRACE(c.distinct_edits);
    auto v = MakeViewer(Viewer("text", "string"));
    std::unique_ptr<TableSet> set = TextColumnSet(c.stored_texts);
    TableSet& t = *set;
    FixedMeasurer m, paper;
    m.set_char_width(sk::ListFont, c.char_width);
    m.set_char_width(sk::NewFont, c.char_width + 2);
    paper.set_paper(true);
    paper.set_char_width(sk::ListFont, c.char_width);
    paper.set_char_width(sk::NewFont, c.char_width + 2);
    std::mt19937 rng(7);
    bool editing = false;
    int serial = 0;
    auto text = [&]() -> std::optional<std::string> {
      switch (rng() % 6) {
        case 0: return std::nullopt;
        case 1: return std::string();
        default:
          if (c.words < 0)
            return std::to_string(++serial) + std::string(rng() % 12, 'x');
          if (c.words > 0 && !(editing && c.distinct_edits))
            return std::string(kWords[rng() % static_cast<unsigned>(c.words)]);
          return std::string(1 + rng() % 12, static_cast<char>('a' + rng() % 26));
      }
    };
    for (int i = 0; i < c.rows; ++i) t.add({text()});
    editing = true;
    for (int step = 0; step < 2000; ++step) {
      const int rows = t.slot_count();
      const int row = static_cast<int>(rng() % static_cast<unsigned>(rows));
      const bool deleted = t.source(row).state == STATE_DELETED;
      switch (rng() % 8) {
        case 0:
        case 1: fitter->NoteRowChanged(t.add({text()})); break;
        case 2:
        case 3:
          if (!deleted) {
            t.set_text(row, 0, text());
            fitter->NoteRowChanged(row);
          }
          break;
        case 4:
          if (!deleted) {
            t.strike(row);
            fitter->NoteRowChanged(row);
          }
          break;
        case 5:
          if (!deleted) {
            t.restore(row);
            fitter->NoteRowChanged(row);
          }
          break;
        case 6:
          if (!deleted) {
            t.set_row_flag(row, rng() % 2);
            fitter->NoteRowChanged(row);
          }
          break;
        default:
          if (!deleted) {
            t.remove(row);
            fitter->NoteRowChanged(row);
          }
          break;
      }
      if (step % 97 == 0) fitter->NoteAllRowsChanged();
      if (step % 3 == 0 || step % 97 == 0) {
        SCOPED_TRACE(step);
        ASSERT_EQ(Measure(*v, t, 0, m),
                  Measure(*v, t, 0, paper));
      }
    }
  }
}

// A measurer that lets events run once, half way through a run.
class PausingMeasurer : public FixedMeasurer {
 public:
  bool measure_pieces(size_t items, const std::vector<int>&, const Piece& piece,
                      const std::function<bool()>& go_on) override {
    ++runs;
    SelfMeter own(*this);
    piece(0, 0, items / 2, own);
    if (events) events();
    if (!go_on()) return false;
    piece(0, items / 2, items, own);
    return true;
  }
  int runs = 0;
  std::function<void()> events;
};

// The columns of a large table that a fit measures are read in one run of
// the measurer; each column's measurement is that of measuring every cell,
// also when a cell changes while the run lets events through (the run
// stops, and the columns are read again).
TEST_F(ColumnTest, ColumnsReadTogetherMeasureAsEachAlone) {
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited);
    NewFitter();
    TableSet t({tc_string, tc_string, tc_int});
    for (int r = 0; r < 5000; ++r)
      t.add({"name " + std::to_string(r), std::string(1 + r % 3, 'x'),
             std::to_string(r * 7919 % 100003)});
    std::vector<std::unique_ptr<CKDTValViewer>> viewers;
    viewers.push_back(MakeViewer(Viewer("text", "string")));
    viewers.push_back(MakeViewer(Viewer("text", "string")));
    viewers.push_back(MakeViewer(Viewer("text", "int")));
    std::vector<std::pair<CKDTValViewer*, int>> columns;
    for (int c = 0; c < 3; ++c) columns.emplace_back(viewers[static_cast<size_t>(c)].get(), c);
    PausingMeasurer m;
    bool once = edited;
    m.events = [&] {
      if (!once) return;
      once = false;
      t.set_text(4999, 0, "a much longer name than any other");
      fitter->NoteRowChanged(4999);
    };
    fitter->ReadTogether(columns, t, m);
    EXPECT_EQ(m.runs, 1);
    FixedMeasurer paper;
    paper.set_paper(true);
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE(c);
      CKDTValViewer& v = *viewers[static_cast<size_t>(c)];
      EXPECT_EQ(Measure(v, t, c, m), Measure(v, t, c, paper));
      EXPECT_EQ(fitter->WholeReads(v, c), 1);
    }
    // Read once together, or again one by one after the stopped run.
    EXPECT_EQ(m.runs, edited ? 4 : 1);
  }
}

// More columns than are read at once: each column's widths are kept as
// soon as its reading is whole. A cell edited half way through the run, in
// a column kept already or in one not read yet, stops the run; the columns
// kept before the edit and not told of it are taken as they are, the others
// are read again alone, and every measurement is that of measuring every
// cell.
TEST_F(ColumnTest, ColumnsKeptOneByOneInARunStayFresh) {
  struct Case {
    int column;  // -1: no edit
    int row;
    int runs;
  };
  // Half way is in column 2: columns 0 and 1 are kept by then.
  const Case cases[] = {{-1, 0, 1}, {0, 4999, 5}, {1, 3, 5}, {4, 10, 4}, {2, 4999, 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.column);
    NewFitter();
    constexpr int kColumns = 5;
    TableSet t({tc_string, tc_string, tc_int, tc_string, tc_string});
    for (int r = 0; r < 5000; ++r)
      t.add({"name " + std::to_string(r), std::string(1 + r % 3, 'x'),
             std::to_string(r * 7919 % 100003), r % 7 ? "Lyon" : "Oslo",
             "K-" + std::to_string(r % 977)});
    std::vector<std::unique_ptr<CKDTValViewer>> viewers;
    for (const char* type : {"string", "string", "int", "string", "string"})
      viewers.push_back(MakeViewer(Viewer("text", type)));
    std::vector<std::pair<CKDTValViewer*, int>> columns;
    for (int c = 0; c < kColumns; ++c)
      columns.emplace_back(viewers[static_cast<size_t>(c)].get(), c);
    PausingMeasurer m;
    bool once = k.column >= 0;
    m.events = [&] {
      if (!once) return;
      once = false;
      t.set_text(k.row, k.column, k.column == 2 ? "123456789" : "a much longer text than any other");
      fitter->NoteCellChanged(k.row, k.column);
    };
    fitter->ReadTogether(columns, t, m);
    EXPECT_EQ(m.runs, 1);
    FixedMeasurer paper;
    paper.set_paper(true);
    for (int c = 0; c < kColumns; ++c) {
      SCOPED_TRACE(c);
      CKDTValViewer& v = *viewers[static_cast<size_t>(c)];
      EXPECT_EQ(Measure(v, t, c, m), Measure(v, t, c, paper));
      EXPECT_EQ(fitter->WholeReads(v, c), 1);
    }
    EXPECT_EQ(m.runs, k.runs);
    if (k.column >= 0 && k.column != 2) {
      const ColumnMeasure edited =
          Measure(*viewers[static_cast<size_t>(k.column)], t, k.column, m);
      EXPECT_EQ(edited.full, 33 * 7 + 8);
    }
    // Kept from then on: a later edit is told and measured alone.
    t.set_text(7, 3, "Reykjavik and further");
    fitter->NoteCellChanged(7, 3);
    EXPECT_EQ(Measure(*viewers[3], t, 3, m),
              Measure(*viewers[3], t, 3, paper));
    EXPECT_EQ(m.runs, k.runs);
  }
}

// News that comes in while a large column is read: the reading is not
// taken as it is, what it measured serves, and the answer is still that
// of measuring every row; for a column of recurring texts and one of
// distinct texts, the news of a row read already and of one not read yet.
TEST_F(ColumnTest, NewsDuringAReadStillGivesAFreshAnswer) {
  for (const bool recurring : {true, false}) {
    for (const int changed : {10, 4990}) {
      SCOPED_TRACE(recurring);
      SCOPED_TRACE(changed);
      NewFitter();
      auto v = MakeViewer(Viewer("text", "string"));
      TableSet t({tc_string});
      for (int i = 0; i < 5000; ++i)
        t.add({recurring ? std::string(i % 3 ? "Lyon" : "Oslo") : "note " + std::to_string(i)});
      PausingMeasurer m;
      FixedMeasurer paper;
      paper.set_paper(true);
      bool once = true;
      m.events = [&] {
        if (!once) return;
        once = false;
        t.set_text(changed, 0, "a far longer text than any other");
        fitter->NoteRowChanged(changed);
        t.strike(changed + 1);
        fitter->NoteRowChanged(changed + 1);
      };
      const ColumnMeasure read = Measure(*v, t, 0, m);
      EXPECT_EQ(m.runs, 1);
      EXPECT_EQ(read, Measure(*v, t, 0, paper));
      EXPECT_EQ(read.full, 32 * 7 + 8);
      // Kept from then on: a later change is told and measured alone.
      t.set_text(changed, 0, "short");
      fitter->NoteRowChanged(changed);
      EXPECT_EQ(Measure(*v, t, 0, m), Measure(*v, t, 0, paper));
      EXPECT_EQ(m.runs, 1);
    }
  }
}

// With stored texts and with values alone.
TEST_F(ColumnTest, AFullCheckFindsChangesThatWereNotTold) {
  for (const bool stored_texts : {true, false}) {
    SCOPED_TRACE(stored_texts);
    NewFitter();
    auto v = MakeViewer(Viewer("text", "string"));
    std::unique_ptr<TableSet> set = TextColumnSet(stored_texts);
    TableSet& t = *set;
    FixedMeasurer m;
    const int a = t.add({"abcdefghij"});
    t.add({"abc"});
    EXPECT_EQ(Measure(*v, t, 0, m).full, 70 + 8);
    t.set_text(a, 0, "ab");
    // Untold, the kept answer stands ...
    EXPECT_EQ(Measure(*v, t, 0, m).full, 70 + 8);
    // ... until a full check, which sees the new text by its hash.
    fitter->NoteAllRowsChanged();
    EXPECT_EQ(Measure(*v, t, 0, m).full, 21 + 8);
    // More news than rows turn into one full check.
    t.set_text(a, 0, "abcdefgh");
    for (int i = 0; i < 100; ++i) fitter->NoteRowChanged(a);
    EXPECT_EQ(Measure(*v, t, 0, m).full, 56 + 8);
    // A style change measures everything again in the new fonts.
    m.set_char_width(sk::ListFont, 10);
    fitter->NoteStyleChanged();
    EXPECT_EQ(Measure(*v, t, 0, m).full, 80 + 8);
  }
}

// A column of distinct texts keeps its rows' keys by blocks: a full check
// still finds each change that was not told, in the first and the last
// block, a row that was the widest, and two rows that swapped their texts.
TEST_F(ColumnTest, AFullCheckFindsUntoldChangesAmongDistinctTexts) {
  for (const bool stored_texts : {true, false}) {
    SCOPED_TRACE(stored_texts);
    NewFitter();
    auto v = MakeViewer(Viewer("text", "string"));
    std::unique_ptr<TableSet> set = TextColumnSet(stored_texts);
    TableSet& t = *set;
    FixedMeasurer m, paper;
    paper.set_paper(true);
    // 301 rows, the last block short; row 40 the widest.
    for (int i = 0; i < 301; ++i)
      t.add({i == 40 ? std::string(30, 'w') : "row " + std::to_string(i)});
    auto check = [&](const char* what) {
      SCOPED_TRACE(what);
      fitter->NoteAllRowsChanged();
      EXPECT_EQ(Measure(*v, t, 0, m), Measure(*v, t, 0, paper));
    };
    check("as read");
    t.set_text(0, 0, std::string(40, 'x'));
    check("the first row widest");
    t.set_text(300, 0, std::string(50, 'y'));
    check("the last row widest");
    t.set_text(300, 0, "short");
    t.set_text(0, 0, "short too");
    check("both shorter again");
    t.set_text(41, 0, std::string(30, 'w'));
    t.set_text(40, 0, "row 41");
    check("two rows swapped");
    t.set_text(40, 0, "");
    check("a row emptied");
  }
}

// ---------------------------------------------------------------- saving

TEST_F(ViewerTest, SavedDefinitionMatchesItsViewerAndNoOtherChange) {
  const std::string strip =
      R"(<viewer class="strip" type="int" name="stars" description="Rating" align="center" drawempty="0">)"
      R"(<strip pic="star" back="backbox" min="0" max="5" range="5"/></viewer>)";
  const std::string cell =
      R"(<viewer class="cell" type="int" name="box" align="right">)"
      R"(<cell pic="checkbox" npics="2"/></viewer>)";
  const std::string text =
      R"(<viewer class="text" type="num" name="money" format="$#,###.##" align="right"/>)";
  for (const std::string& xml : {strip, cell, text}) {
    SCOPED_TRACE(xml);
    auto v = MakeViewer(xml);
    ASSERT_TRUE(v);
    Definition saved(v->SaveDefinition());
    ASSERT_TRUE(saved.spec);
    EXPECT_TRUE(v->MatchesDefinition(*saved.spec));
    auto again = CreateViewer(saved.spec.get());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetAlignment(), v->GetAlignment());
    EXPECT_EQ(again->draw_empty(), v->draw_empty());
    EXPECT_EQ(again->GetDescription(), v->GetDescription());
  }
  struct Change {
    const std::string* base;
    const char* from;
    const char* to;
  } changes[] = {
      {&text, "format=\"$#,###.##\"", "format=\"#,###.##\""},
      {&text, "name=\"money\"", "name=\"cash\""},
      {&text, "type=\"num\"", "type=\"int\""},
      {&text, "class=\"text\"", "class=\"raw\""},
      {&strip, "pic=\"star\"", "pic=\"checkbox\""},
      {&strip, "back=\"backbox\" ", ""},
      {&strip, "min=\"0\"", "min=\"1\""},
      {&strip, "max=\"5\"", "max=\"6\""},
      {&strip, "range=\"5\"", "range=\"4\""},
      {&cell, "npics=\"2\"", "npics=\"3\""},
      {&cell, "pic=\"checkbox\"", "pic=\"flag\""},
      {&cell, "<cell pic=\"checkbox\" npics=\"2\"/>", ""},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.from);
    auto v = MakeViewer(*c.base);
    std::string changed = *c.base;
    const size_t at = changed.find(c.from);
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, std::strlen(c.from), c.to);
    Definition d(changed);
    ASSERT_TRUE(d.spec);
    EXPECT_FALSE(v->MatchesDefinition(*d.spec));
  }
  // Alignment and description are not part of matching.
  auto v = MakeViewer(text);
  Definition other(
      R"(<viewer class="text" type="num" name="money" format="$#,###.##" align="left" description="x"/>)");
  EXPECT_TRUE(v->MatchesDefinition(*other.spec));
}

TEST_F(ViewerTest, SavedElementHoldsWhatWasSet) {
  auto v = MakeViewer(
      R"(<viewer class="cell" type="int" align="center" drawempty="0"><cell pic="flag" npics="2"/></viewer>)");
  auto e = v->SaveDefinition();
  StrTape t;
  e->emit(t);
  const std::string xml = t.str();
  for (const char* part :
       {"class=\"cell\"", "type=\"int\"", "align=\"center\"", "drawempty=\"0\"",
        "<cell pic=\"flag\" npics=\"2\""}) {
    EXPECT_NE(xml.find(part), std::string::npos) << xml << " lacks " << part;
  }
  for (const char* absent : {"format=", "name=", "description=", "back="})
    EXPECT_EQ(xml.find(absent), std::string::npos) << xml;
}

// ---------------------------------------------------------------- editors

class CountingFactory : public EditorFactory {
 public:
  CellEditor* CreateEditor(EditorKind kind, const CKDTValViewer& viewer,
                           const GRect& rect, bool locked) override {
    asked.push_back(kind);
    EXPECT_EQ(rect, kCell);
    EXPECT_TRUE(locked);
    last = &viewer;
    return nullptr;
  }
  std::vector<EditorKind> asked;
  const CKDTValViewer* last = nullptr;
};

TEST_F(ViewerTest, EditorsAreAskedOfTheFactoryByKind) {
  CountingFactory f;
  for (const char* cls : {"void", "raw", "text", "seq", "strip", "cell"}) {
    auto v = MakeViewer(Viewer(cls, "int"));
    v->CreateEditor(kCell, f, true);
  }
  EXPECT_EQ(f.asked, (std::vector<EditorKind>{kEditorText, kEditorText,
                                              kEditorText, kEditorStrip,
                                              kEditorCell}));
}

}  // namespace
}  // namespace grid_test
