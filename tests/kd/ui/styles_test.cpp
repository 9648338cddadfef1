/*
 * Checks how styles are loaded, inherited, read, derived, exported and counted. A test passes
 * get_style() a style name and a null-terminated list of key tables, whose rows tie a kind of
 * value to an index; the typed getters then read by that index and fall back to the parent style.
 * The style folder and the registry of loaded styles are static state shared by the tests, so each
 * test sets the folder again and gives its references back. Failures are checked through a null
 * result and through the log text, which a local trace server collects.
 */
#include "client/kd/ui/StyleBox.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPalette>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include "core/ElementTree.h"
#include "core/Tape.h"
#include "core/tls.h"
#include "tests/core/base_support.h"

namespace {

using base_test::MapConfig;
using base_test::TraceServer;
using base_test::TracerConfig;

// Key tables of the small test files.
const StyleKey kChainKeys[] = {{kStyleFont, 0, "F"},
                               {kStyleInt, 1, "I"},
                               {kStyleColor, 2, "C"},
                               {kStyleNone, 0, nullptr}};
// Index 3 is kept in a table of its own so that the chain test has to search more than one table.
const StyleKey kStringKeys[] = {{kStyleString, 3, "S"},
                                {kStyleNone, 0, nullptr}};
const StyleKey kColorKeys[] = {{kStyleColor, 2, "C"}, {kStyleNone, 0, nullptr}};
const StyleKey kFillKeys[] = {{kStyleFill, 4, "X"}, {kStyleNone, 0, nullptr}};
const StyleKey kFontKeys[] = {{kStyleFont, 0, "F"}, {kStyleNone, 0, nullptr}};
const StyleKey kPenKeys[] = {{kStylePen, 5, "P"}, {kStyleNone, 0, nullptr}};
const StyleKey kMarginKeys[] = {{kStyleMargins, 40, "M"},
                                {kStyleNone, 0, nullptr}};
const StyleKey kValueKeys[] = {{kStyleNum, 6, "N"},
                               {kStyleMargins, 40, "M"},
                               {kStyleNone, 0, nullptr}};
const StyleKey kIntKeys[] = {{kStyleInt, 1, "I"}, {kStyleNone, 0, nullptr}};

// Two tables in one list: indexes 0 to 2 come from the first and 3 from the second. The null
// pointer ends the list as the kStyleNone row ends a table.
const StyleKey* const kChainList[] = {kChainKeys, kStringKeys, nullptr};
const StyleKey* const kColorList[] = {kColorKeys, nullptr};
const StyleKey* const kFillList[] = {kFillKeys, nullptr};
const StyleKey* const kFontList[] = {kFontKeys, nullptr};
const StyleKey* const kPenList[] = {kPenKeys, nullptr};
const StyleKey* const kMarginList[] = {kMarginKeys, nullptr};
const StyleKey* const kValueList[] = {kValueKeys, nullptr};
// Asks for indexes 1, 6 and 40 together; the import of "broken" is expected to fail for want of at
// least one of them.
const StyleKey* const kBrokenList[] = {kIntKeys, kValueKeys, nullptr};

// What the calling thread logs while in scope.
class LogCapture {
 public:
  // Members are built before the constructor body runs, so the server already has its port when
  // the thread's log is pointed at it.
  LogCapture() {
    TracerConfig c(m_server.port());
    thread_log().configure(c);
  }
  // The body runs before m_server is destroyed, so the log is turned away from the server while it
  // still exists. Without this the thread would go on logging to a port that is gone.
  ~LogCapture() {
    MapConfig off;
    thread_log().configure(off);
  }
  // Callers pass whole lines as well as fragments such as "missing parent style", so a match
  // inside a longer message has to count.
  bool saw(const std::string& text) { return m_server.wait_for(text); }

 private:
  TraceServer m_server;
};

class Styles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set anew for each test because some tests switch the folder to the installed data and do not
    // switch it back.
    CStyleBox::set_folder(std::string(QUARNEL_TEST_DATA_DIR) + "/styles/edge");
  }
  // Keeps errors left by one test from failing a later one that checks no_errors().
  void TearDown() override { clear_errors(); }
  // The handle owns the reference that get_style() returns and drops it at scope end. A failed
  // load gives an empty handle, so callers test it before use.
  static StylePtr get(const char* name, StyleKeyList keys) {
    return StylePtr(CStyleBox::get_style(name, keys));
  }
};

TEST_F(Styles, KeysInheritThroughTheChain) {
  StylePtr child = get("child", kChainList);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->description(), "three levels");
  ASSERT_NE(child->parent(), nullptr);
  EXPECT_EQ(child->parent()->name(), "parent");
  EXPECT_EQ(child->parent()->parent()->name(), "grand");
  // The child has no font of its own, so the font read below can only come from an ancestor.
  EXPECT_EQ(child->own_element(0), nullptr);
  EXPECT_EQ(child->get_int(1), -7);
  EXPECT_EQ(child->get_color(2), QColor(0, 0, 255));
  EXPECT_EQ(child->get_string(3), "Wöche %W");
  QFont f = child->get_font(0);
  EXPECT_EQ(f.family(), "DejaVu Sans");
  EXPECT_DOUBLE_EQ(f.pointSizeF(), 12.0);
  EXPECT_EQ(f.weight(), QFont::Bold);
  EXPECT_TRUE(f.italic());
  // The ancestors loaded for it are registered, each with one reference.
  ASSERT_NE(CStyleBox::registered("grand"), nullptr);
  // The one reference is the link from "parent"; the test itself holds only the child.
  EXPECT_EQ(CStyleBox::registered("grand")->ref_count(), 1);
  // Letting go of the child must undo the whole chain: the child drops its parent, which in turn
  // drops "grand".
  child.reset();
  EXPECT_EQ(CStyleBox::registered("child"), nullptr);
  EXPECT_EQ(CStyleBox::registered("parent"), nullptr);
  EXPECT_EQ(CStyleBox::registered("grand"), nullptr);
}

TEST_F(Styles, ImportFailures) {
  struct Case {
    const char* name;
    StyleKeyList keys;
    const char* log;
  } cases[] = {
      {"orphan", kFontList, "kd: missing parent style nowhere for style orphan\n"},
      {"circle1", kFontList, "missing parent style"},
      {"self", kFontList, "kd: missing parent style self for style self\n"},
      {"fill_over", kFillList, "failed to import element for this tree:\n<fill"},
      {"fill_open", kFillList, "kd:  one or more missing elements from style fill_open\n"},
      {"fill_seven", kFillList, "failed to import element"},
      {"fill_none", kFillList, "failed to import element"},
      {"font_like_bold", kFontList, "failed to import element"},
      {"font_noface", kFontList, "failed to import element"},
      {"pen_nostyle", kPenList, "failed to import element"},
      {"broken", kBrokenList, "one or more missing elements from style broken\n"},
      {"fill_short", kFillList, "failed to import element"},
      {"not-in-file", kFontList, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, as many cases expect the same words and an earlier message
    // could otherwise satisfy a later check.
    LogCapture log;
    EXPECT_EQ(CStyleBox::get_style(c.name, c.keys), nullptr);
    // A style that failed to load must not stay registered, or the next request would be handed
    // the broken one.
    EXPECT_EQ(CStyleBox::registered(c.name), nullptr);
    // A null log text means the case checks only the result and the registry.
    if (c.log != nullptr) {
      EXPECT_TRUE(log.saw(c.log));
    }
  }
  // No case asks for "circle2" by name, so it could only have been registered as an ancestor; it
  // has to go when the load fails.
  EXPECT_EQ(CStyleBox::registered("circle2"), nullptr);
}

TEST_F(Styles, HuesAndFills) {
  StylePtr blue = get("parent", kColorList);
  ASSERT_TRUE(blue);
  EXPECT_EQ(blue->get_color(2), QColor(0, 0, 255));
  StylePtr hl = get("hl", kColorList);
  ASSERT_TRUE(hl);
  // Read at run time because the highlight colour depends on the desktop's palette.
  QColor highlight = QGuiApplication::palette().color(QPalette::Highlight);
  EXPECT_EQ(hl->get_color(2), highlight);
  std::unique_ptr<ElementTree> out = hl->export_tree(kColorList);
  ASSERT_NE(out->child(kStyleColor), nullptr);
  // Room for "#", six hex digits and the closing zero.
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02X%02X%02X", highlight.red(),
                highlight.green(), highlight.blue());
  // The export writes the highlight as a plain colour value, so the exported style keeps this
  // colour even if the palette changes later.
  EXPECT_STREQ(out->child(kStyleColor)->attribute(std::string_view("hue")), hex);
  out = blue->export_tree(kColorList);
  EXPECT_STREQ(out->child(kStyleColor)->attribute(std::string_view("hue")),
               "#0000FF");
  StylePtr black = get("black", kColorList);
  ASSERT_TRUE(black);
  EXPECT_EQ(black->get_color(2), QColor(Qt::black));

  struct FillCase {
    const char* name;
    int segments;
    QColor base;
  } fills[] = {
      {"fill_ok", 3, QColor(255, 0, 0)},
      {"fill_base", 2, QColor(0x12, 0x34, 0x56)},
      {"fill_zero", 1, QColor(255, 128, 0)},
      {"fill_six", 6, QColor(Qt::black)},
  };
  for (const FillCase& c : fills) {
    SCOPED_TRACE(c.name);
    StylePtr s = get(c.name, kFillList);
    ASSERT_TRUE(s);
    const StyleFill& fill = s->get_fill(4);
    EXPECT_EQ(fill.segment_count(), c.segments);
    EXPECT_EQ(fill.base, c.base);
  }
  // The handle stays in scope while fill is read, since fill may refer to data that the style
  // owns.
  StylePtr ok = get("fill_ok", kFillList);
  const StyleFill& fill = ok->get_fill(4);
  EXPECT_EQ(fill.segments[1].color, QColor(0, 255, 0));
  EXPECT_EQ(fill.segments[1].part, 50);
  // The last segment has part 0, like the last one of the fill built by hand in the round-trip
  // test.
  EXPECT_EQ(fill.segments[2].part, 0);
}

TEST_F(Styles, FontsAndPens) {
  StylePtr sys = get("font_sys", kFontList);
  ASSERT_TRUE(sys);
  // The system family differs between machines, so the expected value is asked from Qt and the
  // size is only required to be positive.
  QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  EXPECT_EQ(sys->get_font(0).family(), system.family());
  EXPECT_GT(sys->get_font(0).pointSizeF(), 0);

  StylePtr big = get("font_sysbig", kFontList);
  ASSERT_TRUE(big);
  QFont f = big->get_font(0);
  EXPECT_EQ(f.family(), "DejaVu Serif");
  EXPECT_DOUBLE_EQ(f.pointSizeF(), 20.0);
  EXPECT_EQ(f.weight(), QFont::Bold);
  EXPECT_TRUE(f.underline());
  EXPECT_FALSE(f.italic());  // the list ends at its first empty word

  StylePtr plain = get("font_nostyle", kFontList);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->get_font(0).weight(), QFont::Normal);

  struct PenCase {
    const char* name;
    Qt::PenStyle style;
    int width;
  } pens[] = {{"pen_dash", Qt::DashLine, 3}, {"pen_odd", Qt::SolidLine, 2}};
  for (const PenCase& c : pens) {
    SCOPED_TRACE(c.name);
    StylePtr s = get(c.name, kPenList);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->get_pen(5).style(), c.style);
    EXPECT_EQ(s->get_pen_width(5), c.width);
    EXPECT_EQ(s->get_pen(5).color(), QColor(0, 255, 0));
  }
}

TEST_F(Styles, RegistryCountsReferences) {
  CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR);
  // Plain pointers instead of handles, because the test gives the references back one at a time
  // and looks at the registry in between.
  CStyleBox* a = CStyleBox::get_style("disp-default", kStyleListDisplay);
  ASSERT_NE(a, nullptr);
  // Whatever list is asked, a registered style is the one returned.
  CStyleBox* b = CStyleBox::get_style("disp-default", kStyleListTab);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->ref_count(), 2);
  // Two requests made two references, so one release leaves the style registered and b still
  // valid. The second release removes it.
  CStyleBox::release(a);
  EXPECT_EQ(CStyleBox::registered("disp-default"), b);
  CStyleBox::release(b);
  EXPECT_EQ(CStyleBox::registered("disp-default"), nullptr);
  // This style was not asked for here, so it could only be present as an ancestor, and must leave
  // together with its last user.
  EXPECT_EQ(CStyleBox::registered("base-default"), nullptr);
}

TEST_F(Styles, InstalledFileHoldsEveryKey) {
  CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR);
  struct Case {
    const char* name;
    StyleKeyList keys;
  } cases[] = {{"disp-default", kStyleListDisplay},
               {"print-default", kStyleListPrint},
               {"tab-default", kStyleListTab}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StylePtr s = get(c.name, c.keys);
    ASSERT_TRUE(s);
    // A load can return a style and still have recorded an error, so both are checked.
    EXPECT_TRUE(no_errors());
  }
  StylePtr print = get("print-default", kStyleListPrint);
  // The extra parentheses keep the preprocessor from splitting the macro arguments at the commas
  // inside the braces.
  EXPECT_EQ(print->get_margins(sk::PageMargins), (StyleMargins{720, 720, 720, 720}));
  EXPECT_NE(print->get_string(sk::PageFooterHTML).find("$npages$"),
            std::string::npos);
  StylePtr disp = get("disp-default", kStyleListDisplay);
  EXPECT_EQ(disp->get_color(sk::SelectedBgColor),
            QGuiApplication::palette().color(QPalette::Highlight));
  EXPECT_EQ(disp->get_fill(sk::HeaderFill).segment_count(), 3);
}

TEST_F(Styles, WrongKindAndMissingKeysGiveTypedDefaults) {
  StylePtr print = get("print_like", kMarginList);
  ASSERT_TRUE(print);
  EXPECT_EQ(print->get_margins(40), (StyleMargins{1, 2, 3, 4}));
  LogCapture log;
  // Index 40 is a display colour and a print margin.
  EXPECT_EQ(print->get_color(40), QColor(Qt::black));
  EXPECT_TRUE(log.saw("kd: missing style element 40in style print_like\n"));
  // The other getters meet the same mismatch. None of them converts the margins; each returns the
  // default of its own type, down to one black segment for a fill and a solid black pen of width
  // 1.
  EXPECT_EQ(print->get_int(40), 0);
  EXPECT_EQ(print->get_num(40), 0.0);
  EXPECT_EQ(print->get_string(40), "");
  const StyleFill& fill = print->get_fill(40);
  EXPECT_EQ(fill.segment_count(), 1);
  EXPECT_EQ(fill.segments[0].color, QColor(Qt::black));
  EXPECT_EQ(print->get_pen(40).style(), Qt::SolidLine);
  EXPECT_EQ(print->get_pen_width(40), 1);
  EXPECT_EQ(print->get_pen(40).color(), QColor(Qt::black));
  EXPECT_EQ(print->get_font(40).family(),
            QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  // Index 7 is in no table of this style at all, the second way to miss, and gives zero margins
  // and the same kind of message.
  EXPECT_EQ(print->get_margins(7), StyleMargins{});
  EXPECT_TRUE(log.saw("kd: missing style element 7in style print_like\n"));
  QRect r(0, 0, 100, 50);
  print->deflate_rect(r, 40);
  // The margins 1, 2, 3, 4 apply to left, top, right and bottom. QRect's right and bottom edges
  // are inclusive, so 0..99 by 0..49 shrinks to 1..96 by 2..45.
  EXPECT_EQ(r, QRect(QPoint(1, 2), QPoint(96, 45)));
}

TEST_F(Styles, DerivedStyleCopiesOnWriteAndExportsRoundTrip) {
  CStyleBox* parent = CStyleBox::get_style("values", kValueList);
  ASSERT_NE(parent, nullptr);
  // Lists the indexes to copy into the new style, closed by kStyleIndexEnd. Only 6 becomes its own
  // value; 40 is still read through the parent.
  const int copy[] = {6, kStyleIndexEnd};
  StylePtr derived(CStyleBox::derive(parent, copy));
  // A derived style starts at count 0, whereas get_style() counts one reference for each call.
  EXPECT_EQ(derived->ref_count(), 0);
  ASSERT_NE(derived->own_element(6), nullptr);
  EXPECT_EQ(derived->own_element(40), nullptr);
  EXPECT_EQ(derived->get_num(6), 2.5);

  // Only the style's own values are written.
  std::unique_ptr<ElementTree> tree = derived->export_tree(kValueList);
  EXPECT_STREQ(tree->attribute(std::string_view("inherit")), "values");
  EXPECT_EQ(tree->child(kStyleMargins), nullptr);
  ASSERT_NE(tree->child(kStyleNum), nullptr);

  QFont f("DejaVu Sans");
  f.setPointSizeF(11);
  f.setStrikeOut(true);
  derived->set_font(0, f);
  StyleFill fill;
  fill.base = QColor(1, 2, 3);
  fill.segments[0] = {QColor(10, 20, 30), 100};
  fill.segments[1] = {QColor(40, 50, 60), 0};
  derived->set_fill(4, fill);
  // Setting a value on the derived style must not write through to the parent, which other styles
  // may share.
  EXPECT_EQ(parent->own_element(4), nullptr);

  // kValueList has no rows for the font and the fill set above, so export and import need a wider
  // list. Both use the same one, so that indexes and names agree.
  const StyleKey keys[] = {{kStyleFont, 0, "F"}, {kStyleFill, 4, "X"},
                           {kStyleNum, 6, "N"}, {kStyleMargins, 40, "M"},
                           {kStyleNone, 0, nullptr}};
  const StyleKey* const list[] = {keys, nullptr};
  tree = derived->export_tree(list);
  StrTape text;
  tree->emit(text, -1);
  // Prints the exported tree next to any check that fails from here on.
  SCOPED_TRACE(text.str());

  CStyleBox again;
  ASSERT_TRUE(again.import_tree(*tree, list));
  // The tree names its parent only in the "inherit" attribute, and the import must find the
  // registered style and not load a second one.
  EXPECT_EQ(again.parent(), parent);
  EXPECT_EQ(again.get_fill(4), fill);
  EXPECT_EQ(again.get_num(6), 2.5);
  // The margins were never written to the tree, so this value comes through the parent link.
  EXPECT_EQ(again.get_margins(40), (StyleMargins{1, 2, 3, 4}));
  QFont g = again.get_font(0);
  EXPECT_EQ(g.family(), "DejaVu Sans");
  EXPECT_DOUBLE_EQ(g.pointSizeF(), 11.0);
  EXPECT_TRUE(g.strikeOut());
  EXPECT_EQ(g.weight(), QFont::Normal);
  std::unique_ptr<ElementTree> twice = again.export_tree(list);
  // Exporting the import again must give an equal tree; inherited values copied in as own ones
  // would show up here as extra elements.
  EXPECT_TRUE(twice->equals(tree.get()));
  // Derived and again each link to the parent, which makes 2. The reference from get_style() is
  // not counted on top, and the test does not release it separately.
  EXPECT_EQ(parent->ref_count(), 2);
}

TEST_F(Styles, PrintingLeavesScreenMetricsAlone) {
  StylePtr s = get("grand", kChainList);
  ASSERT_TRUE(s);
  int line = 0, avg = 0;
  s->get_font_metrics(0, line, avg);
  EXPECT_GT(line, 0);
  EXPECT_GT(avg, 1);
  QTemporaryDir dir;
  // Declared after the folder, so the writer is destroyed first and its file is closed before the
  // folder is removed.
  QPdfWriter pdf(dir.filePath("m.pdf"));
  pdf.setResolution(1200);
  int pline = 0, pavg = 0;
  s->get_font_metrics(0, pline, pavg, &pdf);
  // The factor 4 holds for screens below 300 dpi; at 96 dpi the true ratio is about 12.
  EXPECT_GT(pline, line * 4);  // 1200 dpi against the screen's
  int line2 = 0, avg2 = 0;
  // Measured once more for the screen, since a font or cached metric altered by the printer call
  // would now give different numbers.
  s->get_font_metrics(0, line2, avg2);
  EXPECT_EQ(line2, line);
  EXPECT_EQ(avg2, avg);
}

// True turns screen pixels into units of 720 to the inch, false goes back, and the last argument
// is a percentage. Division drops the remainder: 13 pixels at 96 dpi are 9360 / 96 = 97.5, so 97.
TEST(StyleFonts, ScaleFontHeightTruncates) {
  int dpi = StyleScreenDpi();
  EXPECT_EQ(ScaleFontHeight(dpi, true, 100), 720);
  EXPECT_EQ(ScaleFontHeight(720, false, 100), dpi);
  EXPECT_EQ(ScaleFontHeight(720, false, 50), dpi / 2);
  EXPECT_EQ(ScaleFontHeight(13, true, 100), 720 * 13 / dpi);
  QFont f;
  // At 96 dpi this is 16 pixels, a sixth of an inch, hence 12 points.
  f.setPixelSize(dpi / 6);  // 12 points at any resolution
  ScaleFontHeight(f, true, 100);
  EXPECT_NEAR(f.pointSizeF(), 12.0, 0.2);
}

TEST(StyleElements, NewElementKnowsEightKinds) {
  // The kinds run from 1 to 8 without a gap, and 9, the first one past the end, must throw.
  for (int kind = 1; kind <= 8; ++kind)
    EXPECT_EQ(CStyleBox::new_element(kind)->kind(), kind);
  EXPECT_THROW(CStyleBox::new_element(9), demand_error);
}

}  // namespace
