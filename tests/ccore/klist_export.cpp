// Text and comma-separated export: rows and columns in position order,
// deleted ones left out, standard quoting.
#include <gtest/gtest.h>

#include "client/ccore/KListEngine.h"
#include "core/Tape.h"
#include "listdir_fixture.h"

namespace engine_test {
namespace {

using KListExport = EngineTest;

ID TR(uint32_t n) { return ID(n | ID::kLocalBit); }
ID TC(uint32_t n) { return ID(n | ID::kLocalBit); }

TEST_F(KListExport, PositionOrderNoDeletedItemsAndQuoting) {
  KListClaim list = KListClaim::make_new();
  list->init_new_local();
  for (uint32_t c = 1; c <= 3; ++c) {
    auto act = std::make_unique<MActCol>(TC(c));
    act->set_name("col " + std::to_string(c));
    if (c == 3) act->set_pos(1);  // the third column goes first
    KListEngine::add_act(*list, std::move(act));
  }
  auto val = [&](uint32_t r, uint32_t c, std::string text) {
    KListEngine::add_act(*list, std::make_unique<MActVal>(ValID(TR(r), TC(c)), text));
  };
  val(1, 1, "plain");
  val(1, 2, "in a deleted column");
  val(1, 3, "a,b");
  val(2, 1, "in a deleted row");
  val(3, 1, "say \"hi\"");
  val(3, 3, "tab\there");
  val(4, 1, "line\nbreak");
  auto col_gone = std::make_unique<MActCol>(TC(2));
  col_gone->set_state(MCol::deleted);
  KListEngine::add_act(*list, std::move(col_gone));
  KListEngine::add_act(*list, std::make_unique<MActRow>(TR(2), MRow::deleted));
  KListEngine::add_act(*list, std::make_unique<MActRow>(TR(3), MRow::struck));
  KListEngine::add_act(*list, std::make_unique<MActRow>(TR(4), MActRow::kNoState, 1));

  // The order the export follows: columns 3, 1; rows 4, 1, 3.
  ASSERT_EQ(list->get_col_pos(2), 1);
  ASSERT_EQ(list->get_col_pos(0), 2);
  ASSERT_EQ(list->get_row(3)->pos(), 1);
  ASSERT_EQ(list->get_row(0)->pos(), 2);
  ASSERT_EQ(list->get_row(2)->pos(), 3);

  struct Case {
    int mode;
    const char* expected;
  } cases[] = {
      {TextListWriter::csv,
       ",\"line\nbreak\"\n"
       "\"a,b\",plain\n"
       "tab\there,\"say \"\"hi\"\"\"\n"},
      {TextListWriter::tabs,
       "\tline\nbreak\n"
       "a,b\tplain\n"
       "tab\there\tsay \"hi\"\n"},
      {TextListWriter::lines,
       "\nline\nbreak\n"
       "a,b\nplain\n"
       "tab\there\nsay \"hi\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    StrTape out;
    TextListWriter writer(*list);
    ASSERT_TRUE(writer.write_list(out, c.mode));
    EXPECT_EQ(out.text(), c.expected);
  }
  StrTape out;
  TextListWriter writer(*list);
  EXPECT_THROW(writer.write_list(out, 3), demand_error);
  list.reset();
}

TEST_F(KListExport, ARowWithoutLiveColumnsIsOneNewline) {
  KListClaim list = KListClaim::make_new();
  list->init_new_local();
  KListEngine::add_act(*list, std::make_unique<MActVal>(ValID(TR(1), TC(1)), "x"));
  auto gone = std::make_unique<MActCol>(TC(1));
  gone->set_state(MCol::deleted);
  KListEngine::add_act(*list, std::move(gone));
  StrTape out;
  TextListWriter writer(*list);
  writer.write_list(out, TextListWriter::csv);
  EXPECT_EQ(out.text(), "\n");
  list.reset();
}

}  // namespace
}  // namespace engine_test
