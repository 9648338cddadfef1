// The open list's acknowledgement helpers, its user, the checks before a
// post, and what it does when a server operation is done.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/ccore/KListEngine.h"
#include "client/ccore/xmllist.h"
#include "listdir_fixture.h"

namespace engine_test {
namespace {

// Builds lists with known update histories and plays the server's part by hand, so no network is
// involved. A staged fetch calls prepare_op, adds the arriving updates, refreshes and ends with
// op_done. A staged post wraps the working update, turns it into a permanent one with a fixup
// record, and ends with op_done too. The tests then read back what the list reports:
// acknowledgement counts, news in cells, roles and rights, errors, announcements, and the list's
// row in the directory.
class KListStats : public EngineTest {
 protected:
  // A permanent list M1L9 whose updates follow a pattern: 'o' own, 'm'
  // another member's, '-' missing.
  KListClaim history(const std::string& pattern) {
    KListClaim list = KListClaim::make_new();
    list->set_account(1);
    EXPECT_TRUE(list->set_destid(ID(1), ID(9)));
    for (size_t i = 0; i < pattern.size(); ++i) {
      // A gap still uses up its number: "oo-o" gives updates 1, 2 and 4, with 3 missing.
      if (pattern[i] == '-') continue;
      uint32_t n = static_cast<uint32_t>(i + 1);
      auto u = std::make_unique<MUpdate>(
          ID(n), UTCtime(1150000000 + n),
          pattern[i] == 'o' ? "ME@example.com" : "them@example.com");
      // Update n sets row ID n, so without gaps the cell at row index n - 1 comes from update n.
      // Later tests rely on this when they ask which update set a cell.
      u->add_act(std::make_unique<MActVal>(ValID(ID(n), ID(1)), "v"));
      list->add_update(std::move(u));
    }
    list->refresh_updates();
    return list;
  }
  // The local updates become permanent update seq, as a post's answer has
  // them.
  static bool fix_as_posted(KList& list, uint32_t seq, int64_t time) {
    FixupRecord fix;
    fix.time = UTCtime(time);
    fix.seq = ID(seq);
    // The row and column bases are read from the list at the time of the call, so updates that
    // come with the post's answer have to be added before it.
    fix.baserow = list.held_top('R', false);
    fix.basecol = list.held_top('C', false);
    return list.apply_fixup(fix);
  }
};

TEST_F(KListStats, AcknowledgementHelpers) {
  struct Case {
    const char* pattern;
    // The newest update the user has acknowledged; 0 means none yet.
    int ackseq;
    bool unread;
    // next_unread is the first number above ackseq that is not the user's own, and a missing
    // update counts: "oo-o" at 1 gives 3. prev_own is the newest own update below ackseq: "ooomm"
    // at 3 gives 2; it is 0 if there is none and -1 while ackseq is 0. read and unread count other
    // members' updates on either side of ackseq, while own ignores it.
    int next_unread, prev_own, own, read, unread_count, acked;
  } cases[] = {
      {"", 0, false, -1, -1, 0, 0, 0, 0},
      {"ooomm", 0, true, 4, -1, 3, 0, 2, 3},
      {"ooomm", 3, true, 4, 2, 3, 0, 2, 3},
      {"momo", 2, true, 3, 0, 2, 1, 1, 2},
      {"oo-o", 1, false, 3, 0, 3, 0, 0, 2},
      {"mmm", 3, false, -1, 0, 0, 3, 0, 3},
      {"mom", 1, true, 3, 0, 1, 1, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ackseq " + std::to_string(c.ackseq));
    KListClaim list = history(c.pattern);
    ASSERT_TRUE(list->set_ackseq(c.ackseq));
    EXPECT_EQ(list->has_unread_updates(), c.unread);
    // New is wider than unread: it takes in own and missing updates. "oo-o" at 1 has new updates,
    // since 1 is below 4, but no unread ones.
    EXPECT_EQ(list->has_new_updates(),
              c.ackseq < static_cast<int>(std::string(c.pattern).size()));
    EXPECT_EQ(list->next_unread_seq(), c.next_unread);
    EXPECT_EQ(list->prev_own_seq(), c.prev_own);
    KList::UpdateCounts n = list->count_updates();
    EXPECT_EQ(n.own, c.own);
    EXPECT_EQ(n.read, c.read);
    EXPECT_EQ(n.unread, c.unread_count);
    // Runs last because it moves ackseq, on which the checks above depend. It steps over own
    // updates and stops at another member's or at a gap: "ooomm" goes from 0 to 3, "oo-o" from 1
    // to 2, and "momo" stays at 2 because update 3 is not the user's.
    list->ack_own_updates();
    EXPECT_EQ(list->get_ackseq(), c.acked);
    list.reset();
  }
}

TEST_F(KListStats, OnesOwnUpdateTellsTheValuesThatCameAfterItAndTheRowsOthersDeleted) {
  // S1 mine: five rows. My edits of rows 2, 4 and 5, then a fetch of S2
  // from another member: values in rows 1 and 2, row 4 removed, row 5
  // struck. Then my edits of rows 1 and 3, and a post whose answer brings
  // S3 from the other member (a value in row 3) before mine, S4.
  KListClaim list = KListClaim::make_new();
  list->set_account(1);
  ASSERT_TRUE(list->set_destid(ID(1), ID(9)));
  auto val = [](uint32_t row, const char* text) {
    return std::make_unique<MActVal>(ValID(ID(row), ID(1)), text);
  };
  auto update = [&](uint32_t n, const char* user) {
    return std::make_unique<MUpdate>(ID(n), UTCtime(1150000000 + n), user);
  };
  auto s1 = update(1, "ME@example.com");
  for (uint32_t row = 1; row <= 5; ++row) s1->add_act(val(row, "one"));
  list->add_update(std::move(s1));
  list->refresh_updates();
  // With S1 acknowledged, whatever arrives from S2 on can count as news.
  ASSERT_TRUE(list->set_ackseq(1));
  ErrorStack op_errors;

  // These edits stay in the working update while the fetch runs, so S2 arrives underneath them.
  for (uint32_t row : {2, 4, 5}) KListEngine::add_act(*list, val(row, "mine before"));
  KListEngine::prepare_op(*list);
  auto s2 = update(2, "them@example.com");
  s2->add_act(val(1, "theirs"));
  s2->add_act(val(2, "theirs"));
  s2->add_act(std::make_unique<MActRow>(ID(4), MRow::deleted));
  // Struck is a different state from deleted, but an edit waiting for such a row is expected to
  // count in into_deleted as well.
  s2->add_act(std::make_unique<MActRow>(ID(5), MRow::struck));
  list->add_update(std::move(s2));
  list->refresh_updates();
  ASSERT_TRUE(KListEngine::op_done(*list, ListOp::get, ListOp::ok, op_errors));

  // Row 1 is typed over a value already there.
  for (uint32_t row : {1, 3}) KListEngine::add_act(*list, val(row, "mine after"));
  // Taken before the post begins, while S2 is the newest update received. count_meetings gets it
  // later to tell what the user's post met.
  const int start_seq = list->get_seq();
  KListEngine::prepare_op(*list);
  auto s3 = update(3, "them@example.com");
  s3->add_act(val(3, "theirs"));
  // S3 goes in before the working update is wrapped and numbered, so that it lies below the user's
  // changes, as it would when the server put it first.
  list->add_update(std::move(s3));
  list->wrap_working_update(UTCtime(1150000010));
  // The wrapped update holds the edits made before the fetch as well as those made after it, so
  // all five changed rows become part of S4.
  ASSERT_TRUE(fix_as_posted(*list, 4, 1150000020));
  ASSERT_TRUE(KListEngine::op_done(*list, ListOp::update, ListOp::ok, op_errors));

  const int col = list->col_index(ID(1));
  std::string theirs;
  // The result is the number of the other member's update, here S2, and its text is returned
  // through the pointer. The cell itself goes on showing the user's newer value.
  EXPECT_EQ(list->get_cell_news(list->row_index(ID(1)), col, &theirs), 2);
  EXPECT_EQ(theirs, "theirs");
  EXPECT_STREQ(list->get_cell_text(list->row_index(ID(1)), col), "mine after");
  KList::Meetings met = list->count_meetings(start_seq);
  // Row 2 was edited before S2 brought a value for it, and S3 set row 3 before the post was
  // numbered. In row 1 the user had the other value in the list when typing, so nothing was
  // replaced unawares.
  EXPECT_EQ(met.replaced, 2) << "rows 2 and 3, not row 1";
  EXPECT_EQ(met.into_deleted, 2);

  // Read, the other values are no news; the deleted rows stay deleted.
  ASSERT_TRUE(list->set_ackseq(-1));
  EXPECT_EQ(list->get_cell_news(list->row_index(ID(2)), col), -1);
  met = list->count_meetings(start_seq);
  EXPECT_EQ(met.replaced, 0);
  EXPECT_EQ(met.into_deleted, 2);
}

TEST_F(KListStats, AFetchedValueUnderAPendingChangeIsToldWhereverTheChangeCameFrom) {
  // Another member's S1 sets rows 1 and 2. My change of row 1 waits; the
  // fetch brings another member's value for it; then I post. Told each time.
  struct Case {
    const char* what;
    bool typed_while_fetching;  // else before the fetch began
    bool hole;                  // the list holds S3 without S2: S2 arrives
  } cases[] = {
      {"typed before the fetch", false, false},
      {"typed while the fetch ran", true, false},
      {"the fetch fills a gap below the newest update", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KListClaim list = KListClaim::make_new();
    list->set_account(1);
    ASSERT_TRUE(list->set_destid(ID(1), ID(9)));
    auto val = [](uint32_t row, const char* text) {
      return std::make_unique<MActVal>(ValID(ID(row), ID(1)), text);
    };
    auto update = [](uint32_t n) {
      return std::make_unique<MUpdate>(ID(n), UTCtime(1150000000 + n), "them@example.com");
    };
    auto s1 = update(1);
    for (uint32_t row = 1; row <= 2; ++row) s1->add_act(val(row, "one"));
    list->add_update(std::move(s1));
    if (c.hole) {
      auto s3 = update(3);
      // S3 touches row 2 and leaves row 1 alone, so the value S2 brings for row 1 is still the
      // newest one from another member even though S2 arrives after S3.
      s3->add_act(val(2, "three"));
      list->add_update(std::move(s3));
    }
    list->refresh_updates();
    ASSERT_TRUE(list->set_ackseq(1));
    ErrorStack op_errors;

    // The same edit falls on one side or the other of prepare_op. An edit made before it is
    // already pending when the operation starts; one made after it appears while the operation is
    // under way.
    if (!c.typed_while_fetching) KListEngine::add_act(*list, val(1, "mine"));
    KListEngine::prepare_op(*list);
    if (c.typed_while_fetching) KListEngine::add_act(*list, val(1, "mine"));
    auto theirs = update(2);
    theirs->add_act(val(1, "theirs"));
    list->add_update(std::move(theirs));
    list->refresh_updates();
    ASSERT_TRUE(KListEngine::op_done(*list, ListOp::get, ListOp::ok, op_errors));

    const int start_seq = list->get_seq();
    KListEngine::prepare_op(*list);
    list->wrap_working_update(UTCtime(1150000010));
    // The number is worked out from the list because the gap case already holds S3, so a fixed 3
    // would clash there.
    ASSERT_TRUE(fix_as_posted(*list, static_cast<uint32_t>(start_seq + 1), 1150000020));
    ASSERT_TRUE(KListEngine::op_done(*list, ListOp::update, ListOp::ok, op_errors));
    // Row 1 is the one cell where both sides wrote; row 2 has no change by the user and adds
    // nothing.
    EXPECT_EQ(list->count_meetings(start_seq).replaced, 1);
    list.reset();
  }
}

TEST_F(KListStats, AckseqSettingAndUpdateInfo) {
  KListClaim list = history("om");
  Recorder seen;
  // Listening starts after the history is built, so the codes checked below come from the
  // set_ackseq calls alone.
  seen.listen_to(list.get());
  // The list ends at update 2, so acknowledging 3 is refused and ackseq stays as it was.
  EXPECT_FALSE(list->set_ackseq(3));
  EXPECT_TRUE(list->set_ackseq(-1));
  EXPECT_EQ(list->get_ackseq(), 2);
  EXPECT_TRUE(list->is_modified());
  EXPECT_TRUE(list->set_ackseq(2));  // unchanged: no announcement
  // Three calls, one announcement: the first was refused and the last changed nothing.
  EXPECT_EQ(seen.codes, std::vector<int>{kAnnoAckseq});

  KListEngine::add_act(*list, std::make_unique<MActVal>(ValID(ID(1), ID(1)), "mine now"));
  TUpdateInfo info;
  ASSERT_TRUE(list->get_update_info(2, info));
  EXPECT_EQ(info.user, "them@example.com");
  EXPECT_TRUE(info.update_permanent);
  EXPECT_TRUE(info.acknowledged);
  // The working update takes the number after the newest permanent one: 2 + 1 = 3. Wrapping it
  // keeps that number.
  ASSERT_TRUE(list->get_update_info(3, info));  // the working update
  EXPECT_FALSE(info.update_permanent);
  EXPECT_TRUE(info.own) << "the user's change is not the user's own";
  list->wrap_working_update();
  ASSERT_TRUE(list->get_update_info(3, info));
  EXPECT_TRUE(info.own) << "a wrapped local update";
  // Numbers run from 1 to the newest update, here 3, so both 4 and 0 are refused.
  EXPECT_FALSE(list->get_update_info(4, info));
  EXPECT_FALSE(list->get_update_info(0, info));
  // Update 3 has overwritten the value update 1 gave the first row; the second row still belongs
  // to update 2. A row index that does not exist gives -1.
  EXPECT_EQ(list->get_cell_update(0, 0), 3);
  EXPECT_EQ(list->get_cell_update(1, 0), 2);
  EXPECT_EQ(list->get_cell_update(5, 0), -1);
  EXPECT_TRUE(list->has_local_changes());
  list.reset();
}

// A cell names the update that set it as acts come and go: an edit (the
// working update), its undo (the older act's update again), a wrapped
// local update, and the post that turns it into a permanent one.
TEST_F(KListStats, ACellNamesItsUpdateThroughEditUndoAndPost) {
  KListClaim list = history("om");
  EXPECT_EQ(list->get_cell_update(0, 0), 1);
  KListEngine::add_act(*list, std::make_unique<MActVal>(ValID(ID(1), ID(1)), "mine"));
  EXPECT_EQ(list->get_cell_update(0, 0), 3);
  {
    // An undo by hand: pop_act hands over ownership of the newest act, and unapply_act only
    // borrows it. The braces free the act before the cell is read again, so the checks cannot pass
    // by way of the removed act.
    std::unique_ptr<MAct> act = list->get_working_update()->pop_act();
    list->unapply_act(act.get());
  }
  EXPECT_EQ(list->get_cell_update(0, 0), 1);
  EXPECT_STREQ(list->get_cell_text(0, 0), "v");
  KListEngine::add_act(*list, std::make_unique<MActVal>(ValID(ID(2), ID(1)), "ours"));
  list->wrap_working_update(UTCtime(1300000000));
  // An edit made after the wrap opens a new working update, so the two cells now name different
  // local updates, 3 and 4.
  KListEngine::add_act(*list, std::make_unique<MActVal>(ValID(ID(1), ID(1)), "later"));
  EXPECT_EQ(list->get_cell_update(1, 0), 3);
  EXPECT_EQ(list->get_cell_update(0, 0), 4);
  ASSERT_TRUE(fix_as_posted(*list, 3, 1300000100));
  // The fixup takes in both local updates: the cell that named working update 4 now names
  // permanent update 3, and its text is unchanged.
  EXPECT_EQ(list->get_cell_update(0, 0), 3);
  EXPECT_EQ(list->get_cell_update(1, 0), 3);
  EXPECT_STREQ(list->get_cell_text(0, 0), "later");
  EXPECT_STREQ(list->get_cell_text(1, 0), "ours");
  list.reset();
}

TEST_F(KListStats, MyUserIsTheMemberElseWhatVisitorsMay) {
  struct Case {
    const char* name;
    bool local;
    bool member;
    // With -1 for read, no visitor act is added at all. The table expects no rights from read
    // level 1, right_read from level 3 with edit level 0, and the same rights as an editor's when
    // both levels are 2.
    int16_t read, edit;  // visitor access, -1 none
    bool summary_none;
    int16_t role;
    uint32_t rights;
  } cases[] = {
      {"local list", true, false, -1, -1, false, role_manager, 7},
      {"member", false, true, -1, -1, false, role_editor, 3},
      {"visitor allowed", false, false, 3, 0, false, role_unknown, right_read},
      {"visitor identified", false, false, 2, 2, false, role_unknown, 3},
      {"visitor may apply", false, false, 1, -1, false, role_unknown, 0},
      {"no visitors", false, false, -1, -1, false, role_unknown, 0},
      {"summary says none", false, true, -1, -1, true, role_none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KListClaim list = c.local ? new_list("Mine") : history("m");
    if (c.member)
      KListEngine::add_act(*list, std::make_unique<MActUser>("me@EXAMPLE.com", "Me",
                                               role_editor));
    if (c.read >= 0)
      KListEngine::add_act(*list, std::make_unique<MActVisitor>(c.read, c.edit, -1));
    if (c.summary_none) {
      // The list needs its directory row before a role can be written into its summary. The user
      // was added as an editor, so the expected role_none shows that the summary overrides the
      // member entry.
      dir().update_from_list(list.get());
      list->get_summary()->role = role_none;
    }
    const MUser& me = list->get_my_user();
    EXPECT_EQ(me.role, c.role);
    EXPECT_EQ(me.rights, c.rights);
    list.reset();
  }
}

TEST_F(KListStats, PreparePostChecksThenCompletesAndFlattens) {
  auto nameless = std::make_unique<Account>();
  nameless->serverurl = "https://x/";
  int32_t no_user = accounts->add_new_account(std::move(nameless))->id;

  struct Case {
    const char* name;
    int code;
  } cases[] = {{"permanent", kErrAlreadyPosted},
               {"no account", kErrNoAccount},
               {"no user name", kErrNotParticipant},
               {"member without address", kErrMemberNoAddress}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The permanent list fails for being posted already; the other cases start from a local list
    // and spoil one condition each.
    KListClaim list = c.code == kErrAlreadyPosted ? history("o") : new_list("L");
    if (c.code == kErrNoAccount) list->set_account(0);
    if (c.code == kErrNotParticipant) list->set_account(no_user);
    if (c.code == kErrMemberNoAddress)
      KListEngine::add_act(*list, std::make_unique<MActUser>("", "Nameless", role_reader));
    // Clears what the previous case left, so the code read below belongs to this one.
    clear_errors();
    EXPECT_FALSE(list->prepare_post());
    EXPECT_EQ(last_error_code(), c.code);
    list.reset();
  }

  KListClaim list = new_list("My shopping list", {{"milk", ""}, {"eggs", "6"}});
  KListEngine::add_act(*list, std::make_unique<MActUser>("me@example.com", "Me", role_reader));
  KListEngine::add_act(*list, std::make_unique<MActUser>("you@example.com", "You", role_editor));
  auto extra = std::make_unique<MActCol>(ID(3 | ID::kLocalBit));
  extra->set_name(std::string("Gone"));
  KListEngine::add_act(*list, std::move(extra));
  // The same ID as the act above, so this deletes the column just added and does not create
  // another.
  auto gone = std::make_unique<MActCol>(ID(3 | ID::kLocalBit));
  gone->set_state(MCol::deleted);
  KListEngine::add_act(*list, std::move(gone));
  clear_errors();
  ASSERT_TRUE(list->prepare_post());
  // The reference is made from the title: "My shopping list" loses its spaces and each word gets a
  // capital, which gives a text set_ref would accept.
  EXPECT_EQ(list->ref().get_text(), "MyShoppingList");
  int me = list->find_user("me@example.com");
  ASSERT_GE(me, 0);
  // The user was added as a reader; preparing the post makes whoever posts the list its manager.
  EXPECT_EQ(list->get_user(me).role, role_manager);
  EXPECT_GE(list->find_user("you@example.com"), 0);
  // Flattening folds the separate edits into one update, and that is also when deleted columns
  // drop out and the later indices move.
  EXPECT_EQ(list->count_update_slots(), 1);
  EXPECT_EQ(list->count_live_cols(), 2);
  EXPECT_EQ(list->count_cols(), 2);  // the deleted column is gone
  EXPECT_STREQ(list->get_cell_text(1, 0), "eggs");
  // Indexed by the old column number, it holds the new one, or -1 for a column that is gone.
  EXPECT_EQ(list->column_remap(), (std::vector<int>{0, 1, -1}));
  list.reset();

  // A column deleted between two others: the views learn where the later
  // one went.
  KListClaim three = new_list("Three");
  for (const char* name : {"A", "B", "C"}) three->add_col(tc_string, nullptr, name, -1);
  // new_list may bring columns of its own, so the index of A is worked out and not assumed to be
  // 0.
  const int first = three->count_cols() - 3;
  three->set_col_state(first + 1, MCol::deleted);
  three->flatten();
  // Starts as all -1, and B's entry is left that way. If first were 2, the result would be {0, 1,
  // 2, -1, 3}: A stays at 2 and C moves from 4 to 3.
  std::vector<int> expected(static_cast<size_t>(first + 3), -1);
  for (int i = 0; i < first; ++i) expected[static_cast<size_t>(i)] = i;
  expected[static_cast<size_t>(first)] = first;
  expected[static_cast<size_t>(first + 2)] = first + 1;
  EXPECT_EQ(three->column_remap(), expected);
  EXPECT_STREQ(three->get_col_name(first + 1), "C");
  three.reset();
}

TEST_F(KListStats, OpDoneForFetchesPostsAndNewColumns) {
  // A fetch into a temporary list answered EMPTY: listed, no big change.
  KListClaim fetched = KListClaim::make_new();
  fetched->set_temp(true);
  ASSERT_TRUE(fetched->set_destid(ID(1), ID(12)));
  Recorder seen;
  seen.listen_to(fetched.get());
  ErrorStack op_errors;
  EXPECT_TRUE(KListEngine::op_done(*fetched, ListOp::get, ListOp::empty, op_errors));
  EXPECT_FALSE(fetched->is_temp());
  EXPECT_TRUE(fetched->is_listed());
  EXPECT_EQ(seen.codes, std::vector<int>{kAnnoFetched});

  // A second fetch of the same pair cannot be taken.
  KListClaim again = KListClaim::make_new();
  again->set_temp(true);
  // The pair as the answer's reader sets it.
  ASSERT_TRUE(again->MList::set_destid(ID(1), ID(12)));
  // Fails because the first list is still open under the same pair, which is why that list is
  // released only further down.
  EXPECT_FALSE(KListEngine::op_done(*again, ListOp::get, ListOp::ok, op_errors));
  EXPECT_EQ(op_errors.last_code(), kErrAlreadyOpen);
  again.reset();

  // An update that brought a column announces it.
  KListEngine::prepare_op(*fetched);
  auto u = std::make_unique<MUpdate>(ID(1), UTCtime(1150000000), "x@y.z");
  u->add_act(std::make_unique<MActCol>(ID(1)));
  fetched->add_update(std::move(u));
  fetched->refresh_updates();
  // Drops the fetch's announcement and whatever the new update caused, leaving those of op_done.
  // Their order is checked as well: columns first, so that a listener knows of them before it
  // hears of the update.
  seen.codes.clear();
  EXPECT_TRUE(KListEngine::op_done(*fetched, ListOp::update, ListOp::ok, op_errors));
  EXPECT_EQ(seen.codes, (std::vector<int>{kAnnoColsBrought, kAnnoUpdated,
                                          kAnnoChanged}));
  fetched.reset();

  // A failed post leaves a local list without its account.
  KListClaim local = new_list("To post");
  EXPECT_FALSE(KListEngine::op_done(*local, ListOp::post, ListOp::error, op_errors));
  EXPECT_EQ(local->get_accountid(), 0);
  local.reset();
}

TEST_F(KListStats, ImportFromATemplate) {
  KListClaim tmpl = new_list("Template", {{"a", "b"}, {"c", ""}});
  KListEngine::add_act(*tmpl, std::make_unique<MActUser>("u@example.com", "U", role_editor));
  KListEngine::add_act(*tmpl, std::make_unique<MActVisitor>(3, 0, 0));
  KListClaim list = new_list("From template");
  // The new list already has columns; imported ones are appended after them, so the template's
  // first column is found at index cols.
  int cols = list->count_cols();
  ASSERT_TRUE(list->import_from(*tmpl, TMPL_USERS | TMPL_STRUCTURE |
                                           TMPL_DATA | TMPL_VISITORS));
  EXPECT_EQ(list->count_cols(), cols + 2);
  EXPECT_EQ(list->count_live_rows(), 2);
  EXPECT_STREQ(list->get_cell_text(0, cols), "a");
  EXPECT_STREQ(list->get_cell_text(1, cols + 1), "");
  EXPECT_GE(list->find_user("u@example.com"), 0);
  EXPECT_TRUE(list->has_visitor_access());
  // This misuse is expected to end in an exception, not in a false return.
  EXPECT_THROW(list->import_from(*tmpl, TMPL_DATA), demand_error);
  list.reset();
  tmpl.reset();
}

TEST_F(KListStats, SetRefTakesIdentifiersOnly) {
  KListClaim list = new_list("Refs");
  const struct {
    const char* text;
    bool taken;
  } cases[] = {
      {"WeeklyChores", true}, {"weekly-chores_2", true}, {"", true},
      {"two words", false},   {"a/b", false},           {"caf\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    const int acts = list->total_acts();
    // One list goes through all the cases, so a refused text has to leave the reference the
    // previous case set. The act count shows that a refusal adds nothing to the list's history.
    const std::string before = list->ref().get_text();
    EXPECT_EQ(list->set_ref(c.text), c.taken) << c.text;
    EXPECT_EQ(list->total_acts(), acts + (c.taken ? 1 : 0)) << c.text;
    EXPECT_EQ(list->ref().get_text(), c.taken ? c.text : before) << c.text;
  }
}

TEST_F(KListStats, MakeLocalCopyForAPermanentListOnly) {
  std::string file = listdir + "Shared.qns";
  spit(file, permanent_list_xml(1, 6, "Shared", {"a@b.c"}, 1));
  KListClaim list = open(file);
  ASSERT_NE(list, nullptr);
  Recorder heard;
  heard.listen_to(list.get());
  ASSERT_TRUE(list->make_local_copy());
  EXPECT_TRUE(list->is_local());
  // Searches for the code instead of comparing the whole sequence, so other announcements made on
  // the way do not matter.
  EXPECT_NE(std::find(heard.codes.begin(), heard.codes.end(), kAnnoLocalCopy),
            heard.codes.end());
  // Saved to its file as the local copy, whose directory row it has.
  EXPECT_EQ(list->get_filename(), file);
  // Read back from disk into a separate list, so these checks cover what was saved and not just
  // the state in memory.
  MList back;
  ASSERT_TRUE(read_list_file(back, file));
  EXPECT_TRUE(back.get_destid().list.is_local());
  EXPECT_EQ(back.title().get_text(), "Shared");
  // The identifier is asked for after the copy was made, so this looks up the local list's row and
  // not that of the permanent one.
  EXPECT_NE(dir().find_summary(list->get_destid()), nullptr);
  EXPECT_FALSE(list->make_local_copy());  // a local list has no copy to make
}

TEST_F(KListStats, OpenListsRefreshTheirDirectoryRows) {
  std::string file = listdir + "Counted.qns";
  spit(file, permanent_list_xml(1, 5, "Counted", {"a@b.c"}, 1));
  KListClaim list = open(file);
  ASSERT_NE(list, nullptr);
  ListSummary* s = dir().find_summary(DestID(ID(1), ID(5)));
  ASSERT_NE(s, nullptr);
  // Copied out because the refresh is expected to overwrite the same summary object that s points
  // to.
  const int rows = s->rows;
  ASSERT_GE(list->add_row_with_values({0}, {"one more"}), 0);
  ASSERT_GE(list->add_row_with_values({0}, {"and another"}), 0);
  // The directory is brought up to date by this call, which takes the counts from the open lists
  // without their being saved first.
  dir().update_from_open_lists();
  EXPECT_EQ(s->rows, rows + 2);
  EXPECT_EQ(s->rows, list->count_rows());
}

}  // namespace
}  // namespace engine_test
