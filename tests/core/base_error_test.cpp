/*
 * Checks the error layer: how an ErrorContext turns a code and arguments into text, how ErrorStack
 * orders contexts and hands them over, and how demand_error and client_error carry their details.
 * Tests that read the thread's log create a TraceServer first and a ThreadRecord after it, so the
 * log is pointed at a live port and the record goes away before the server. Log text arrives
 * through another thread, so it is awaited with wait_for rather than read at once. Hooks set for a
 * test are cleared again, by a scope object or by hand, because other tests expect the defaults.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ErrorContext.h"
#include "core/hooks.h"
#include "core/tls.h"
#include "tests/core/base_support.h"

namespace {

using base_test::FormatHook;
using base_test::SyslogCapture;
using base_test::ThreadRecord;
using base_test::TraceServer;

using base_test::without_line;

TEST(ErrorContextText, FallbackTemplateNamesCodeAndArguments) {
  const char* args[] = {"list", "html"};
  ErrorContext two(2, 2, args);
  EXPECT_STREQ(two.get_text(), "Error 2 (list) (html)");
  ErrorContext none(1234, 0, nullptr);
  EXPECT_STREQ(none.get_text(), "Error 1234");
  // This constructor form holds one argument even for a null pointer, so the text ends in empty
  // parentheses, while a count of 0 gives none.
  ErrorContext absent(7, nullptr);
  EXPECT_EQ(absent.argc(), 1);
  EXPECT_EQ(absent.arg(0), nullptr);
  EXPECT_STREQ(absent.get_text(), "Error 7 ()");
}

TEST(ErrorContextText, ApplicationFormatsFillArguments) {
  // %1 stands for the first argument, so format 21 puts win[1] before win[0]. A tag wraps each
  // inserted argument and leaves the words of the format alone.
  FormatHook hook({{21, "%2 (Windows Error #%1)"},
                   {30, "a%3b 100%% %1"},
                   {31, "<i>%1</i>"}});
  const char* win[] = {"5", "Access is denied."};
  ErrorContext e21(21, 2, win);
  EXPECT_STREQ(e21.get_text(), "Access is denied. (Windows Error #5)");
  EXPECT_STREQ(e21.get_text("B"),
               "<B>Access is denied.</B> (Windows Error #<B>5</B>)");

  const char* two[] = {"x", "y"};
  // Only two arguments exist, so %3 becomes a question mark instead of reading past the array; %%
  // gives a single percent sign.
  ErrorContext e30(30, 2, two);
  EXPECT_STREQ(e30.get_text(), "a?b 100% x");

  // Outside text asked for with a tag is escaped; the format is not.
  ErrorContext e31(31, "<a href='cmd:delete'>&</a>");
  EXPECT_STREQ(e31.get_text("B"),
               "<i><B>&lt;a href=&#39;cmd:delete&#39;&gt;&amp;&lt;/a&gt;</B>"
               "</i>");
  // Without a tag nothing is escaped, so the same argument comes out just as it was given.
  EXPECT_STREQ(e31.get_text(), "<i><a href='cmd:delete'>&</a></i>");
}

// Count and array must agree: a count of 0 needs a null array and a count above 0 needs a real
// one. Either mismatch throws from the constructor.
TEST(ErrorContextText, MismatchedArgumentsAreDemandFailures) {
  const char* one[] = {"x"};
  EXPECT_THROW(ErrorContext(3, 0, one), demand_error);
  EXPECT_THROW(ErrorContext(3, 2, nullptr), demand_error);
}

TEST(ErrorContextLog, CreatingLineReachesThreadLog) {
  TraceServer server;
  ThreadRecord record(server);
  FormatHook hook({{4, "Transaction cancelled"}});
  ErrorContext e(4, 0, nullptr);
  // The serial depends on how many contexts were created before, so the expected line is built
  // from the context itself.
  std::string want = "creating error (#" + std::to_string(e.serial()) +
                     ") code 4 - Transaction cancelled\n";
  EXPECT_TRUE(server.wait_for(want)) << server.text();

  const char* args[] = {"a", nullptr, "c"};
  ErrorContext with_args(9, 3, args);
  // The needle starts after the serial, which is not known here. The arguments appear twice, in
  // the fallback text and as a closing list, and the null one is empty in both: (a) () (c), then
  // (a,,c).
  EXPECT_TRUE(server.wait_for(") code 9 - Error 9 (a) () (c) (a,,c)\n"))
      << server.text();
}

// ErrorStack sorts by serial, so a later context needs a higher one, and a copy must keep its own
// to hold its place in the order.
TEST(ErrorContextLog, SerialsGrowAndCopiesKeepThem) {
  ErrorContext a(1, nullptr), b(1, nullptr);
  EXPECT_LT(a.serial(), b.serial());
  EXPECT_EQ(ErrorContext(a).serial(), a.serial());
}

class ErrorStackTest : public ::testing::Test {
 protected:
  static std::unique_ptr<ErrorContext> make(int code) {
    return std::make_unique<ErrorContext>(code, nullptr);
  }
  // Lists the codes from index 0 up, so a comparison shows both the content and the order of a
  // stack.
  static std::vector<int> codes(const ErrorStack& s) {
    std::vector<int> v;
    for (int i = 0; i < s.size(); ++i) v.push_back(s.get(i)->code());
    return v;
  }
};

// run_at_boundary returns false when the body throws and leaves exactly one error on the thread's
// stack. A client_error keeps its own code, a demand failure becomes 1502, and the other
// exceptions here, even a thrown int, become 1501.
TEST_F(ErrorStackTest, ABoundaryTurnsEveryExceptionIntoAnError) {
  ThreadRecord record;
  struct Case {
    const char* what;
    std::function<void()> body;
    int code;
    const char* arg;  // a part of argument 1; nullptr: none checked
  };
  const Case cases[] = {
      {"client error", [] { throw client_error(ErrorContext(1103, "My list")); },
       1103, "My list"},
      {"demand", [] { DEMAND_MSG(false, "bad state"); }, 1502, "bad state"},
      {"memory", [] { throw std::bad_alloc(); }, 1501, "out of memory"},
      {"runtime", [] { throw std::runtime_error("disk on fire"); }, 1501,
       "disk on fire"},
      {"other", [] { throw 7; }, 1501, "unknown exception"},
  };
  for (const Case& c : cases) {
    // Each case needs an empty stack, or the size check below would count the error of the case
    // before.
    clear_errors();
    EXPECT_FALSE(run_at_boundary(c.body)) << c.what;
    ASSERT_EQ(thread_errors().size(), 1) << c.what;
    ErrorContext* e = thread_errors().get(-1);
    EXPECT_EQ(e->code(), c.code) << c.what;
    ASSERT_NE(e->arg(0), nullptr) << c.what;
    // Only a part is searched for, since the argument may hold more: a demand text also names the
    // file and line.
    EXPECT_NE(std::string(e->arg(0)).find(c.arg), std::string::npos)
        << c.what << ": " << e->arg(0);
  }
  clear_errors();
  EXPECT_TRUE(run_at_boundary([] {}));
  EXPECT_TRUE(thread_errors().empty());
}

TEST_F(ErrorStackTest, StaysOrderedBySerial) {
  // Creation order fixes the serials, so a is the oldest. The inserts below come in another order
  // on purpose.
  auto a = make(1), b = make(2), c = make(3);
  ErrorStack s;
  s.insert(std::move(c));
  s.insert(std::move(a));  // older than everything present: goes first
  s.insert(std::move(b));
  EXPECT_EQ(codes(s), (std::vector<int>{1, 2, 3}));
  // Negative indexes count back from the end: with three entries -1 is the newest and -3 the
  // oldest. One step further on either side, -4 or 3, gives null.
  EXPECT_EQ(s.get(-1)->code(), 3);
  EXPECT_EQ(s.get(-3)->code(), 1);
  EXPECT_EQ(s.get(-4), nullptr);
  EXPECT_EQ(s.get(3), nullptr);
  EXPECT_EQ(s.last_code(), 3);
  EXPECT_EQ(s.take_first()->code(), 1);
  EXPECT_EQ(s.take_last()->code(), 3);
  s.add(8, "arg");
  s.add(9);
  EXPECT_EQ(s.get(-1)->argc(), 0);
  EXPECT_STREQ(s.get(-2)->arg(0), "arg");
  s.clear();
  EXPECT_EQ(s.get(-1), nullptr);
  // An empty stack answers with 0 or null and does not throw; only inserting a null context is a
  // demand failure.
  EXPECT_EQ(s.last_code(), 0);
  EXPECT_EQ(s.take_first(), nullptr);
  EXPECT_STREQ(s.name(), "unknown");
  EXPECT_THROW(s.insert(nullptr), demand_error);
}

// Notes may be set in any order. Setting index 2 first leaves 0 and 1 unset, and an unset index
// reads as null. A negative index also reads as null, but writing to it throws. Numbers are kept
// as text.
TEST_F(ErrorStackTest, NotesByIndex) {
  ErrorStack s;
  s.set_note(2, "two");
  s.set_note(0, 42);
  EXPECT_STREQ(s.note(0), "42");
  EXPECT_EQ(s.note(1), nullptr);
  EXPECT_STREQ(s.note(2), "two");
  EXPECT_EQ(s.note(3), nullptr);
  EXPECT_EQ(s.note(-1), nullptr);
  s.set_note(2, "again");
  EXPECT_STREQ(s.note(2), "again");
  EXPECT_THROW(s.set_note(-1, "x"), demand_error);
}

TEST_F(ErrorStackTest, DrainMovesErrorsAndCopiesNotes) {
  TraceServer server;
  ThreadRecord record(server);
  ErrorStack from, to;
  from.set_name("worker");
  to.set_name("ui");
  to.drain_from(from);  // nothing moved: nothing logged
  // Created before context 2 but stored in the other stack, so the drain must merge by serial:
  // appending would give 2, 1, 3.
  auto first = make(1);
  to.insert(make(2));
  from.insert(std::move(first));
  from.insert(make(3));
  from.set_note(1, "n1");
  to.drain_from(from);
  EXPECT_EQ(codes(to), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(from.empty());
  EXPECT_STREQ(to.note(1), "n1");
  EXPECT_STREQ(from.note(1), "n1");
  EXPECT_TRUE(server.wait_for("ccore: 2 error(s) drained from 'worker' to "
                              "'ui'\n"))
      << server.text();
  // Checked after the wait above, because a line from the first, empty drain would have been
  // logged before the awaited one.
  EXPECT_EQ(server.text().find("0 error(s) drained"), std::string::npos);
}

TEST_F(ErrorStackTest, ThreadStackShortcuts) {
  ThreadRecord record;
  EXPECT_TRUE(no_errors());
  EXPECT_EQ(last_error_code(), 0);
  add_error(5, "x");
  set_error(make(6));
  set_error(ErrorContext(7, nullptr));
  EXPECT_TRUE(any_errors());
  EXPECT_EQ(last_error_code(), 7);
  EXPECT_EQ(pop_error()->code(), 7);
  EXPECT_EQ(thread_errors().size(), 2);
  try {
    // A typed empty pointer selects the unique_ptr overload. The failure must name set_error
    // itself as the function.
    set_error(std::unique_ptr<ErrorContext>());
    ADD_FAILURE() << "no demand failure";
  } catch (const demand_error& e) {
    EXPECT_EQ(e.message_text(), "empty errorcontext added");
    EXPECT_EQ(e.function(), "set_error");
  }
  clear_errors();
  EXPECT_EQ(pop_error(), nullptr);
}

// When the claim's scope ends, errors added during it move to the task's stack and notes are
// handed over too. Error 1 was there before the claim and stays on the thread's stack.
TEST_F(ErrorStackTest, ClaimTakesOnlyErrorsOfItsScope) {
  TraceServer server;
  ThreadRecord record(server);
  ErrorStack task;
  task.set_name("task A");
  add_error(1);  // before the scope: stays
  {
    ErrorClaim claim(task);
    add_error(2);
    add_error(3);
    thread_errors().set_note(0, "note");
  }
  EXPECT_EQ(codes(thread_errors()), (std::vector<int>{1}));
  EXPECT_EQ(codes(task), (std::vector<int>{2, 3}));
  EXPECT_STREQ(task.note(0), "note");
  EXPECT_TRUE(server.wait_for("2 error(s) claimed by task A\n"));
  { ErrorClaim nothing(task); }
  // Unlike an empty drain, an empty claim still writes its line.
  EXPECT_TRUE(server.wait_for("0 error(s) claimed by task A\n"));
  clear_errors();
}

TEST(ClientError, CarriesOneContext) {
  FormatHook hook({{1001, "Invalid server '%1'"}});
  try {
    throw client_error(1001, "example");
  } catch (client_error& e) {
    // what() gives the fixed type name, while message() gives the formatted text of the context.
    EXPECT_STREQ(e.what(), "client_error");
    EXPECT_STREQ(e.message(), "Invalid server 'example'");
    EXPECT_EQ(e.context().code(), 1001);
  }
  const char* args[] = {"1", "2"};
  client_error two(5, 2, args);
  EXPECT_EQ(two.context().argc(), 2);
}

// One text is built for a failed demand and goes to three places: the exception, the thread's log
// and the syslog sink, there with level 2.
TEST(DemandError, FullTextAndBothLogs) {
  TraceServer server;
  ThreadRecord record(server);
  SyslogCapture syslog;
  // Must be set before the failure, since the build number becomes part of the text.
  set_build_number_hook([] { return std::string("15"); });
  try {
    demand_failed("x.cpp", "Foo::bar", "Jun 27 2006", 12, "p != NULL",
                  "no p");
    ADD_FAILURE() << "demand_failed returned";
  } catch (const demand_error& e) {
    const char* want =
        "demand 'p != NULL' failed: no p in 'Foo::bar' in file 'x.cpp' at "
        "line 12, build 15 (Jun 27 2006)";
    EXPECT_STREQ(e.message(), want);
    EXPECT_STREQ(e.what(), "demand_error");
    EXPECT_EQ(e.line(), 12);
    EXPECT_TRUE(server.wait_for(std::string(" demand_error: ") + want + "\n"));
    ASSERT_EQ(syslog.lines().size(), 1u);
    EXPECT_EQ(syslog.lines()[0], std::make_pair(2, std::string(want)));
  }
  // The next test expects "build unknown", which holds only with no hook installed.
  set_build_number_hook(nullptr);
}

TEST(DemandError, MacrosNameConditionAndFunction) {
  int n = 3;
  try {
    DEMAND(n == 4);
    ADD_FAILURE();
  } catch (const demand_error& e) {
    EXPECT_EQ(e.condition(), "n == 4");
    EXPECT_EQ(e.message_text(), "");
    // GoogleTest puts the body of a TEST into a method called TestBody, and that is the name the
    // macro picks up.
    EXPECT_EQ(e.function(), "TestBody");
    // No build hook installed.
    EXPECT_NE(without_line(e.message()).find("at line N, build unknown ("),
              std::string::npos);
  }
  try {
    DEMAND_IN("Owner::op", n > 5, "too small");
    ADD_FAILURE();
  } catch (const demand_error& e) {
    EXPECT_EQ(e.function(), "Owner::op");
    EXPECT_EQ(e.message_text(), "too small");
  }
  try {
    DEMAND_FAILED("always");
    ADD_FAILURE();
  } catch (const demand_error& e) {
    EXPECT_EQ(e.condition(), "");
  }
  DEMAND_MSG(n == 3, "fine");  // holds: nothing happens
}

TEST(DemandError, ThreadWithoutRecordFallsBackToStderr) {
  // Neither the failure nor a new context may recurse into tls().
  std::thread worker([] {
    // current_tls() reports a missing record as null, where tls() throws.
    EXPECT_EQ(current_tls(), nullptr);
    try {
      tls();
      ADD_FAILURE() << "tls() without a record returned";
    } catch (const demand_error& e) {
      EXPECT_EQ(e.message_text(),
                "requesting noninitialized thread-local storage");
      EXPECT_EQ(e.condition(), "pThreadTls != NULL");
    }
    ErrorContext e(3, nullptr);
    EXPECT_EQ(e.code(), 3);
    EXPECT_THROW(thread_errors(), demand_error);
  });
  // The thread must be joined before its object is destroyed, or std::terminate ends the program.
  worker.join();
}

// expect() hands back its condition and logs only when that is false. A null text is logged as
// "undefined".
TEST(Expect, LogsFailedExpectationsOnly) {
  SyslogCapture syslog;
  EXPECT_TRUE(expect(true, "fine"));
  EXPECT_FALSE(expect(false, nullptr));
  EXPECT_FALSE(expect(false, "count matches"));
  ASSERT_EQ(syslog.lines().size(), 2u);
  EXPECT_EQ(syslog.lines()[0],
            std::make_pair(2, std::string("expectation failed: undefined")));
  EXPECT_EQ(syslog.lines()[1].second, "expectation failed: count matches");
}

}  // namespace
