// What the list operations do with their answers: posts and updates fix
// local identifiers, fetches add updates, summaries reach the directory,
// and an answer that does not fit leaves the list as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "client/ccore/KListEngine.h"
#include "client/ccore/KTSet.h"
#include "client/ccore/xmllist.h"
#include "request_support.h"

namespace request_test {
namespace {

using RequestLists = RequestTest;
using engine_test::Recorder;

// Returns the list's face as one string, so a test can take it before an answer arrives and
// compare it afterwards in a single check.
std::string face(const MList& list) {
  OutTape t;
  list.dump_face(t);
  return t.take();
}

// The attributes go in as written, with no escaping or defaults, so a case can leave one out or
// spoil it.
std::string posted(const std::string& attrs) {
  return "<postedlist " + attrs + "/>\n";
}

// An update element.
std::string update(int seq, const std::string& user, const std::string& acts) {
  // The last digit of the sequence number becomes the last digit of the seconds, which keeps the
  // time well formed for larger numbers: S2 gives 12:00:02, and S12 gives 12:00:02 again.
  return "<update seq=\"S" + std::to_string(seq) +
         "\" time=\"2006-06-27T12:00:0" + std::to_string(seq % 10) +
         "\" user=\"" + user + "\">\n" + acts + "</update>\n";
}

// The list of a getlist answer (M1 and L9 unless said otherwise).
std::string list_element(const std::string& updates,
                         const std::string& attrs =
                             "id=\"L9\" serverid=\"M1\" "
                             "posted=\"2006-06-01T10:00:00\"") {
  // A caller that passes attrs replaces the id, the server and the posted time together. Passing
  // only an id therefore makes a list without serverid, which one of the contradiction cases uses.
  return "<list " + attrs + ">\n<history>\n" + updates + "</history>\n</list>\n";
}

// Takes a local list through prepare_post, the written request and an OK answer. The postedlist
// names only L5, so the server half of the pair checked below does not come from that element.
TEST_F(RequestLists, AnOkPostMakesTheListPermanentAndSavesIt) {
  KListClaim list = new_list("Chores", {{"dishes", "daily"}, {"floor", "weekly"}});
  ASSERT_TRUE(list->prepare_post());
  Recorder rec;
  rec.listen_to(list.get());
  std::vector<std::unique_ptr<MOp>> ops;
  ops.push_back(std::make_unique<MOpPostlist>(list.get()));
  auto req = written(std::move(ops));
  req->handle_response(
      response(result("postlist", "OK",
                      posted("id=\"L5\" time=\"2006-06-27T14:05:09\" "
                             "ref=\"chores-5\" url=\"http://w/chores-5\""))),
      true);
  // The reference points into the request that took over the ops, so it is used only before req is
  // reset at the end.
  MOp& op = *req->op_at(0);
  EXPECT_EQ(op.state(), MOp::result_ok);
  // The streamed text is evaluated only when the check fails, and then there is at least one
  // error, so get(0) has something to return.
  EXPECT_TRUE(op.errors().empty()) << op.errors().get(0)->get_text();
  EXPECT_EQ(list->get_destid(), DestID(ID(1), ID(5)));
  EXPECT_EQ(list->get_posted(), UTCtime(kTime));
  EXPECT_EQ(list->get_weburl(), "http://w/chores-5");
  EXPECT_EQ(list->ref().get_text(), "chores-5");
  // The list had one local update. After the post there is still a single slot, now S1 and
  // permanent, so the update was renumbered in place and not copied beside the old one.
  ASSERT_EQ(list->count_update_slots(), 1);
  MUpdate* s1 = list->get_update(ID(1));
  ASSERT_NE(s1, nullptr);
  EXPECT_EQ(s1->kind(), MUpdate::permanent);
  EXPECT_EQ(list->get_ackseq(), 1);
  // Local rows and columns took their numbers from base 0.
  EXPECT_EQ(list->row_index(ID(1)), 0);
  // A base is added to the local number: with base 0 the two local rows become R1 and R2, at
  // indexes 0 and 1.
  EXPECT_EQ(list->row_index(ID(2)), 1);
  EXPECT_GE(list->col_index(ID(2)), 0);
  EXPECT_STREQ(list->get_cell_text(list->row_index(ID(2)),
                                   list->col_index(ID(2))),
               "weekly");
  EXPECT_FALSE(list->get_filename().empty());
  EXPECT_TRUE(std::filesystem::exists(list->get_filename()));
  EXPECT_FALSE(list->needs_save());
  // The directory has to know the list under its new permanent pair, and with the same file name
  // the list itself holds, or the list could not be found again by its pair.
  ListSummary* s = dir().find_summary(DestID(ID(1), ID(5)));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->filename, list->get_filename());
  // Only the presence of the code is checked, so other announcements may come before or after it.
  EXPECT_NE(std::find(rec.codes.begin(), rec.codes.end(), kAnnoPosted),
            rec.codes.end());
  // The recorder is taken off while the list still lives. The request goes next, because its
  // operation was built on the raw pointer from list.get(), and the claim is let go last.
  rec.listen_to(nullptr);
  req.reset();
  list.reset();
}

// Runs each unusable answer against a fresh local list. An ERROR answer passes on the server's own
// code, an answer that cannot be used gives 1402, and an answer from another server leaves the
// state unknown with no error at all.
TEST_F(RequestLists, APostAnswerThatDoesNotFitLeavesTheListLocal) {
  const std::string good_time = "time=\"2006-06-27T14:05:09\"";
  struct Case {
    const char* what;
    std::string body;
    int state;
    // The expected codes in order. The whole vector is compared, so an additional error fails a
    // case just as a lacking one does.
    std::vector<int> errors;
  };
  // Apart from the fault a case is named for, the postedlist is kept sound, so that fault alone
  // has to cause the refusal. The id beyond the limit is 2 to the power of 30, still a well formed
  // number.
  const std::vector<Case> cases = {
      {"an ERROR answer with a postedlist",
       response(result("postlist", "ERROR",
                       "<error code=\"1401\"/>\n" +
                           posted("id=\"L5\" " + good_time))),
       MOp::result_error, {1401}},
      {"a PARTIAL answer", response(result("postlist", "PARTIAL",
                                           posted("id=\"L5\" " + good_time))),
       MOp::result_error, {1402}},
      {"no postedlist", response(result("postlist", "OK", "")),
       MOp::result_error, {1402}},
      {"a postedlist without time",
       response(result("postlist", "OK", posted("id=\"L5\""))),
       MOp::result_error, {1402}},
      {"a local list id",
       response(result("postlist", "OK", posted("id=\"TL5\" " + good_time))),
       MOp::result_error, {1402}},
      {"an id beyond the limit",
       response(result("postlist", "OK",
                       posted("id=\"L1073741824\" " + good_time))),
       MOp::result_error, {1402}},
      {"another server",
       response(result("postlist", "OK", posted("id=\"L5\" " + good_time)),
                "id=\"M3\" access=\"OK\" protover=\"1\""),
       MOp::result_unknown, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_errors();
    KListClaim list = new_list("Chores", {{"dishes", "daily"}});
    ASSERT_TRUE(list->prepare_post());
    // The pair and the face are taken after prepare_post, so that what the preparation itself
    // changes is not counted against the answer.
    DestID pair = list->get_destid();
    std::string before = face(*list);
    std::vector<std::unique_ptr<MOp>> ops;
    ops.push_back(std::make_unique<MOpPostlist>(list.get()));
    auto req = written(std::move(ops));
    req->handle_response(c.body, true);
    EXPECT_EQ(req->op_at(0)->state(), c.state);
    EXPECT_EQ(codes(req->op_at(0)->errors()), c.errors);
    EXPECT_EQ(list->get_destid(), pair);
    EXPECT_TRUE(list->is_local());
    EXPECT_EQ(face(*list), before);
    // A failed first post leaves the list without account.
    EXPECT_EQ(list->get_accountid(), 0);
    req.reset();
    list.reset();
  }
  clear_errors();
}

// The bases are the last numbers the server has given out, and local numbers are added to them.
// Here local row 1 becomes 4 + 1 = R5 and local column 1 becomes 2 + 1 = C3.
TEST_F(RequestLists, AnUpdateFixupNumbersLocalRowsAndColumnsFromTheBases) {
  KListClaim list = open_permanent(9, {"me@example.com"});
  ASSERT_NE(list, nullptr);
  // Both ids have the same value. Whether it means a row or a column depends on where it stands in
  // a ValID, so each must be renumbered from its own base.
  ID tr1(1 | ID::kLocalBit), tc1(1 | ID::kLocalBit);
  auto col = std::make_unique<MActCol>(tc1);
  col->set_name(std::string("Due"));
  col->set_type(std::string("string"));
  // The column's act goes in before the value that lies in that column.
  KListEngine::add_act(*list, std::move(col));
  KListEngine::add_act(*list, std::make_unique<MActVal>(ValID(tr1, tc1), "monday"));
  // This cell joins a local row to the permanent column C1, so the fixup must change the row half
  // of the id and leave the column half alone.
  KListEngine::add_act(*list, std::make_unique<MActVal>(ValID(tr1, ID(1)), "windows"));
  Recorder rec;
  rec.listen_to(list.get());
  std::vector<std::unique_ptr<MOp>> ops;
  // With 0 as the last argument the request does not ask for the server's history, and the answer
  // below brings only the bases.
  ops.push_back(std::make_unique<MOpUpdatelist>(list.get(), 0));
  auto req = written(std::move(ops));
  // The bracket closes right after the id, which also shows that no wantseq was written.
  EXPECT_NE(last_body.find("<updatelist mark=\"1\" id=\"L9\">\n"),
            std::string::npos)
      << last_body;
  req->handle_response(
      response(result("updatelist", "OK",
                      "<updatedlist id=\"L9\" assignedseq=\"S2\" "
                      "time=\"2006-06-27T14:05:09\" baserow=\"4\" "
                      "basecol=\"2\"/>\n")),
      true);
  EXPECT_EQ(req->op_at(0)->state(), MOp::result_ok);
  EXPECT_TRUE(req->op_at(0)->errors().empty());
  EXPECT_EQ(list->get_seq(), 2);
  // The slots are S1 and S2: the local update became S2 itself.
  EXPECT_EQ(list->count_update_slots(), 2);  // no local update left
  int row = list->row_index(ID(5));
  int c3 = list->col_index(ID(3));
  // Both indexes are used to read cells below, so the test stops here if either was not found.
  ASSERT_GE(row, 0);
  ASSERT_GE(c3, 0);
  EXPECT_STREQ(list->get_cell_text(row, c3), "monday");
  EXPECT_STREQ(list->get_cell_text(row, list->col_index(ID(1))), "windows");
  EXPECT_STREQ(list->get_col_name(c3), "Due");
  // The user's own update counts as acknowledged once it has its number. An update by someone else
  // that arrives by a fetch stays unread instead, as a later test checks.
  EXPECT_EQ(list->get_ackseq(), 2);
  EXPECT_NE(std::find(rec.codes.begin(), rec.codes.end(), kAnnoUpdated),
            rec.codes.end());
  rec.listen_to(nullptr);
  req.reset();
  list.reset();
}

// The server's history holds another member's S2 and the user's own change again as S3. The local
// copy has to give way to both, or the edit would stand in the list twice.
TEST_F(RequestLists, AnUpdateWithTheServersHistoryTakesTheServersUpdates) {
  KListClaim list = open_permanent(9, {"me@example.com"});
  ASSERT_NE(list, nullptr);
  KListEngine::add_act(*list, std::make_unique<MActVal>(ValID(ID(1), ID(1)), "mine"));
  std::vector<std::unique_ptr<MOp>> ops;
  ops.push_back(std::make_unique<MOpUpdatelist>(list.get(), 1));
  auto req = written(std::move(ops));
  // The list holds updates up to S1, so the history is wanted from 1 + 1 = 2.
  EXPECT_NE(last_body.find("wantseq=\"2\""), std::string::npos);
  req->handle_response(
      response(result(
          "updatelist", "OK",
          "<updatedlist id=\"L9\" assignedseq=\"S3\" "
          "time=\"2006-06-27T14:05:09\" baserow=\"2\" basecol=\"1\">\n"
          "<history>\n" +
              update(2, "x@example.com",
                     "<val id=\"R2C1\">theirs</val>\n"
                     "<val id=\"R1C1\">theirs too</val>\n") +
              update(3, "me@example.com", "<val id=\"R1C1\">mine</val>\n") +
              "</history>\n</updatedlist>\n")),
      true);
  EXPECT_EQ(req->op_at(0)->state(), MOp::result_ok);
  EXPECT_TRUE(req->op_at(0)->errors().empty());
  EXPECT_EQ(list->get_seq(), 3);
  EXPECT_EQ(list->count_update_slots(), 3);
  // S2 sets R1C1 to "theirs too" and S3 sets it to "mine" after that, so the later number wins.
  // R2C1 is touched by S2 alone and keeps "theirs".
  EXPECT_STREQ(list->get_cell_text(list->row_index(ID(1)), 0), "mine");
  EXPECT_STREQ(list->get_cell_text(list->row_index(ID(2)), 0), "theirs");
  // One act in S3 shows that the server's version was not merged with the local one into two acts
  // on the same cell.
  EXPECT_EQ(list->get_update(ID(3))->count_acts(), 1);
  // Replaying the history from the start gives the same face.
  std::string now = face(*list);
  list->regenerate();
  EXPECT_EQ(face(*list), now);
  EXPECT_EQ(list->get_serverurl(), "");
  req.reset();
  list.reset();
}

TEST_F(RequestLists, AnUpdateAnswerThatDoesNotFitKeepsTheLocalChanges) {
  // Without inner text the element closes itself. With it, the text goes between the tags, which
  // is how the cases with a history are made.
  auto updated = [](const std::string& attrs, const std::string& inside = "") {
    if (inside.empty()) return "<updatedlist " + attrs + "/>\n";
    return "<updatedlist " + attrs + ">\n" + inside + "</updatedlist>\n";
  };
  // Attributes that would be accepted for this list, so a case built on them can fail only through
  // the history or the state that comes with them.
  const std::string fine =
      "id=\"L9\" assignedseq=\"S2\" time=\"2006-06-27T14:05:09\" "
      "baserow=\"1\" basecol=\"1\"";
  struct Case {
    const char* what;
    std::string body;
    std::vector<int> errors;
  };
  // EMPTY has its own code, 1216, because it says nothing was assigned although a change was sent.
  // The base 4000000000 is above 2147483647, the largest signed 32-bit value. In the case with bad
  // bases the history stops at S2 while S3 was assigned, so the user's own update is not among
  // those sent, and baserow "x" gives nothing to number its new row from.
  const std::vector<Case> cases = {
      {"another list", updated("id=\"L8\" assignedseq=\"S2\" "
                               "time=\"2006-06-27T14:05:09\" baserow=\"1\" "
                               "basecol=\"1\""),
       {1402}},
      {"no assignedseq", updated("id=\"L9\" time=\"2006-06-27T14:05:09\""),
       {1402}},
      {"no id", updated("assignedseq=\"S2\""), {1402}},
      {"a bad assignedseq",
       updated("id=\"L9\" assignedseq=\"X\" time=\"2006-06-27T14:05:09\" "
               "baserow=\"1\" basecol=\"1\""),
       {1402}},
      {"no bases", updated("id=\"L9\" assignedseq=\"S2\" "
                           "time=\"2006-06-27T14:05:09\""),
       {1402}},
      {"a base beyond the limits",
       updated("id=\"L9\" assignedseq=\"S2\" time=\"2006-06-27T14:05:09\" "
               "baserow=\"4000000000\" basecol=\"1\""),
       {1402}},
      {"no time", updated("id=\"L9\" assignedseq=\"S2\" baserow=\"1\" "
                          "basecol=\"1\""),
       {1402}},
      {"EMPTY while changes were sent",
       updated("id=\"L9\" assignedseq=\"EMPTY\" time=\"2006-06-27T14:05:09\""),
       {1216}},
      {"a local update in the history",
       updated(fine, "<history>\n<update seq=\"TS1\" time=\"2006-06-27T12:00:00\">"
                     "</update>\n</history>\n"),
       {1402}},
      {"a row far beyond the list in the history",
       updated(fine, "<history>\n" +
                         update(2, "x@example.com",
                                "<val id=\"R900000C1\">far</val>\n") +
                         "</history>\n"),
       {1402}},
      {"bad bases with a history that lacks the assigned update",
       updated("id=\"L9\" assignedseq=\"S3\" time=\"2006-06-27T14:05:09\" "
               "baserow=\"x\" basecol=\"1\"",
               "<history>\n" +
                   update(2, "x@example.com", "<val id=\"R1C1\">theirs</val>\n") +
                   "</history>\n"),
       {1402}},
      {"an update without time in the history",
       updated(fine, "<history>\n<update seq=\"S2\"></update>\n</history>\n"),
       {1402}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_errors();
    KListClaim list = open_permanent(9, {"me@example.com"});
    ASSERT_NE(list, nullptr);
    // The edit makes a new row on purpose. Its local number can only be turned into a permanent
    // one with a base, so the cases with lacking or bad bases have something to fail on.
    KListEngine::add_act(*list, std::make_unique<MActVal>(
        ValID(ID(1 | ID::kLocalBit), ID(1)), "new row"));
    std::vector<std::unique_ptr<MOp>> ops;
    ops.push_back(std::make_unique<MOpUpdatelist>(list.get(), 1));
    auto req = written(std::move(ops));
    // Taken after the request was written and right before the answer, so the comparison covers
    // the answer's effect alone.
    std::string before = face(*list);
    int slots = list->count_update_slots();
    req->handle_response(response(result("updatelist", "OK", c.body)), true);
    EXPECT_EQ(req->op_at(0)->state(), MOp::result_error);
    EXPECT_EQ(codes(req->op_at(0)->errors()), c.errors);
    EXPECT_EQ(face(*list), before);
    // The number of slots is checked besides the face, since an update left behind without a
    // visible effect would not show in the face.
    EXPECT_EQ(list->count_update_slots(), slots);
    EXPECT_EQ(list->get_seq(), 1);
    req.reset();
    list.reset();
  }

  // An ERROR answer applies nothing that came with it.
  clear_errors();
  // The updatedlist in this answer is sound and would be accepted with OK. Only the ERROR state
  // keeps it from being applied, and the server's code 102 is passed on alone.
  KListClaim list = open_permanent(9, {"me@example.com"});
  ASSERT_NE(list, nullptr);
  KListEngine::add_act(*list, std::make_unique<MActVal>(ValID(ID(1), ID(1)), "edit"));
  std::vector<std::unique_ptr<MOp>> ops;
  ops.push_back(std::make_unique<MOpUpdatelist>(list.get(), 0));
  auto req = written(std::move(ops));
  std::string before = face(*list);
  req->handle_response(
      response(result("updatelist", "ERROR",
                      "<error code=\"102\"><param pos=\"1\">L9</param></error>\n" +
                          updated(fine))),
      true);
  EXPECT_EQ(req->op_at(0)->state(), MOp::result_error);
  EXPECT_EQ(codes(req->op_at(0)->errors()), std::vector<int>{102});
  EXPECT_EQ(face(*list), before);
  req.reset();
  list.reset();
  clear_errors();
}

// A request by reference cannot tell which list it will get until the answer names it. Here that
// is L9 on M1, which is open already, so the temporary list must not become a second copy of it.
TEST_F(RequestLists, FetchingByReferenceAListThatIsOpenAnswers1503) {
  KListClaim open = open_permanent(9, {"me@example.com"});
  ASSERT_NE(open, nullptr);
  KListClaim temp = KListClaim::make_new();
  temp->set_temp(true);
  std::vector<std::unique_ptr<MOp>> ops;
  ops.push_back(std::make_unique<MOpGetlist>(temp.get(), "perm-9", false));
  auto req = written(std::move(ops));
  req->handle_response(
      response(result("getlist", "OK",
                      list_element(update(1, "me@example.com",
                                          "<title>Perm 9</title>\n")))),
      true);
  EXPECT_EQ(req->op_at(0)->state(), MOp::result_error);
  EXPECT_EQ(codes(req->op_at(0)->errors()), std::vector<int>{1503});
  // The temporary list got neither the pair nor the update, so the refusal came before anything
  // was taken over.
  EXPECT_FALSE(temp->get_destid().is_ok());
  EXPECT_EQ(temp->count_update_slots(), 0);
  req.reset();
  temp.reset();
  open.reset();
}

TEST_F(RequestLists, AFetchThatContradictsTheListChangesNothing) {
  struct Case {
    const char* what;
    std::string inside;
  };
  // A sound update that would add row 2 and raise the sequence number to 2. Applied by mistake, it
  // would show both in the face and in get_seq().
  const std::string s2 =
      update(2, "x@example.com", "<val id=\"R2C1\">row 2</val>\n");
  // The first cases pair the sound update with list attributes that do not match. Those after them
  // keep the usual attributes and spoil the content, so each kind of check is reached by itself.
  const std::vector<Case> cases = {
      {"another list",
       list_element(s2, "id=\"L8\" serverid=\"M1\" posted=\"2006-06-01T10:00:00\"")},
      {"another server",
       list_element(s2, "id=\"L9\" serverid=\"M2\" posted=\"2006-06-01T10:00:00\"")},
      {"another posted time",
       list_element(s2, "id=\"L9\" serverid=\"M1\" posted=\"2007-01-01T00:00:00\"")},
      {"no serverid", list_element(s2, "id=\"L9\"")},
      {"a local update",
       list_element("<update seq=\"TS1\" time=\"2006-06-27T12:00:00\"/>\n")},
      {"a bad row id",
       list_element(update(2, "x@example.com", "<row id=\"Rx\" state=\"1\"/>\n"))},
      {"a negative batch count",
       list_element(update(2, "x@example.com", "<batch count=\"-1\"/>\n"))},
      {"no list at all", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_errors();
    KListClaim list = open_permanent(9, {"me@example.com"});
    ASSERT_NE(list, nullptr);
    std::string before = face(*list);
    std::vector<std::unique_ptr<MOp>> ops;
    ops.push_back(std::make_unique<MOpGetlist>(list.get(), "", false));
    auto req = written(std::move(ops));
    req->handle_response(response(result("getlist", "OK", c.inside)), true);
    EXPECT_EQ(req->op_at(0)->state(), MOp::result_error);
    EXPECT_EQ(codes(req->op_at(0)->errors()), std::vector<int>{1402});
    EXPECT_EQ(face(*list), before);
    EXPECT_EQ(list->get_seq(), 1);
    req.reset();
    list.reset();
  }
  clear_errors();
}

// An EMPTY answer is announced as a fetch but not as a change, so listeners have no reason to
// redraw. The second part fetches S2 into the same list and expects the change to be announced.
TEST_F(RequestLists, AFetchAddsUpdatesAndAnEmptyOneLeavesTheFace) {
  KListClaim list = open_permanent(9, {"me@example.com"});
  ASSERT_NE(list, nullptr);
  Recorder rec;
  rec.listen_to(list.get());
  {
    std::vector<std::unique_ptr<MOp>> ops;
    ops.push_back(std::make_unique<MOpGetlist>(list.get(), "", false));
    auto req = written(std::move(ops));
    // The number asked for is the first one lacking: the list holds S1, so it asks from 2.
    EXPECT_NE(last_body.find("<getlist mark=\"1\" id=\"L9\" seq=\"2\"/>"),
              std::string::npos);
    std::string before = face(*list);
    req->handle_response(response(result("getlist", "EMPTY", "")), true);
    EXPECT_EQ(req->op_at(0)->state(), MOp::result_empty);
    EXPECT_EQ(face(*list), before);
    EXPECT_NE(std::find(rec.codes.begin(), rec.codes.end(), kAnnoFetched),
              rec.codes.end());
    EXPECT_EQ(std::find(rec.codes.begin(), rec.codes.end(), kAnnoChanged),
              rec.codes.end());
  }
  // Emptied so that the code found below must come from the second fetch.
  rec.codes.clear();
  {
    std::vector<std::unique_ptr<MOp>> ops;
    ops.push_back(std::make_unique<MOpGetlist>(list.get(), "", false));
    auto req = written(std::move(ops));
    req->handle_response(
        response(result("getlist", "OK",
                        list_element(update(2, "x@example.com",
                                            "<val id=\"R2C1\">row 2</val>\n")))),
        true);
    EXPECT_EQ(req->op_at(0)->state(), MOp::result_ok);
    EXPECT_EQ(list->get_seq(), 2);
    EXPECT_STREQ(list->get_cell_text(list->row_index(ID(2)), 0), "row 2");
    // S2 comes from another member, so it waits to be read and is the next unread one.
    EXPECT_TRUE(list->has_unread_updates());
    EXPECT_EQ(list->next_unread_seq(), 2);
    EXPECT_NE(std::find(rec.codes.begin(), rec.codes.end(), kAnnoChanged),
              rec.codes.end());
  }
  rec.listen_to(nullptr);
  list.reset();
}

// The acts of an arriving update come without announcements of their own:
// the 1 after it lists the cells they changed, as an undo's does, so that
// a view need not look at every row; a change of columns lists none.
TEST_F(RequestLists, AnArrivingUpdatesAnnouncement1ListsItsCells) {
  KListClaim list = open_permanent(9, {"me@example.com"});
  ASSERT_NE(list, nullptr);
  KTSet set(*list);
  // Copies the cells while the announcement is being handled, because changed_cells() gives null
  // again once it is over, as the end of this test checks.
  struct Heard : AnnoListener {
    const TSet* set = nullptr;
    int ones = 0;
    // False means that no list of cells was given, as for a change of columns. That differs from a
    // list that is given but empty.
    bool known = false;
    std::set<std::pair<int, int>> cells;
    void handle(const Anno& a) override {
      if (a.code != kAnnoChanged) return;
      ++ones;
      const std::vector<AnnoCell>* listed = set->changed_cells();
      known = listed != nullptr;
      // Cleared for each announcement, so the set holds the cells of the latest one and not a sum.
      cells.clear();
      if (listed != nullptr)
        for (const AnnoCell& c : *listed) cells.insert({c.row, c.col});
    }
  } heard;
  // Set before listening starts, because handle() follows this pointer at the first change
  // announced.
  heard.set = &set;
  heard.listen_to(&set.sender());
  using Cells = std::set<std::pair<int, int>>;
  enum Kind { kFetch, kHistory, kPost };
  struct Case {
    const char* what;
    Kind kind;  // getlist; updatelist answered with the server's history
                // or with the bases alone
    std::string mine;  // the user's own act, before the request
    std::string history;
    bool known;
    Cells cells;  // column -1: the whole row
  };
  const ID new_row(1 | ID::kLocalBit);
  // The cases share one list and must stay in this order, since their numbers follow on: S2, S3,
  // S4 with S5, then S6 for the post, then S7. In the first case the list has one row and the
  // update names R3, so R2 is made as well: indexes 1 and 2 are listed as whole rows, and cell (2,
  // 0) besides.
  const Case cases[] = {
      {"a fetched cell and a new row", kFetch, "",
       update(2, "x@example.com",
              "<val id=\"R1C1\">theirs</val>\n<val id=\"R3C1\">three</val>\n"),
       true, {{0, 0}, {1, -1}, {2, -1}, {2, 0}}},
      {"a struck row", kFetch, "", update(3, "x@example.com", "<row id=\"R2\" state=\"1\"/>\n"),
       true, {{1, -1}}},
      // The user's own cell comes off and goes back on with the server's
      // number, after another member's.
      {"an update's history", kHistory, "R1",
       update(4, "x@example.com", "<val id=\"R2C1\">two</val>\n") +
           update(5, "me@example.com", "<val id=\"R1C1\">mine</val>\n"),
       true, {{0, 0}, {1, 0}}},
      // A new row of the user's takes the server's number in its place.
      {"a posted row", kPost, "new", "", true, {{3, -1}, {3, 0}}},
      {"a new column", kFetch, "",
       update(7, "x@example.com",
              "<col id=\"C2\" type=\"string\">Due</col>\n<val id=\"R1C2\">now</val>\n"),
       false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.mine.empty())
      KListEngine::add_act(*list, std::make_unique<MActVal>(
                                      ValID(c.mine == "new" ? new_row : ID(1), ID(1)), "mine"));
    // A 1 of another cause comes first and lists nothing.
    list->announce(kAnnoChanged);
    // Counted after the announcement made just above, so only those caused by the answer are
    // measured.
    const int ones = heard.ones;
    // Preset to the opposite of what is expected, so the check fails if no announcement arrives to
    // set it.
    heard.known = !c.known;
    const int next = list->get_seq() + 1;
    std::vector<std::unique_ptr<MOp>> ops;
    if (c.kind == kFetch)
      ops.push_back(std::make_unique<MOpGetlist>(list.get(), "", false));
    else
      ops.push_back(std::make_unique<MOpUpdatelist>(list.get(), c.kind == kHistory ? 1 : 0));
    auto req = written(std::move(ops));
    // The user's new row is already counted in count_rows(), so a post takes one off: 4 rows give
    // baserow 3, and local row 1 becomes R4 at index 3.
    const std::string bases = " time=\"2006-06-27T14:05:09\" baserow=\"" +
                              std::to_string(list->count_rows() - (c.kind == kPost)) +
                              "\" basecol=\"2\"";
    // The number in the history answer, S5, must be that of the user's own update in that case's
    // history. The post has no history and takes the next free number instead.
    std::string answer;
    if (c.kind == kFetch)
      answer = result("getlist", "OK", list_element(c.history));
    else if (c.kind == kHistory)
      answer = result("updatelist", "OK",
                      "<updatedlist id=\"L9\" assignedseq=\"S5\"" + bases + ">\n<history>\n" +
                          c.history + "</history>\n</updatedlist>\n");
    else
      answer = result("updatelist", "OK",
                      "<updatedlist id=\"L9\" assignedseq=\"S" + std::to_string(next) + "\"" +
                          bases + "/>\n");
    req->handle_response(response(answer), true);
    // Stops the test at once, because the cases after a failed one would start from the wrong
    // sequence number and row count.
    ASSERT_EQ(req->op_at(0)->state(), MOp::result_ok);
    EXPECT_TRUE(req->op_at(0)->errors().empty());
    // One announcement for the whole answer, however many updates and acts it brought.
    EXPECT_EQ(heard.ones, ones + 1);
    EXPECT_EQ(heard.known, c.known);
    EXPECT_EQ(heard.cells, c.cells);
    // What was made step by step is what the history makes from the start.
    const std::string now = face(*list);
    list->regenerate();
    EXPECT_EQ(face(*list), now);
  }
  // R4 came from the post. Cell (0, 0) went from "theirs" in S2 to "mine" in S5, and (1, 0) got
  // its text from S4 after S3 had set the state of that row.
  EXPECT_STREQ(list->get_cell_text(list->row_index(ID(4)), 0), "mine");
  EXPECT_STREQ(list->get_cell_text(0, 0), "mine");
  EXPECT_STREQ(list->get_cell_text(1, 0), "two");
  EXPECT_EQ(set.changed_cells(), nullptr) << "between announcements";
  heard.listen_to(nullptr);
  list.reset();
}

// No list is open at first: the operation has only a pair, makes the list from the answer, saves
// it and lets go of it. The file is then opened to see what was kept.
TEST_F(RequestLists, FetchingByPairMakesTheListAndSavesItWithTheAccount) {
  DestID pair(ID(1), ID(12));
  {
    std::vector<std::unique_ptr<MOp>> ops;
    ops.push_back(std::make_unique<MOpGetlist>(pair, false));
    auto req = written(std::move(ops));
    req->handle_response(
        response(result(
            "getlist", "OK",
            list_element(update(1, "x@example.com",
                                "<title>Shared</title>\n"
                                "<col id=\"C1\" type=\"string\">Item</col>\n"
                                "<user name=\"me@example.com\" disp=\"Me\" "
                                "role=\"editor\"/>\n") +
                             update(2, "x@example.com",
                                    "<val id=\"R1C1\">milk</val>\n"),
                         "id=\"L12\" serverid=\"M1\" "
                         "posted=\"2006-06-01T10:00:00\""))),
        true);
    EXPECT_EQ(req->op_at(0)->state(), MOp::result_ok);
    EXPECT_TRUE(req->op_at(0)->errors().empty());
    // The operation let go of the list it made.
    EXPECT_EQ(KList::find_open(pair), nullptr);
  }
  // The test holds no pointer to the list that was made, so the directory is asked for its file.
  std::string file = dir().filename_of(pair);
  ASSERT_FALSE(file.empty());
  KListClaim saved = open(file);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->get_destid(), pair);
  EXPECT_EQ(saved->get_accountid(), 1);
  EXPECT_EQ(saved->get_serverurl(), "https://lists.example.com/q");
  EXPECT_EQ(saved->get_seq(), 2);
  EXPECT_EQ(saved->title().get_text(), "Shared");
  saved.reset();

  // A later fetch by pair asks from where the directory knows the list to.
  ListSummary* s = dir().find_summary(pair);
  ASSERT_NE(s, nullptr);
  // The summary now says 4 while the saved file ends at S2. The request below still asks from 3,
  // the first update the file lacks, so this number does not make it skip S3.
  s->seq = 4;
  std::vector<std::unique_ptr<MOp>> ops;
  ops.push_back(std::make_unique<MOpGetlist>(pair, false));
  auto req = written(std::move(ops));
  EXPECT_NE(last_body.find("<getlist mark=\"1\" id=\"L12\" seq=\"3\"/>"),
            std::string::npos)
      << last_body;
  req->handle_response(
      response(result("getlist", "OK",
                      list_element(update(3, "x@example.com",
                                          "<val id=\"R2C1\">eggs</val>\n"),
                                   "id=\"L12\" serverid=\"M1\" "
                                   "posted=\"2006-06-01T10:00:00\""))),
      true);
  EXPECT_EQ(req->op_at(0)->state(), MOp::result_ok);
  req.reset();
  // The file is read again because the second fetch worked on a list that was not open here. S3
  // must have been added to it: "milk" from S2 is still there.
  saved = open(file);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->get_seq(), 3);
  EXPECT_STREQ(saved->get_cell_text(saved->row_index(ID(1)), 0), "milk");
  saved.reset();
}

// A summary request works on the directory and needs no list. L20 comes with its details and L21
// with an id alone; the second is left out without spoiling the result or the first.
TEST_F(RequestLists, SummariesReachTheDirectoryAndTheAccountIsChecked) {
  std::vector<std::unique_ptr<MOp>> ops;
  ops.push_back(std::make_unique<MOpGetsummary>(dir()));
  auto req = written(std::move(ops));
  req->handle_response(
      response(result("getsummary", "OK",
                      "<summary id=\"L20\" posted=\"2006-06-01T10:00:00\" "
                      "seq=\"3\" rows=\"2\" cols=\"1\" role=\"editor\" "
                      "owner=\"x@example.com\" creator=\"x@example.com\" "
                      "updater=\"x@example.com\" "
                      "updated=\"2006-06-20T10:00:00\" "
                      "filename=\"/etc/passwd\">"
                      "<title>Shared</title><ref>shared</ref></summary>\n"
                      "<summary id=\"L21\"/>\n")),
      true);
  EXPECT_EQ(req->op_at(0)->state(), MOp::result_ok);
  ListSummary* s = dir().find_summary(DestID(ID(1), ID(20)));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->title, "Shared");
  // The summary element names no account, so the entry gets it from the request's side.
  EXPECT_EQ(s->account_id, 1);
  EXPECT_TRUE(s->is_new);
  EXPECT_EQ(s->seq, 3);
  // The filename attribute in the answer must not reach the entry, since where a list lies on this
  // machine is not for the server to say.
  EXPECT_EQ(s->filename, "");
  EXPECT_EQ(dir().find_summary(DestID(ID(1), ID(21))), nullptr);
  // None of the summaries carries this time, so the account's check time comes from outside them.
  EXPECT_EQ(accounts->find_account(1)->checked, UTCtime(kTime));
}

}  // namespace
}  // namespace request_test
