// Crash recovery from automatic checkpoints at start-up.
#include <gtest/gtest.h>

#include "client/ccore/KListEngine.h"
#include "listdir_fixture.h"

namespace engine_test {
namespace {

// Plays a crash and the run after it: a list is autosaved to a checkpoint, its claim is dropped,
// and next_run() starts a new directory from the saved one. Start-up weighs checkpoints against
// list files by time, saves newer ones as list files and tells what it tried through
// recovery_report(). File times must therefore be set before next_run().
class Recovery : public EngineTest {
 protected:
  // The next run's start-up, after the directory was saved.
  void next_run() {
    ASSERT_TRUE(dir().save());
    set_syslistdir(std::make_unique<ListDir>());
    ASSERT_TRUE(dir().startup());
  }
};

TEST_F(Recovery, ACheckpointNewerThanItsFileIsSavedThereKeepingTheList) {
  std::string file = listdir + "Shared.qns";
  spit(file, permanent_list_xml(1, 20, "Shared", {"x@y.z", "me@example.com"}));
  std::string saved_bytes = slurp(file);
  KListClaim list = open(file);
  ASSERT_NE(list, nullptr);
  list->set_title("Shared – edited");
  KListEngine::add_act(*list, std::make_unique<MActVal>(ValID(ID(1), ID(1)), "changed"));
  ASSERT_TRUE(list->autosave());
  std::string cp = list->checkpoint_path();
  // Both files were written within moments of each other, so their times are set 100 seconds apart
  // to fix which one is newer.
  set_mtime(file, ::time(nullptr) - 100);
  set_mtime(cp, ::time(nullptr));
  list.reset();  // the crash: nothing of the edits reached the file
  ASSERT_EQ(slurp(file), saved_bytes);

  next_run();
  EXPECT_EQ(dir().recovery_report(), "1,M1L20,Shared – edited\n");
  EXPECT_FALSE(fs::exists(cp));
  EXPECT_EQ(slurp(file + ".bak"), saved_bytes);
  EXPECT_EQ(dir().filename_of(DestID(ID(1), ID(20))), file);

  KListClaim back = open(file);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->get_id_text(), "M1L20");
  EXPECT_EQ(back->get_accountid(), 1);
  EXPECT_EQ(back->get_seq(), 2);
  EXPECT_EQ(back->title().get_text(), "Shared – edited");
  EXPECT_STREQ(back->get_cell_text(0, 0), "changed");
  // The recovered edits still count as local changes, while get_seq() stays at 2, the last of the
  // two permanent updates.
  EXPECT_TRUE(back->has_local_changes());
  back.reset();
}

TEST_F(Recovery, ANeverSavedListGoesToTheListsFolder) {
  KListClaim list = new_list("Draft", {{"only", "here"}});
  DestID pair = list->get_destid();
  ASSERT_TRUE(list->autosave());
  list.reset();

  next_run();
  EXPECT_EQ(dir().recovery_report(), "1," + pair.str() + ",Draft\n");
  // The list had no file yet, so it gets one named after its title.
  EXPECT_EQ(dir().filename_of(pair), listdir + "Draft.qns");
  KListClaim back = open(listdir + "Draft.qns");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->get_destid(), pair);
  EXPECT_STREQ(back->get_cell_text(0, 1), "here");
  back.reset();
}

TEST_F(Recovery, StaleBogusAndBrokenCheckpoints) {
  KListClaim list = new_list("Current", {{"new", ""}});
  ASSERT_TRUE(list->autosave());
  std::string cp = list->checkpoint_path();
  ASSERT_TRUE(list->save());
  ASSERT_TRUE(list->autosave());  // a checkpoint older than the file
  set_mtime(cp, ::time(nullptr) - 100);
  std::string file = list->get_filename();
  std::string bytes = slurp(file);
  list.reset();
  spit(userdir + "not a pair.qna", "whatever");
  spit(userdir + "M1L99.qna", "<list id=\"L99\" serverid=\"M1\"><history>");

  next_run();
  // One line for three checkpoints: 0 marks the failed recovery, with a dash in place of the
  // title. The out-of-date checkpoint and the file whose name is no pair are deleted without a
  // line.
  EXPECT_EQ(dir().recovery_report(), "0,M1L99,-\n");
  EXPECT_FALSE(fs::exists(cp));
  EXPECT_EQ(slurp(file), bytes);
  EXPECT_FALSE(fs::exists(userdir + "not a pair.qna"));
  // A checkpoint that does not load is kept aside, not retried.
  EXPECT_FALSE(fs::exists(userdir + "M1L99.qna"));
  EXPECT_TRUE(fs::exists(userdir + "M1L99.qna.bak"));
  EXPECT_EQ(dir().find_summary(DestID(ID(1), ID(99))), nullptr);
}

}  // namespace
}  // namespace engine_test
