/*
 * Tests the e-mail address check, the Regex wrapper with its RegexMatch record, and UserSpec,
 * which turns "Name <address>" texts into a name and an address and back. Valid and invalid tables
 * fix the address rules, and very long inputs show that the check answers without runaway
 * backtracking. The Regex tests separate three outcomes: a match, no match, and a match given up
 * at its limit. For UserSpec the main rule is that parse undoes format for awkward names too.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/Regex.h"
#include "core/utils.h"

namespace {

TEST(EmailAddress, ValidAndInvalid) {
  const char* valid[] = {
      "john.smith@example.com",
      "a@b.co",
      "first-last@sub.domain.example.org",
      "user+tag@example.com",
      "x@example.museum",
      "x@example.technology",  // a top-level domain of ten letters
      "a_b@c-d.io",
      "A1@B2.DE",
      "a@exa_mple.com",
  };
  for (const char* text : valid) EXPECT_TRUE(is_email_address(text)) << text;
  const char* invalid[] = {
      "",
      "john@localhost",  // no dot after the at sign
      "john@example.c",  // a one-letter top-level domain
      ".john@example.com",
      "john.@example.com",
      "+john@example.com",
      "john@-example.com",
      "john@example-.com",
      "john@@example.com",
      "@example.com",
      "john@",
      "john example@example.com",
      "john@example.com\n",  // a line end is not part of an address
      " john@example.com",
      "john@example.com ",
      "jöhn@example.com",
      "john@example.c0m",
      "john@example..com",
      "john@.example.com",
      "a@b.c\xff",
  };
  // PrintToString escapes control characters, so a failing case that differs only by a line end or
  // a blank can be told apart.
  for (const char* text : invalid)
    EXPECT_FALSE(is_email_address(text)) << testing::PrintToString(text);
}

// Inputs on which the nested repetitions of a naive pattern backtrack for
// ever. Each must be answered (false) at once.
TEST(EmailAddress, PathologicalInputsAnswerQuickly) {
  EXPECT_FALSE(is_email_address(std::string(40, 'a') + "!"));
  EXPECT_FALSE(is_email_address(std::string(200000, 'a')));
  EXPECT_FALSE(is_email_address("a@" + std::string(40, 'b') + "!"));
  // Each "b." could be one more domain label, and the "!" at the end spoils the match only after
  // 20000 of them.
  std::string labels = "a@";
  for (int i = 0; i < 20000; ++i) labels += "b.";
  EXPECT_FALSE(is_email_address(labels + "!"));
  EXPECT_FALSE(is_email_address("a@b." + std::string(100000, 'c') + "1"));
  std::string dashes = "a";
  for (int i = 0; i < 30000; ++i) dashes += "-.";
  EXPECT_FALSE(is_email_address(dashes + "@example.com!"));
  // Long but valid addresses are not cut short by the match limit.
  const std::string local = std::string(64, 'l');
  // Twenty labels from "label0." to "label19." make 150 characters, so the domain with "com" has
  // 153.
  std::string domain;
  for (int i = 0; i < 20; ++i) domain += "label" + std::to_string(i) + ".";
  EXPECT_TRUE(is_email_address(local + "@" + domain + "com"));
  EXPECT_TRUE(is_email_address("x@y." + std::string(63, 'z')));
}

TEST(RegexTest, CompileGroupsAndOptions) {
  try {
    // The open group is never closed, so the constructor must throw; the message has to mention
    // the offset of the error.
    Regex bad("a(b");
    ADD_FAILURE() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("offset"));
  }

  // Studying the pattern may change its speed but not its results, so both ways go through the
  // same checks.
  for (bool study : {false, true}) {
    Regex re(R"((\w+)@(\w+))", 0, study);
    RegexMatch m;
    EXPECT_TRUE(re.match(m, "to: joe@host, cc"));
    // The count includes the whole match as group 0, so two bracketed groups give 3. Asking for a
    // group past the last one yields an empty text.
    EXPECT_EQ(3, m.result());
    EXPECT_EQ("joe@host", m.group(0));
    EXPECT_EQ("joe", m.group(1));
    EXPECT_EQ("host", m.group(2));
    EXPECT_EQ("", m.group(3));
    EXPECT_EQ("to: joe@host, cc", m.subject());
    // The same record is used again, so a failed match must also wipe the groups of the earlier
    // success.
    EXPECT_FALSE(re.match(m, "nobody"));
    EXPECT_EQ(RegexMatch::kNoMatch, m.result());
    EXPECT_EQ("", m.group(0));
  }

  // More groups than the record keeps still counts as a match.
  Regex four("(a)(b)(c)(d)");
  RegexMatch m;
  EXPECT_TRUE(four.match(m, "xabcd"));
  // Four groups and the whole match need five places. A result of 0 means matched but not all
  // groups kept, so callers must go by the return value of match() and not test for a positive
  // result.
  EXPECT_EQ(0, m.result());
  EXPECT_EQ("abcd", m.group(0));

  Regex caseless("^template$", Regex::kCaseless);
  EXPECT_TRUE(caseless.matches("TEMPLATE"));
  EXPECT_FALSE(caseless.matches("templates"));

  // UTF-8: a dot is one character; invalid bytes never crash a match.
  Regex three("^.{3}$");
  // These are six bytes but three characters, so counting bytes would make the pattern fail.
  EXPECT_TRUE(three.matches("äöü"));
  EXPECT_FALSE(three.matches("äö"));
  // The literal is split because "\xffb" would be read as a single, longer hex escape.
  EXPECT_TRUE(Regex("b").matches("a\xff" "b"));
  EXPECT_FALSE(three.matches("\xff\xfe\xfd\xfc"));
}

TEST(RegexTest, MatchLimitCountsAsNoMatch) {
  for (bool study : {false, true}) {
    // Forty letters can be divided among the repeated groups in 2^39 ways, and the final "!"
    // defeats each of them, so the limit of 10000 ends the search first.
    Regex runaway("^(a+)+$", 0, study, 10000);
    RegexMatch m;
    // Capturing has to begin before the match, since the failure is logged while it runs.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(runaway.match(m, std::string(40, 'a') + "!"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_LT(m.result(), 0);
    // A negative result other than kNoMatch lets a caller tell a search that was given up from a
    // text that does not fit.
    EXPECT_NE(RegexMatch::kNoMatch, m.result());
    EXPECT_NE(std::string::npos, log.find("core: regex match failed")) << log;
    // Reaching the limit spoils only that one search; the compiled pattern still matches short
    // texts.
    EXPECT_TRUE(runaway.matches("aaaa"));
  }
}

TEST(UserSpecParse, Forms) {
  // The address is taken from the brackets, angle or square, and the rest is the name, even if it
  // looks like an address itself. Quotes are removed, a backslash keeps the next character, and
  // runs of white space outside quotes shrink to one blank.
  struct Case {
    const char* text;
    bool ok;
    const char* address;
    const char* name;
  } cases[] = {
      {"John Smith <john@example.com>", true, "john@example.com",
       "John Smith"},
      {"\"Smith, John\" [john@example.com]", true, "john@example.com",
       "Smith, John"},
      {"john@example.com", true, "john@example.com", ""},
      {"  John \t  Smith\r\n<john@example.com>  ", true, "john@example.com",
       "John Smith"},
      {"<john@example.com>", true, "john@example.com", ""},
      {"J\\\"o \\<x\\> <j@example.com>", true, "j@example.com", "J\"o <x>"},
      {"a@b.cd <c@d.ef>", true, "c@d.ef", "a@b.cd"},
      {"Zoë Ärger <zoe@example.de>", true, "zoe@example.de", "Zoë Ärger"},
      {"John \"the Boss\" Smith <js@example.com>", true, "js@example.com",
       "John the Boss Smith"},
      {"John Smith", false, "", ""},
      {"Name <not-an-address>", false, "", ""},
      {"Name <>", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from a filled object shows both rules: a refused text changes nothing, and an
    // accepted one replaces the name even with an empty one.
    UserSpec user("keep@example.com", "Kept");
    EXPECT_EQ(c.ok, user.parse(c.text));
    if (c.ok) {
      EXPECT_EQ(c.address, user.address());
      EXPECT_EQ(c.name, user.name());
    } else {
      EXPECT_EQ("keep@example.com", user.address());
      EXPECT_EQ("Kept", user.name());
    }
  }
}

TEST(UserSpecFormat, FormsAndRoundTrips) {
  EXPECT_EQ("a@b.cd", UserSpec("a@b.cd", "").format());
  EXPECT_EQ("Ann Lee <a@b.cd>", UserSpec("a@b.cd", "Ann Lee").format());
  EXPECT_EQ("\"Lee, Ann\" <a@b.cd>", UserSpec("a@b.cd", "Lee, Ann").format());
  // A quote mark alone needs just a backslash; a comma, a backslash or a square bracket puts the
  // whole name in quotes.
  EXPECT_EQ("Jo\\\"e <a@b.cd>", UserSpec("a@b.cd", "Jo\"e").format());
  EXPECT_EQ("\"a\\\\b\" <a@b.cd>", UserSpec("a@b.cd", "a\\b").format());
  EXPECT_EQ("\"[x]\" <a@b.cd>", UserSpec("a@b.cd", "[x]").format());
  // Without an address the name stands alone, with no empty brackets after it.
  EXPECT_EQ("Ann", UserSpec("", "Ann").format());
  EXPECT_EQ("a@b.cd", UserSpec("a@b.cd", "").display_name());
  EXPECT_EQ("Ann", UserSpec("a@b.cd", "Ann").display_name());

  const char* names[] = {
      "John Smith", "Smith, John", "a<b>c",     "x@y.zz",    "semi;colon",
      "[bracket]",  "br]acket",    "back\\slash", "quote\"d", "\"",
      "\\",         "\\\"",        "  leading",  "trailing ", "two  spaces",
      "tab\tname",  "new\nline",   "Zoë Ärger",  "<>@,;[]",   "plain",
      "a\"b\\c, d",
  };
  // Parsing folds unquoted white space, so format has to protect leading, trailing and double
  // blanks, tabs and line ends for these names to come back unchanged.
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const UserSpec original("user+tag@example.co.uk", name);
    UserSpec back;
    ASSERT_TRUE(back.parse(original.format())) << original.format();
    EXPECT_EQ(original.name(), back.name()) << original.format();
    EXPECT_EQ(original.address(), back.address());
  }
  UserSpec bare("only@example.com", "");
  // The old name must go: a text without a name sets it to empty.
  UserSpec back("x@y.zz", "stale");
  ASSERT_TRUE(back.parse(bare.format()));
  EXPECT_EQ("only@example.com", back.address());
  EXPECT_EQ("", back.name());
}

}  // namespace
