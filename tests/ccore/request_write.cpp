// Writing the request document: every operation kind, readiness, and the
// traced copy that leaves the password out.
#include <gtest/gtest.h>

#include "client/ccore/KListEngine.h"
#include "request_support.h"
#include "tests/core/base_support.h"

namespace request_test {
namespace {

using RequestWrite = RequestTest;

// Ten operations go into one request, and nearly the whole body is compared as text, so a change
// of order, mark or attribute shows up here.
TEST_F(RequestWrite, EveryKindWritesItsElementInOrderWithItsMark) {
  KListClaim local = new_list("Chores", {{"a", "b"}});
  KListClaim temp = KListClaim::make_new();
  temp->set_temp(true);
  // Three users make three updates, S1 to S3, so the update request further down asks for wantseq
  // 4.
  KListClaim perm = open_permanent(9, {"me@example.com", "x@example.com",
                                   "me@example.com"});
  ASSERT_NE(perm, nullptr);
  // Gives the update something to carry: row 1 and column 1 come out as the value R1C1 in the
  // body.
  KListEngine::add_act(*perm, std::make_unique<MActVal>(ValID(ID(1), ID(1)), "changed"));
  auto summary = std::make_unique<ListSummary>();
  summary->list_id = ID(7);
  summary->server_id = ID(1);
  // The sequence asked for follows from what was retrieved, not from the newest known: 3 + 1 gives
  // seq 4 for list 7, although seq here is 5. The getlist made with true leaves seq out.
  summary->retrieved_seq = 3;
  summary->seq = 5;
  dir().add_summary(std::move(summary));

  // The order of these calls fixes both the order of the elements and their marks, 1 to 10.
  std::vector<std::unique_ptr<MOp>> ops;
  ops.push_back(std::make_unique<MOpPostlist>(local.get()));
  ops.push_back(std::make_unique<MOpGetlist>(temp.get(), "weekly", false));
  ops.push_back(std::make_unique<MOpGetlist>(DestID(ID(1), ID(7)), false));
  ops.push_back(std::make_unique<MOpGetlist>(DestID(ID(1), ID(7)), true));
  ops.push_back(std::make_unique<MOpUpdatelist>(perm.get(), 1));
  ops.push_back(std::make_unique<MOpResignlist>(DestID(ID(1), ID(9))));
  ops.push_back(std::make_unique<MOpGetsummary>(dir(), ID(9),
                                                UTCtime(kTime)));
  ops.push_back(std::make_unique<MOpGetsummary>(dir()));
  ops.push_back(std::make_unique<MOpGetserverinfo>());
  ops.push_back(std::make_unique<MOpGetuserinfo>("me@example.com"));
  auto req = written(std::move(ops));
  // The body is already written, so the lists can go; the checks below read the operations and
  // last_body.
  local.reset();
  temp.reset();
  perm.reset();

  EXPECT_EQ(req->state(), MRequest::prepared);
  for (int i = 0; i < req->count_ops(); ++i) {
    EXPECT_EQ(req->op_at(i)->state(), MOp::sent) << i;
    EXPECT_EQ(req->op_at(i)->mark(), std::to_string(i + 1));
  }
  const std::string& b = last_body;
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(b.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<request "
                    "user=\"me@example.com\" password=\"s3cret\" "
                    "serverid=\"M1\" protover=\"1\" clientid=\"1\" "
                    "clientrev=\"1\" clientname=\"kd-linux-release-1.0.15.1\">\n"
                    "<postlist mark=\"1\">\n",
                    0),
            0u)
      << b;
  // The post carries the acts of the flattened list; its values too.
  size_t post_end = b.find("</postlist>\n");
  // Fatal, because the position is used below to cut the body in two.
  ASSERT_NE(post_end, std::string::npos);
  // Of the post's content just this one value is checked, while everything after the post is
  // compared in full.
  EXPECT_NE(b.substr(0, post_end).find(">a</val>"), std::string::npos);
  const std::string rest =
      "<getlist mark=\"2\" ref=\"weekly\"/>\n"
      "<getlist mark=\"3\" id=\"L7\" seq=\"4\"/>\n"
      "<getlist mark=\"4\" id=\"L7\"/>\n"
      "<updatelist mark=\"5\" id=\"L9\" wantseq=\"4\">\n"
      "<val id=\"R1C1\">changed</val>\n"
      "</updatelist>\n"
      "<resignlist mark=\"6\" id=\"L9\"/>\n"
      "<getsummary mark=\"7\" id=\"L9\" since=\"2006-06-27T14:05:09\"/>\n"
      "<getsummary mark=\"8\"/>\n"
      "<getserverinfo mark=\"9\"/>\n"
      "<getuserinfo mark=\"10\" username=\"me@example.com\"/>\n"
      "</request>\n";
  EXPECT_EQ(b.substr(post_end + std::string("</postlist>\n").size()), rest);
}

// Each request holds a single operation that lacks something it needs. The operation gets the
// error on its own stack, and the request is still written, but empty.
TEST_F(RequestWrite, AnOperationThatIsNotReadyStaysOutWithError1401) {
  KListClaim perm = open_permanent(9, {"me@example.com"});
  ASSERT_NE(perm, nullptr);
  KListClaim local = new_list("Local");
  KListClaim temp = KListClaim::make_new();
  temp->set_temp(true);
  struct Case {
    const char* what;
    std::unique_ptr<MOp> op;
  };
  // Filled by push_back because a braced list would copy its elements, and a unique_ptr cannot be
  // copied.
  std::vector<Case> cases;
  cases.push_back({"get by ref into a list with a pair",
                   std::make_unique<MOpGetlist>(perm.get(), "weekly", false)});
  cases.push_back({"get into a list without pair or ref",
                   std::make_unique<MOpGetlist>(temp.get(), "", false)});
  cases.push_back({"get by a local pair",
                   std::make_unique<MOpGetlist>(local->get_destid(), false)});
  cases.push_back({"get by no pair",
                   std::make_unique<MOpGetlist>(DestID(), false)});
  cases.push_back({"update of a local list",
                   std::make_unique<MOpUpdatelist>(local.get(), 1)});
  cases.push_back({"resign from a local list",
                   std::make_unique<MOpResignlist>(local->get_destid())});
  cases.push_back({"user info without a name",
                   std::make_unique<MOpGetuserinfo>("")});
  // Not const, since the operation is moved out of its case into the request.
  for (Case& c : cases) {
    std::vector<std::unique_ptr<MOp>> ops;
    ops.push_back(std::move(c.op));
    auto req = written(std::move(ops));
    EXPECT_EQ(req->state(), MRequest::nothing_to_send) << c.what;
    EXPECT_EQ(req->op_at(0)->state(), MOp::not_sent) << c.what;
    EXPECT_EQ(codes(req->op_at(0)->errors()), std::vector<int>{1401})
        << c.what;
    // The end tag follows straight after the start tag, which proves that the operation left no
    // element behind.
    EXPECT_NE(last_body.find("clientname=\"kd-linux-release-1.0.15.1\">\n"
                             "</request>\n"),
              std::string::npos)
        << c.what << ": " << last_body;
    // Nothing was sent, so nothing is answered and no done runs.
    req->handle_response(response(""), true);
    // The state must survive an answer: not_sent may not turn into an unknown result, as it would
    // for an operation that had been sent.
    EXPECT_EQ(req->op_at(0)->state(), MOp::not_sent) << c.what;
  }
  perm.reset();
  local.reset();
  temp.reset();

  MRequest req;
  // A null operation is dropped, so it takes up neither a place nor a mark.
  req.add_op(nullptr);
  EXPECT_EQ(req.count_ops(), 0);
}

TEST_F(RequestWrite, UpdateModesAskForUpdatesOrAFixOrNothing) {
  // With one user the list stands at update 1, so modes 1 and 2 both name 2, as wantseq or as
  // wantfix. Each text runs to the closing bracket and line end, so an additional attribute would
  // make the search fail.
  const struct {
    int mode;
    const char* start_tag;
  } cases[] = {
      {0, "<updatelist mark=\"1\" id=\"L9\">\n"},
      {1, "<updatelist mark=\"1\" id=\"L9\" wantseq=\"2\">\n"},
      {2, "<updatelist mark=\"1\" id=\"L9\" wantfix=\"2\">\n"},
  };
  for (const auto& c : cases) {
    // Opened anew for each mode, so no round sees what an earlier request did to the list.
    KListClaim perm = open_permanent(9, {"me@example.com"});
    ASSERT_NE(perm, nullptr);
    std::vector<std::unique_ptr<MOp>> ops;
    ops.push_back(std::make_unique<MOpUpdatelist>(perm.get(), c.mode));
    auto req = written(std::move(ops));
    EXPECT_EQ(req->op_at(0)->state(), MOp::sent) << c.mode;
    EXPECT_NE(last_body.find(c.start_tag), std::string::npos)
        << c.mode << ": " << last_body;
  }
}

TEST_F(RequestWrite, AccountNotesAndUsability) {
  MRequest req;
  Account partial = account();
  // An account without a password is turned down, and the same request then accepts a complete
  // one.
  partial.password.clear();
  EXPECT_FALSE(req.set_account(partial));
  EXPECT_TRUE(req.set_account(account()));
  EXPECT_TRUE(req.push_error_notes());
  EXPECT_STREQ(thread_errors().note(0), "https://lists.example.com/q");
  EXPECT_STREQ(thread_errors().note(1), "M1");
  EXPECT_STREQ(thread_errors().note(2), "1");
}

// The password goes into the request body only: not into the traced copy,
// and not into the trace of a response or an error text even when a server
// echoes it.
TEST_F(RequestWrite, ThePasswordNeverReachesTheLogOrAnErrorText) {
  // Set before written() copies the account. The characters < and & give the password two
  // spellings, raw and escaped, and both are searched for below.
  accounts->find_account(1)->password = "pa<ss&wd";
  base_test::TraceServer server;
  base_test::TracerConfig tracing(server.port());
  // Tracing must be on before the request is written, since writing it is one of the traced steps.
  thread_log().configure(tracing);

  int done = 0;
  std::vector<std::unique_ptr<MOp>> ops;
  ops.push_back(std::make_unique<CountedOp>(&done));
  auto req = written(std::move(ops));
  // Proves that the password really was sent, without which its absence from the trace would show
  // nothing.
  EXPECT_NE(last_body.find("password=\"pa&lt;ss&amp;wd\""), std::string::npos);
  // The server echoes the password in three places: the error's text, its parameter and its
  // explanation.
  req->handle_response(
      response("<getserverinfo_result result=\"ERROR\" mark=\"1\">\n"
               "<error code=\"100\">Bad password pa&lt;ss&amp;wd<param "
               "pos=\"1\">pa&lt;ss&amp;wd</param><explanation>pa&lt;ss&amp;wd"
               "</explanation></error>\n</getserverinfo_result>\n"),
      true);
  // Trace lines reach the server with a delay. Without waiting for both, the log could be read too
  // early and the checks for absence would pass on missing text.
  ASSERT_TRUE(server.wait_for("received response"));
  ASSERT_TRUE(server.wait_for("creating error"));
  std::string log = server.text();
  base_test::MapConfig off;
  // Switches tracing off again, because the log belongs to the thread while the server ends with
  // this test.
  thread_log().configure(off);

  EXPECT_NE(log.find("ccore: prepared request at t="), std::string::npos);
  EXPECT_NE(log.find("<request user=\"me@example.com\" serverid=\"M1\" "
                     "protover=\"1\""),
            std::string::npos)
      << log;
  // Both spellings are looked for, as the response is traced in its escaped form while an error
  // holds decoded text.
  EXPECT_EQ(log.find("pa<ss&wd"), std::string::npos) << log;
  EXPECT_EQ(log.find("pa&lt;ss&amp;wd"), std::string::npos) << log;
  EXPECT_EQ(log.find("password="), std::string::npos) << log;
  EXPECT_NE(log.find("----------------"), std::string::npos);

  ASSERT_EQ(done, 1);
  ErrorContext* e = req->op_at(0)->errors().get(0);
  // Fatal, because the checks that follow read through the pointer.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code(), 100);
  // Parsing has decoded the text, so the raw form is searched for, and its first part is enough to
  // find a partly hidden password.
  EXPECT_EQ(std::string(e->get_text()).find("pa<ss"), std::string::npos);
  EXPECT_EQ(std::string(e->arg(0)).find("pa<ss"), std::string::npos);
  EXPECT_EQ(std::string(e->explanation()).find("pa<ss"), std::string::npos);
}

TEST_F(RequestWrite, WhatTheServerWouldRefuseIsNotSent) {
  // One update with more changes than the server takes: neither a post nor
  // an update of it is sent, and the user learns why before any transfer.
  KListClaim perm = open_permanent(9, {"me@example.com"});
  ASSERT_NE(perm, nullptr);
  KListClaim local = new_list("Large");
  for (KList* list : {perm.get(), local.get()}) {
    const ID col = list->col_id(0);
    // Runs from 1 to the limit plus one, which is a single act too many. Each n gives another row
    // id, marked local by the bit, so no two acts touch the same cell.
    for (uint32_t n = 1; n <= wire_limits::kMaxActsPerUpdate + 1; ++n)
      KListEngine::add_act(*list, std::make_unique<MActVal>(
                                      ValID(ID(n | ID::kLocalBit), col), "x"));
  }
  std::vector<std::unique_ptr<MOp>> ops;
  ops.push_back(std::make_unique<MOpUpdatelist>(perm.get(), 1));
  ops.push_back(std::make_unique<MOpPostlist>(local.get()));
  auto req = written(std::move(ops));
  // Both operations fall out, so the request has nothing left, and each carries the reason on its
  // own stack.
  EXPECT_EQ(req->state(), MRequest::nothing_to_send);
  for (int i = 0; i < req->count_ops(); ++i) {
    EXPECT_EQ(req->op_at(i)->state(), MOp::not_sent) << i;
    EXPECT_EQ(req->op_at(i)->errors().last_code(), kErrTooLarge) << i;
  }
}

TEST_F(RequestWrite, TheEditingFrontStopsAtTheServersColumnLimit) {
  KListClaim list = new_list("Wide");
  // Fills the list up to exactly the limit. The fatal check inside also ends the loop: if a column
  // could not be added, the count would stop growing and the loop would never finish.
  while (list->count_cols() < static_cast<int>(wire_limits::kMaxCol))
    ASSERT_GE(list->add_col(tc_string, nullptr, nullptr, -1), 0);
  // The refusal comes at the moment of editing, as -1 with the error on the thread's stack, long
  // before a request is written.
  EXPECT_EQ(list->add_col(tc_string, nullptr, "one more", -1), -1);
  EXPECT_EQ(last_error_code(), kErrTooLarge);
  clear_errors();
}

}  // namespace
}  // namespace request_test
