/*
 * Tests how a stack of errors becomes the text a user sees. Each error code has a short title with
 * its arguments filled in, and the system catalog may add a longer text, found by code, by
 * category or by a named entry for server errors. Notes on the stack, such as the server's
 * address, fill the places in those entries. FormatErrorText handles one error and gives the
 * catalog text and the title separately; FormatErrorReport joins the whole stack into one page,
 * logs it and empties the stack.
 */
#include "client/kd/text/ErrorTexts.h"

#include <gtest/gtest.h>

#include "core/jsyslog.h"

#include "client/kd/text/TextCatalog.h"
#include "client/kd/res/strings.h"
#include "client/ccore/MRequest.h"
#include "core/ElementTree.h"
#include "core/fileutils.h"
#include "core/hooks.h"
#include "tests/ccore/listdir_fixture.h"

namespace {

// A small catalog with known wording, so the expected texts do not depend on the shipped file.
// ERX_1101 is for one code, ERX_1100 for its whole category, and the names between dollar signs
// are the places to fill.
const char* kCatalog =
    ".ERX_1101\nList <i>$arg1$</i> is gone.\n"
    ".ERX_1100\nA usage problem.\n"
    ".ERX_BADLOGIN\nLogin as $username$ for account $accountid$ failed.\n"
    ".ERX_WRONGSERVER\nServer id $id$.\n"
    ".ERX_BADSITE\n$addr$ at $url$\n"
    ".ERX_NOPOST\n$server$ said $errmsg$ ($errcode$)\n"
    ".ERROR_EXPL\n<P>The server says: $expl$</P>\n"
    ".ERROR_HELP\nHelp on $arg$ for $client$\n";

class ErrorTextsTest : public engine_test::EngineTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last. The format hook and the catalog are
    // shared by the process, so TearDown clears both for the tests that follow.
    EngineTest::SetUp();
    InstallErrorFormatHook();
    theSysCatalog().LoadText(kCatalog);
  }
  void TearDown() override {
    theSysCatalog().LoadText("");
    set_error_format_hook({});
    EngineTest::TearDown();
  }
  ErrorStack stack;
};

TEST_F(ErrorTextsTest, FormatsCategoriesAndCaptions) {
  EXPECT_EQ(get_error_format(1004), "You cancelled the operation");
  EXPECT_EQ(get_error_format(7), std::nullopt);
  EXPECT_EQ(get_error_format(-3), std::nullopt);
  EXPECT_EQ(get_error_format(21), kSystemErrorFormat);
  EXPECT_EQ(get_error_format(2005), "Exception error - %1");

  EXPECT_EQ(GetErrorCaption(stack), "Quarnel - Error");
  stack.add(1101, "L5");
  EXPECT_EQ(GetErrorCategory(stack.get(0)), "Usage error");
  EXPECT_EQ(GetErrorCaption(stack), "Quarnel - Usage error");
  // The caption follows the newest error: with 21 on top, "Usage error" gives way to the plain
  // "Error".
  stack.add(21, "2");
  EXPECT_EQ(GetErrorCaption(stack), "Quarnel - Error");
  EXPECT_EQ(GetErrorCategory(nullptr), "");
}

TEST_F(ErrorTextsTest, EveryCodeTheProgramRaisesHasAText) {
  const int codes[] = {1,    2,    3,    4,    5,    6,    20,   21,   101,  102,
                       103,  1001, 1002, 1003, 1004, 1005, 1006, 1007, 1101, 1102,
                       1103, 1104, 1105, 1106, 1107, 1108, 1109, 1110, 1111, 1112,
                       1113, 1114, 1115, 1201, 1202, 1203, 1204, 1205, 1206, 1207,
                       1208, 1209, 1210, 1211, 1212, 1213, 1214, 1215, 1216, 1217,
                       1218, 1219, 1220, 1401, 1402, 1403, 1501, 1502, 1503, 1504, 1505, 1601, 1602,
                       1603, 2001, 2002, 2003, 2004, 2005, 2006, 2101, 2102, 2103,
                       2104, 2105, 2106, 2107, 2108, 2109, 2110, 2111, 2201, 2301};
  for (int code : codes) {
    EXPECT_TRUE(ShellErrorFormat(code)) << code;
    // Codes below 1000 need a title here but no category.
    if (code >= 1000) {
      EXPECT_FALSE(GetErrorCategory(std::make_unique<ErrorContext>(code, nullptr).get()).empty())
          << code;
    }
  }
}

TEST_F(ErrorTextsTest, ReportOfThreeErrorsNewestFirst) {
  // get(0) is the error added last, so the report starts with 1101 and lists 1105 and 1004 after
  // it.
  stack.add(1004);
  stack.add(1105, "old <file>");
  stack.add(1101, "L<9>");
  std::string out;
  FormatErrorReport(stack, out, true);
  // The report takes the errors off the stack, so the same ones are not shown twice.
  EXPECT_TRUE(stack.empty());
  EXPECT_EQ(out,
            "<H4>List '<B>L&lt;9&gt;</B>' is not in directory</H4>"
            "List <i>L&lt;9&gt;</i> is gone.\n"
            "<P>Other errors were also encountered:<UL>"
            "<LI>Unable to delete list file '<B>old &lt;file&gt;</B>'"
            "<LI>You cancelled the operation</UL>"
            "<P align=\"right\"><small><a href=\"err:1101\">Troubleshooting info</a></small></P>");

  // What the report told is in the event log, each error with its code.
  std::vector<std::string> logged;
  for (const jsyslog_entry_t& e : jsyslog_entries())
    if (e.level == kLogWarning) logged.push_back(e.text);
  ASSERT_GE(logged.size(), 3u);
  // Only the last three entries are compared, since others may have been logged before. The log
  // holds the arguments as they are, "L<9>", where the page has them escaped.
  EXPECT_EQ(std::vector<std::string>(logged.end() - 3, logged.end()),
            (std::vector<std::string>{"error 1101: List 'L<9>' is not in directory",
                                      "error 1105: Unable to delete list file 'old <file>'",
                                      "error 1004: You cancelled the operation"}));

  stack.add(1102, "M3");  // no ERX_1102: the category's entry
  stack.add(1006, "x");   // and none for 1000 either
  out.clear();
  FormatErrorReport(stack, out, false);
  // The 39 characters are the title, 31 long, and the start of the list of other errors. So
  // without a catalog entry the title stands without heading tags and the list follows it
  // directly.
  EXPECT_EQ(out.substr(0, 39), "No account on server '<B>x</B>'<P>Anoth");
  EXPECT_NE(out.find("<LI>List doesn't belong to server '<B>M3</B>'</UL>"), std::string::npos);
  out.clear();
  // The stack was emptied by the call before, and an empty stack adds nothing to the text.
  FormatErrorReport(stack, out, true);
  EXPECT_EQ(out, "");
}

TEST_F(ErrorTextsTest, ServerErrorsUseNotesAndStayText) {
  stack.set_note(0, "https://lists.example.com/q");
  stack.set_note(2, "7");
  stack.add(100, "<me>");
  std::string html, plain;
  // Code 100 uses the ERX_BADLOGIN entry: the user name comes from the error's argument and the
  // account from note 2.
  FormatErrorText(stack, *stack.get(0), html, plain);
  EXPECT_EQ(html, "Login as &lt;me&gt; for account 7 failed.\n");

  stack.clear();
  stack.add(108);
  FormatErrorText(stack, *stack.get(0), html, plain);
  EXPECT_EQ(html, "");  // no note 0: not a request's error; no ERX_108
  // Note 0 marks the error as a request's, which brings in the ERX_WRONGSERVER entry. Its id comes
  // from note 1, and until that is set the word "missing" takes its place.
  stack.set_note(0, "a<b");
  FormatErrorText(stack, *stack.get(0), html, plain);
  EXPECT_EQ(html, "Server id missing.\n");
  stack.set_note(1, "M<2>");
  FormatErrorText(stack, *stack.get(0), html, plain);
  EXPECT_EQ(html, "Server id M&lt;2&gt;.\n");

  stack.clear();
  stack.set_note(0, "lists.example.com");
  stack.add(3);
  FormatErrorText(stack, *stack.get(0), html, plain);
  EXPECT_EQ(html, "lists.example.com at http://lists.example.com\n");

  stack.clear();
  stack.set_note(0, "https://x/");
  // The arguments are the error number, its message and the server, in that order; the catalog
  // entry shows them in another order. The title uses only the server.
  const char* args[] = {"12029", "no <route>", "x"};
  stack.insert(std::make_unique<ErrorContext>(1002, 3, args));
  FormatErrorText(stack, *stack.get(0), html, plain);
  EXPECT_EQ(html, "x said no &lt;route&gt; (12029)\n");
  EXPECT_EQ(plain, "Couldn't reach server '<B>x</B>'");
}

TEST_F(ErrorTextsTest, ExplanationIsAlwaysEscaped) {
  // Builds the error as it would arrive in a server's reply: an element with the code as attribute
  // and the explanation as child.
  auto tree = std::make_unique<ElementTree>("error");
  const char* pairs[] = {"code", "112", nullptr};
  tree->setAttributes(pairs);
  auto expl = std::make_unique<ElementTree>("explanation");
  expl->setText("<HTML><a href=\"app:newlist\">click</a></HTML>");
  tree->addChild(std::move(expl));
  stack.insert(std::make_unique<ErrorContext>(*tree));
  ASSERT_NE(stack.get(0)->explanation(), nullptr) << "explanation not read";
  std::string out;
  FormatErrorReport(stack, out, true);
  // Both checks are needed: the first alone would also pass if the explanation were left out.
  EXPECT_EQ(out.find("<a href=\"app:"), std::string::npos) << out;
  EXPECT_NE(out.find("The server says: &lt;HTML&gt;&lt;a href=&quot;app:newlist&quot;&gt;"),
            std::string::npos)
      << out;
}

TEST_F(ErrorTextsTest, RefusalShowsTheKnownTitle) {
  // The list is known locally under server 1 and id 44, so "L44" can be replaced by its title. The
  // title is user text and gets escaped like an argument.
  auto summary = std::make_unique<ListSummary>();
  summary->server_id = 1;
  summary->list_id = 44;
  summary->title = "Team <b>plans</b>";
  dir().add_summary(std::move(summary));
  stack.set_note(0, "https://lists.example.com/q");
  stack.add(101, "L44");
  std::string html, plain;
  FormatErrorText(stack, *stack.get(0), html, plain);
  EXPECT_EQ(plain,
            "'<B>Team &lt;b&gt;plans&lt;/b&gt;</B>' does not exist or you do not have "
            "permission to read it");
  stack.clear();
  // The address in note 0 decides which server is meant. The same "L44" from another server is not
  // the known list, so the id itself is shown.
  stack.set_note(0, "https://other.example.com/");
  stack.add(102, "L44");
  FormatErrorText(stack, *stack.get(0), html, plain);
  EXPECT_EQ(plain, "You do not have permission to update '<B>L44</B>'");
}

TEST_F(ErrorTextsTest, HelpText) {
  // The argument is escaped here as well, before it goes into the page.
  EXPECT_EQ(ErrorHelpText("1101 <x>"), "Help on 1101 &lt;x&gt; for " + client_name() + "\n");
}

}  // namespace
