/*
 * Tests the program's string table from two sides. One test reads the table built into the program
 * through LoadString and its generated arrays; the others run the table compiler as a child
 * process on small tables. For those, generate() writes the input into a new temporary folder,
 * runs the compiler through the shell and returns exit status, diagnostics and generated source,
 * so the tests only compare numbers and text.
 */
#include "client/kd/res/strings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(StringTable, EveryNamedIdHasAText) {
  ASSERT_GT(kd_strings::kNamedIdCount, 0u);
  for (size_t i = 0; i < kd_strings::kNamedIdCount; ++i) {
    const kd_strings::NamedId& n = kd_strings::kNamedIds[i];
    EXPECT_NE(LoadString(n.id), nullptr) << n.name;
  }
  EXPECT_STREQ(LoadString(IDS_APP_NAME), "Quarnel");
  // An id without a text gives null, not an empty string.
  EXPECT_EQ(LoadString(-1), nullptr);
  EXPECT_EQ(LoadString(65535), nullptr);
  // Strictly rising ids also rule out duplicates.
  for (size_t i = 1; i < kd_strings::kStringCount; ++i)
    EXPECT_LT(kd_strings::kStrings[i - 1].id, kd_strings::kStrings[i].id);
}

// Runs the table compiler on the given table text; its exit status and
// its diagnostics.
struct GenResult {
  int status;
  std::string errors, output;
};
// A second table part, when given, goes after the first.
GenResult generate(const std::string& table, const std::string& ids = "",
                   const std::string& table2 = "") {
  char tmpl[] = "/tmp/qn-mkstrings-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return {-1, "mkdtemp", ""};
  std::string dir = tmpl;
  std::ofstream(dir + "/s.txt", std::ios::binary) << table;
  std::ofstream(dir + "/ids.h") << ids;
  std::string parts = dir + "/s.txt ";
  if (!table2.empty()) {
    std::ofstream(dir + "/s2.txt", std::ios::binary) << table2;
    parts += dir + "/s2.txt ";
  }
  std::string cmd = std::string("'") + QUARNEL_MKSTRINGS + "' " + dir +
                    "/out.cpp " + parts + dir + "/ids.h 2>" + dir + "/err.txt";
  int rc = std::system(cmd.c_str());
  // system() returns a wait status, not an exit code. -1 stands for no normal exit and matches
  // neither the 0 nor the 1 the tests expect.
  GenResult r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, "", ""};
  std::ifstream err(dir + "/err.txt");
  r.errors.assign(std::istreambuf_iterator<char>(err), {});
  std::ifstream out(dir + "/out.cpp");
  r.output.assign(std::istreambuf_iterator<char>(out), {});
  std::filesystem::remove_all(dir);
  return r;
}

TEST(StringTableCompiler, AcceptsEscapesAndComments) {
  GenResult r = generate("# c\n\n1\ta\\tb\\\\c\\nd\n2\t\xE2\x82\xAC \"q\"\n",
                         "inline constexpr int IDS_X = 2;\n");
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(r.output.find("{1, \"a\\tb\\\\c\\nd\"}"), std::string::npos);
  EXPECT_NE(r.output.find("{\"IDS_X\", 2}"), std::string::npos);
}

TEST(StringTableCompiler, PartsMakeOneTable) {
  GenResult r = generate("2\tb\n", "inline constexpr int IDS_A = 1;\n", "1\ta\n");
  EXPECT_EQ(r.status, 0) << r.errors;
  // The parts arrive with id 2 first and id 1 second, so the order must come from sorting across
  // the parts.
  EXPECT_LT(r.output.find("{1, \"a\"}"), r.output.find("{2, \"b\"}"));
  r = generate("1\ta\n", "", "\n1\tb\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("s2.txt:2: duplicate id 1 (first at "), std::string::npos) << r.errors;
}

TEST(StringTableCompiler, FaultsFailNamingTheLine) {
  struct Case {
    const char* table;
    const char* ids;
    const char* want;
  };
  const Case cases[] = {
      {"1\ta\n# x\n1\tb\n", "", "s.txt:3: duplicate id 1"},
      {"1\ta\n2 no tab\n", "", "s.txt:2: missing tab"},
      {"1\ta\\q\n", "", "s.txt:1: bad escape"},
      {"1\ta\\\n", "", "s.txt:1: bad escape"},
      {"1\tcaf\xE9\n", "", "s.txt:1: text of id 1 is not UTF-8"},
      {"x1\ta\n", "", "s.txt:1: bad id"},
      {"1\ta\n", "\n inline constexpr int IDS_GONE = 7;\n",
       "ids.h:2: IDS_GONE (7) has no text"},
  };
  for (const Case& c : cases) {
    GenResult r = generate(c.table, c.ids);
    EXPECT_EQ(r.status, 1) << c.want;
    EXPECT_NE(r.errors.find(c.want), std::string::npos) << r.errors;
  }
}

}  // namespace
