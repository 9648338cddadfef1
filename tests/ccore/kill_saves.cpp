// Saves killed at random moments. A child process saves a list, its
// checkpoint, the directory and the accounts in a loop and is sent SIGKILL;
// after each kill every file reads whole (the old or the new content), so
// do the backups, and the next start-up leaves no temporary behind. The
// same again where hard links fail. QUARNEL_KILL_ROUNDS sets the rounds of
// each (more for a long run).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "client/ccore/xmllist.h"
#include "core/ElementTree.h"
#include "core/fileutils.h"
#include "listdir_fixture.h"

namespace engine_test {
namespace {

int failing_link(const char*, const char*) {
  errno = EPERM;
  return -1;
}

int rounds() {
  const char* env = std::getenv("QUARNEL_KILL_ROUNDS");
  int n = env != nullptr ? std::atoi(env) : 0;
  return n > 0 ? n : 200;
}

class KillTest : public EngineTest {
 protected:
  // A kill is no power loss: memory-backed folders, where syncing is free,
  // let many rounds run in a few seconds.
  KillTest() : EngineTest(fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") {}

  void SetUp() override {
    EngineTest::SetUp();
    KListClaim list = new_list("Killed", {{"a", "b"}});
    ASSERT_TRUE(list->save());
    file = list->get_filename();
    checkpoint = list->checkpoint_path();
  }
  void TearDown() override {
    set_link_function_for_testing(nullptr);
    EngineTest::TearDown();
  }

  // One round of everything the child repeats; a new value each time.
  void save_all(KList& list, const std::string& value) {
    list.set_cell_text(0, 0, value);
    list.save();
    list.autosave();
    dir().save();
    accounts->save();
  }

  // The child: tells `ready` once it saved everything once, then saves on
  // until it is killed.
  [[noreturn]] void save_forever(bool no_links, int round, int ready) {
    if (no_links) set_link_function_for_testing(&failing_link);
    KListClaim list = open(file);
    for (int k = 0; list.get() != nullptr; ++k) {
      save_all(*list, std::to_string(round) + "." + std::to_string(k));
      if (k == 0 && ::write(ready, "!", 1) != 1) break;
    }
    ::_exit(1);
  }

  ::testing::AssertionResult list_whole(const std::string& path) {
    MList probe;
    ErrorStack dropped;
    ErrorClaim claim(dropped);
    if (read_list_file(probe, path)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " does not read";
  }

  ::testing::AssertionResult tree_whole(const ElementGrammar& g,
                                        const std::string& path) {
    ErrorStack dropped;
    ErrorClaim claim(dropped);
    if (load_element_tree(g, path, "") != nullptr)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " does not read";
  }

  void run(bool no_links) {
    // The time of one round, to spread the kills over it.
    auto start = std::chrono::steady_clock::now();
    {
      KListClaim list = open(file);
      ASSERT_NE(list.get(), nullptr);
      for (int k = 0; k < 3; ++k) save_all(*list, "start " + std::to_string(k));
    }
    const auto span = (std::chrono::steady_clock::now() - start) / 3;
    std::mt19937 rng(no_links ? 9 : 14);
    std::set<std::string> versions;
    for (int round = 0; round < rounds(); ++round) {
      SCOPED_TRACE(round);
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) save_forever(no_links, round, ready[1]);
      ::close(ready[1]);
      char byte;
      bool started = ::read(ready[0], &byte, 1) == 1;
      ::close(ready[0]);
      std::this_thread::sleep_for(span * (rng() % 2000) / 1000);
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      ASSERT_TRUE(started && WIFSIGNALED(status)) << "the child ended by itself";

      ASSERT_TRUE(list_whole(file));
      ASSERT_TRUE(list_whole(file + ".bak"));
      if (fs::exists(checkpoint)) {
        ASSERT_TRUE(list_whole(checkpoint));
      }
      ASSERT_TRUE(tree_whole(eg_listdir, userdir + "listdir.xml"));
      ASSERT_TRUE(tree_whole(eg_listdir, userdir + "listdir.xml.bak"));
      ASSERT_TRUE(tree_whole(eg_accounts, userdir + "accounts.xml"));
      versions.insert(slurp(file));

      set_syslistdir(std::make_unique<ListDir>());
      ASSERT_TRUE(dir().startup());
      for (const std::string& folder : {userdir, listdir})
        for (const auto& e : fs::directory_iterator(folder))
          ASSERT_FALSE(is_safe_temp_name(e.path().filename().string()))
              << e.path();
      ASSERT_GE(dir().find_by_filename(file), 0) << "the list left the directory";
      clear_errors();
    }
    EXPECT_GT(versions.size(), static_cast<size_t>(rounds() / 2));
  }

  std::string file, checkpoint;
};

TEST_F(KillTest, EveryFileReadsWholeAfterAKill) { run(false); }

TEST_F(KillTest, EveryFileReadsWholeAfterAKillWithoutHardLinks) { run(true); }

}  // namespace
}  // namespace engine_test
