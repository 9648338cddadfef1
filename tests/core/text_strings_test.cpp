/*
 * Checks the text helpers on which names, pasted cells, sorting and file paths depend. Most tests
 * are tables: each row gives an input and the expected result, and one loop runs them all, naming
 * the row on failure where the text alone doesn't. Non-ASCII samples run through the tables
 * because limits and widths count characters, not bytes. Two tests compare functions with each
 * other: measure_gridstr with sliceup, and natural_key with natural_compare. Those pairs have to
 * be changed together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/ErrorContext.h"
#include "core/utils.h"

namespace {

// Null is a value of its own: equal only to null and ordered before the empty text. Folding covers
// ASCII and Latin-1 letters, so other scripts must match exactly.
TEST(StringCompare, NullRulesAndFolding) {
  const char* null = nullptr;
  EXPECT_TRUE(str_equal(null, null));
  EXPECT_FALSE(str_equal(null, ""));
  EXPECT_FALSE(str_equal("", null));
  EXPECT_TRUE(str_equal(std::string("abc"), "abc"));
  EXPECT_FALSE(str_equal("abc", "abd"));

  EXPECT_TRUE(str_iequal("Straße", "STRAßE"));
  EXPECT_TRUE(str_iequal("École Ürün", "éCOLE üRÜN"));  // Latin-1 letters
  EXPECT_FALSE(str_iequal("Ωmega", "ωmega"));  // Greek is not folded
  EXPECT_FALSE(str_iequal("÷", "×"));          // not letters, not folded
  EXPECT_FALSE(str_iequal(null, "a"));
  EXPECT_TRUE(str_iequal(null, null));

  EXPECT_EQ(-1, str_icompare(null, ""));
  EXPECT_EQ(1, str_icompare("", null));
  EXPECT_EQ(0, str_icompare(null, null));
  EXPECT_EQ(0, str_icompare("Hello", "hELLO"));
  // Folding comes before ordering. By raw bytes "Banana" would be first, because capitals precede
  // small letters in ASCII.
  EXPECT_EQ(-1, str_icompare("apple", "Banana"));
  EXPECT_EQ(1, str_icompare("é", "Z"));  // by code point, after ASCII
  EXPECT_EQ(-1, str_icompare("ab", "abc"));
  // A byte that is not UTF-8 orders after every character.
  EXPECT_EQ(1, str_icompare("\xE9", "\xF4\x8F\xBF\xBF"));
  // The byte E9 is the code of é in Latin-1, but in UTF-8 that letter takes two bytes, so a lone
  // E9 must not match it.
  EXPECT_FALSE(str_iequal("\xE9", "é"));

  // ÿ and ß stay as they are: the capital of ÿ lies outside Latin-1, and ß has no single capital
  // there.
  EXPECT_EQ("ÀÉÎ ÿ ß ΩX", str_upper("àéî ÿ ß Ωx"));
  EXPECT_EQ(nullptr, str_dup(nullptr));
  // The returned object owns the copy. It lives until the end of this statement, so get() stays
  // valid for the comparison.
  EXPECT_STREQ("copy", str_dup("copy").get());
}

TEST(StringBlanks, BlankTrimAndLineEnds) {
  EXPECT_TRUE(is_blank(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\r\n\v\f"));
  EXPECT_FALSE(is_blank(" a "));
  EXPECT_EQ("a b", trim_blanks("  \ta b\r\n"));
  EXPECT_EQ("", trim_blanks(" \n "));

  // Only a CR directly before an LF is removed, in one pass. "c\r\r\n" therefore loses one CR and
  // ends in "\r\n", which is not converted a second time.
  std::string text = "a\r\nb\nc\r\r\n";
  crlf_to_lf(text);
  EXPECT_EQ("a\nb\nc\r\n", text);
  text = "a\r\nb\nc\r";
  // A lone LF is kept, unlike the LF of a CR LF pair.
  crlf_to_cr(text);
  EXPECT_EQ("a\rb\nc\r", text);
  EXPECT_EQ("x\ny", crlf_to_lf_copy("x\r\ny"));
  // The pair already in the text must not grow to "\r\r\n"; only the bare LFs gain a CR.
  EXPECT_EQ("\r\na\r\nb\r\n\r\n", lf_to_crlf_copy("\na\r\nb\n\n"));
}

// The word runs to the first character that is not a letter, a digit or one of the joining marks
// such as "-" and ".". It has to start at the first character, so a text that opens with a
// quotation mark gives nothing.
TEST(LeadingWord, Table) {
  struct Case {
    const char* text;
    // Counted in characters: with 3, "ééééé" gives three letters, which are six bytes.
    size_t max;
    const char* word;
  } cases[] = {
      {"Smith, John", 255, "Smith"},
      {"2006-06-27 x", 255, "2006-06-27"},
      {"v1.2-beta!", 255, "v1.2-beta"},
      {"Müller, Hans", 255, "Müller"},
      {"Пётр Иванов", 255, "Пётр"},
      {"東京タワー。", 255, "東京タワー"},
      {"“quoted”", 255, ""},
      {"abc€", 255, "abc"},
      {"ééééé", 3, "ééé"},  // characters, never half of one
      {"abcdef", 0, ""},
      {"\xC3", 255, ""},  // a lone lead byte is no letter
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.word, copy_leading_word(c.text, c.max)) << c.text;
}

// A single line end counts as a blank, and a run of empty lines becomes one paragraph break. With
// width 10, "the quick" takes 9 characters and "brown" would make it 15, so a new line starts
// there.
TEST(WordWrap, Table) {
  struct Case {
    const char* text;
    int width;
    // When set, a word longer than the width is broken. "abcdefghijkl x" at width 5 gives abcde,
    // fghij and then "kl x", as the remainder shares its line with the next word.
    bool cut;
    const char* wrapped;
  } cases[] = {
      {"the quick brown fox jumps", 10, false, "the quick|brown fox|jumps"},
      {"one\ntwo  three", 80, false, "one two three"},
      {"para one\n\npara two", 80, false, "para one||para two"},
      {"para one\r\n\r\n\r\npara two", 80, false, "para one||para two"},
      {"  leading and trailing  ", 80, false, "leading and trailing"},
      // A long word stands alone, without an empty line above it.
      {"abcdefghijkl x", 5, false, "abcdefghijkl|x"},
      {"ab abcdefghijkl", 5, false, "ab|abcdefghijkl"},
      {"abcdefghijkl x", 5, true, "abcde|fghij|kl x"},
      {"exactly10c next", 10, false, "exactly10c|next"},
      {"ab cd", 5, false, "ab cd"},
      {"ab cde", 5, false, "ab|cde"},
      // Characters, not bytes, and never half of one.
      {"äöü äöü", 7, false, "äöü äöü"},
      {"ééééééé", 3, true, "ééé|ééé|é"},
      {"日本語のテキスト", 4, true, "日本語の|テキスト"},
      // A width below 1 must not loop for ever.
      {"abc", 0, true, "a|b|c"},
      {"", 10, false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.wrapped, word_wrap(c.text, c.width, c.cut, "|")) << c.text;
  // The line break is the caller's string and may be longer than one character; it doesn't count
  // toward the width.
  EXPECT_EQ("a\r\nb", word_wrap("a b", 1, false, "\r\n"));
}

// measure_gridstr and sliceup must agree on the lines of every paste.
TEST(GridText, MeasureAndSliceAgree) {
  struct Case {
    const char* text;
    int rows, columns;
    // Whether the text ends in CR. Such a CR closes the last row and does not open another: "a\r"
    // is one row, while "\r\r" is two empty ones.
    bool ends_cr;
  } cases[] = {
      {"", 0, 0, false},
      {"a", 1, 1, false},
      {"a\r", 1, 1, true},
      {"a\tb\rc", 2, 2, false},
      {"\r", 1, 1, true},
      {"\r\r", 2, 1, true},
      {"a\r\rb", 3, 1, false},
      {"a\t\t\rb\r", 2, 3, true},
      {"x\ty\tz", 1, 3, false},
      {"\t", 1, 2, false},
      {"1\t2\r3\t4\r5\t6\r", 3, 2, true},
      {"a\nb\tc", 1, 2, false},  // LF is no line end here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    const GridShape shape = measure_gridstr(c.text);
    EXPECT_EQ(c.rows, shape.rows);
    EXPECT_EQ(c.columns, shape.columns);
    EXPECT_EQ(c.ends_cr, shape.ends_with_cr);
    std::vector<std::string_view> lines, fields;
    // The last argument drops an empty piece after the final separator, which matches how
    // measure_gridstr counts rows. Without it "a\r" would give two lines.
    EXPECT_EQ(shape.rows, sliceup(c.text, lines, '\r', true));
    int widest = 0;
    for (std::string_view line : lines)
      widest = std::max(widest, sliceup(line, fields, '\t'));
    // The column count is that of the widest line: "a\t\t\rb\r" has lines with 3 fields and 1
    // field, so it is 3. A text without lines has 0.
    EXPECT_EQ(shape.columns, widest);
  }
}

TEST(GridText, SliceupRules) {
  std::vector<std::string_view> parts;
  EXPECT_EQ(3, sliceup("a,b,", parts, ','));
  EXPECT_EQ((std::vector<std::string_view>{"a", "b", ""}), parts);
  // Only the one empty piece at the end goes. That is why ",," further down still gives 2 instead
  // of 3.
  EXPECT_EQ(2, sliceup("a,b,", parts, ',', true));
  EXPECT_EQ(1, sliceup("", parts, ','));
  EXPECT_EQ(0, sliceup("", parts, ',', true));
  // Asks for at least three pieces, with "-" as the filler. The return value counts the pieces
  // found, so it is 1 although the vector holds three.
  EXPECT_EQ(1, sliceup("a", parts, ',', false, 3, "-"));
  EXPECT_EQ((std::vector<std::string_view>{"a", "-", "-"}), parts);
  EXPECT_EQ(2, sliceup(",,", parts, ',', true));
  EXPECT_EQ(3, sliceup(",,", parts, ','));
}

// Digit runs compare by value, so 9 comes before 10 in "1.9" and "1.10". A run that starts with 0
// compares digit by digit instead, like a decimal fraction, which puts "05" before "5".
TEST(NaturalCompare, Orderings) {
  struct Case {
    const char* a;
    const char* b;
    bool fold;
    int expected;
  } cases[] = {
      {"file9", "file10", false, -1},
      {"file10", "file10", false, 0},
      {"05", "5", false, -1},  // a run after "0" compares digit by digit
      {"img012", "img12", false, -1},
      {"1.9", "1.10", false, -1},
      {"a b", "ab", false, 0},  // white space is skipped
      {" x", "x ", false, 0},
      {"", "a", false, -1},
      {"abc", "ABC", false, 1},
      {"abc", "ABC", true, 0},
      {"Zebra", "apple", false, -1},
      {"Zebra", "apple", true, 1},
      {"é", "É", true, 0},
      {"é", "z", false, 1},  // by code point, not as a signed byte
      {"x€", "xz", false, 1},
      {"ω", "Ω", true, 1},  // only Latin-1 letters fold
      {"a2b", "a2c", false, -1},
      {"a99b", "a100a", false, -1},
      {"v1.2.10", "v1.2.9", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(c.expected, natural_compare(c.a, c.b, c.fold));
    // Swapping the texts must flip the sign, or a sort that uses this comparison could go wrong.
    EXPECT_EQ(-c.expected, natural_compare(c.b, c.a, c.fold));
  }
  // Long equal digit runs (a pasted cell) are compared in one pass; a
  // comparison that rescans the rest of the run at every digit never ends.
  const std::string digits(300000, '7');
  EXPECT_EQ(-1, natural_compare(digits + "a", digits + "b"));
  // The leading 0 switches to digit by digit, so the 9 beats the 1 at the first difference. By
  // value the longer number would win and the result would be -1.
  EXPECT_EQ(1, natural_compare("0" + digits + "9", "0" + digits + "10"));
  // The blank is skipped even right after a long run of digits.
  EXPECT_EQ(0, natural_compare(digits + " x", digits + "x"));
  // With folding, A2 falls between a1 and a9. a09 comes before a1 because its run starts with 0,
  // and é1 comes after z1 by code point.
  std::vector<std::string> names = {"a100", "a9",   "a10",  "A2",  "a1",
                                    "b",    "a09",  "é1",   "z1"};
  std::sort(names.begin(), names.end(), [](const auto& x, const auto& y) {
    // std::sort needs a strict order, so texts that compare as 0 must give false here.
    return natural_compare(x, y, true) < 0;
  });
  EXPECT_EQ((std::vector<std::string>{"a09", "a1", "A2", "a9", "a10", "a100",
                                      "b", "z1", "é1"}),
            names);
}

// natural_key's bytes order texts as natural_compare does (memcmp, the
// shorter first when one is the start of the other), are equal exactly
// where it gives 0, and are never the start of another key: on a table of
// the cases where digit runs, white space, stray bytes and characters meet,
// then on many random texts from an alphabet of those pieces.
TEST(NaturalCompare, KeysOrderAsTheComparison) {
  // natural_key writes into the caller's buffer and returns the length used. The buffer gets the
  // size promised by natural_key_bound and is then cut to the real length, so that no padding
  // takes part in the comparison.
  auto key = [](std::string_view text) {
    std::string out(natural_key_bound(text.size()), '\0');
    const size_t n = natural_key(text, out.data());
    EXPECT_LE(n, natural_key_bound(text.size())) << text;
    out.resize(n);
    return out;
  };
  // std::string::compare may return any positive or negative number, while natural_compare gives
  // -1, 0 or 1.
  auto sign = [](int c) { return (c > 0) - (c < 0); };
  auto check = [&](std::string_view a, std::string_view b) {
    const std::string ka = key(a), kb = key(b);
    const int want = natural_compare(a, b);
    ASSERT_EQ(want, sign(ka.compare(kb))) << '"' << a << "\" vs \"" << b << '"';
    if (ka != kb) {
      // If the shared length were equal, the shorter key would be the start of the longer one, so
      // a difference has to appear within it.
      const size_t m = std::min(ka.size(), kb.size());
      ASSERT_NE(0, ka.compare(0, m, kb, 0, m)) << "a key starts another: " << a << " / " << b;
    }
  };
  using namespace std::string_literals;
  const std::string long_run(300, '7');  // a run whose length has a zero byte
  // The s suffix keeps what follows a zero byte: "a\0b"s has three bytes, while the plain literal
  // would end after the a.
  const std::string pairs[][2] = {
      {"file9", "file10"},        {"05", "5"},
      {"0", "00"},                {"01a", "012"},
      {"0 1", "01"},              {"1 2", "12"},
      {"5", "05"},                {"9", "0123"},
      {"99999999", "100000000"},  {"123456789", "123456788"},
      {long_run, long_run + "1"}, {long_run, "8" + long_run.substr(1)},
      {"5x", "x"},                {"5", "+"},
      {"0x", "/"},                {"99999999999", ":"},
      {"0", ""},                  {"a", "a "},
      {" x", "x "},               {"a b", "ab"},
      {"abc", "ABC"},             {"é", "z"},
      {"x€", "xz"},               {"ω", "Ω"},
      {"日本", "日本語"},         {"Müller, member 7", "Muller, member 7"},
      {"\xC3", "\xC3\xA9"},       {"\xFF", "\xF4\x8F\xBF\xBF"},
      {"\xE2\x82", "\xE2\x82\xAC"}, {"a\0b"s, "a"},
      {"a\0b"s, "a\x01"},         {"0\0"s, "00"},
      {"img012", "img12"},        {"v1.2.10", "v1.2.9"},
  };
  for (const auto& p : pairs) {
    check(p[0], p[1]);
    check(p[1], p[0]);
    // A text compared with itself must give 0 and two identical keys.
    check(p[0], p[0]);
  }
  // Some pieces are broken UTF-8. Put together at random they also produce cut characters next to
  // digits and blanks.
  const std::string pieces[] = {"0", "1", "9", "00", " ", "\t", "a", "Z", ":", "/",
                                "\0"s, "\xC3\xA9", "\xC3", "\xFF", "\xE6\x97\xA5",
                                "12345678901"};
  std::mt19937 rng(11);
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    std::string t;
    // Zero to six pieces, so empty texts occur as well. Short texts from few pieces often share a
    // beginning, which is where the order is hardest to get right.
    for (int k = static_cast<int>(rng() % 7); k > 0; --k) t += pieces[rng() % std::size(pieces)];
    texts.push_back(t);
  }
  for (size_t i = 0; i + 1 < texts.size(); ++i) {
    check(texts[i], texts[i + 1]);
    // The random partner may be the same text, which then checks equality.
    check(texts[i], texts[rng() % texts.size()]);
  }
}

// Blanks and some punctuation are left out, and the letter after a blank becomes a capital. Other
// characters turn into "-". In "a  -b" the capital is still due after the "-", which gives "a-B".
TEST(Names, IdentifiersAndNameChars) {
  struct Case {
    const char* title;
    const char* identifier;
  } cases[] = {
      {"My shopping list", "MyShoppingList"},
      {"Q&A", "Q-A"},
      {"it's a list, ok: \"yes\"; no", "itsAListOkYesNo"},
      {"a  -b", "a-B"},
      {"under_score-dash", "under_score-dash"},
      {"Café au lait", "Caf-AuLait"},
      {"日本", "--"},  // one "-" per character, not per byte
      {"2 for 1", "2For1"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.identifier, make_identifier(c.title));
  // The result is cut at 100 characters.
  EXPECT_EQ(100u, make_identifier(std::string(150, 'x')).size());
  EXPECT_EQ(std::string(100, '-'), make_identifier(std::string(300, '*')));

  EXPECT_TRUE(is_identifier("abc-_09"));
  // An empty text has no wrong character in it, so it passes; a caller that needs a name must
  // check for that itself.
  EXPECT_TRUE(is_identifier(""));
  EXPECT_FALSE(is_identifier("a b"));
  EXPECT_FALSE(is_identifier("é"));
  EXPECT_TRUE(is_name_char('_'));
  EXPECT_FALSE(is_name_char('.'));
  EXPECT_FALSE(is_name_char(U'é'));
  // Whatever make_identifier returns has to pass is_identifier; this title mixes accents,
  // quotation marks and a slash.
  EXPECT_TRUE(is_identifier(make_identifier("Ünïcödé & “quotes” / path")));
}

// IntStr accepts a format with exactly one integer conversion. "%%" is no conversion, so "%d%%" is
// fine, while "%s", two conversions or none at all throw before anything is formatted.
TEST(SmallHelpers, IntStrAndVectors) {
  EXPECT_STREQ("42", IntStr(42));
  // The width of 5 includes the sign, which leaves four digits.
  EXPECT_STREQ("-0005", IntStr(-5, "%05d"));
  EXPECT_STREQ("ff", IntStr(255, "%x"));
  EXPECT_STREQ("100%", IntStr(100, "%d%%"));
  EXPECT_THROW(IntStr(1, "%s"), demand_error);
  EXPECT_THROW(IntStr(1, "%d%d"), demand_error);
  EXPECT_THROW(IntStr(1, "plain"), demand_error);

  const std::vector<int> v = {4, 8, 15, 8};
  std::vector<int>::const_iterator where;
  EXPECT_TRUE(vector_find(v, 8, where));
  // The value 8 is in the list twice; the search returns the first position.
  EXPECT_EQ(1, where - v.begin());
  EXPECT_FALSE(vector_find(v, 16, where));
  EXPECT_EQ(2, vector_index(v, 15));
  EXPECT_EQ(-1, vector_index(v, 16));
  std::vector<std::string> names;
  add_unique_string(names, "a");
  // Case counts here, so "A" is a second entry and only the repeated "a" is left out.
  add_unique_string(names, "A");
  add_unique_string(names, "a");
  EXPECT_EQ((std::vector<std::string>{"a", "A"}), names);
}

// The array ends at the entry with the null name. Two names share the value 1, to test the way
// back from value to name.
TEST(NameTableTest, Lookups) {
  static const NameTableEntry pairs[] = {
      {"zeta", 1}, {"alpha", 1}, {"minus", -3}, {"beta", 2}, {nullptr, 0}};
  const NameTable table(pairs);
  int value = 99;
  EXPECT_TRUE(table.find("beta", value));
  EXPECT_EQ(2, value);
  EXPECT_FALSE(table.find("Beta", value));  // case-sensitive
  EXPECT_FALSE(table.find(static_cast<const char*>(nullptr), value));
  // The failed searches left the value of the last successful one in place.
  EXPECT_EQ(2, value);
  EXPECT_TRUE(table.find("minus", value));
  EXPECT_EQ(-3, value);
  value = 99;
  // lookup treats a negative value as not found and leaves the variable alone, while find and
  // value_or return it. Names such as "seq", which stand for negative numbers, therefore can't be
  // read with lookup.
  EXPECT_FALSE(table.lookup("minus", value));
  EXPECT_EQ(99, value);
  EXPECT_EQ(7, table.value_or("nothing", 7));
  EXPECT_EQ(1, table.value_or(std::string("zeta"), 7));
  EXPECT_STREQ("alpha", table.name_of(1));  // first in name order
  EXPECT_EQ(nullptr, table.name_of(5));

  EXPECT_EQ(-4, pseudo_column_names().value_or("seq", 0));
  EXPECT_EQ(-5, pseudo_column_names().value_or("newmark", 0));
  EXPECT_EQ(2, alignment_names().value_or("center", 0));
  EXPECT_STREQ("right", alignment_names().name_of(4));
  EXPECT_EQ(7, cluster_mode_names().value_or("week", -1));
  EXPECT_STREQ("none", cluster_mode_names().name_of(0));
}

// A path is split into parts that can be replaced one by one, and get_path joins them again. The
// extension starts at the last dot of the file name, so "shop.list.qns" keeps "shop.list" as its
// name.
TEST(PathPartsTest, SplitReplaceRebuild) {
  PathParts p("/home/u/My Lists/shop.list.qns");
  EXPECT_EQ("/home/u/My Lists/", p.dir());
  EXPECT_EQ("shop.list", p.name());
  EXPECT_EQ(".qns", p.ext());
  EXPECT_EQ("", p.drive());
  EXPECT_EQ("/home/u/My Lists/shop.list.qns", p.get_path());
  p.set_ext(".csv");
  EXPECT_EQ("/home/u/My Lists/shop.list.csv", p.get_path());
  // The dot may be left out; set_ext adds it.
  p.set_ext("txt");
  p.set_name("other");
  EXPECT_EQ("/home/u/My Lists/other.txt", p.get_path());

  PathParts unc("//server/share/lists/a.qns");
  EXPECT_EQ("server", unc.server());
  EXPECT_EQ("share", unc.share());
  // Server and share are kept apart from the folder, which begins with the slash after the share.
  EXPECT_EQ("/lists/", unc.dir());
  unc.set_ext(".csv");
  EXPECT_EQ("//server/share/lists/a.csv", unc.get_path());
  // Here the file lies directly in the share, and the slash between the two must survive the
  // rebuild.
  PathParts top("//server/share/a.qns");
  top.set_ext(".csv");
  EXPECT_EQ("//server/share/a.csv", top.get_path());

  PathParts moved("/tmp/x.qns");
  moved.set_folder("//srv/sh/deep/folder/");
  EXPECT_EQ("//srv/sh/deep/folder/x.qns", moved.get_path());
  // Only the folder of the given path is used: "any.file" is dropped and x.qns stays. The server
  // and share set just before must go too, or the result would still point to them.
  moved.set_folder("/var/lists/any.file");
  EXPECT_EQ("/var/lists/x.qns", moved.get_path());

  // A dot at the very start belongs to the name, so a hidden file has no extension.
  PathParts dot(".hidden");
  EXPECT_EQ(".hidden", dot.name());
  EXPECT_EQ("", dot.ext());
  // A dot in a folder name must not be taken for the start of the extension.
  PathParts in_dotted_dir("/a.b/file");
  EXPECT_EQ("file", in_dotted_dir.name());
  EXPECT_EQ("", in_dotted_dir.ext());

  // Long paths are kept whole: a cut one would name another file.
  const std::string long_path = "/" + std::string(400, 'd') + "/f.qns";
  PathParts lp(long_path);
  lp.set_ext(".csv");
  EXPECT_EQ("/" + std::string(400, 'd') + "/f.csv", lp.get_path());

  PathParts none;
  // A null path is refused by the return value, not by an exception.
  EXPECT_FALSE(none.split(static_cast<const char*>(nullptr)));
}

}  // namespace
