/*
 * Checks how viewer definitions are read from XML into a set and looked up again by index, name
 * and type code. The fixture gives each test its own temporary directory. The first four tests
 * write small files there, load them into a local set and query it, covering attribute fallbacks,
 * lookup precedence, failed loads and reloading. The last test loads the shipped data file into
 * the shared registry and holds its entries to stricter rules than the loader itself enforces.
 */
#include "client/ccore/VSpec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "client/ccore/TVal.h"
#include "core/ErrorContext.h"
#include "core/tls.h"

namespace {

class ViewerFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A Tls is begun only when the thread has none, and own_tls_ records that, so TearDown ends
    // only what SetUp began.
    if (!current_tls()) {
      begin_tls(std::make_unique<Tls>());
      own_tls_ = true;
    }
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/quarnel-vspec-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // Errors are dropped while the Tls still exists, so none left by this test can be counted in a
    // later one on the same thread.
    clear_errors();
    std::filesystem::remove_all(dir_);
    if (own_tls_) end_tls();
  }
  // Writes a viewer file with the given viewer elements; returns its path.
  std::string write(const std::string& name, const std::string& body) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path reaches a load. An empty body still leaves the XML declaration in the file.
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        << body;
    return path;
  }
  std::string viewers(const std::string& inner) {
    return "<viewers>\n" + inner + "</viewers>\n";
  }
  std::string dir_;
  bool own_tls_ = false;
};

TEST_F(ViewerFile, DefinitionsAndTheirAttributes) {
  VSpecSet set;
  ASSERT_TRUE(set.load(write("v.xml", viewers(R"(
    <viewer class="text" type="int" name="first" format="#,###"/>
    <viewer class="text" type="int" name="second" default="1" sample="0"
            align="right" description="Grouped"/>
    <viewer class="text" name="typeless"/>
    <viewer class="text" type="Date" name="capital" align="middle"
            default="0" description=""/>
    <viewer class="text" type="colour" name="unknown" drawempty="0"/>
    <viewer class="cell" type="int" name="box" drawempty="7x">
      <text/>
      <cell pic="checkbox" npics="2"/>
      <strange/>
    </viewer>
  )"))));
  // Six elements leave five entries, and the dropped one takes no index: first is 0, second 1,
  // capital 2, unknown 3 and box 4.
  ASSERT_EQ(set.size(), 5);  // the one without a type is dropped
  EXPECT_EQ(set.find_by_name("typeless"), nullptr);

  const VSpec* first = set.get(0);
  EXPECT_STREQ(first->get_name(), "first");
  EXPECT_STREQ(first->get_class(), "text");
  EXPECT_EQ(first->type(), tc_int);
  EXPECT_FALSE(first->is_default());
  // With the attributes absent, sample is true, align is 0 and drawempty is 1.
  EXPECT_TRUE(first->sample());
  EXPECT_EQ(first->align(), 0);
  EXPECT_EQ(first->drawempty(), 1);
  EXPECT_STREQ(first->get_description(), "#,###");  // the format stands in

  const VSpec* second = set.find_by_name("second");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->is_default());
  EXPECT_FALSE(second->sample());
  EXPECT_EQ(second->align(), 4);
  EXPECT_STREQ(second->get_description(), "Grouped");
  EXPECT_EQ(second->get_format(), nullptr);

  // Type names in any case become the canonical type.
  const VSpec* capital = set.find_by_name("capital");
  ASSERT_NE(capital, nullptr);
  EXPECT_EQ(capital->type(), tc_date);
  EXPECT_STREQ(capital->type_name(), "date");
  EXPECT_FALSE(capital->is_default());
  // "middle" gives the same 0 as an absent align, while "right" gave 4 above.
  EXPECT_EQ(capital->align(), 0);
  // An empty description counts as none, and with no format to stand in the result is null.
  EXPECT_EQ(capital->get_description(), nullptr);
  // Only a missing type drops an element; an unrecognised one such as "colour" is kept as void.
  EXPECT_EQ(set.find_by_name("unknown")->type(), tc_void);
  EXPECT_EQ(set.find_by_name("unknown")->drawempty(), 0);

  const VSpec* box = set.find_by_name("box");
  ASSERT_NE(box, nullptr);
  // The leading digits of "7x" are used and the rest is ignored.
  EXPECT_EQ(box->drawempty(), 7);
  // The cell child is found although it is not the first child, and the unknown element beside it
  // does no harm.
  ASSERT_NE(box->get_cell(), nullptr);
  EXPECT_STREQ(box->get_cell()->attribute(va_cell_npics), "2");
  EXPECT_EQ(box->get_strip(), nullptr);

  EXPECT_EQ(set.find_by_type(tc_int), 1);  // the default, not the first
  EXPECT_EQ(set.find_by_type(tc_date), 2);
  EXPECT_EQ(set.find_by_type(tc_num), -1);
  EXPECT_EQ(set.find_by_name(nullptr), nullptr);
  EXPECT_EQ(set.find_by_name(""), nullptr);
  EXPECT_THROW(set.get(5), demand_error);
  EXPECT_THROW(set.get(-1), demand_error);
}

TEST_F(ViewerFile, FirstOfTypeWithoutDefaultAndLaterNameWins) {
  VSpecSet set;
  EXPECT_FALSE(set.load("w.xml", dir_));  // not written yet
  ASSERT_TRUE(set.load(write("w.xml", viewers(R"(
    <viewer class="text" type="int" name="same" default="0" format="a"/>
    <viewer class="text" type="int" name="same" default="0" format="b"/>
    <viewer class="text" type="int" default="00"/>
  )"))));
  EXPECT_EQ(set.size(), 3);
  // None of the three is a default, so the first index is returned. If "00" were taken as true,
  // the result would be 2.
  EXPECT_EQ(set.find_by_type(tc_int), 0);
  // Both entries named "same" stay in the set; the name leads to the later one, and the earlier is
  // still reached by index.
  EXPECT_STREQ(set.find_by_name("same")->get_format(), "b");
  EXPECT_STREQ(set.get(0)->get_format(), "a");
}

TEST_F(ViewerFile, BadOrMissingFilesLeaveAnEmptyRegistry) {
  VSpecSet set;
  const std::string good =
      write("good.xml", viewers(R"(<viewer type="int" name="n"/>)"));
  struct Case {
    const char* what;
    std::string path;
    bool error;  // an error on the thread's stack
  } cases[] = {
      {"missing", dir_ + "/none.xml", false},
      {"broken", write("broken.xml", "<viewers><viewer type=\"int\">"), true},
      {"empty", write("empty.xml", ""), true},
      {"wrong root", write("root.xml", "<list><viewer type=\"int\"/></list>"),
       false},
  };
  for (const Case& c : cases) {
    // Each round starts from a filled set, so the size of 0 after the failure shows that the old
    // entries were discarded.
    ASSERT_TRUE(set.load(good));
    ASSERT_EQ(set.size(), 1);
    // Without this, the error left by the "empty" case would still be there for "wrong root",
    // which expects none.
    clear_errors();
    EXPECT_FALSE(set.load(c.path)) << c.what;
    EXPECT_EQ(set.size(), 0) << c.what;
    EXPECT_EQ(set.find_by_name("n"), nullptr) << c.what;
    EXPECT_EQ(set.find_by_type(tc_int), -1) << c.what;
    EXPECT_EQ(any_errors(), c.error) << c.what;
  }
}

TEST_F(ViewerFile, LoadingAgainReplacesEverything) {
  VSpecSet set;
  ASSERT_TRUE(set.load(write("a.xml", viewers(R"(
    <viewer type="int" name="old" format="#,###"/>
    <viewer type="num" name="kept" format="old"/>
  )"))));
  ASSERT_TRUE(set.load(write("b.xml", viewers(R"(
    <viewer type="num" name="kept" format="new"/>
  )"))));
  EXPECT_EQ(set.size(), 1);
  EXPECT_EQ(set.find_by_name("old"), nullptr);
  // The type lookup must forget the old int viewer too, or it would return an index from the
  // previous file.
  EXPECT_EQ(set.find_by_type(tc_int), -1);
  EXPECT_STREQ(set.find_by_name("kept")->get_format(), "new");
}

// The shipped file: every type has a default, every format suits its
// type's maker, the pseudo-column viewers exist, names are unique.
TEST_F(ViewerFile, ShippedEnglishFile) {
  VSpecSet& set = vspec_registry();
  ASSERT_TRUE(set.load("viewers-0409.xml", QUARNEL_SOURCE_DATA_DIR));
  EXPECT_TRUE(no_errors());
  const std::set<std::string> kinds = {"void", "raw",   "text",
                                       "seq",  "strip", "cell"};
  std::set<std::string> names;
  for (int i = 0; i < set.size(); ++i) {
    const VSpec* s = set.get(i);
    // The trace comes before the null check on the name, so it needs its own fallback text.
    SCOPED_TRACE(s->get_name() ? s->get_name() : "(no name)");
    ASSERT_NE(s->get_class(), nullptr);
    EXPECT_TRUE(kinds.count(s->get_class()));
    ASSERT_NE(s->get_name(), nullptr);
    // Loading accepts duplicates and lets the later one win, so they have to be caught here.
    EXPECT_TRUE(names.insert(s->get_name()).second) << "duplicate name";
    ASSERT_NE(s->get_description(), nullptr);
    // Comparing with the raw attribute demands canonical spelling: "Date" would load as "date" and
    // fail here, and an unknown type would show up as void.
    EXPECT_STREQ(s->type_name(), s->element().attribute(va_viewer_type));
    auto maker = maker_from_typecode(s->type());
    EXPECT_TRUE(maker->set_format(s->get_format())) << s->get_format();
    const std::string cls = s->get_class();
    if (cls == "seq" || cls == "strip" || cls == "cell") {
      EXPECT_EQ(s->type(), tc_int);
    }
    if (cls == "strip") {
      ASSERT_NE(s->get_strip(), nullptr);
      for (int a : {va_strip_pic, va_strip_min, va_strip_max, va_strip_range})
        EXPECT_NE(s->get_strip()->attribute(a), nullptr);
    }
    if (cls == "cell") {
      ASSERT_NE(s->get_cell(), nullptr);
      EXPECT_NE(s->get_cell()->attribute(va_cell_pic), nullptr);
      EXPECT_NE(s->get_cell()->attribute(va_cell_npics), nullptr);
    }
  }
  for (int code = 0; code < kTypeCodeCount; ++code) {
    const int i = set.find_by_type(code);
    ASSERT_GE(i, 0) << typename_from_typecode(code);
    // find_by_type falls back to the first viewer of a type, so a valid index alone does not prove
    // that a default exists.
    EXPECT_TRUE(set.get(i)->is_default()) << typename_from_typecode(code);
  }
  for (const char* pseudo : {"seq", "flag"}) {
    const VSpec* s = set.find_by_name(pseudo);
    ASSERT_NE(s, nullptr) << pseudo;
    EXPECT_EQ(s->type(), tc_int);
    EXPECT_STREQ(s->get_description(), "-");
  }
}

}  // namespace
