/*
 * Runs InstallStockContent over real files in a test directory and checks which stock files get
 * copied, where they land and what stocklog.txt says afterwards. The fixture lays out a system
 * folder with two content templates and one userstart file, and the tests install once or more,
 * changing files in between. Modification times link one install to the next, so they are set by
 * hand instead of left to the clock. StockLog, which reads and writes the log, is also tested
 * alone, and a last suite opens the .qns lists of the source data directory to see that they load
 * as templates.
 */
#include "client/kd/app/StockContent.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/ErrorContext.h"
#include "tests/kd/kd_test_dir.h"

namespace {

// Gives 0 when stat fails, so a missing file shows up as a wrong time in the comparisons below.
int64_t mtime(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// Sets access and modification time to a whole second, so that stock, copy and log line can be
// compared exactly. The ASSERT leaves only this helper: the test is marked failed but its caller
// runs on.
void set_mtime(const std::string& path, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class StockContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_thread_record();
    clear_errors();
    std::filesystem::create_directories(user());
    std::filesystem::create_directories(lists());
    // The three times differ by 100 seconds, so a copy that took its time from the wrong source
    // file is noticed.
    stock("content/Plan.qns", "plan v1", 1000000000);
    stock("content/Tasks Template.qns", "tasks v1", 1000000100);
    stock("userstart/styles.xml", "styles v1", 1000000200);
  }
  void TearDown() override { clear_errors(); }

  std::string sys() const { return dir_ / "system"; }
  std::string user() const { return dir_ / "user"; }
  std::string lists() const { return dir_ / "lists"; }
  void stock(const std::string& name, const std::string& bytes, int64_t time) {
    dir_.write("system/" + name, bytes);
    set_mtime(dir_ / ("system/" + name), time);
  }
  // The user folder is passed with a trailing slash and the other two without one. The result is
  // false as soon as a copy has failed.
  bool install() { return InstallStockContent(sys(), user() + "/", lists()); }
  std::string log_text() const { return dir_.read("user/stocklog.txt"); }

  TestDir dir_;
};

TEST_F(StockContentTest, FirstStartCopiesEverythingWithTheSourceTimes) {
  ASSERT_TRUE(install());
  EXPECT_EQ(dir_.read("lists/Plan.qns"), "plan v1");
  EXPECT_EQ(dir_.read("lists/Tasks Template.qns"), "tasks v1");
  EXPECT_EQ(dir_.read("user/styles.xml"), "styles v1");
  EXPECT_EQ(mtime(lists() + "/Plan.qns"), 1000000000);
  EXPECT_EQ(mtime(lists() + "/Tasks Template.qns"), 1000000100);
  EXPECT_EQ(mtime(user() + "/styles.xml"), 1000000200);
  std::string log = log_text();
  // The log holds UTC: 1000000000 seconds after the epoch is 01:46:40, and the 200 seconds more of
  // styles.xml make 01:50:00.
  EXPECT_NE(log.find("Plan.qns\t2001-09-09T01:46:40\n"), std::string::npos) << log;
  EXPECT_NE(log.find("styles.xml\t2001-09-09T01:50:00\n"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
  EXPECT_TRUE(no_errors());
}

TEST_F(StockContentTest, UnchangedStockIsNotCopiedAgainEvenWhenDeleted) {
  ASSERT_TRUE(install());
  // The deleted file must stay away, so a missing target alone is no reason to copy: the stock
  // itself must have changed since the last install.
  std::filesystem::remove(lists() + "/Plan.qns");
  dir_.write("lists/Tasks Template.qns", "my own edit");
  set_mtime(lists() + "/Tasks Template.qns", 1000000500);
  ASSERT_TRUE(install());
  EXPECT_FALSE(std::filesystem::exists(lists() + "/Plan.qns"));
  EXPECT_EQ(dir_.read("lists/Tasks Template.qns"), "my own edit");
  EXPECT_FALSE(std::filesystem::exists(lists() + "/Tasks Template (New).qns"));
}

TEST_F(StockContentTest, NewerStockReplacesUntouchedCopiesAndGoesBesideEditedOnes) {
  ASSERT_TRUE(install());
  // The user edits two installed copies; a new installation brings new
  // versions of all three files.
  dir_.write("lists/Plan.qns", "my plan");
  set_mtime(lists() + "/Plan.qns", 1000000900);
  dir_.write("user/styles.xml", "my styles");
  set_mtime(user() + "/styles.xml", 1000000900);
  stock("content/Plan.qns", "plan v2", 1100000000);
  // This installed copy still has the bytes and time of the first install, so v2 replaces it in
  // place. The two edited files are kept, and their new versions go beside them.
  stock("content/Tasks Template.qns", "tasks v2", 1100000000);
  stock("userstart/styles.xml", "styles v2", 1100000000);
  ASSERT_TRUE(install());
  EXPECT_EQ(dir_.read("lists/Tasks Template.qns"), "tasks v2");
  EXPECT_EQ(dir_.read("lists/Plan.qns"), "my plan");
  EXPECT_EQ(dir_.read("lists/Plan (New).qns"), "plan v2");
  EXPECT_EQ(mtime(lists() + "/Plan (New).qns"), 1100000000);
  EXPECT_EQ(dir_.read("user/styles.xml"), "my styles");
  // The name beside an edited file depends on the folder: lists get "Plan (New).qns", user files
  // get a "new-" prefix.
  EXPECT_EQ(dir_.read("user/new-styles.xml"), "styles v2");

  // A third version: the previous "(New)" copy is moved to its backup.
  stock("content/Plan.qns", "plan v3", 1200000000);
  ASSERT_TRUE(install());
  EXPECT_EQ(dir_.read("lists/Plan (New).qns"), "plan v3");
  EXPECT_EQ(dir_.read("lists/Plan (New).qns.bak"), "plan v2");
  EXPECT_EQ(dir_.read("lists/Plan.qns"), "my plan");
}

TEST_F(StockContentTest, TemplateAndUserFileOfOneNameShareALogLine) {
  // The two Plan.qns files go to different folders, but the log knows only the name. The userstart
  // file is recorded last, so its time, 1000000300 or 01:51:40, is the one that stays.
  stock("userstart/Plan.qns", "user plan", 1000000300);
  ASSERT_TRUE(install());
  std::string log = log_text();
  // First and last match being equal means at most one line; the next check proves that there is
  // one.
  EXPECT_EQ(log.find("Plan.qns"), log.rfind("Plan.qns")) << log;
  EXPECT_NE(log.find("Plan.qns\t2001-09-09T01:51:40\n"), std::string::npos) << log;
  StockLog l;
  ASSERT_TRUE(l.load(user() + "/stocklog.txt"));
  ASSERT_NE(l.find("PLAN.QNS"), nullptr);
  EXPECT_EQ(l.find("plan.qns")->time, 1000000300);
}

TEST_F(StockContentTest, AFailedCopyFailsButTheOthersAreInstalled) {
  // A directory that is not empty stands where the copy should go, so the copy fails. The
  // directory must be neither removed nor moved to a backup.
  std::filesystem::create_directories(lists() + "/Plan.qns/inside");
  EXPECT_FALSE(install());
  EXPECT_TRUE(std::filesystem::is_directory(lists() + "/Plan.qns/inside"));
  EXPECT_FALSE(std::filesystem::exists(lists() + "/Plan.qns.bak"));
  EXPECT_EQ(dir_.read("lists/Tasks Template.qns"), "tasks v1");
  EXPECT_FALSE(std::filesystem::exists(user() + "/stocklog.txt"));
  EXPECT_FALSE(std::filesystem::exists(user() + "/styles.xml"));  // not reached
  // The failure is told by the return value alone; no error is left behind in the error context.
  EXPECT_TRUE(no_errors());
}

TEST_F(StockContentTest, MissingSourceFoldersAreNoFailure) {
  std::filesystem::remove_all(sys());
  EXPECT_TRUE(install());
  EXPECT_EQ(log_text(), "");
}

TEST(StockLog, LoadSkipsBrokenLinesAndSaveWritesInOrder) {
  ensure_thread_record();
  TestDir dir;
  // The lines are, in turn: a CRLF ending, no tab, a third field, an unreadable time, and the
  // first name again in capitals. Two entries remain.
  dir.write("log.txt",
            "b.qns\t2001-09-09T01:46:40\r\n"
            "noline\n"
            "a.xml\t2001-09-09T01:50:00\textra\n"
            "bad.qns\tnot a time\n"
            "B.QNS\t2001-09-09T01:51:40\n");
  StockLog log;
  ASSERT_TRUE(log.load(dir / "log.txt"));
  ASSERT_EQ(log.entries().size(), 2u);
  // The repeated name updates the first entry: the spelling and place of "b.qns" stay, and the
  // time becomes that of "B.QNS".
  EXPECT_EQ(log.entries()[0].name, "b.qns");
  EXPECT_EQ(log.entries()[0].time, 1000000300);
  // Only the last part of the path is kept as the name. The folder need not exist, since the time
  // is given.
  log.record("/some/folder/c.txt", 5);
  log.record(dir / "missing.txt", 0);  // no such file: nothing
  ASSERT_TRUE(log.save());
  // Entries are written in the order they were first seen, not sorted, and the carriage return and
  // the extra field are gone.
  EXPECT_EQ(dir.read("log.txt"),
            "b.qns\t2001-09-09T01:51:40\na.xml\t2001-09-09T01:50:00\n"
            "c.txt\t1970-01-01T00:00:05\n");
  StockLog none;
  EXPECT_FALSE(none.load(dir / "nothing.txt"));
  EXPECT_TRUE(none.entries().empty());
}

}  // namespace

#include "client/kd/text/TextHelpers.h"
#include "core/fileutils.h"
#include "tests/ccore/listdir_fixture.h"

namespace {

class StockTemplates : public engine_test::EngineTest {};

TEST_F(StockTemplates, EveryStockListLoadsAndIsATemplate) {
  DirIterator it;
  DirEntry e;
  int count = 0;
  for (bool more = it.first(std::string(QUARNEL_SOURCE_DATA_DIR) + "/content", "*.qns", e); more;
       more = it.next(e)) {
    SCOPED_TRACE(e.path);
    KListClaim list = open(e.path);
    // Ends the test at the first list that does not load, while a wrong title below lets the loop
    // go on to the next file.
    ASSERT_TRUE(list);
    EXPECT_TRUE(IsTemplateName(list->title().get_text()));
    ++count;
  }
  // Without this a wrong directory would pass, as the loop would never run.
  EXPECT_GE(count, 1);
}

}  // namespace
