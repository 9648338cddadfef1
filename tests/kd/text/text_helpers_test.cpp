/*
 * Pins the exact results of the text helpers: plurals, eliding, escaping, splitting, searching,
 * label fitting and the string lists. Several tests run one loop over a table of rows, and helpers
 * that edit in place get a fresh std::string for each row. Label fitting is given a byte-counting
 * width function, so no font is involved. The last test needs real widgets and builds its own
 * QApplication.
 */
#include "client/kd/text/TextHelpers.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/ElementTree.h"
#include "core/Tape.h"

namespace {

TEST(TextHelpers, MakePluralAndFormatCount) {
  struct Case {
    const char* noun;
    int count;
    const char* want;
  };
  // A final y becomes ies, a final s gains es, and x takes a plain s. Upper-case nouns get
  // upper-case endings. A slash separates an explicit singular and plural; when the plural part is
  // empty, as in x/, the rule is applied to the singular.
  const Case cases[] = {
      {"list", 2, "lists"},       {"LIST", 2, "LISTS"},
      {"box", 2, "boxs"},         {"entry", 2, "entries"},
      {"ENTRY", 0, "ENTRIES"},    {"BUS", 2, "BUSES"},
      {"bus", 3, "buses"},        {"person/people", 2, "people"},
      {"person/people", 1, "person"}, {"row", 1, "row"},
      {"caf\xC3\xA9", 2, "caf\xC3\xA9s"}, {"CAF\xC3\x89", 2, "CAF\xC3\x89S"},
      {"", 2, "s"},               {"x/", 2, "xs"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MakePlural(c.noun, c.count), c.want) << c.noun << " " << c.count;
  EXPECT_EQ(FormatCount(0, "row"), "No rows");
  EXPECT_EQ(FormatCount(1, "row"), "1 row");
  EXPECT_EQ(FormatCount(12, "entry"), "12 entries");
  // A negative count takes the plural, so -1 gives people although 1 gives person.
  EXPECT_EQ(FormatCount(-1, "person/people"), "-1 people");
}

TEST(TextHelpers, ElideText) {
  struct Case {
    const char* text;
    int max;
    bool changed;
    const char* want;
  };
  // The limit counts characters, not bytes, and includes the three dots: 12 leaves 9 for text, so
  // "Alpha bet" is cut back to the word end. Below three the dots still come whole, longer than
  // the limit.
  const Case cases[] = {
      {"Alpha beta gamma", 12, true, "Alpha..."},
      {"The quick brown fox", 12, true, "The quick..."},
      {"Short", 12, false, "Short"},
      {"Exactly12chr", 12, false, "Exactly12chr"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 5, true, "\xC3\xA9\xC3\xA9..."},
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 4, false,
       "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
      {"abcdef", 2, true, "..."},
  };
  for (const Case& c : cases) {
    std::string t = c.text;
    EXPECT_EQ(ElideText(t, c.max), c.changed) << c.text;
    EXPECT_EQ(t, c.want) << c.text;
  }
}

TEST(TextHelpers, EscapeAndSubstitute) {
  EXPECT_EQ(EscapeXml("a<b & 'c'"), "a&lt;b &amp; &apos;c&apos;");
  // An ampersand is escaped even where it begins an entity, so escaping twice changes the text
  // twice.
  EXPECT_EQ(EscapeXml("\"&amp;\">"), "&quot;&amp;amp;&quot;&gt;");
  std::string t = "Hello $name$, $name$! $other$";
  SubstituteEscaped(t, "$name$", "<Bob>");
  EXPECT_EQ(t, "Hello &lt;Bob&gt;, &lt;Bob&gt;! $other$");

  ElementTree e("x");
  const char* pairs[] = {"who", "Ann", "what", "lists", nullptr};
  e.setAttributes(pairs);
  std::string s = "$who$ keeps $what$ ($who$) $none$";
  SubstituteElementAttributes(s, e);
  EXPECT_EQ(s, "Ann keeps lists (Ann) $none$");
}

TEST(TextHelpers, CollapseWhitespace) {
  struct Case {
    const char* text;
    const char* want;
  };
  // A newline becomes a space, but vanishes at the start or after a space. Only one vanishes that
  // way: in the fourth row the second newline still becomes a space, which leaves two.
  const Case cases[] = {
      {"a\tb\nc", "a b c"},     {"\nstart", "start"},
      {"a \nb", "a b"},         {"a \n\nb", "a  b"},
      {"a\n\nb", "a b"},        {"\n\nx", " x"},
      {"plain text", "plain text"},
  };
  for (const Case& c : cases) {
    std::string t = c.text;
    CollapseWhitespace(t);
    EXPECT_EQ(t, c.want) << c.text;
  }
}

TEST(TextHelpers, DescribeVisitorPolicy) {
  struct Case {
    int16_t read, edit, manage;
    const char* want;
  };
  // Level 3 reads as anyone can, 2 as sign up to, 1 as apply to. Without read access the other two
  // levels are not mentioned.
  const Case cases[] = {
      {0, 3, 1, "no visitor access"},
      {3, 0, 0, "anyone can read, no visitor editing"},
      {2, 1, 1, "sign up to read, apply to edit, apply to manage"},
      {1, 2, 3, "apply to read, sign up to edit"},
      {-1, 7, 2, "no visitor access"},
      {3, -1, 9, "anyone can read, no visitor editing"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DescribeVisitorPolicy(c.read, c.edit, c.manage), c.want);
}

TEST(TextHelpers, SplittingAndFinding) {
  std::string base;
  int n = 0;
  SplitTrailingNumber("Name 12", base, n);
  EXPECT_EQ(base, "Name");
  EXPECT_EQ(n, 12);
  // None of these splits: the space or the digits are missing, the value overflows an int, or a
  // letter follows. The whole text is then the base.
  for (const char* whole : {"Name12", "Name ", "12", "Name 99999999999", " 5x"}) {
    SplitTrailingNumber(whole, base, n);
    EXPECT_EQ(base, whole);
    EXPECT_EQ(n, -1);
  }
  SplitTrailingNumber(" 5", base, n);
  EXPECT_EQ(base, "");
  EXPECT_EQ(n, 5);

  std::string l, r;
  EXPECT_TRUE(SplitAtChar("a=b=c", l, r, '='));
  EXPECT_EQ(l + "|" + r, "a|b=c");
  // Without a separator the right part is cleared, here of the b=c from the call before.
  EXPECT_FALSE(SplitAtChar("abc", l, r, '='));
  EXPECT_EQ(l + "|" + r, "abc|");

  std::vector<std::string> v;
  // The result counts the lines found, 3, while the vector is padded to the 5 asked for.
  EXPECT_EQ(SplitLines("a\n\nb", v, 5), 3);
  EXPECT_EQ(v, (std::vector<std::string>{"a", "", "b", "", ""}));
  v.clear();
  EXPECT_EQ(SplitLines("", v), 0);
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(SplitLines("x\n", v), 1);

  int index = -1;
  EXPECT_EQ(FindLine("one\nTwo\nthree", "two", '\n', &index), 4);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(FindLine("one,two", "tw", ','), -1);
  // An empty search text matches the empty item between the commas.
  EXPECT_EQ(FindLine("a,,b", "", ',', &index), 2);
  EXPECT_EQ(index, 1);
}

TEST(TextHelpers, FitListLabel) {
  auto width = [](std::string_view s) { return static_cast<int>(s.size()); };
  std::vector<std::string> items = {"Name", "Age", "City"};
  EXPECT_EQ(FitListLabel(100, "Structure", items, width), "Structure (Name, Age, City)");
  // The full label is exactly 27 wide and is not taken at a limit of 27; the shortened one needs
  // 24.
  EXPECT_EQ(FitListLabel(27, "Structure", items, width), "Structure (Name, Age...)");
  EXPECT_EQ(FitListLabel(22, "Structure", items, width), "Structure (Name...)");
  EXPECT_EQ(FitListLabel(5, "Structure", items, width), "Structure");
  EXPECT_EQ(FitListLabel(100, "Users", {}, width), "Users");
}

TEST(TextHelpers, TemplateNamesTapesAndLists) {
  EXPECT_TRUE(IsTemplateName("Project Template"));
  EXPECT_TRUE(IsTemplateName("template: tasks"));
  EXPECT_FALSE(IsTemplateName("Templates"));
  EXPECT_FALSE(IsTemplateName("MyTemplate"));

  StrTape tape;
  tape << "one " << 2;
  EXPECT_EQ(TapeToString(tape), "one 2");

  EXPECT_EQ(AgeClusterNames().GetCount(), 23);
  EXPECT_EQ(AgeClusterNames().GetAt(16), "Today");
  EXPECT_EQ(AgeClusterNames().GetAt(8), "Sunday");
  EXPECT_EQ(SortUpWords().GetCount(), 10);
  EXPECT_EQ(SortUpWords().GetAt(1), "(A to Z)");
  EXPECT_EQ(SortDownWords().GetAt(5), "(new to old)");
  EXPECT_EQ(SortUpWords().GetAt(2), "");
  EXPECT_EQ(FlagSortWords().GetAt(1), "(new, then old)");
  EXPECT_EQ(ClusterModeNames().GetAt(7), "Week");
  EXPECT_THROW(ClusterModeNames().GetAt(8), std::out_of_range);
  EXPECT_THROW(ClusterModeNames().GetAt(-1), std::out_of_range);
  // Two lines padded to four entries, so index 3 is valid and empty.
  CStringListRes padded("a\nb", 4);
  EXPECT_EQ(padded.GetCount(), 4);
  EXPECT_EQ(padded.GetAt(3), "");
}

}  // namespace

#include <QApplication>
#include <QComboBox>

#include "client/kd/ui/StringListCombo.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/res/strings.h"

namespace {

TEST(StringLists, Combo) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  // Declared before the combo box, so it is destroyed after it; a widget needs a living
  // application.
  QApplication app(argc, argv);
  QComboBox combo;
  FillComboFromStringList(&combo, IDS_CLUSTER_MODES);
  ASSERT_EQ(combo.count(), 8);
  EXPECT_EQ(combo.itemText(0).toStdString(), "Don't group");
  EXPECT_EQ(combo.itemText(7).toStdString(), "Week");

}

}  // namespace
