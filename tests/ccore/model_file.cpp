// The list file: writing, reading, unknown content, refused documents.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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
// unknown element and an unknown attribute.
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
    "<row id=\"R1\" state=\"1\"/>\n"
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
      "ackseq=\"2\" stock=\"yes\" posted=\"2007-01-01T00:00:00\">"
      "<history><update seq=\"S1\" time=\"2007-01-01T00:00:00\">"
      "<title>T</title></update></history></list>";
  MList mine;
  ASSERT_TRUE(read_text(mine, doc, ListSource::file));
  EXPECT_EQ(mine.get_accountid(), 5);
  EXPECT_EQ(mine.get_savedas(), "/tmp/x.qns");
  EXPECT_EQ(mine.get_ackseq(), 2);
  EXPECT_TRUE(mine.is_stock());

  MList fetched;
  fetched.set_accountid(9);
  ASSERT_TRUE(read_text(fetched, doc, ListSource::server));
  EXPECT_EQ(fetched.get_accountid(), 9);
  EXPECT_EQ(fetched.get_savedas(), "");
  EXPECT_EQ(fetched.get_ackseq(), 0);
  EXPECT_FALSE(fetched.is_stock());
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

}  // namespace
