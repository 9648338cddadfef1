/*
 * Checks how IniConfig turns text into sections and name=value pairs, converts values, tracks
 * changes, loads files and behaves under several threads. The syntax rules sit in one parameter
 * table: each case loads its text into a fresh IniConfig and makes a single lookup. File tests
 * write to a ScratchDir, and those that look at reported errors use a fixture with a per-thread
 * record. Setters change only the object in memory and mark it modified.
 */
#include "core/IniConfig.h"

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/ErrorContext.h"
#include "tests/core/os_test_util.h"

namespace {

// What get_string answers, as a string; "<null>" for NULL.
std::string get(IniConfig& c, const char* section, const char* key) {
  // A std::string must not be built from a null pointer, so "no value" gets a visible mark that
  // the table can compare with.
  const char* v = c.get_string(section, key);
  return v ? v : "<null>";
}

// The text is a std::string because one case holds a NUL byte and others are put together at run
// time. The pointers are not owned and must outlive the table.
struct SyntaxCase {
  const char* name;
  std::string text;
  const char* section;
  const char* key;
  const char* want;
};

class IniSyntax : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(IniSyntax, Lookup) {
  const SyntaxCase& c = GetParam();
  IniConfig config;
  config.load_text(c.text);
  EXPECT_EQ(get(config, c.section, c.key), c.want);
}

// This has a name of its own because the table keeps a pointer into it; a temporary would be gone
// by the time the test runs.
const std::string kLongValue(1500, 'v');

// Within a section the last of two equal keys wins, but of two sections with the same name only
// the first is searched. "[]" ends the section before it, so j does not land in S. Letters fold
// one to one: "ö" matches "Ö", but "ß" does not match "SS". The length 10 keeps the NUL byte and
// what follows it in the text. In LongLineStaysOne, "note=" and 1018 letters fill 1023 bytes, so
// "ID=M9L9" starts exactly behind the old cut.
INSTANTIATE_TEST_SUITE_P(
    Table, IniSyntax,
    ::testing::Values(
        SyntaxCase{"Blanks", "[Info]\n  ID = M4L17  \n", "info", "id", "M4L17"},
        SyntaxCase{"EmptyValue", "[Info]\nID=\n", "Info", "ID", "<null>"},
        SyntaxCase{"NoEquals", "[Info]\nID\n", "Info", "ID", "<null>"},
        SyntaxCase{"EmptyName", "[Info]\n = x\n", "Info", "", "<null>"},
        SyntaxCase{"SecondEquals", "[S]\na=b=c\n", "S", "a", "b=c"},
        SyntaxCase{"BeforeSection", "ID=M1L1\n[Info]\n", "Info", "ID", "<null>"},
        SyntaxCase{"HashComment", "[S]\n# k=v\nk=w\n", "S", "k", "w"},
        SyntaxCase{"SemicolonComment", "[S]\n  ;k=v\n", "S", "k", "<null>"},
        SyntaxCase{"CommentOnlyAtStart", "[S]\nk=v ;not a comment\n", "S", "k",
                   "v ;not a comment"},
        SyntaxCase{"BlankLines", "\n\n[S]\n\n   \nk=v\n\n", "S", "k", "v"},
        SyntaxCase{"DuplicateKeyLastWins", "[S]\nk=1\nK=2\n", "S", "k", "2"},
        SyntaxCase{"DuplicateSectionFirstWins", "[S]\nk=1\n[s]\nk=2\nj=3\n", "S",
                   "k", "1"},
        SyntaxCase{"DuplicateSectionOnlyFirstSearched", "[S]\nk=1\n[S]\nj=3\n",
                   "S", "j", "<null>"},
        SyntaxCase{"EmptySectionSwallows", "[S]\nk=1\n[]\nj=3\n", "S", "j",
                   "<null>"},
        SyntaxCase{"RestOfHeaderIgnored", "[S] trailing\nk=v\n", "S", "k", "v"},
        SyntaxCase{"HeaderWithoutBracket", "[S\nk=v\n", "S", "k", "v"},
        SyntaxCase{"CaseInsensitive", "[InFo]\nId=x\n", "INFO", "iD", "x"},
        SyntaxCase{"Latin1LettersFold", "[Größe]\nÄ=1\n", "GRÖSSE", "ä", "<null>"},
        SyntaxCase{"Latin1LettersFold2", "[GRÖßE]\nÄ=1\n", "größe", "ä", "1"},
        SyntaxCase{"ValuesExact", "[S]\nk=MiXeD\n", "S", "k", "MiXeD"},
        SyntaxCase{"CrLf", "[S]\r\nk=v\r\nj=w\r\n", "S", "j", "w"},
        SyntaxCase{"CrOnly", "[S]\rk=v\rj=w", "S", "k", "v"},
        SyntaxCase{"NoFinalNewline", "[S]\nk=v", "S", "k", "v"},
        SyntaxCase{"Bom", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
        SyntaxCase{"Latin1Converted", "[S]\nk=caf\xE9\n", "S", "k", "café"},
        SyntaxCase{"Utf8Kept", "[S]\nk=€ “x”\n", "S", "k", "€ “x”"},
        SyntaxCase{"NulLineIgnored", std::string("[S]\nk=a\0b\n", 10), "S", "k",
                   "<null>"},
        // A line beyond 1023 bytes is one line: nothing after the old cut
        // turns into a pair of its own.
        SyntaxCase{"LongLineStaysOne",
                   "[Info]\nnote=" + std::string(1018, 'x') + "ID=M9L9\n", "Info",
                   "ID", "<null>"},
        SyntaxCase{"LongValueWhole", "[S]\nk=" + kLongValue + "\n", "S", "k",
                   kLongValue.c_str()}),
    [](const ::testing::TestParamInfo<SyntaxCase>& info) {
      // The name becomes part of the test's name, so it must be unique in the table and made of
      // letters and digits, without blanks or dashes.
      return std::string(info.param.name);
    });

TEST(IniConfig, OverlongLineIsIgnoredWhole) {
  // The same from memory and from a file.
  IniConfig from_text;
  // "x=" and the value together exceed kMaxIniLine. The tail looks like a header and a pair, so it
  // would show if only the front of the line were dropped.
  from_text.load_text("[Info]\nID=M4L17\nx=" + std::string(kMaxIniLine, 'y') +
                      "[Info]ID=M9L9\nafter=ok\n");
  EXPECT_EQ(get(from_text, "Info", "ID"), "M4L17");
  EXPECT_EQ(get(from_text, "Info", "x"), "<null>");
  EXPECT_EQ(get(from_text, "Info", "after"), "ok");

  ScratchDir dir;
  // Unlike the text above, the file has no newline after its last pair, which must still be found.
  spit(dir.file("ref.qnr"), "[Info]\nID=M4L17\nx=" + std::string(kMaxIniLine, 'y') +
                                "[Info]ID=M9L9\nafter=ok");
  IniConfig from_file(dir.file("ref.qnr"));
  ASSERT_TRUE(from_file.loaded());
  EXPECT_EQ(get(from_file, "Info", "ID"), "M4L17");
  EXPECT_EQ(get(from_file, "Info", "x"), "<null>");
  EXPECT_EQ(get(from_file, "Info", "after"), "ok");
}

TEST(IniConfig, TypedGetters) {
  IniConfig c;
  c.load_text(
      "[S]\nt=TRUE\nf=false\ny=yes\nn=  -12abc\np=+7\nw=abc\n"
      "big=99999999999\nsmall=-99999999999\n");
  EXPECT_TRUE(c.get_bool("S", "t", false));
  EXPECT_FALSE(c.get_bool("S", "f", true));
  // "yes" is neither TRUE nor FALSE, so the default decides; the two calls with opposite defaults
  // show it.
  EXPECT_TRUE(c.get_bool("S", "y", true));
  EXPECT_FALSE(c.get_bool("S", "y", false));
  EXPECT_TRUE(c.get_bool("S", "missing", true));
  // Leading blanks are skipped and reading stops at the first character that is no digit. A value
  // without digits gives 0, not the default, which is for missing keys. Values out of range stop
  // at the limits of int.
  EXPECT_EQ(c.get_int("S", "n", 5), -12);
  EXPECT_EQ(c.get_int("S", "p", 5), 7);
  EXPECT_EQ(c.get_int("S", "w", 5), 0);
  EXPECT_EQ(c.get_int("S", "big", 5), INT_MAX);
  EXPECT_EQ(c.get_int("S", "small", 5), INT_MIN);
  EXPECT_EQ(c.get_int("S", "missing", 5), 5);
  EXPECT_STREQ(c.get_string("S", "missing", "dflt"), "dflt");
  EXPECT_EQ(c.get_string("S", "missing"), nullptr);
  EXPECT_EQ(c.get_string_copy("S", "missing"), std::nullopt);
  EXPECT_EQ(c.get_string_copy("S", "missing", "d"), "d");
  EXPECT_EQ(c.get_string_copy("S", "t"), "TRUE");
}

TEST(IniConfig, SettersReportChangesAndMarkModified) {
  IniConfig c;
  c.load_text("[S]\nk=v\n");
  EXPECT_FALSE(c.modified());
  // Names ignore case, so this reaches the existing pair, and writing an equal value is no change.
  EXPECT_FALSE(c.set_string("s", "K", "v"));  // same value
  EXPECT_FALSE(c.modified());
  EXPECT_TRUE(c.set_string("S", "k", "w"));
  EXPECT_TRUE(c.modified());
  // A section that does not exist yet is created, behind those already there.
  EXPECT_TRUE(c.set_int("New", "n", -3));
  EXPECT_TRUE(c.set_bool("New", "b", true));
  EXPECT_EQ(get(c, "new", "n"), "-3");
  EXPECT_EQ(get(c, "new", "b"), "TRUE");
  EXPECT_EQ(c.get_int("new", "n", 0), -3);
  std::vector<ConfigSection> sections = c.sections();
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[1].name(), "New");
  EXPECT_EQ(sections[0].pairs().size(), 1u);
  testing::internal::CaptureStderr();
  std::thread([] {  // no per-thread record: the log line goes to stderr
    IniConfig c2;
    // c2 ends with the lambda while it is still modified, and its destruction writes the message
    // checked below.
    c2.set_string("S", "k", "v");
  }).join();
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "destroying modified profile; changes lost"),
            std::string::npos);
}

TEST(IniConfig, PiecesOnTheirOwn) {
  NameValuePair p("  name  =  a value  ");
  EXPECT_TRUE(p.is_valid());
  EXPECT_EQ(p.name(), "name");
  EXPECT_EQ(p.value(), "a value");
  // A pair needs a value as well as a name, which is why "ID=" reads as missing in the table
  // above.
  EXPECT_FALSE(NameValuePair("novalue=").is_valid());
  EXPECT_FALSE(NameValuePair("noequals").is_valid());

  ConfigSection s("Quarnel Account");
  EXPECT_TRUE(s.set(NameValuePair("Name=Home")));
  EXPECT_FALSE(s.set(NameValuePair("name=Home")));
  EXPECT_TRUE(s.set(NameValuePair("NAME=Work")));
  EXPECT_STREQ(s.value("name"), "Work");
  // The cast gives the null pointer the type const char*, so that form of find is called; a null
  // name finds nothing.
  EXPECT_EQ(s.find(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(s.value("missing"), nullptr);
  // Setting a name in another case replaced the pair instead of adding a second one.
  EXPECT_EQ(s.pairs().size(), 1u);
}

class IniFiles : public WithTls {};

TEST_F(IniFiles, LoadAndReload) {
  ScratchDir dir;
  std::string path = dir.file("list.qnr");
  spit(path, "[Info]\nID = M4L17\n");
  IniConfig c(path);
  EXPECT_TRUE(c.loaded());
  EXPECT_EQ(c.file_name(), path);
  EXPECT_EQ(get(c, "Info", "ID"), "M4L17");

  spit(path, "[Info]\nID = M5L1\n");
  EXPECT_TRUE(c.load());  // the stored name
  // Reloading replaces the earlier content.
  EXPECT_EQ(get(c, "Info", "ID"), "M5L1");
  EXPECT_TRUE(no_errors());
}

TEST_F(IniFiles, MissingFileFailsQuietlyAndKeepsWhatWasHeld) {
  ScratchDir dir;
  std::string path = dir.file("a.qnr");
  spit(path, "[Info]\nID=M1L2\n");
  IniConfig c(path);
  EXPECT_FALSE(c.load(dir.file("missing.qnr")));
  EXPECT_FALSE(c.loaded());
  EXPECT_EQ(c.file_name(), "");
  // The failed load clears the flag and the file name, but the pairs from the first file stay.
  EXPECT_EQ(get(c, "Info", "ID"), "M1L2");
  EXPECT_TRUE(no_errors());
  // Without a stored name there is nothing to load.
  EXPECT_FALSE(c.load());
}

TEST_F(IniFiles, UnreadableFileIsReported) {
  ScratchDir dir;
  IniConfig c;
  EXPECT_FALSE(c.load(dir.path()));  // a folder reads as nothing: an error
  // Fatal, because the last line dereferences the newest error.
  ASSERT_FALSE(no_errors());
  EXPECT_EQ(last_error_code(), kErrSystem);
  EXPECT_STREQ(thread_errors().get(-1)->arg(0), std::to_string(EISDIR).c_str());
}

TEST(IniConfig, ReadersAndWritersOnManyThreads) {
  IniConfig c;
  c.load_text("[S]\nk=0\n");
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        // The readers ask for a copy, which does not depend on the stored value that the main
        // thread keeps replacing.
        std::optional<std::string> v = c.get_string_copy("S", "k");
        if (!v || v->empty()) ++bad;
      }
    });
  }
  for (int i = 1; i <= 2000; ++i) c.set_int("S", "k", i);
  // This must come before the joins, as the readers loop until they see it.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad, 0);
  // The main thread is the only writer, so its last value has to be the one left.
  EXPECT_EQ(c.get_int("S", "k", 0), 2000);
}

}  // namespace
