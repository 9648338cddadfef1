/*
 * Tests the text catalogs, files in which a line with a dot and a name opens an entry and the
 * lines below it are its text. The tests go from parsing, through saving and the choice of a
 * language's file, to the callers: messages whose string table text is an "@" key into the system
 * catalog, and column names learned from the user. The last tests load the catalogs from the
 * source data folder and check that they hold what the program looks up. The system catalog is
 * shared by the whole process, so a test that fills it empties it again.
 */
#include "client/kd/text/TextCatalog.h"

#include <gtest/gtest.h>

#include "client/ccore/TVal.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/res/strings.h"
#include "core/fileutils.h"
#include "tests/kd/kd_test_dir.h"

namespace {

TEST(TextCatalog, EntriesCommentsAndNames) {
  CTextCatalog c;
  // A comment line ends the entry, so "lost line" belongs to nothing, and a dot without a name
  // opens no entry, which drops "orphan". Names lose their outer spaces but keep their case. That
  // leaves A, B, Spaced, spaced and Dup: five entries, with the second Dup replacing the first.
  c.LoadText(
      ".A\nline one\nline two\n#comment\nlost line\n.B\nonly\n"
      ".  Spaced  \nx\n.spaced\ny\n.\norphan\n.Dup\nfirst\n.Dup\nsecond\n");
  EXPECT_EQ(c.Lookup("A"), "line one\nline two\n");
  EXPECT_EQ(c.Lookup("B"), "only\n");
  EXPECT_EQ(c.LookupTrimmed("B"), "only");
  EXPECT_EQ(c.Lookup("Spaced"), "x\n");
  EXPECT_EQ(c.Lookup("spaced"), "y\n");
  EXPECT_EQ(c.Lookup("Dup"), "second\n");
  EXPECT_EQ(c.Lookup("missing"), "");
  EXPECT_FALSE(c.Has(""));
  EXPECT_EQ(c.size(), 5u);
}

TEST(TextCatalog, LineEndsEncodingsAndLongLines) {
  CTextCatalog c;
  // A line is cut after 2047 bytes. The 2046 letters leave room for one of the euro sign's three
  // bytes; that broken piece is dropped too, and "tail" is lost with the rest of the line.
  std::string long_line(2046, 'a');
  long_line += "\xE2\x82\xAC";  // the euro sign straddles byte 2047
  long_line += "tail";
  c.LoadText(".crlf\r\none\r\ntwo\r\n.latin\ncaf\xE9\n.long\n" + long_line +
             "\n.last\nkept\nno end");
  EXPECT_EQ(c.Lookup("crlf"), "one\ntwo\n");
  // The lone byte E9 is not valid UTF-8, so the line is taken as Latin-1 and converted.
  EXPECT_EQ(c.Lookup("latin"), "caf\xC3\xA9\n");
  EXPECT_EQ(c.Lookup("long"), std::string(2046, 'a') + "\n");
  // A last piece without a line end is not read from memory...
  EXPECT_EQ(c.Lookup("last"), "kept\n");

  // ...but is from a file.
  TestDir dir;
  dir.write("cat.txt", ".last\nkept\nno end");
  CTextCatalog f;
  ASSERT_TRUE(f.Load(dir / "cat.txt"));
  EXPECT_EQ(f.Lookup("last"), "kept\nno end\n");
  EXPECT_FALSE(f.Load(dir / "none.txt"));
  // A failed Load leaves the catalog empty and does not keep the earlier file's entries.
  EXPECT_EQ(f.size(), 0u);
}

TEST(TextCatalog, SaveLoadRoundTripAndDirty) {
  TestDir dir;
  dir.write("colnames.txt", ".text\nName\n");
  CTextCatalog c;
  ASSERT_TRUE(c.Load(dir / "colnames.txt"));
  EXPECT_FALSE(c.dirty());
  EXPECT_TRUE(c.Save());  // nothing to do
  c.SetEntry("int", "Count\nAge\n");
  c.SetEntry("text", "Name\nCaf\xC3\xA9\n");
  EXPECT_TRUE(c.dirty());
  ASSERT_TRUE(c.Save());
  EXPECT_FALSE(c.dirty());
  // Entries are written in order of name, so "int" comes before "text" although it was added
  // later.
  EXPECT_EQ(dir.read("colnames.txt"), ".int\nCount\nAge\n.text\nName\nCaf\xC3\xA9\n");
  CTextCatalog again;
  ASSERT_TRUE(again.Load(dir / "colnames.txt"));
  EXPECT_EQ(again.entries(), c.entries());
  EXPECT_TRUE(c.Save(dir / "copy.txt"));
  EXPECT_EQ(dir.read("copy.txt"), dir.read("colnames.txt"));
  EXPECT_FALSE(c.Save(dir / "no/such/folder/x.txt"));
}

TEST(TextCatalog, LocalizeFileName) {
  TestDir dir;
  const std::string mine = user_language_id();
  EXPECT_EQ(LocalizeFileName(dir / "plain.txt"), dir / "plain.txt");
  // Without a file for the user's language the name falls back to 0409, whether or not that file
  // exists.
  EXPECT_EQ(LocalizeFileName(dir / "qnsys-%s.txt"), dir / "qnsys-0409.txt");
  dir.write("qnsys-" + mine + ".txt", ".x\n");
  EXPECT_EQ(LocalizeFileName(dir / "qnsys-%s.txt"), dir / ("qnsys-" + mine + ".txt"));
}

TEST(MessageKeys, AtKeysAndMissingText) {
  theSysCatalog().LoadText(".SERVERMISMATCH_WARNING\nThe <b>server</b> differs.\n");
  EXPECT_EQ(LoadMessageString(IDW_SERVER_MISMATCH), "The <b>server</b> differs.\n");
  EXPECT_EQ(LoadMessageString(IDS_APP_NAME), "Quarnel");
  EXPECT_EQ(LoadMessageString(-5), "");
  // This message's key has no entry in the catalog loaded above, so the text returned names the
  // missing key instead of being empty.
  std::string missing = LoadMessageString(IDW_VIEW_APP_FILES);
  EXPECT_NE(missing.find("<B>'VIEWAPPFILES'</B> is missing"), std::string::npos) << missing;
  // No report address is set up: no link that leads nowhere.
  EXPECT_EQ(missing.find("mailto:"), std::string::npos) << missing;
  EXPECT_EQ(missing.find("$bug"), std::string::npos) << missing;
  EXPECT_EQ(LoadSysMessage("SERVERMISMATCH_WARNING"), "The <b>server</b> differs.\n");
  theSysCatalog().LoadText("");
}

TEST(RememberColumnName, LearnsNewBaseNamesOnce) {
  CTextCatalog names, colnames;
  names.LoadText(".text\nTitle\nName\n");
  RememberColumnName("text", "name 2", names, colnames);  // offered already
  EXPECT_FALSE(colnames.dirty());
  // The trailing number is dropped before the name is learned, so "Colour 3" is stored as
  // "Colour". The comparison ignores case, which is why "COLOUR" adds nothing after it.
  RememberColumnName("text", "Colour 3", names, colnames);
  RememberColumnName("text", "COLOUR", names, colnames);
  colnames.SetEntry("int", "Count");  // no line end yet
  // The missing line end must be added before the new name, or the two would run together as
  // "CountAge".
  RememberColumnName("int", "Age", names, colnames);
  EXPECT_EQ(colnames.Lookup("text"), "Colour\n");
  EXPECT_EQ(colnames.Lookup("int"), "Count\nAge\n");
  EXPECT_TRUE(colnames.dirty());
}

}  // namespace

namespace {

// The installed system catalog holds every entry the shell names.
TEST(InstalledCatalog, HoldsEveryNamedEntry) {
  CTextCatalog c;
  ASSERT_TRUE(c.Load(std::string(QUARNEL_SOURCE_DATA_DIR) + "/qnsys-%s.txt"));
  for (const char* name :
       {"ERX_BADXML", "ERX_BADSITE", "ERX_NOSERVER", "ERX_BADLOGIN", "ERX_NOUPDATE_READER",
        "ERX_WRONGSERVER", "ERX_PWCHANGED", "ERX_BADSERVER", "ERX_NOPOST", "ERROR_WIN32",
        "ERROR_EXPL", "ERROR_HELP", "VERCHECK_CURRENT", "VERCHECK_NEEDUPDATE",
        "VERCHECK_MINORUPDATE", "VERCHECK_NEWER", "VERCHECK_NOACCESS", "VERCHECK_BADRESP",
        "RECOVERY_REPORT", "REPORT_POP", "NOADDRESS", "NOGROUPS"})
    EXPECT_FALSE(c.LookupTrimmed(name).empty()) << name;
  // Every "@" key of the string table names an entry.
  for (size_t i = 0; i < kd_strings::kStringCount; ++i) {
    const char* text = kd_strings::kStrings[i].text;
    if (text[0] == '@') {
      EXPECT_TRUE(c.Has(text + 1)) << text;
    }
  }
  EXPECT_NE(c.Lookup("ERX_NOPOST").find("$server$"), std::string::npos);
}

}  // namespace

// The shipped names and samples catalogs: every column type a user can
// choose has names to offer and samples that read as values of the type.
TEST(ShippedCatalogs, NamesAndSamplesForEveryColumnType) {
  CTextCatalog names, samples;
  ASSERT_TRUE(names.Load(std::string(QUARNEL_SOURCE_DATA_DIR) + "/qnnames-%s.txt"));
  ASSERT_TRUE(samples.Load(std::string(QUARNEL_SOURCE_DATA_DIR) + "/qnsamples-%s.txt"));
  // The loop relies on the type codes from tc_string to tc_person having no gaps; a code without a
  // name stops the test.
  for (int type = tc_string; type <= tc_person; ++type) {
    const char* name = typename_from_typecode(type);
    ASSERT_NE(name, nullptr) << type;
    SCOPED_TRACE(name);
    std::vector<std::string> offered, shown;
    SplitLines(names.Lookup(name), offered);
    SplitLines(samples.Lookup(name), shown);
    // Blank lines must not count towards the minimum numbers below.
    std::erase(offered, std::string());
    std::erase(shown, std::string());
    EXPECT_GE(offered.size(), 3u);
    EXPECT_GE(shown.size(), 2u);
    for (const std::string& s : shown)
      EXPECT_NE(eval_str(s.c_str(), type), nullptr) << "sample '" << s << "'";
  }
}
