// The list file: writing, reading, unknown content, refused documents.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "client/ccore/xmllist.h"
#include "core/Transaction.h"
#include "core/fileutils.h"
#include "model_support.h"

namespace {

using namespace model_test;

using FileTest = ModelTest;

bool read_text(MList& list, const std::string& doc,
               ListSource source = ListSource::file) {
  OutTape in;
  in.puts(doc);
  TapeTransIO io(&in, nullptr);
  return read_list(list, io, source, "test.qns");
}

std::string written(const MList& list) {
  StrTape t;
  write_list(list, t);
  return t.text();
}

// Everything the format carries, plus what it must survive: non-ASCII
// texts, an unnamed column, an empty value, a CR and a tab in a text, an
// unknown element and an unknown attribute, also in a value act (which a
// reader takes without a handler of its own until something inside it
// needs one).
const char kInput[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<list id=\"L17\" accountid=\"3\" serverid=\"M4\" "
    "serverurl=\"https://lists.example.com/q\" weburl=\"https://w.example.com/17\" "
    "savedas=\"/home/ann/My Lists/Shop.qns\" creator=\"ann@x.org\" "
    "posted=\"2006-06-27T14:05:09\" ackseq=\"1\" copyof=\"M2L5\" "
    "startseq=\"9\">\n"
    "<history>\n"
    "<update seq=\"S1\" time=\"2006-06-27T14:05:09\" user=\"ann@x.org\">\n"
    "<comment>first &amp; only</comment>\n"
    "<title>Crème brûlée €</title>\n"
    "<description></description>\n"
    "<owner name=\"ann@x.org\"/>\n"
    "<user name=\"ann@x.org\" disp=\"Ann &quot;A&quot; Ek\" role=\"Manager\"/>\n"
    "<visitor read=\"allow\" manage=\"deny\"/>\n"
    "<col id=\"C1\" type=\"string\" pos=\"1\">Was</col>\n"
    "<col id=\"C2\" type=\"int\"></col>\n"
    "<val id=\"R1C1\">Käse&#13;\n\tund Brot</val>\n"
    "<val id=\"R1C2\"/>\n"
    "<val id=\"R2C1\">a &amp; <tint>x</tint>\nb</val>\n"
    "<val id=\"R2C2\" x=\"1\">c</val>\n"
    "<row id=\"R1\" state=\"1\" x=\"1\"/>\n"
    "<colour hue=\"red\"><shade/></colour>\n"
    "</update>\n"
    "<update seq=\"TS1\" time=\"never\">\n"
    "<val id=\"TR1C1\">日本</val>\n"
    "<batch count=\"1\"/>\n"
    "</update>\n"
    "</history>\n"
    "<extra/>\n"
    "</list>\n";

const char kGolden[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<list id=\"L17\" accountid=\"3\" serverid=\"M4\" "
    "serverurl=\"https://lists.example.com/q\" weburl=\"https://w.example.com/17\" "
    "savedas=\"/home/ann/My Lists/Shop.qns\" creator=\"ann@x.org\" "
    "created=\"2006-06-27T14:05:09\" posted=\"2006-06-27T14:05:09\" "
    "ackseq=\"1\" copyof=\"M2L5\">\n"
    "<history>\n"
    "<update seq=\"S1\" time=\"2006-06-27T14:05:09\" user=\"ann@x.org\" "
    "clip=\"1.0.15.1\">\n"
    "<comment>first &amp; only</comment>\n"
    "<title>Crème brûlée €</title>\n"
    "<description></description>\n"
    "<owner name=\"ann@x.org\"/>\n"
    "<user name=\"ann@x.org\" disp=\"Ann &quot;A&quot; Ek\" role=\"manager\"/>\n"
    "<visitor read=\"allow\" manage=\"deny\"/>\n"
    "<col id=\"C1\" type=\"string\" pos=\"1\">Was</col>\n"
    "<col id=\"C2\" type=\"int\"/>\n"
    "<val id=\"R1C1\">Käse&#13;\n\tund Brot</val>\n"
    "<val id=\"R1C2\"/>\n"
    "<val id=\"R2C1\">a &amp; b</val>\n"
    "<val id=\"R2C2\">c</val>\n"
    "<row id=\"R1\" state=\"1\"/>\n"
    "<mystery key=\"tint\"/>\n"
    "<mystery key=\"val-x\"/>\n"
    "<mystery key=\"row-x\"/>\n"
    "<mystery key=\"colour\"/>\n"
    "</update>\n"
    "<update seq=\"TS1\" time=\"never\">\n"
    "<val id=\"TR1C1\">日本</val>\n"
    "<batch count=\"1\"/>\n"
    "</update>\n"
    "</history>\n"
    "</list>\n";

TEST_F(FileTest, GoldenFileWritesReadsAndWritesTheSameBytes) {
  MList list;
  ASSERT_TRUE(read_text(list, kInput)) << thread_errors().get(-1)->get_text();
  EXPECT_EQ(written(list), kGolden);

  // What was read, as the face shows it.
  EXPECT_EQ(list.title().get_text(), "Crème brûlée €");
  EXPECT_EQ(list.get_created(), list.get_posted());
  EXPECT_EQ(list.get_col_name(1), nullptr);  // unnamed
  EXPECT_STREQ(list.get_cell_text(0, 0), "Käse\r\n\tund Brot");
  EXPECT_STREQ(list.get_cell_text(0, 1), "");  // an empty value exists
  EXPECT_STREQ(list.get_cell_text(1, 0), "a & b");
  EXPECT_STREQ(list.get_cell_text(1, 1), "c");
  EXPECT_EQ(list.get_row(0)->state(), MRow::struck);
  EXPECT_EQ(list.get_user(0).role, role_manager);
  EXPECT_EQ(list.get_update(S(1))->comment(), "first & only");
  EXPECT_EQ(list.get_update(S(1))->clip(), kClientVersion);
  EXPECT_EQ(list.unknown_elements(), std::vector<std::string>{"extra"});
  EXPECT_EQ(list.get_copyof(), DestID(ID(2), ID(5)));
  EXPECT_TRUE(rows_consistent(list));

  MList again;
  ASSERT_TRUE(read_text(again, kGolden));
  EXPECT_EQ(written(again), kGolden);
  EXPECT_EQ(face(again), face(list));
}

TEST_F(FileTest, ControlCharactersAndCarriageReturnsSurvive) {
  MList list;
  ASSERT_TRUE(list.set_destid(ID(1 | ID::kLocalBit), ID(2 | ID::kLocalBit)));
  edit(list, std::make_unique<MActTitle>("a\x01" "b\rc\r\nd\te"));
  edit(list, std::make_unique<MActUser>("u@x.org", "Line\rtwo\tthree\nfour",
                                        role_editor));
  edit(list, col_act(TC(1), {.name = "N\rame"}));
  edit(list, val(TR(1), TC(1), "\r"));
  MList back;
  ASSERT_TRUE(read_text(back, written(list)));
  EXPECT_EQ(back.title().get_text(), "ab\rc\r\nd\te");
  EXPECT_EQ(back.get_user(0).disp, "Line\rtwo\tthree\nfour");
  EXPECT_STREQ(back.get_col_name(0), "N\rame");
  EXPECT_STREQ(back.get_cell_text(0, 0), "\r");
  EXPECT_EQ(written(back), written(list));
}

TEST_F(FileTest, LocalAttributesComeOnlyFromTheUsersOwnFiles) {
  const std::string doc =
      "<list id=\"L8\" serverid=\"M1\" accountid=\"5\" savedas=\"/tmp/x.qns\" "
      "ackseq=\"2\" stock=\"yes\" startstep=\"1\" posted=\"2007-01-01T00:00:00\">"
      "<history><update seq=\"S1\" time=\"2007-01-01T00:00:00\">"
      "<title>T</title></update></history></list>";
  MList mine;
  ASSERT_TRUE(read_text(mine, doc, ListSource::file));
  EXPECT_EQ(mine.get_accountid(), 5);
  EXPECT_EQ(mine.get_savedas(), "/tmp/x.qns");
  EXPECT_EQ(mine.get_ackseq(), 2);
  EXPECT_TRUE(mine.is_stock());
  EXPECT_EQ(mine.start_step(), 1);

  MList fetched;
  fetched.set_accountid(9);
  ASSERT_TRUE(read_text(fetched, doc, ListSource::server));
  EXPECT_EQ(fetched.get_accountid(), 9);
  EXPECT_EQ(fetched.get_savedas(), "");
  EXPECT_EQ(fetched.get_ackseq(), 0);
  EXPECT_FALSE(fetched.is_stock());
  EXPECT_EQ(fetched.start_step(), 0);
  EXPECT_EQ(fetched.title().get_text(), "T");
  // stock is never written.
  EXPECT_EQ(written(mine).find("stock"), std::string::npos);
}

struct Refused {
  const char* what;
  const char* doc;
};

const Refused kRefused[] = {
    {"no id", "<list serverid=\"M1\"><history/></list>"},
    {"no serverid", "<list id=\"L1\"><history/></list>"},
    {"mixed pair", "<list id=\"L1\" serverid=\"TM1\"/>"},
    {"bad id", "<list id=\"L1x\" serverid=\"M1\"/>"},
    {"bad posted", "<list id=\"L1\" serverid=\"M1\" posted=\"soon\"/>"},
    {"bad ackseq", "<list id=\"L1\" serverid=\"M1\" ackseq=\"-4\"/>"},
    {"bad startstep", "<list id=\"TL1\" serverid=\"TM1\" startstep=\"one\"/>"},
    {"update without time",
     "<list id=\"L1\" serverid=\"M1\"><history><update seq=\"S1\"/>"
     "</history></list>"},
    {"update without seq",
     "<list id=\"L1\" serverid=\"M1\"><history><update time=\"never\"/>"
     "</history></list>"},
    {"bad seq",
     "<list id=\"L1\" serverid=\"M1\"><history><update seq=\"S0\" "
     "time=\"never\"/></history></list>"},
    {"row without id",
     "<list id=\"L1\" serverid=\"M1\"><history><update seq=\"S1\" "
     "time=\"never\"><row state=\"2\"/></update></history></list>"},
    {"half a cell",
     "<list id=\"L1\" serverid=\"M1\"><history><update seq=\"S1\" "
     "time=\"never\"><val id=\"R1\">x</val></update></history></list>"},
    {"absurd row",
     "<list id=\"L1\" serverid=\"M1\"><history><update seq=\"S1\" "
     "time=\"never\"><val id=\"R2000000C1\">x</val></update></history></list>"},
    {"row far beyond",
     "<list id=\"L1\" serverid=\"M1\"><history><update seq=\"S1\" "
     "time=\"never\"><row id=\"R10002\" state=\"1\"/></update></history></list>"},
    {"absurd column",
     "<list id=\"L1\" serverid=\"M1\"><history><update seq=\"S1\" "
     "time=\"never\"><col id=\"TC1073741823\"/></update></history></list>"},
    {"absurd update",
     "<list id=\"L1\" serverid=\"M1\"><history><update seq=\"S1999999\" "
     "time=\"never\"/></history></list>"},
    {"identifier overflow",
     "<list id=\"L1\" serverid=\"M1\"><history><update seq=\"S1\" "
     "time=\"never\"><val id=\"R2147483649C1\">x</val></update></history></list>"},
    {"bad number",
     "<list id=\"L1\" serverid=\"M1\"><history><update seq=\"S1\" "
     "time=\"never\"><row id=\"R1\" pos=\"two\"/></update></history></list>"},
    {"bad row state",
     "<list id=\"L1\" serverid=\"M1\"><history><update seq=\"S1\" "
     "time=\"never\"><row id=\"R1\" state=\"7\"/></update></history></list>"},
    {"negative batch count",
     "<list id=\"L1\" serverid=\"M1\"><history><update seq=\"S1\" "
     "time=\"never\"><title>a</title><batch count=\"-1\"/></update>"
     "</history></list>"},
    {"truncated", "<list id=\"L1\" serverid=\"M1\"><history><update seq="},
    {"empty", ""},
    {"another root", "<listdir/>"},
    {"trailing junk", "<list id=\"L1\" serverid=\"M1\"/><list/>"},
};

TEST_F(FileTest, BrokenDocumentsAreRefusedWithErrorAndLeaveTheListAlone) {
  for (const Refused& r : kRefused) {
    SCOPED_TRACE(r.what);
    clear_errors();
    MList list;
    EXPECT_FALSE(read_text(list, r.doc));
    EXPECT_EQ(last_error_code(), kErrListFile);
    EXPECT_STREQ(thread_errors().get(-1)->arg(0), "test.qns");
    EXPECT_FALSE(list.get_destid().is_ok());
    EXPECT_EQ(list.count_update_slots(), 0);
  }
}

// A cell's identifier: its row's and column's, each a number after its
// letter, local with a T before it; anything else refuses the list.
TEST_F(FileTest, CellIdentifiersAreReadExactly) {
  const struct {
    const char* id;
    int rows;  // the rows the list then has; 0: refused
  } cases[] = {
      {"R1C1", 1},  {"R007C2", 7}, {"R12C1", 12}, {"TR3TC1", 3}, {"R0C1", 0},  {"R1C0", 0},
      {"RC1", 0},   {"R1C", 0},    {"R1C1x", 0},  {"R1CC1", 0},  {"C1R1", 0},  {"R1 C1", 0},
      {"R-1C1", 0}, {"R1C01", 1},  {"r1c1", 0},   {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    clear_errors();
    MList list;
    const std::string doc = std::string("<list id=\"L1\" serverid=\"M1\"><history><update seq=\"S1\" "
                                        "time=\"never\"><col id=\"C1\"/><val id=\"") +
                            c.id + "\">x</val></update></history></list>";
    EXPECT_EQ(read_text(list, doc), c.rows > 0);
    if (c.rows > 0) {
      EXPECT_EQ(list.count_rows(), c.rows);
    }
  }
  clear_errors();
}

TEST_F(FileTest, AServerDocumentIsRefusedWholeAndCannotTakeOverAList) {
  MList list;
  ASSERT_TRUE(read_text(
      list,
      "<list id=\"L1\" serverid=\"M1\"><history><update seq=\"S1\" "
      "time=\"never\"><title>kept</title></update></history></list>",
      ListSource::server));
  std::string before = face(list);
  const char* const docs[] = {
      // broken after an update that would have been taken
      "<list id=\"L1\" serverid=\"M1\"><history><update seq=\"S2\" "
      "time=\"never\"><title>new</title></update><update seq=\"S3\"/>"
      "</history></list>",
      // local identifiers from a server
      "<list id=\"L1\" serverid=\"M1\"><history><update seq=\"TS1\" "
      "time=\"never\"/></history></list>",
      "<list id=\"L1\" serverid=\"M1\"><history><update seq=\"S2\" "
      "time=\"never\"><val id=\"TR1C1\">x</val></update></history></list>",
      // another list
      "<list id=\"L2\" serverid=\"M1\"/>",
  };
  for (const char* doc : docs) {
    SCOPED_TRACE(doc);
    EXPECT_FALSE(read_text(list, doc, ListSource::server));
    EXPECT_EQ(last_error_code(), kErrListFile);
    EXPECT_EQ(face(list), before);
    EXPECT_EQ(list.count_update_slots(), 1);
  }
}

TEST_F(FileTest, FilesOnDiskRoundTripAndKeepABackup) {
  auto dir = std::filesystem::temp_directory_path() /
             ("quarnel-model-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "Shop.qns").string();

  MList list;
  ASSERT_TRUE(read_text(list, kGolden));
  ASSERT_TRUE(write_list_file(list, path));
  ASSERT_TRUE(write_list_file(list, path));
  EXPECT_TRUE(std::filesystem::exists(path + ".bak"));
  MList back;
  ASSERT_TRUE(read_list_file(back, path));
  EXPECT_EQ(written(back), kGolden);

  MList missing;
  EXPECT_FALSE(read_list_file(missing, (dir / "none.qns").string()));
  EXPECT_EQ(last_error_code(), kErrListFile);
  std::filesystem::remove_all(dir);
}

// A file of several megabytes goes out in large buffers behind the writer:
// it holds exactly the document a string tape gets, whatever its texts.
TEST_F(FileTest, ALargeFileHoldsExactlyTheListsDocument) {
  const std::string texts[] = {
      "plain",     "Müller, Group A",  "<call back> & check \"terms\"; it's",
      "",          "caf\xE9 Latin-1", "tab\there\r\nline",
      "\xEF\xBF\xBF gone", std::string(300, 'x') + "&" + std::string(40, '<')};
  MList list;
  list.set_destid(ID(4), ID(17));
  std::vector<std::unique_ptr<MAct>> acts;
  acts.push_back(col_act(C(1), {.name = "Name & more", .type = "string", .pos = 1}));
  acts.push_back(col_act(C(2), {.name = "Note", .type = "string", .pos = 2}));
  uint32_t seq = 0;
  for (uint32_t r = 1; r <= 20000; ++r) {
    for (uint32_t c = 1; c <= 2; ++c)
      acts.push_back(val(R(r), C(c), texts[(r * 3 + c) % std::size(texts)] + std::to_string(r)));
    if (r % 500 == 0) add_perm(list, ++seq, std::move(acts));
  }
  list.refresh_updates();
  const std::string doc = written(list);
  ASSERT_GT(doc.size(), 3 * FileTape::kBehindSize);

  auto dir = std::filesystem::temp_directory_path() /
             ("quarnel-large-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "Large.qns").string();
  ASSERT_TRUE(write_list_file(list, path));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string bytes(doc.size() + 1, '\0');
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  EXPECT_TRUE(bytes == doc) << "the file differs from the document";
  // Read back, it writes the same again (its texts are now all UTF-8).
  MList back;
  ASSERT_TRUE(read_list_file(back, path));
  EXPECT_TRUE(written(back) == doc) << "the list read back writes otherwise";
  std::filesystem::remove_all(dir);
}

TEST_F(FileTest, AnyColumnStateAColumnActGivesStands) {
  MList list;
  ASSERT_TRUE(read_text(list,
                        "<list id=\"L1\" serverid=\"M1\"><history><update "
                        "seq=\"S1\" time=\"never\"><col id=\"C1\" state=\"5\">"
                        "a</col><col id=\"C2\" state=\"0\">b</col></update>"
                        "</history></list>"));
  EXPECT_EQ(list.get_col_state(0), 5);
  EXPECT_EQ(list.count_live_cols(), 1);
  EXPECT_NE(written(list).find("<col id=\"C1\" state=\"5\">a</col>"),
            std::string::npos);
}

// Each unknown element or attribute of an update is one mystery act; the
// list's own unknown names are kept once each.
TEST_F(FileTest, EveryUnknownThingOfAnUpdateIsOneMysteryAct) {
  MList list;
  ASSERT_TRUE(read_text(list,
                        "<list id=\"L1\" serverid=\"M1\"><history><update "
                        "seq=\"S1\" time=\"never\"><row id=\"R1\" x=\"1\"/>"
                        "<row id=\"R2\" x=\"2\"/><colour/><colour/></update>"
                        "<extra/></history><extra/></list>"));
  std::vector<std::string> keys;
  list.collect_mystery_keys(0, keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"row-x", "row-x", "colour",
                                            "colour"}));
  EXPECT_EQ(list.unknown_elements(), std::vector<std::string>{"extra"});
  MList back;
  ASSERT_TRUE(read_text(back, written(list)));
  keys.clear();
  back.collect_mystery_keys(0, keys);
  EXPECT_EQ(keys.size(), 4u);
}

// Only the act names themselves are acts: a name that shares their first
// letters, extends them or differs in case is unknown content.
TEST_F(FileTest, NamesNearTheActNamesAreUnknown) {
  for (const char* name :
       {"v", "va", "vals", "Val", "visit", "r", "re", "rows", "refs", "c",
        "co", "cols", "comments", "t", "titles", "d", "o", "owners", "u",
        "users", "b", "batches", "m", "mysteryx", "x"}) {
    MList list;
    ASSERT_TRUE(read_text(list,
                          std::string("<list id=\"L1\" serverid=\"M1\">"
                                      "<history><update seq=\"S1\" "
                                      "time=\"never\"><") +
                              name + " id=\"R1C1\">t</" + name +
                              "></update></history></list>"))
        << name;
    std::vector<std::string> keys;
    list.collect_mystery_keys(0, keys);
    EXPECT_EQ(keys, std::vector<std::string>{name});
    EXPECT_EQ(list.count_rows(), 0) << name;
  }
}

// Earlier versions wrote batches that counted superseded acts.
TEST_F(FileTest, ABatchCountBeyondItsUpdateIsClampedToTheActsBeforeIt) {
  MList list;
  ASSERT_TRUE(read_text(list,
                        "<list id=\"L1\" serverid=\"M1\"><history><update "
                        "seq=\"S1\" time=\"never\"><val id=\"R1C1\">b</val>"
                        "<batch count=\"2\"/><val id=\"R2C1\">a</val>"
                        "</update></history></list>"));
  MUpdate* u = list.get_update(S(1));
  ASSERT_EQ(u->count_acts(), 3);
  EXPECT_EQ(static_cast<MActBatch*>(u->act(1))->count(), 1);
}

// A batch counts what stays of its group; one left with no group goes.
TEST_F(FileTest, DroppingSupersededActsKeepsBatchCountsTrue) {
  MList list;
  edit(list, val(TR(1), TC(1), "a"));
  edit(list, val(TR(2), TC(1), "b"));
  edit(list, std::make_unique<MActBatch>(2));
  edit(list, val(TR(1), TC(1), "a2"));
  edit(list, std::make_unique<MActTitle>("t"));
  edit(list, std::make_unique<MActBatch>(1));
  edit(list, std::make_unique<MActTitle>("u"));
  EXPECT_EQ(list.get_working_update()->effective_plan(),
            (std::vector<int>{-1, 0, 1, 0, -1, -1, 0}));
  StrTape t;
  list.get_working_update()->write_acts(t, true);
  EXPECT_EQ(t.text(),
            "<val id=\"TR2TC1\">b</val>\n<batch count=\"1\"/>\n"
            "<val id=\"TR1TC1\">a2</val>\n<title>u</title>\n");
}

// Value acts that a reader makes live in the list's act store: they stay
// whole when a fixup moves them out of the updates they came in and those
// updates go, and a row's typed cells survive the row gaining a slot.
TEST_F(FileTest, ReadActsOutliveTheirUpdatesAndCellsKeepTheirValues) {
  const std::string long_text(300, 'z');
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<list id=\"L1\" serverid=\"M1\">\n<history>\n"
      "<update seq=\"S1\" time=\"2006-06-27T14:05:09\">\n"
      "<col id=\"C1\" type=\"int\" pos=\"1\"/>\n"
      "<col id=\"C2\" type=\"date\" pos=\"2\"/>\n"
      "<val id=\"R1C1\">42</val>\n<val id=\"R1C2\">2006-06-27</val>\n"
      "</update>\n"
      "<update seq=\"TS1\" time=\"2006-06-28T10:00:00\">\n"
      "<val id=\"TR1C1\">7</val>\n<val id=\"R1C2\">" + long_text +
      "</val>\n<val id=\"R1C1\">43</val>\n"
      "</update>\n"
      "</history>\n</list>\n";
  MList list;
  ASSERT_TRUE(read_text(list, doc));
  const int r1 = list.row_index(R(1));
  EXPECT_STREQ(list.get_cell_text(r1, 1), long_text.c_str());

  FixupRecord fix;
  fix.time = UTCtime(1300000000);
  fix.seq = S(2);
  fix.baserow = 1;
  ASSERT_TRUE(list.apply_fixup(fix));
  ASSERT_EQ(list.count_update_slots(), 2);  // the local update went
  const int r2 = list.row_index(R(2));
  ASSERT_GE(r2, 0);
  EXPECT_STREQ(list.get_cell_text(r2, 0), "7");
  EXPECT_STREQ(list.get_cell_text(r1, 1), long_text.c_str());
  EXPECT_EQ(list.get_cell_value(r1, 1), nullptr);  // not a date
  ASSERT_NE(list.get_cell_value(r1, 0), nullptr);
  EXPECT_EQ(static_cast<const TValInt*>(list.get_cell_value(r1, 0))->value(), 43);

  // Columns beyond the room the rows were given: their cells move.
  for (uint32_t c = 3; c <= 6; ++c)
    edit(list, col_act(C(c), {.type = "string", .pos = static_cast<int>(c)}));
  edit(list, val(R(1), C(6), "last"));
  edit(list, val(R(1), C(2), "2007-01-02"));
  ASSERT_NE(list.get_cell_value(r1, 0), nullptr);
  EXPECT_EQ(static_cast<const TValInt*>(list.get_cell_value(r1, 0))->value(), 43);
  const TVal* date = list.get_cell_value(r1, 1);
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->get_text(), "2007-01-02");
  EXPECT_STREQ(list.get_cell_text(r1, list.col_index(C(6))), "last");
  undo(list);
  EXPECT_STREQ(list.get_cell_text(r1, 1), long_text.c_str());
  EXPECT_EQ(list.get_cell_value(r1, 1), nullptr);
  EXPECT_NE(written(list).find("<val id=\"R2C1\">7</val>"), std::string::npos);
}

TEST_F(FileTest, OnlyActsInEffectAreWrittenOnRequest) {
  MList list;
  edit(list, std::make_unique<MActTitle>("one"));
  edit(list, std::make_unique<MActTitle>("two"));
  edit(list, val(TR(1), TC(1), "x"));
  StrTape t;
  EXPECT_TRUE(list.get_working_update()->write_acts(t, true));
  EXPECT_EQ(t.text(), "<title>two</title>\n<val id=\"TR1TC1\">x</val>\n");
}

// A list as a reader keeps it: value acts of every type, texts of every
// length over four rounds of the store's alignment, one text too long to
// share a block, row acts and batches among the values, a permanent and a
// local update.
struct TypedList {
  static constexpr const char* kTypes[] = {"string", "int",   "num",
                                           "date",   "time",  "timepoint",
                                           "url",    "email", "person"};
  static constexpr int kRows = 40;
  std::string doc;
  std::vector<std::vector<std::string>> cells;  // by row, then column

  static std::string cell_text(int r, int c) {
    switch (c) {
      case 0: return std::string(static_cast<size_t>(r), 'a' + static_cast<char>(r % 26));
      case 1: return std::to_string(r * 1009 - 7000);
      case 2: return std::to_string(r) + "." + std::to_string(r % 10) + "5";
      case 3: return "2006-" + std::to_string(1 + r % 12) + "-" + std::to_string(1 + r % 28);
      case 4: return std::to_string(r % 24) + ":0" + std::to_string(r % 10);
      case 5: return "2007-01-0" + std::to_string(1 + r % 9) + "T10:00:00";
      case 6: return "https://example.com/" + std::to_string(r);
      case 7: return "p" + std::to_string(r) + "@example.com";
      default: return "Person Zoë " + std::to_string(r);
    }
  }

  TypedList() {
    doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<list id=\"L1\" accountid=\"0\" serverid=\"M1\" "
        "created=\"2006-06-27T14:05:09\" posted=\"2006-06-27T14:05:09\" "
        "ackseq=\"0\">\n<history>\n"
        "<update seq=\"S1\" time=\"2006-06-27T14:05:09\" user=\"ann@x.org\">\n";
    for (int c = 0; c < 9; ++c)
      doc += "<col id=\"C" + std::to_string(c + 1) + "\" type=\"" + kTypes[c] +
             "\" pos=\"" + std::to_string(c + 1) + "\"/>\n";
    int acts = 9;
    for (int r = 1; r <= kRows; ++r) {
      cells.emplace_back();
      for (int c = 0; c < 9; ++c) {
        std::string text = cell_text(r, c);
        if (r == 17 && c == 0) text = std::string(20000, 'L');
        cells.back().push_back(text);
        doc += "<val id=\"R" + std::to_string(r) + "C" + std::to_string(c + 1) + "\"" +
               (text.empty() ? "/>\n" : ">" + text + "</val>\n");
        if (++acts % 7 == 0) doc += "<batch count=\"3\"/>\n";
      }
      if (r % 5 == 0) doc += "<row id=\"R" + std::to_string(r) + "\" state=\"1\"/>\n";
    }
    doc += "</update>\n<update seq=\"TS1\" time=\"2006-06-28T10:00:00\" user=\"ann@x.org\">\n";
    for (int c = 0; c < 9; ++c) {
      doc += "<val id=\"TR1C" + std::to_string(c + 1) + "\">" + cell_text(c + 3, c) + "</val>\n";
      doc += "<val id=\"R2C" + std::to_string(c + 1) + "\">" + cell_text(c + 50, c) + "</val>\n";
    }
    doc += "</update>\n</history>\n</list>\n";
  }
};

// Every act of the update, oldest first, by walking it.
std::vector<const MAct*> walked(const MUpdate& u) {
  std::vector<const MAct*> acts;
  u.for_each_act([&acts](const MAct* a) { acts.push_back(a); });
  return acts;
}

// The texts of the face, row by row in position order, then each cell's
// text and value.
std::string face_texts(const MList& list) {
  std::vector<std::pair<int, int>> rows;
  for (int i = 0; i < list.count_rows(); ++i)
    if (const MRow* row = list.get_row(i); row != nullptr && row->state() != MRow::deleted)
      rows.emplace_back(row->pos(), i);
  std::sort(rows.begin(), rows.end());
  std::string out;
  for (const auto& [pos, i] : rows) {
    out += std::to_string(list.get_row(i)->state()) + ":";
    for (int c = 0; c < list.count_cols(); ++c) {
      const char* text = list.get_cell_text(i, c);
      const TVal* v = list.get_cell_value(i, c);
      out += std::string("|") + (text ? text : "-") + "=" + (v ? v->get_text() : "-");
    }
    out += "\n";
  }
  return out;
}

TEST_F(FileTest, ReadValuesOfEveryTypeAndLengthKeepTheirTextsInEveryWalk) {
  const TypedList typed;
  MList list;
  ASSERT_TRUE(read_text(list, typed.doc));
  const std::string once = written(list);
  EXPECT_TRUE(once == typed.doc);
  for (int r = 1; r <= TypedList::kRows; ++r)
    for (int c = 0; c < 9; ++c) {
      if (r == 2) continue;  // the local update set them again
      const int row = list.row_index(R(static_cast<uint32_t>(r)));
      const std::string& text = typed.cells[static_cast<size_t>(r - 1)][static_cast<size_t>(c)];
      ASSERT_STREQ(list.get_cell_text(row, c), text.c_str()) << r << " " << c;
      const TVal* v = list.get_cell_value(row, c);
      if (c == 0 || c >= 6) {
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->get_text(), text) << r << " " << c;
      } else if (c != 5) {
        ASSERT_NE(v, nullptr) << r << " " << c;
      }
    }
  EXPECT_EQ(static_cast<const TValInt*>(list.get_cell_value(list.row_index(R(3)), 1))->value(),
            3 * 1009 - 7000);

  // By index in any order, the same acts as the walk, which newest first
  // is the walk reversed.
  MUpdate* u = list.get_update(S(1));
  ASSERT_NE(u, nullptr);
  const std::vector<const MAct*> acts = walked(*u);
  ASSERT_EQ(static_cast<int>(acts.size()), u->count_acts());
  for (int i = u->count_acts() - 1; i >= 0; --i) ASSERT_EQ(u->act(i), acts[static_cast<size_t>(i)]);
  for (int k = 0; k < u->count_acts(); ++k) {
    const int i = (k * 37) % u->count_acts();
    ASSERT_EQ(u->act(i), acts[static_cast<size_t>(i)]);
  }
  std::vector<const MAct*> back;
  u->for_each_act_newest_first([&back](const MAct* a) { back.push_back(a); });
  EXPECT_TRUE(std::equal(back.rbegin(), back.rend(), acts.begin(), acts.end()));
  // A reader's values lie one after another in its store (the walk
  // above stepped along them), except where the long text took a block.
  int adjacent = 0;
  for (size_t i = 0; i + 1 < acts.size(); ++i)
    if (acts[i]->get_type() == act_val && acts[i + 1]->get_type() == act_val &&
        static_cast<const MActVal*>(acts[i])->stored_next() == acts[i + 1])
      ++adjacent;
  EXPECT_GT(adjacent, 250);
  EXPECT_THROW(u->act(u->count_acts()), std::out_of_range);
  EXPECT_THROW(u->act(-1), std::out_of_range);

  // A replay from the start, and a rewind of the local update, give the
  // same face; the file reads back to the same bytes.
  const std::string face = face_texts(list);
  list.regenerate();
  EXPECT_TRUE(face_texts(list) == face);
  ASSERT_TRUE(list.rewind_face(list.count_update_slots() - 1));
  list.refresh_updates();
  EXPECT_TRUE(face_texts(list) == face);
  MList again;
  ASSERT_TRUE(read_text(again, once));
  EXPECT_TRUE(written(again) == once);
  EXPECT_TRUE(face_texts(again) == face);
}

TEST_F(FileTest, ReadActsTakenOffNewestFirstGiveBackEachFaceOnTheWay) {
  const TypedList typed;
  MList list, reference;
  ASSERT_TRUE(read_text(list, typed.doc));
  MUpdate* local = list.get_update(TS(1));
  ASSERT_NE(local, nullptr);
  // The local update's acts come off one at a time, as undo takes them;
  // each step leaves the face that a list without them has.
  std::vector<std::unique_ptr<MAct>> taken;
  while (local->count_acts() > 0) {
    std::unique_ptr<MAct> act = local->pop_act();
    ASSERT_NE(act, nullptr);
    list.unapply_act(act.get());
    if (local->count_acts() > 0) {
      ASSERT_EQ(act.get() == local->act(local->count_acts() - 1), false);
      EXPECT_EQ(list.get_update(TS(1))->act(local->count_acts() - 1), walked(*local).back());
    }
    taken.push_back(std::move(act));
  }
  const std::string perm_only = face_texts(list);
  std::string doc = typed.doc;
  doc.erase(doc.find("<update seq=\"TS1\""), doc.find("</history>") - doc.find("<update seq=\"TS1\""));
  ASSERT_TRUE(read_text(reference, doc));
  EXPECT_TRUE(perm_only == face_texts(reference));
  // Put back in order, they give the whole face again.
  MList whole;
  ASSERT_TRUE(read_text(whole, typed.doc));
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    MAct* act = it->get();
    local->add_act(std::move(*it));
    list.apply_act(act);
  }
  EXPECT_TRUE(face_texts(list) == face_texts(whole));
  EXPECT_TRUE(written(list) == typed.doc);
}

TEST_F(FileTest, APostsFixupMovesReadActsAndTheListSavesAndFlattensTheSame) {
  const TypedList typed;
  MList list;
  ASSERT_TRUE(read_text(list, typed.doc));
  // Edited and undone, then edited again, in every typed column.
  for (int c = 0; c < 9; ++c) {
    edit(list, val(R(3), C(static_cast<uint32_t>(c + 1)), TypedList::cell_text(c + 60, c)));
    undo(list);
  }
  // The working update stays, empty.
  std::string undone = typed.doc;
  undone.insert(undone.find("</history>"), "<update seq=\"TS2\" time=\"never\">\n</update>\n");
  EXPECT_TRUE(written(list) == undone);
  for (int c = 0; c < 9; ++c)
    edit(list, val(R(3), C(static_cast<uint32_t>(c + 1)), TypedList::cell_text(c + 70, c)));
  list.wrap_working_update(UTCtime(1300000000));

  FixupRecord fix;
  fix.time = UTCtime(1300000100);
  fix.seq = S(2);
  fix.baserow = TypedList::kRows;
  ASSERT_TRUE(list.apply_fixup(fix));
  ASSERT_EQ(list.count_update_slots(), 2);
  MUpdate* posted = list.get_update(S(2));
  ASSERT_NE(posted, nullptr);
  // 18 values of the read local update and 9 edits; none is superseded.
  ASSERT_EQ(posted->count_acts(), 27);
  const std::vector<const MAct*> acts = walked(*posted);
  for (int i = 26; i >= 0; --i) ASSERT_EQ(posted->act(i), acts[static_cast<size_t>(i)]);
  const int moved = list.row_index(R(TypedList::kRows + 1));
  ASSERT_GE(moved, 0);
  for (int c = 0; c < 9; ++c) {
    EXPECT_EQ(list.get_cell_text(moved, c), TypedList::cell_text(c + 3, c));
    EXPECT_EQ(list.get_cell_text(list.row_index(R(3)), c), TypedList::cell_text(c + 70, c));
  }
  const std::string face = face_texts(list);
  const std::string saved = written(list);
  EXPECT_NE(saved.find("<update seq=\"S2\""), std::string::npos);
  EXPECT_NE(saved.find("<val id=\"R41C9\">"), std::string::npos);
  MList again;
  ASSERT_TRUE(read_text(again, saved));
  EXPECT_TRUE(written(again) == saved);
  EXPECT_TRUE(face_texts(again) == face);

  // Flattened, the live rows keep their cells in their order.
  std::vector<int> cols;
  for (int c = 0; c < list.count_cols(); ++c) cols.push_back(c);
  std::string live;
  for (const std::string& line : [&] {
         std::vector<std::string> lines;
         std::string f = face;
         for (size_t at = 0; at < f.size();) {
           size_t end = f.find('\n', at);
           lines.push_back(f.substr(at, end - at + 1));
           at = end + 1;
         }
         return lines;
       }())
    if (line.rfind("0:", 0) == 0) live += line;
  list.flatten_data(cols);
  EXPECT_TRUE(face_texts(list) == live);
  const std::string flat = written(list);
  MList flat_again;
  ASSERT_TRUE(read_text(flat_again, flat));
  EXPECT_TRUE(written(flat_again) == flat);
  EXPECT_TRUE(face_texts(flat_again) == live);
}

}  // namespace
