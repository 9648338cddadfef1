// The open list and its files: naming, atomic saves, load relations, and
// what the last release keeps.
#include <gtest/gtest.h>

#include <stdexcept>

#include "client/ccore/KListEngine.h"
#include "client/ccore/xmllist.h"
#include "listdir_fixture.h"

namespace engine_test {
namespace {

using KListFiles = EngineTest;

TEST_F(KListFiles, TitleWithSlashAndCollisionsNeverOverwriteAnotherFile) {
  // Two files in the way: the plain name and the name with the pair.
  spit(listdir + "A-B.qns", "someone else's file");
  KListClaim list = new_list("A/B", {{"x", "y"}});
  std::string pair = list->get_id_text();
  spit(listdir + "A-B (" + pair + ").qns", "another one");
  ASSERT_TRUE(list->save());
  EXPECT_EQ(list->get_filename(), listdir + "A-B (" + pair + ") (2).qns");
  EXPECT_EQ(slurp(listdir + "A-B.qns"), "someone else's file");
  EXPECT_EQ(slurp(listdir + "A-B (" + pair + ").qns"), "another one");
  EXPECT_EQ(dir().filename_of(list->get_destid()), list->get_filename());

  // Saving again keeps the name: the list's own file is no collision.
  std::string first = list->get_filename();
  list->set_title("A/B");  // unchanged: no act
  ASSERT_TRUE(list->save());
  EXPECT_EQ(list->get_filename(), first);
  list.reset();

  KListClaim fresh = new_list("Fresh");
  ASSERT_TRUE(fresh->save());
  EXPECT_EQ(fresh->get_filename(), listdir + "Fresh.qns");
  EXPECT_FALSE(fs::exists(listdir + "Fresh.qns.bak"));
  fresh.reset();
}

TEST_F(KListFiles, RenamingSavesTheNewFileFirstThenTheOldBecomesItsBackup) {
  KListClaim list = new_list("Old name", {{"1", "one"}});
  ASSERT_TRUE(list->save());
  std::string old_file = list->get_filename();
  std::string old_bytes = slurp(old_file);
  // What sits beside the list under its old name moves with it.
  spit(old_file + ".bak", "older");
  spit(listdir + "Old name.csv", "export");
  spit(listdir + "Old name.csv.bak", "older export");

  list->set_title("New name");
  ASSERT_TRUE(list->save());
  EXPECT_EQ(list->get_filename(), listdir + "New name.qns");
  for (const char* stale : {"Old name.qns", "Old name.qns.bak", "Old name.csv", "Old name.csv.bak"})
    EXPECT_FALSE(fs::exists(listdir + stale)) << stale;
  EXPECT_EQ(slurp(listdir + "New name.qns.bak"), old_bytes);
  EXPECT_EQ(slurp(listdir + "New name.csv"), "export");
  EXPECT_EQ(slurp(listdir + "New name.csv.bak"), "older export");
  EXPECT_EQ(dir().filename_of(list->get_destid()), list->get_filename());
  EXPECT_FALSE(list->needs_save());

  // Same name again: the previous content becomes the backup.
  std::string before = slurp(list->get_filename());
  KListEngine::add_act(*list, std::make_unique<MActVal>(
      ValID(ID(1 | ID::kLocalBit), ID(2 | ID::kLocalBit)), "uno"));
  ASSERT_TRUE(list->needs_save());
  ASSERT_TRUE(list->save());
  EXPECT_EQ(slurp(list->get_filename() + ".bak"), before);
  list.reset();
}

TEST_F(KListFiles, AFailedWriteLeavesFileNameTitleAndDirectoryAsTheyWere) {
  KListClaim list = new_list("Keep", {{"a", "b"}});
  ASSERT_TRUE(list->save());
  std::string file = list->get_filename();
  std::string bytes = slurp(file);
  int acts = list->count_acts();
  int slots = list->count_update_slots();

  fs::create_directory(listdir + "Taken.qns");  // a folder where the file goes
  clear_errors();
  EXPECT_FALSE(list->save(listdir + "Taken.qns"));
  EXPECT_EQ(last_error_code(), kErrCantCreateListFile);
  EXPECT_EQ(list->title().get_text(), "Keep");
  EXPECT_EQ(list->count_acts(), acts);
  EXPECT_EQ(list->count_update_slots(), slots);
  EXPECT_EQ(list->get_filename(), file);
  EXPECT_EQ(list->get_savedas(), file);
  EXPECT_EQ(slurp(file), bytes);
  EXPECT_FALSE(fs::exists(file + ".bak"));
  EXPECT_EQ(dir().filename_of(list->get_destid()), file);

  clear_errors();
  EXPECT_FALSE(list->save(root + "/no/such/folder/x.qns"));
  EXPECT_EQ(last_error_code(), kErrCantCreateListFile);
  EXPECT_EQ(list->get_filename(), file);
  list.reset();
}

TEST_F(KListFiles, GivenNameBecomesTheTitle) {
  KListClaim list = new_list("Whatever");
  ASSERT_TRUE(list->save(elsewhere + "Chosen name.qns"));
  EXPECT_EQ(list->title().get_text(), "Chosen name");
  EXPECT_EQ(list->get_filename(), elsewhere + "Chosen name.qns");
  list.reset();
}

TEST_F(KListFiles, LoadRelationsOpenMovedAndCopy) {
  std::string file = listdir + "Perm.qns";
  spit(file, permanent_list_xml(1, 5, "Perm", {"me@example.com", "x@y.z"}));
  KListClaim a = open(file);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->get_id_text(), "M1L5");
  EXPECT_FALSE(a->needs_save());

  // Already open: the same file or a copy, in another list.
  clear_errors();
  EXPECT_EQ(open(file), nullptr);
  EXPECT_EQ(last_error_code(), kErrOpenedAgain);
  a.reset();

  // Moved: the pair stays and the directory follows the file.
  std::string moved = elsewhere + "Perm moved.qns";
  fs::rename(file, moved);
  KListClaim b = open(moved);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->get_id_text(), "M1L5");
  EXPECT_EQ(dir().filename_of(DestID(ID(1), ID(5))), moved);
  b.reset();

  // Copy: the known file still holds the pair.
  std::string copy = listdir + "Perm copy.qns";
  fs::copy_file(moved, copy);
  KListClaim c = open(copy);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->get_destid().is_local());
  EXPECT_EQ(c->get_copyof(), DestID(ID(1), ID(5)));
  EXPECT_EQ(c->get_accountid(), 0);
  EXPECT_TRUE(c->get_posted().is_never());
  EXPECT_EQ(c->title().get_text(), "Perm copy");
  EXPECT_EQ(c->get_seq(), 0);  // flattened into one local update
  EXPECT_TRUE(c->needs_save());
  ASSERT_EQ(c->count_rows(), 2);
  EXPECT_STREQ(c->get_cell_text(1, 0), "row 2");
  EXPECT_EQ(dir().filename_of(DestID(ID(1), ID(5))), moved);
  EXPECT_EQ(dir().filename_of(c->get_destid()), copy);
  // The copy's file was not rewritten by opening it.
  EXPECT_EQ(slurp(copy), slurp(moved));
  DestID copy_pair = c->get_destid();
  c.reset();

  // Opened again, the copy keeps the local pair it was registered under.
  KListClaim d = open(copy);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->get_destid(), copy_pair);
  d.reset();
}

TEST_F(KListFiles, BrokenFilesAreRefusedWith1208) {
  for (const std::string& text :
       {std::string(""), std::string("<list id=\"L1\""),
        std::string("<notalist/>"), std::string("\x01\x02 binary")}) {
    std::string file = listdir + "broken.qns";
    spit(file, text);
    clear_errors();
    EXPECT_EQ(open(file), nullptr) << text;
    EXPECT_EQ(last_error_code(), kErrListFile) << text;
  }
  clear_errors();
  EXPECT_EQ(open(listdir + "missing.qns"), nullptr);
  EXPECT_EQ(last_error_code(), kErrListFile);
}

// Sees the list's state when it announces its last release.
class ReleaseWatcher : public AnnoListener {
 public:
  void handle(const Anno& anno) override {
    codes.push_back(anno.code);
    if (anno.code == kAnnoReleasedListed || anno.code == kAnnoReleasedUnlisted) {
      auto* list = static_cast<KList*>(sender());
      ackseq = list->get_ackseq();
      seq = list->next_missing_seq() - 1;
      rows = list->count_rows();
    }
  }
  std::vector<int> codes;
  int ackseq = -1, seq = -1, rows = -1;
};

TEST_F(KListFiles, ReleaseDropsFetchedButUnsavedUpdatesAndLowersAckseq) {
  std::string file = listdir + "Fetched.qns";
  spit(file, permanent_list_xml(1, 6, "Fetched", {"a@b.c", "a@b.c"}, 1));
  KListClaim list = open(file);
  ASSERT_NE(list, nullptr);
  // Two updates arrive from the server and are read, but never saved.
  for (uint32_t n : {3u, 4u}) {
    auto u = std::make_unique<MUpdate>(ID(n), UTCtime(1150000000 + n), "x@y.z");
    u->add_act(std::make_unique<MActVal>(ValID(ID(n), ID(1)), "fetched"));
    list->add_update(std::move(u));
  }
  list->refresh_updates();
  ASSERT_TRUE(list->set_ackseq(-1));
  ASSERT_EQ(list->get_ackseq(), 4);
  ASSERT_EQ(list->count_rows(), 4);

  ReleaseWatcher watcher;
  watcher.listen_to(list.get());
  list.reset();
  EXPECT_EQ(watcher.ackseq, 2);
  EXPECT_EQ(watcher.seq, 2);
  EXPECT_EQ(watcher.rows, 2);
  EXPECT_EQ(watcher.codes, (std::vector<int>{kAnnoDiscarded, kAnnoChanged,
                                             kAnnoReleasedListed}));
  EXPECT_EQ(dir().find_summary(DestID(ID(1), ID(6)))->retrieved_seq, 2);
  EXPECT_EQ(dir().find_summary(DestID(ID(1), ID(6)))->rows, 2);
}

TEST_F(KListFiles, AClaimHeldAcrossAnExceptionIsReleased) {
  std::string file = listdir + "Thrown.qns";
  spit(file, permanent_list_xml(1, 7, "Thrown", {"a@b.c"}, 1));
  try {
    KListClaim list = open(file);
    ASSERT_TRUE(list);
    KListClaim second(list.get());
    EXPECT_EQ(list->claims(), 2);
    KListClaim moved = std::move(second);
    EXPECT_FALSE(second);
    EXPECT_EQ(moved->claims(), 2);
    throw std::runtime_error("between claim and release");
  } catch (const std::runtime_error&) {
  }
  // Nothing stays open: the pair opens again without error 1503.
  EXPECT_EQ(KList::find_open(DestID(ID(1), ID(7))), nullptr);
  KListClaim again = open(file);
  ASSERT_TRUE(again);
  EXPECT_EQ(thread_errors().size(), 0);
}

TEST_F(KListFiles, CheckpointGoesWithTheNextSave) {
  KListClaim list = new_list("Checked", {{"1", "2"}});
  ASSERT_TRUE(list->save());
  KListEngine::add_act(*list, std::make_unique<MActTitle>("Checked later"));
  EXPECT_TRUE(list->has_unsaved_acts());
  ASSERT_TRUE(list->autosave());
  EXPECT_FALSE(list->has_unsaved_acts());
  std::string cp = list->checkpoint_path();
  EXPECT_EQ(cp, userdir + list->get_id_text() + ".qna");
  ASSERT_TRUE(fs::exists(cp));
  ASSERT_TRUE(list->save());
  EXPECT_FALSE(fs::exists(cp));
  list.reset();
}

// What a new list was started with stays beyond undo when the list comes
// back from its file or, after a crash, from its checkpoint; the changes
// made after the start still undo. A file without the start point (as
// earlier versions wrote) opens as it did, every act undoable.
TEST_F(KListFiles, ANewListsStartingContentStaysBeyondUndoWhenItComesBack) {
  auto face = [](const MList& list) {
    StrTape t;
    list.dump_face(t);
    return t.text();
  };
  struct Way {
    const char* title;
    bool crash;
  } ways[] = {{"Saved", false}, {"Recovered", true}};
  std::string saved_file;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.title);
    KListClaim list = new_list(way.title, {{"1", "one"}});
    list->set_new_startpoint();
    const std::string first = face(*list);
    ASSERT_TRUE(list->set_description("mine"));
    ASSERT_TRUE(list->set_cell_text(0, 1, "mine too"));
    const DestID pair = list->get_destid();
    if (way.crash) {
      ASSERT_TRUE(list->autosave());
      list.reset();
      ASSERT_TRUE(dir().save());
      set_syslistdir(std::make_unique<ListDir>());
      ASSERT_TRUE(dir().startup());
      ASSERT_EQ(dir().recovery_report().substr(0, 2), "1,");
    } else {
      ASSERT_TRUE(list->save());
      list.reset();
    }
    saved_file = dir().filename_of(pair);
    KListClaim back = open(saved_file);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->is_pristine());
    int undone = 0;
    while (undone < 10 && back->undo()) ++undone;
    EXPECT_EQ(undone, 2);
    EXPECT_EQ(back->undo_state(), -1);
    EXPECT_EQ(face(*back), first);
  }

  std::string bytes = slurp(saved_file);
  const size_t at = bytes.find(" startstep=\"");
  ASSERT_NE(at, std::string::npos);
  bytes.erase(at, bytes.find('"', at + 12) + 1 - at);
  spit(saved_file, bytes);
  KListClaim old = open(saved_file);
  ASSERT_TRUE(old);
  const int acts = old->total_acts();
  int undone = 0;
  while (undone < 20 && old->undo()) ++undone;
  EXPECT_EQ(undone, acts);
}

}  // namespace
}  // namespace engine_test
