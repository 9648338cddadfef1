// A private engine for each test (tests/support/engine_home.h), with the
// helpers engine tests share.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/ccore/KListEngine.h"
#include "client/ccore/Accounts.h"
#include "client/ccore/CredentialStore.h"
#include "client/ccore/KList.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/ccore_hooks.h"
#include "core/ErrorContext.h"
#include "core/tls.h"
#include "tests/support/engine_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_record.h"

namespace engine_test {

namespace fs = std::filesystem;

using test_support::slurp;
using test_support::spit;

inline int64_t mtime(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// Sets a file's last-write time (seconds since 1970).
inline void set_mtime(const std::string& path, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Records every announcement of one sender.
class Recorder : public AnnoListener {
 public:
  void handle(const Anno& anno) override { codes.push_back(anno.code); }
  std::vector<int> codes;
};

class EngineTest : public ::testing::Test {
 protected:
  // base: where the test's temporary home goes (the system's temporary
  // folder when empty).
  explicit EngineTest(const std::string& base = "")
      : home_(start_home(base)),
        root(home_->root),
        userdir(home_->userdir),
        listdir(home_->listdir),
        elsewhere(home_->elsewhere),
        store(home_->store),
        accounts(home_->accounts) {}

  void SetUp() override { clear_errors(); }

  // The engine goes down here rather than with the fixture: derived
  // fixtures tear their own parts down after this call.
  void TearDown() override {
    home_.reset();
    clear_errors();
  }

  ListDir& dir() { return syslistdir(); }

  // A new local list with a title and rows of {col 1, col 2} texts.
  KListClaim new_list(const std::string& title,
                  const std::vector<std::vector<std::string>>& rows = {}) {
    KListClaim list = KListClaim::make_new();
    list->init_new_local();
    list->set_account(1);
    list->set_title(title);
    ID c1(1 | ID::kLocalBit), c2(2 | ID::kLocalBit);
    for (ID c : {c1, c2}) {
      auto act = std::make_unique<MActCol>(c);
      act->set_name(c == c1 ? std::string("Name") : std::string("Note"));
      act->set_type(std::string("string"));
      KListEngine::add_act(*list, std::move(act));
    }
    uint32_t r = 0;
    for (const auto& row : rows) {
      ID rid(++r | ID::kLocalBit);
      for (size_t k = 0; k < row.size() && k < 2; ++k)
        KListEngine::add_act(*list, std::make_unique<MActVal>(ValID(rid, k == 0 ? c1 : c2),
                                                row[k]));
    }
    return list;
  }

  // Loads a file into a new claimed list; nullptr (released) on failure.
  KListClaim open(const std::string& path) {
    KListClaim list = KListClaim::make_new();
    if (list->load(path)) return list;
    return {};
  }


 private:
  static std::unique_ptr<test_support::EngineHome> start_home(const std::string& base) {
    test_support::ensure_thread_record();
    clear_errors();
    test_support::EngineHome::Options options;
    options.base = base;
    return std::make_unique<test_support::EngineHome>(options);
  }
  std::unique_ptr<test_support::EngineHome> home_;

 protected:
  // Valid from construction to the end of TearDown.
  const std::string &root, &userdir, &listdir, &elsewhere;
  MemoryCredentialStore& store;
  std::unique_ptr<AccountSet>& accounts;
};

// The text of a permanent list file: pair M<server>L<list>, updates S1..Sn
// each by the given user, the first setting title and columns.
inline std::string permanent_list_xml(int server, int list,
                                      const std::string& title,
                                      const std::vector<std::string>& users,
                                      int ackseq = 0) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<list id=\"L" + std::to_string(list) + "\" accountid=\"1\" serverid=\"M" +
       std::to_string(server) +
       "\" created=\"2006-06-01T10:00:00\" posted=\"2006-06-01T10:00:00\" "
       "ackseq=\"" + std::to_string(ackseq) + "\">\n<history>\n";
  for (size_t i = 0; i < users.size(); ++i) {
    std::string n = std::to_string(i + 1);
    x += "<update seq=\"S" + n + "\" time=\"2006-06-0" + std::to_string(1 + i % 8) +
         "T12:00:00\" user=\"" + users[i] + "\">\n";
    if (i == 0)
      x += "<title>" + title +
           "</title>\n<col id=\"C1\" type=\"string\">Name</col>\n";
    x += "<val id=\"R" + n + "C1\">row " + n + "</val>\n</update>\n";
  }
  x += "</history>\n</list>\n";
  return x;
}

}  // namespace engine_test
