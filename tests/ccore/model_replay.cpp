// A large list file is replayed while it is parsed: whatever the file, the
// open ends exactly as the plain read, where the replay follows the parse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "client/ccore/xmllist.h"
#include "core/Transaction.h"
#include "large_list.h"
#include "model_support.h"

namespace {

using namespace model_test;

// Everything an open leaves: its answer, the error stack, the face with
// every act's mask, the document it saves, and each update's state and
// owner flag (what undo and the next replay go by).
struct Outcome {
  bool ok = false;
  std::string errors;
  std::string face;
  std::string saved;
  std::string updates;
};

// The errors are copied and cleared before the list is dumped and written, so they belong to the
// read alone and the next outcome starts with an empty stack.
Outcome outcome(bool ok, const MList& list) {
  Outcome o;
  o.ok = ok;
  for (int i = 0; i < thread_errors().size(); ++i) {
    ErrorContext* e = thread_errors().get(i);
    o.errors += std::to_string(e->code()) + " " + e->get_text() + "\n";
  }
  clear_errors();
  o.face = face(list);
  StrTape t;
  write_list(list, t);
  o.saved = t.text();
  for (int i = 0; i < list.count_update_slots(); ++i) {
    const MUpdate* u = list.update_at(i);
    // An empty slot is written as a dash, so a gap in the slots shows up as a difference too.
    o.updates += u == nullptr ? std::string("-")
                              : std::to_string(u->state()) + (u->own() ? "o" : "") + " ";
  }
  return o;
}

// The plain read of the same file under the same name: parse, then replay.
bool read_plainly(MList& list, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bool ok;
  {
    // The inner block ends the reader before the file under it is closed.
    FileTransIO io(f, nullptr, path);
    ok = read_list(list, io, ListSource::file, path);
  }
  std::fclose(f);
  return ok;
}

class ReplayWhileParsed : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // The process id in the name keeps test runs at the same time from sharing or deleting each
    // other's files.
    m_dir = std::filesystem::temp_directory_path() /
            ("quarnel-replay-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(m_dir);
    ModelTest::TearDown();
  }
  std::filesystem::path m_dir;
};

TEST_F(ReplayWhileParsed, OpensExactlyAsThePlainReadWhateverTheFile) {
  using Updates = std::vector<std::string>;
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. It changes the
    // updates in place, and doc then turns them into the text of the file.
    void (*change)(Updates&);
    std::string (*doc)(const Updates&) = large_list::document;
    bool refused = false;
    // Also into a list that holds the good file already.
    bool into_held = false;
  };
  const Case cases[] = {
      {"in history order", [](Updates&) {}, large_list::document, false, true},
      {"an update out of order in the middle",
       [](Updates& u) { std::swap(u[150], u[200]); }},
      {"an update given twice", [](Updates& u) { u.insert(u.begin() + 300, u[20]); }},
      {"a missing update", [](Updates& u) { u.erase(u.begin() + 100); }},
      {"local updates first", [](Updates& u) { std::rotate(u.begin(), u.end() - 2, u.end()); }},
      {"every act in one update",
       [](Updates& u) {
         // Each update loses its first line and its last 10 characters, the closing tag and its
         // newline. With 100 characters and the first newline at 30, characters 31 to 89 are kept.
         // Local updates are left out.
         std::string all = large_list::update_tag("S1", 0);
         for (const std::string& one : u)
           if (one.find("seq=\"T") == std::string::npos)
             all += one.substr(one.find('\n') + 1, one.size() - one.find('\n') - 11);
         u = {all + "</update>\n"};
       }},
      {"refused in the last update",
       [](Updates& u) { u.back().insert(u.back().find('\n') + 1, "<val id=\"R90000C1\">far</val>\n"); },
       large_list::document, true, true},
      {"refused in the second update",
       [](Updates& u) { u[1].insert(u[1].find('\n') + 1, "<row id=\"R1\" state=\"9\"/>\n"); },
       large_list::document, true},
      {"broken XML at the end",
       [](Updates&) {},
       [](const Updates& u) {
         const std::string doc = large_list::document(u);
         return doc.substr(0, doc.size() - 30);
       },
       true},
  };
  for (const Case& c : cases) {
    for (const bool twice : {false, true}) {
      if (twice && !c.into_held) continue;
      SCOPED_TRACE(std::string(c.what) + (twice ? ", read into a list holding it" : ""));
      Updates updates = large_list::updates();
      c.change(updates);
      // The good file is written from a fresh set of updates, because the set above has already
      // been changed for the case.
      const std::string good = (m_dir / "good.qns").string();
      const std::string path = (m_dir / "case.qns").string();
      if (twice) {
        ASSERT_TRUE(large_list::write_file(good, large_list::document(large_list::updates())));
      }
      ASSERT_TRUE(large_list::write_file(path, c.doc(updates)));
      // The file must stay above 4,194,304 bytes, so that a smaller generated list cannot quietly
      // turn this into a comparison of small files.
      ASSERT_GT(std::filesystem::file_size(path), 4u << 20);

      MList plain, ahead;
      if (twice) {
        ASSERT_TRUE(read_plainly(plain, good));
        ASSERT_TRUE(read_list_file(ahead, good));
        // Errors from the preparing reads are dropped, so that both outcomes hold only those of
        // the read under comparison.
        clear_errors();
      }
      // The list is passed by reference and looked at only inside outcome, after the read in the
      // other argument has finished.
      const Outcome want = outcome(read_plainly(plain, path), plain);
      const Outcome got = outcome(read_list_file(ahead, path), ahead);
      // Comparing the two reads is not enough, as both could be wrong in the same way, so the
      // answer is also checked against the case.
      EXPECT_EQ(got.ok, !c.refused);
      EXPECT_EQ(got.ok, want.ok);
      EXPECT_EQ(got.errors, want.errors);
      // The strings are compared inside EXPECT_TRUE so that a failure does not print the whole of
      // two very large texts.
      EXPECT_TRUE(got.face == want.face) << "the faces differ";
      EXPECT_TRUE(got.saved == want.saved) << "the saved documents differ";
      EXPECT_EQ(got.updates, want.updates);
      if (c.refused && !twice) {
        // A refused file must leave a fresh list empty. For a list that already held the good
        // file, only agreement with the plain read is asked.
        EXPECT_EQ(ahead.count_update_slots(), 0);
        EXPECT_TRUE(got.face == face(MList())) << "a refused file left a face";
      }
    }
  }
}

}  // namespace
