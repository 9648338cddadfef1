// The list directory: its file, server summaries, folder scans and the
// engine's start-up.
#include <cstdlib>

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "client/ccore/xmllist.h"
#include "core/ElementHandler.h"
#include "core/Tape.h"
#include "core/Transaction.h"
#include "core/fileutils.h"
#include "listdir_fixture.h"

namespace engine_test {
namespace {

// Tests the list directory against real files: what it writes to listdir.xml and reads back, how
// it merges server answers, how scans match list files to summaries, and how the engine starts and
// stops. Tests set up files under a temporary home, act on dir(), then look at summaries,
// announced codes, the last error and the disk. restart() stands for the gap between two runs: it
// saves, puts in a new ListDir and loads it. Keep pairs across it, not ListSummary pointers, which
// belong to the old directory.
class ListDirTest : public EngineTest {
 protected:
  // Restarts the directory from its file, as the next run would.
  void restart(bool scan = true) {
    ASSERT_TRUE(dir().save());
    set_syslistdir(std::make_unique<ListDir>());
    dir().load();
    if (scan) dir().scan_all();
  }

  std::unique_ptr<ListSummary> summary(uint32_t list, const std::string& title) {
    auto s = std::make_unique<ListSummary>();
    s->list_id = ID(list);
    s->server_id = ID(1);
    s->title = title;
    return s;
  }

  // Every list file under the test folder: path -> {bytes, mtime}.
  std::map<std::string, std::pair<std::string, int64_t>> list_files() {
    // Bytes and time are kept together, so one comparison of two maps shows a file added, removed,
    // renamed, changed or written again at a later second.
    std::map<std::string, std::pair<std::string, int64_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.path().extension() == ".qns")
        files[e.path().string()] = {slurp(e.path().string()),
                                    mtime(e.path().string())};
    return files;
  }
};

TEST_F(ListDirTest, FileRoundTripKeepsEveryFieldAndNonAsciiText) {
  auto s = summary(3, "Einkäufe € “Juni” — Список 買い物");
  s->ref = "Einkaeufe";
  s->account_id = 1;
  s->rows = 12;
  s->cols = 4;
  s->owner = "Zoë <zoe@example.com>";
  s->creator = "Ærøskøbing";
  s->created = UTCtime(1150000000);
  s->posted = UTCtime(1150000100);
  s->opened = UTCtime(1150000200);
  s->open_count = 7;
  s->template_value = 2;
  s->role = role_editor;
  s->filename = listdir + "Einkäufe.qns";
  s->retrieved_seq = 5;
  s->retrieved = UTCtime(1150000300);
  s->local_seq = 2;
  s->saved = UTCtime(1150000400);
  s->active = false;
  s->is_new = true;
  s->updater = "ünter";
  s->updated = UTCtime(1150000500);
  s->checked = UTCtime(1150000600);
  s->seq = 9;
  dir().add_summary(std::move(s));
  auto local = std::make_unique<ListSummary>();
  local->list_id = ID(2 | ID::kLocalBit);
  local->server_id = ID(1 | ID::kLocalBit);
  local->title = "";
  dir().add_summary(std::move(local));
  // XML parsing turns a raw carriage return into a newline or space, so the path survives only if
  // the writer escapes it. It also gains a closing slash, as the check on scandirs() shows.
  dir().set_scandir(true, elsewhere + "Ordner\r ä");
  dir().set_scandir(false, listdir + "old");

  auto exported = [this] {
    StrTape out;
    int pos = 0;
    for (ListSummary* p = dir().first_summary(pos); p; p = dir().next_summary(pos))
      p->export_tree(out);
    return out.text();
  };
  std::string before = exported();
  // No scan here: Einkäufe.qns does not exist on disk, and a scan would empty the filename and
  // reset retrieved_seq, as it does for Posted in the scan test.
  restart(false);
  std::string after = exported();
  EXPECT_EQ(after, before);
  EXPECT_TRUE(is_valid_utf8(slurp(userdir + "listdir.xml")));
  ListSummary* back = dir().find_summary(DestID(ID(1), ID(3)));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->title, "Einkäufe € “Juni” — Список 買い物");
  EXPECT_EQ(back->pos, 1);
  EXPECT_FALSE(back->active);
  ASSERT_EQ(dir().scandirs().size(), 2u);
  EXPECT_EQ(dir().scandirs()[0].path, elsewhere + "Ordner\r ä/");
  EXPECT_FALSE(dir().scandirs()[1].include);
}

TEST_F(ListDirTest, BadDirectoryFilesLoseNothing) {
  // A second summary of one pair is dropped; the first stays.
  std::string file = userdir + "listdir.xml";
  auto entry = [](const char* title) {
    return std::string(
               "<summary id=\"L4\" accountid=\"1\" serverid=\"M1\" active=\"1\" "
               "created=\"never\" posted=\"never\" seq=\"0\" rows=\"0\" "
               "cols=\"0\" role=\"?\" retrievedseq=\"0\" retrieved=\"never\" "
               "localseq=\"0\" saved=\"never\" pos=\"1\" new=\"0\" "
               "opened=\"never\" openct=\"0\"><title>") +
           title + "</title></summary>\n";
  };
  // L5 has no server id to make up a pair, and the unknown element is no summary. Both are passed
  // over without failing the load, so the count stays at 1.
  spit(file, "<listdir>\n" + entry("first") + entry("second") +
                 "<summary id=\"L5\" posted=\"never\"/>\n<unknown><x/></unknown>"
                 "</listdir>\n");
  ASSERT_TRUE(dir().load());
  EXPECT_EQ(dir().count_summaries(), 1);
  EXPECT_EQ(dir().find_summary(DestID(ID(1), ID(4)))->title, "first");

  // A broken file is refused whole and kept aside.
  const std::string broken = "<listdir>\n" + entry("lost?");
  spit(file, broken);
  set_syslistdir(std::make_unique<ListDir>());
  clear_errors();
  EXPECT_FALSE(dir().load());
  EXPECT_TRUE(any_errors());
  EXPECT_EQ(dir().count_summaries(), 0);
  EXPECT_EQ(slurp(file + ".broken"), broken);
}

TEST_F(ListDirTest, ServerSummariesTakeOnlyServerAttributes) {
  auto tree = [](const char* seq, const char* role, const char* extra) {
    std::string xml = std::string("<summary id=\"L8\" posted=\"2006-06-01T10:00:00\" seq=\"") +
                      seq + "\" rows=\"3\" cols=\"2\" role=\"" + role +
                      "\" owner=\"o@x\" " + extra + "><title>Served</title></summary>";
    StrTape in;
    in.puts(xml);
    TapeTransIO io(&in, nullptr);
    struct Root : EHroot {
      std::unique_ptr<ElementHandler> createDocumentHandler(const char*) override {
        return std::make_unique<TreeElementHandler>("summary", &eg_summary, nullptr);
      }
      const char* rootName() const override { return "summary"; }
      void endChild(std::unique_ptr<ElementHandler> child, const char*) override {
        // The cast holds because createDocumentHandler makes no other type of handler. The tree
        // must be taken now, since child is destroyed when this call returns.
        got = static_cast<TreeElementHandler*>(child.get())->takeTree();
      }
      std::unique_ptr<ElementTree> got;
    } r;
    Transaction t(io);
    EXPECT_TRUE(t.go(r));
    // r.got is a member, not a local variable, so without std::move the return would try to copy a
    // unique_ptr and not compile.
    return std::move(r.got);
  };
  SummaryAnswer answer;
  answer.result = ListOp::ok;
  answer.account_id = 1;
  answer.server_id = ID(1);
  answer.time = UTCtime(1160000000);
  // The extra attributes must have no effect: pos comes out as 1 rather than 9, local_seq as 0
  // rather than 3, and the account and server ids are those of the answer, 1 and M1, rather than 9
  // and M77.
  answer.trees.push_back(tree("4", "reader",
                              "filename=\"/etc/passwd\" template=\"5\" "
                              "accountid=\"9\" active=\"0\" localseq=\"3\" "
                              "serverid=\"M77\" pos=\"9\""));
  Recorder seen;
  seen.listen_to(&dir());
  EXPECT_TRUE(dir().apply_getsummary(answer));
  ListSummary* s = dir().find_summary(DestID(ID(1), ID(8)));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->filename, "");
  EXPECT_EQ(s->template_value, 0);
  EXPECT_EQ(s->account_id, 1);
  EXPECT_TRUE(s->active);
  EXPECT_EQ(s->local_seq, 0);
  EXPECT_EQ(s->pos, 1);
  EXPECT_TRUE(s->is_new);
  EXPECT_EQ(s->checked, UTCtime(1160000000));
  EXPECT_EQ(s->title, "Served");
  EXPECT_EQ(s->role, role_reader);
  EXPECT_EQ(seen.codes, (std::vector<int>{kAnnoRowAdded, kAnnoSummariesApplied}));

  // Older news from the server is an error and changes nothing.
  answer.trees.push_back(tree("2", "reader", ""));
  clear_errors();
  dir().apply_getsummary(answer);
  EXPECT_EQ(last_error_code(), kErrStaleSummary);
  EXPECT_EQ(s->seq, 4);

  // Losing access is taken from the server; so is the newer seq. A list
  // one was removed from brings no news: the loss is noted, once.
  s->is_new = false;
  answer.trees.push_back(tree("6", "none", ""));
  // no_errors() below also shows that apply_getsummary uses up its trees: if the one with seq 2
  // were still in the answer, it would raise the stale error again.
  clear_errors();
  EXPECT_TRUE(dir().apply_getsummary(answer));
  EXPECT_EQ(s->role, role_none);
  EXPECT_EQ(s->seq, 6);
  EXPECT_FALSE(s->is_new);
  EXPECT_TRUE(s->access_lost);
  EXPECT_TRUE(no_errors());
  // Cleared by hand so that a second flagging would show. The role is already none when the same
  // answer comes again, so no access is lost this time.
  s->access_lost = false;
  answer.trees.push_back(tree("6", "none", ""));
  EXPECT_TRUE(dir().apply_getsummary(answer));
  EXPECT_FALSE(s->access_lost);

  // An update the user holds already, or one this account made, is no news;
  // another user's is.
  struct Case {
    const char* seq;
    int32_t retrieved;
    const char* extra;
    bool news;
  } cases[] = {{"7", 7, "updater=\"ann@x\"", false},
               {"8", 7, "updater=\"ME@Example.com\"", false},
               {"9", 7, "updater=\"ann@x\"", true}};
  // The seqs go up from 6, so no case is stale. Seq 7 is already retrieved; 8 is ahead of the
  // retrieved 7, but its updater is this account in other letter case; 9 is ahead and by someone
  // else, so it alone sets is_new.
  for (const Case& c : cases) {
    s->is_new = false;
    s->retrieved_seq = c.retrieved;
    answer.trees.push_back(tree(c.seq, "reader", c.extra));
    EXPECT_TRUE(dir().apply_getsummary(answer));
    EXPECT_EQ(s->seq, std::atoi(c.seq));
    EXPECT_EQ(s->is_new, c.news) << c.seq;
  }

  // A local id or a bad number from a server is ignored.
  answer.trees.push_back(tree("x", "reader", ""));
  EXPECT_TRUE(dir().apply_getsummary(answer));
  EXPECT_EQ(dir().count_summaries(), 1);
  answer.result = ListOp::error;
  EXPECT_FALSE(dir().apply_getsummary(answer));
}

TEST_F(ListDirTest, SmallRules) {
  for (const char* t : {"Shopping", "Shopping (#2)", "Shopping (#5)",
                        "Shopping list", "Other"})
    dir().add_summary(summary(dir().count_slots() + 1, t));
  // The result is one above the highest number in use, not the first gap: (#2) and (#5) give 6. A
  // bare title counts as 1, so Other gives 2. An unused title gives 1, and letter case matters.
  EXPECT_EQ(dir().next_title_number("Shopping"), 6);
  EXPECT_EQ(dir().next_title_number("Other"), 2);
  EXPECT_EQ(dir().next_title_number("None"), 1);
  EXPECT_EQ(dir().next_title_number("shopping"), 1);

  struct {
    const char* version;
    int expected;
  } versions[] = {{"1.0.14.9", -1}, {"1.0.15.1", 0}, {"1.1.0.0", 1},
                  {"1.0.15", -1},   {"2", 1},        {"1.0.15.300", 1},
                  {"", -1}};
  for (const auto& v : versions)
    EXPECT_EQ(compare_client_version(v.version), v.expected) << v.version;

  // Positions: moving and dropping keep 1..n.
  dir().set_pos(DestID(ID(1), ID(5)), 1);
  // The walk goes by slot, not by position. Slots 0 to 4 hold lists 1 to 5; moving list 5 to
  // position 1 pushes the others down by one, hence 2, 3, 4, 5, 1.
  std::vector<int> pos;
  int p = 0;
  for (ListSummary* s = dir().first_summary(p); s; s = dir().next_summary(p))
    pos.push_back(s->pos);
  EXPECT_EQ(pos, (std::vector<int>{2, 3, 4, 5, 1}));
  // The dropped list held position 2, so the positions above it close up: 3, 4, 5 become 2, 3, 4,
  // and the 1 stays.
  dir().drop_summary_at(0);
  pos.clear();
  for (ListSummary* s = dir().first_summary(p); s; s = dir().next_summary(p))
    pos.push_back(s->pos);
  EXPECT_EQ(pos, (std::vector<int>{2, 3, 4, 1}));
  // The slot stays empty instead of being filled by the next summary, so the other slot numbers
  // keep their meaning.
  EXPECT_EQ(dir().summary_at(0), nullptr);
  EXPECT_THROW(dir().need_summary_at(0), demand_error);
}

TEST_F(ListDirTest, ScanFindsMovedListsAndNeverRewritesFiles) {
  KListClaim moved = new_list("Moved", {{"m", ""}});
  ASSERT_TRUE(moved->save());
  DestID moved_pair = moved->get_destid();
  moved.reset();
  KListClaim gone = new_list("Gone local");
  ASSERT_TRUE(gone->save(elsewhere + "Gone local.qns"));
  DestID gone_pair = gone->get_destid();
  gone.reset();
  std::string posted_file = elsewhere + "Posted.qns";
  spit(posted_file, permanent_list_xml(1, 30, "Posted", {"x@y.z"}));
  // Writing the file does not enter it in the directory; opening it does. The file is removed
  // again before the restart, so the summary checked below cannot come from the scan.
  KListClaim posted = open(posted_file);
  ASSERT_NE(posted, nullptr);
  posted.reset();
  KListClaim kept = new_list("Kept");
  ASSERT_TRUE(kept->save());
  DestID kept_pair = kept->get_destid();
  kept.reset();

  // Between runs: one list moves into an included folder, two files vanish,
  // and a copy of a list appears.
  dir().set_scandir(true, elsewhere + "inc");
  fs::create_directory(elsewhere + "inc");
  fs::rename(listdir + "Moved.qns", elsewhere + "inc/Moved.qns");
  fs::remove(elsewhere + "Gone local.qns");
  fs::remove(posted_file);
  fs::copy_file(listdir + "Kept.qns", listdir + "Kept copy.qns");
  auto files = list_files();
  restart();

  EXPECT_EQ(dir().filename_of(moved_pair), elsewhere + "inc/Moved.qns");
  // A local list whose file is gone leaves the directory. One with a server id stays, but its
  // filename, retrieved_seq and saved time are reset, as if it had not been fetched.
  EXPECT_EQ(dir().find_summary(gone_pair), nullptr);
  ListSummary* p = dir().find_summary(DestID(ID(1), ID(30)));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->filename, "");
  EXPECT_EQ(p->retrieved_seq, 0);
  EXPECT_TRUE(p->saved.is_never());
  EXPECT_EQ(dir().filename_of(kept_pair), listdir + "Kept.qns");
  // Two files now hold one pair. Kept.qns keeps it, and the copy is entered under a new local
  // pair, with a title that matches its file name.
  ListSummary* copy =
      dir().summary_at(dir().find_by_filename(listdir + "Kept copy.qns"));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->is_local());
  EXPECT_FALSE(copy->get_destid() == kept_pair);
  EXPECT_EQ(copy->title, "Kept copy");
  DestID copy_pair = copy->get_destid();
  EXPECT_EQ(list_files(), files);

  // The next run matches everything by file time and loads nothing.
  restart();
  // The copy's new pair is not in its file, whose bytes stayed the same, so the directory has to
  // remember it from listdir.xml.
  EXPECT_EQ(dir().filename_of(copy_pair), listdir + "Kept copy.qns");
  // Moved, Posted, Kept and the copy make 4; Gone local was dropped.
  EXPECT_EQ(dir().count_summaries(), 4);
  EXPECT_EQ(list_files(), files);
}

TEST_F(ListDirTest, ScansDoNotFollowLinksToFolders) {
  KListClaim away = new_list("Away");
  ASSERT_TRUE(away->save(elsewhere + "Away.qns"));
  DestID pair = away->get_destid();
  away.reset();
  // Saving entered the list in the directory. It is dropped so that the scan alone could bring it
  // back, as link/Away.qns.
  dir().drop_summary_at(dir().find_row(pair));
  ASSERT_EQ(::symlink(elsewhere.c_str(), (listdir + "link").c_str()), 0);
  dir().scan_all();
  EXPECT_EQ(dir().find_summary(pair), nullptr);
}

TEST_F(ListDirTest, ScanFoldersAreAddedByDriveTypeOutsideTheListFolder) {
  int type = drive_type(elsewhere);
  std::string file = elsewhere + "x.qns";
  // The folder is worked out from the path, so x.qns need not exist. No drive type is turned on
  // yet, so nothing is added.
  dir().add_scan_folder_of(file);
  EXPECT_TRUE(dir().scandirs().empty());
  dir().set_autoscan_type(type, true);
  dir().set_autoscan_type(9, true);  // ignored
  fs::create_directory(listdir + "sub");
  // The type is on now, but a folder below the list folder is still left out.
  dir().add_scan_folder_of(listdir + "sub/x.qns");
  EXPECT_TRUE(dir().scandirs().empty());
  dir().add_scan_folder_of(file);
  dir().add_scan_folder_of(file);
  ASSERT_EQ(dir().scandirs().size(), 1u);
  EXPECT_EQ(dir().scandirs()[0].path, elsewhere);
  EXPECT_TRUE(dir().scandirs()[0].include);
}

TEST_F(ListDirTest, RemoveListKeepsTheFileAsBackup) {
  KListClaim list = new_list("Remove me");
  ASSERT_TRUE(list->save());
  DestID pair = list->get_destid();
  std::string file = list->get_filename();
  clear_errors();
  EXPECT_FALSE(dir().remove_list(pair));
  EXPECT_EQ(last_error_code(), kErrListOpen);
  list.reset();
  EXPECT_FALSE(dir().remove_list(DestID(ID(1), ID(404))));
  EXPECT_EQ(last_error_code(), kErrNotInDirectory);
  Recorder seen;
  seen.listen_to(&dir());
  EXPECT_TRUE(dir().remove_list(pair));
  // The row goes first, then the remaining positions are announced as moved; listeners get the
  // codes in this order.
  EXPECT_EQ(seen.codes, (std::vector<int>{kAnnoRowDeleted, kAnnoRowsMoved}));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(file + ".bak"));
  EXPECT_EQ(dir().find_summary(pair), nullptr);
}

TEST_F(ListDirTest, StartupProbesWithoutTouchingUserFilesAndShutdownSaves) {
  spit(listdir + "test.tmp", "the user's own file");
  // Takes the fixture's directory away, so that ccore_startup has to make its own.
  set_syslistdir(nullptr);
  ASSERT_TRUE(ccore_startup(engine_services()));
  EXPECT_EQ(slurp(listdir + "test.tmp"), "the user's own file");
  ccore_shutdown();
  EXPECT_TRUE(fs::exists(userdir + "listdir.xml"));
  EXPECT_EQ(current_listdir(), nullptr);

  set_userdir(userdir);
  set_listfiledir(root + "/missing");
  EXPECT_FALSE(ccore_startup(engine_services()));
  EXPECT_EQ(current_listdir(), nullptr);
  // Puts back an existing list folder and a directory, the state a test starts with, before
  // TearDown takes the home down.
  set_listfiledir(listdir);
  set_syslistdir(std::make_unique<ListDir>());
}

}  // namespace
}  // namespace engine_test
