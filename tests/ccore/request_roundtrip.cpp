// Every list the engine writes after editing, posting and fixing up, it
// reads back: the post body as a peer receives it, and the saved file to
// the same face.
#include <gtest/gtest.h>

#include <random>

#include "client/ccore/xmllist.h"
#include "core/Transaction.h"
#include "request_support.h"

namespace request_test {
namespace {

using RequestRoundTrip = RequestTest;

// Turns a list into text, so that two lists can be compared as strings and a difference shows in
// the test output.
std::string face(const MList& list) {
  OutTape t;
  list.dump_face(t);
  return t.take();
}

// The acts of an updatelist body.
std::string body_acts(const std::string& body) {
  // Skips to the line after the start tag, so the tag with its mark and id stays out and only the
  // acts up to the end tag are returned. The body must hold an updatelist element.
  size_t start = body.find("<updatelist ");
  start = body.find('\n', start) + 1;
  size_t end = body.find("</updatelist>");
  return body.substr(start, end - start);
}

// Parses from memory. The list is thrown away, as only the success of the reading matters here.
bool reads(const std::string& doc) {
  MList list;
  OutTape in;
  in.puts(doc);
  TapeTransIO io(&in, nullptr);
  return read_list(list, io, ListSource::file, "peer.qns");
}

TEST_F(RequestRoundTrip, EditedPostedAndSavedListsReadBack) {
  // The fixed seed gives the same edits on every run, so a failing round can be repeated by its
  // number.
  std::mt19937 rng(14);
  // Gives 0 to n - 1, so pick(3) is 0, 1 or 2. n must be above zero, or the remainder divides by
  // zero.
  auto pick = [&rng](int n) {
    return static_cast<int>(rng() % static_cast<unsigned>(n));
  };
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    KListClaim list = open_permanent(9, {"me@example.com", "x@example.com"});
    ASSERT_NE(list, nullptr);
    if (round == 0) {
      // Two cells in one command, then one of them again.
      {
        // The inner block ends this command, so the edit to "a2" after it is a step of its own.
        KListCommand two(*list);
        list->set_cell_text(0, 0, "a");
        list->set_cell_text(1, 0, "b");
      }
      list->set_cell_text(0, 0, "a2");
    } else {
      for (int cmd = 0, n = 1 + pick(8); cmd < n; ++cmd) {
        KListCommand command(*list);
        for (int step = 0, m = 1 + pick(3); step < m; ++step) {
          // Counted anew at each step, because the step before may have added a row or a column.
          int rows = list->count_rows(), cols = list->count_cols();
          std::string text = "t" + std::to_string(pick(100));
          switch (pick(6)) {
            case 0: list->set_cell_text(pick(rows), pick(cols), text); break;
            case 1: list->add_row_with_values({pick(cols)}, {text}); break;
            case 2: list->set_row_state(pick(rows), pick(3)); break;
            case 3: list->set_col_name(pick(cols), text.c_str()); break;
            case 4: list->add_col(tc_string, nullptr, text.c_str(), -1); break;
            default: list->set_title(text); break;
          }
        }
        // Ended by hand, since the object itself lives until the end of the loop body and undo
        // must come after the command. About one command in four is undone.
        command.end();
        if (pick(4) == 0) list->undo();
      }
    }
    // Read before the request is written and sent back in the answer as baserow and basecol.
    const uint32_t baserow = list->held_top('R', false);
    const uint32_t basecol = list->held_top('C', false);
    std::vector<std::unique_ptr<MOp>> ops;
    ops.push_back(std::make_unique<MOpUpdatelist>(list.get(), 0));
    auto req = written(std::move(ops));
    EXPECT_TRUE(reads("<list id=\"TL1\" serverid=\"TM1\"><history>"
                      "<update seq=\"TS1\" time=\"never\">\n" +
                      body_acts(last_body) + "</update></history></list>"))
        << last_body;
    // The list was opened with two updates, S1 and S2, so the server assigns S3 to the posted one.
    req->handle_response(
        response(result("updatelist", "OK",
                        "<updatedlist id=\"L9\" assignedseq=\"S3\" "
                        "time=\"2006-06-27T14:05:09\" baserow=\"" +
                            std::to_string(baserow) + "\" basecol=\"" +
                            std::to_string(basecol) + "\"/>\n")),
        true);
    EXPECT_EQ(req->op_at(0)->state(), MOp::result_ok);
    req.reset();
    ASSERT_TRUE(list->save());
    MList back;
    EXPECT_TRUE(read_list_file(back, list->get_filename()));
    EXPECT_EQ(face(back), face(*list));
    // The name is copied while the list is still open, because it is needed after the claim is
    // released. Removing a .bak that does not exist is no error.
    std::string file = list->get_filename();
    list.reset();
    std::filesystem::remove(file);
    std::filesystem::remove(file + ".bak");
    clear_errors();
  }
}

}  // namespace
}  // namespace request_test
