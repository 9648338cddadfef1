// Reading the response document: every malformed answer gives a clear
// error and each sent operation its done exactly once.
#include <gtest/gtest.h>

#include <thread>

#include "request_support.h"

namespace request_test {
namespace {

using RequestResponse = RequestTest;

// The mark ties a result to its operation: operations are numbered from 1 in the order they were
// added, so ok(2) answers the second one. With nothing inside, the element closes itself;
// otherwise inside must be well-formed XML, since it is pasted in unescaped.
std::string ok(int mark, const std::string& inside = "") {
  std::string m = std::to_string(mark);
  if (inside.empty())
    return "<getserverinfo_result result=\"OK\" mark=\"" + m + "\"/>\n";
  return "<getserverinfo_result result=\"OK\" mark=\"" + m + "\">\n" + inside +
         "</getserverinfo_result>\n";
}

// One row of the table below. The loop reads index 0 to 2 of results and op, so both need exactly
// three entries, and index 0 belongs to mark 1.
struct Case {
  const char* what;
  std::string body;  // the whole response
  bool transfer_ok;
  int state;
  // Oldest first and compared as a whole, so an extra code fails the case just as a missing one
  // does.
  std::vector<int> thread;           // error codes on the thread's stack
  // The expected state() values as plain numbers: 0 where a good answer was taken, 7 where the
  // result stayed unknown.
  std::vector<int> results;          // per operation
  std::vector<std::vector<int>> op;  // error codes per operation
};

TEST_F(RequestResponse, MalformedAnswersGiveErrorsAndOneDonePerOperation) {
  // Three good answers in mark order. The refused cases carry them too, which shows that a refused
  // response leaves even its good results unused.
  const std::string all = ok(1) + ok(2) + ok(3);
  const std::vector<int> unknown = {7, 7, 7};
  const std::vector<std::vector<int>> none = {{}, {}, {}};
  // The rows run from a failed transfer and unreadable documents, through refused access, to
  // faults in single results. Marks are matched as text: "01" is not mark 1, so that operation
  // stays unknown with its own 1402 and the thread gets one as well. A second result for mark 1
  // changes nothing, as the first one stands. Results count as soon as they are read: in the
  // document cut short inside mark 2, operation 1 keeps its 0 while 2 and 3 end as 7.
  const std::vector<Case> cases = {
      {"transfer failed", "", false, MRequest::failed, {}, unknown, none},
      {"empty body", "", true, MRequest::failed, {5}, unknown, none},
      {"an HTML page", "<html><body>Bad gateway</body></html>", true,
       MRequest::failed, {3}, unknown, none},
      {"not XML", "<response id=\"M1\" access=\"OK\"", true, MRequest::failed,
       {5}, unknown, none},
      {"another document", "<list id=\"L1\" serverid=\"M1\"/>", true,
       MRequest::failed, {2}, unknown, none},
      {"refused login",
       response("<error code=\"100\"><param pos=\"1\">me@example.com</param>"
                "</error>\n" + all,
                "id=\"M1\" access=\"ERROR\" time=\"2006-06-27T14:05:09\" "
                "protover=\"1\""),
       true, MRequest::refused, {100}, unknown, none},
      {"no protover", response(all, "id=\"M1\" access=\"OK\""), true,
       MRequest::refused, {}, unknown, none},
      {"an unknown access word",
       response(all, "id=\"M1\" access=\"MAYBE\" protover=\"1\""), true,
       MRequest::refused, {}, unknown, none},
      {"another server",
       response(all, "id=\"M2\" access=\"OK\" protover=\"1\""), true,
       MRequest::refused, {108}, unknown, none},
      {"no server id", response(all, "access=\"OK\" protover=\"1\""), true,
       MRequest::refused, {108}, unknown, none},
      {"all answered", response(all), true, MRequest::answered, {}, {0, 0, 0},
       none},
      {"trailing bytes after the document", response(all) + "<junk", true,
       MRequest::answered, {}, {0, 0, 0}, none},
      {"no results at all", response(""), true, MRequest::answered, {},
       unknown, {{1402}, {1402}, {1402}}},
      {"a result without mark",
       response("<getserverinfo_result result=\"OK\"/>\n" + ok(2) + ok(3)),
       true, MRequest::answered, {1402}, {7, 0, 0}, {{1402}, {}, {}}},
      {"a mark out of range", response(ok(4) + ok(2) + ok(3)), true,
       MRequest::answered, {1402}, {7, 0, 0}, {{1402}, {}, {}}},
      {"a mark of another spelling",
       response("<getserverinfo_result result=\"OK\" mark=\"01\"/>\n" + ok(2) +
                ok(3)),
       true, MRequest::answered, {1402}, {7, 0, 0}, {{1402}, {}, {}}},
      {"a second result for a mark",
       response(all +
                "<getserverinfo_result result=\"ERROR\" mark=\"1\">"
                "<error code=\"102\"/></getserverinfo_result>\n"),
       true, MRequest::answered, {}, {0, 0, 0}, none},
      {"a missing result attribute",
       response("<getserverinfo_result mark=\"1\"/>\n" + ok(2) + ok(3)), true,
       MRequest::answered, {}, {2, 0, 0}, {{1402}, {}, {}}},
      {"an unknown result word keeps its errors",
       response("<getserverinfo_result result=\"MAYBE\" mark=\"1\">"
                "<error code=\"101\"><param pos=\"1\">L3</param></error>"
                "<serverinfo id=\"M1\"/></getserverinfo_result>\n" +
                ok(2) + ok(3)),
       true, MRequest::answered, {}, {7, 0, 0}, {{101}, {}, {}}},
      {"an error parameter out of range",
       response(ok(1, "<error code=\"102\"><param pos=\"3\">x</param>"
                      "<param pos=\"1\">y</param></error>\n") +
                ok(2) + ok(3)),
       true, MRequest::answered, {}, {2, 0, 0}, {{1402}, {}, {}}},
      {"an error parameter without position",
       response(ok(1, "<error code=\"102\"><param>x</param></error>\n") +
                ok(2) + ok(3)),
       true, MRequest::answered, {}, {2, 0, 0}, {{1402}, {}, {}}},
      {"an error without code",
       response(ok(1, "<error><param pos=\"1\">x</param></error>\n") + ok(2) +
                ok(3)),
       true, MRequest::answered, {}, {0, 0, 0}, {{1}, {}, {}}},
      {"a bad error element under the response",
       response("<error code=\"7\"><param pos=\"0\"/></error>\n" + all), true,
       MRequest::answered, {1402}, {0, 0, 0}, none},
      {"the result of another kind of operation",
       response("<getlist_result result=\"OK\" mark=\"1\"/>\n" + ok(2) + ok(3)),
       true, MRequest::answered, {}, {2, 0, 0}, {{1402}, {}, {}}},
      {"cut short inside a result",
       "<?xml version=\"1.0\"?>\n<response id=\"M1\" access=\"OK\" "
       "protover=\"1\">\n" +
           ok(1) + "<getserverinfo_result result=\"OK\" mark=\"2\">",
       true, MRequest::failed, {5}, {0, 7, 7}, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The error stack belongs to the thread and outlives each request, so codes left by the case
    // before would break the exact comparison below.
    clear_errors();
    int done[3] = {0, 0, 0};
    std::vector<std::unique_ptr<MOp>> ops;
    // The loop variable must be a reference: each operation keeps the address of its own counter
    // in done, which is declared before the request and so outlives it.
    for (int& d : done) ops.push_back(std::make_unique<CountedOp>(&d));
    auto req = written(std::move(ops));
    // The other tests hand over the answer without this step, so handle_response is covered both
    // with and without it.
    req->set_submitted();
    req->handle_response(c.body, c.transfer_ok);
    EXPECT_EQ(req->state(), c.state);
    EXPECT_EQ(thread_codes(), c.thread);
    for (int i = 0; i < 3; ++i) {
      // A count of 0 would mean an operation was forgotten, for instance one with no result in the
      // answer. A count of 2 would mean it was finished twice, as a repeated mark might cause.
      EXPECT_EQ(done[i], 1) << "op " << i + 1;
      EXPECT_EQ(req->op_at(i)->state(), c.results[i]) << "op " << i + 1;
      EXPECT_EQ(codes(req->op_at(i)->errors()), c.op[i]) << "op " << i + 1;
    }
  }
  // The last case leaves a code on the thread's stack, which would otherwise outlast the test.
  clear_errors();
}

// Two kinds of operation share one request, so each result must fit its operation both by element
// name and by mark.
TEST_F(RequestResponse, TreesOfAnAnswerAreKeptForTheTask) {
  std::vector<std::unique_ptr<MOp>> ops;
  ops.push_back(std::make_unique<MOpGetserverinfo>());
  ops.push_back(std::make_unique<MOpGetuserinfo>("me@example.com"));
  auto req = written(std::move(ops));
  req->handle_response(
      response("<getserverinfo_result result=\"OK\" mark=\"1\">\n"
               "<serverinfo id=\"M1\" name=\"Lists\" version=\"1.0\">"
               "<stats started=\"2006-06-27T14:00:00\" uptime=\"309\" "
               "requests=\"4\" badlogins=\"0\"/></serverinfo>\n"
               "</getserverinfo_result>\n"
               "<getuserinfo_result result=\"OK\" mark=\"2\">\n"
               "<userinfo id=\"3\" username=\"me@example.com\" "
               "dispname=\"Me\"/><other/>\n</getuserinfo_result>\n"),
      true);
  EXPECT_EQ(req->state(), MRequest::answered);
  // The time comes from the default attributes of response(), which hold the same text as kTime.
  EXPECT_EQ(req->response_time(), UTCtime(kTime));
  EXPECT_EQ(req->server_id(), ID(1));
  // op_at gives the base type. The cast holds because both operations added above keep their
  // answer as trees.
  auto* info = static_cast<MOpTree*>(req->op_at(0));
  // A fatal check, because the next line reads element 0 and must not run on an empty vector.
  ASSERT_EQ(info->trees().size(), 1u);
  EXPECT_STREQ(info->trees()[0]->attribute(va_serverinfo_name), "Lists");
  ElementTree* stats = info->trees()[0]->child(0);
  ASSERT_NE(stats, nullptr);
  EXPECT_STREQ(stats->attribute(va_stats_requests), "4");
  auto* user = static_cast<MOpTree*>(req->op_at(1));
  // The answer also held an element named other beside userinfo. It is skipped without an error
  // and not kept, so one tree remains.
  ASSERT_EQ(user->trees().size(), 1u);
  EXPECT_STREQ(user->trees()[0]->attribute(va_userinfo_dispname), "Me");
}

TEST_F(RequestResponse, TheServerIdIsLearnedOnceAndThenHeldTo) {
  // Must come before written(), which copies the account into the request.
  accounts->find_account(1)->serverid.clear();
  int done = 0;
  std::vector<std::unique_ptr<MOp>> ops;
  ops.push_back(std::make_unique<CountedOp>(&done));
  auto req = written(std::move(ops));
  // With no id known the attribute is left out altogether, not written empty.
  EXPECT_EQ(last_body.find("serverid="), std::string::npos);
  req->handle_response(response(ok(1), "id=\"M4\" access=\"OK\" protover=\"1\""),
                       true);
  EXPECT_EQ(req->state(), MRequest::answered);
  // The id is stored in the account list itself, not just in the request's copy, so later requests
  // can be held to it.
  EXPECT_EQ(accounts->find_account(1)->serverid, "M4");

  // The next request of the account sends it and holds the server to it,
  // also when its copy of the account was made before the id was known.
  Account stale = account();
  // The stored account has M4 by now, so clearing the copy recreates one taken earlier. The
  // request is built by hand because written() would use the current account.
  stale.serverid.clear();
  MRequest next;
  next.set_account(stale);
  next.add_op(std::make_unique<CountedOp>(&done));
  OutTape body;
  next.write_request(body);
  // The answer names M1 while the account list holds M4. If only the empty id of the copy counted,
  // M1 would be learned here instead of refused with 108.
  next.handle_response(response(ok(1), "id=\"M1\" access=\"OK\" protover=\"1\""),
                       true);
  EXPECT_EQ(next.state(), MRequest::refused);
  EXPECT_EQ(thread_codes(), std::vector<int>{108});
  EXPECT_EQ(next.op_at(0)->state(), MOp::result_unknown);
  // Both requests share the counter: one done from the answered operation and one from the
  // refused.
  EXPECT_EQ(done, 2);
  EXPECT_EQ(accounts->find_account(1)->serverid, "M4");
}

TEST_F(RequestResponse, AResponseBeyondTheLimitIsNotRead) {
  int done = 0;
  std::vector<std::unique_ptr<MOp>> ops;
  ops.push_back(std::make_unique<CountedOp>(&done));
  auto req = written(std::move(ops));
  std::string huge = response(ok(1));
  // Spaces after a complete document bring it to one byte over the limit. Trailing bytes alone are
  // accepted, as the table above shows, so only the size can make this fail.
  huge.resize(kMaxResponseBytes + 1, ' ');
  req->handle_response(huge, true);
  EXPECT_EQ(req->state(), MRequest::failed);
  EXPECT_EQ(thread_codes(), std::vector<int>{1402});
  EXPECT_EQ(req->op_at(0)->state(), MOp::result_unknown);
  EXPECT_EQ(done, 1);
}

TEST_F(RequestResponse, TheAnswerIsHandledOnTheRequestsThreadOnly) {
  int done = 0;
  std::vector<std::unique_ptr<MOp>> ops;
  ops.push_back(std::make_unique<CountedOp>(&done));
  auto req = written(std::move(ops));
  bool refused = false;
  std::thread other([&] {
    // The new thread gets its own Tls before it calls into the engine, and end_tls takes it down
    // on both outcomes of the call.
    begin_tls(std::make_unique<Tls>());
    // The exception has to be caught inside the thread, since one that leaves a thread function
    // ends the program.
    try {
      req->handle_response(response(ok(1)), true);
    } catch (const demand_error&) {
      refused = true;
    }
    end_tls();
  });
  // Joining first makes it sound to read refused and done here, as neither is atomic.
  other.join();
  EXPECT_TRUE(refused);
  EXPECT_EQ(done, 0);
  // The refused call used nothing up: the same request still takes its answer on its own thread
  // and runs done once.
  req->handle_response(response(ok(1)), true);
  EXPECT_EQ(done, 1);
}

}  // namespace
}  // namespace request_test
