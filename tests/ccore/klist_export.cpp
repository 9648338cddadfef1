// Text and comma-separated export: rows and columns in position order,
// deleted ones left out, standard quoting.
#include <gtest/gtest.h>

#include "client/ccore/KListEngine.h"
#include "core/Tape.h"
#include "listdir_fixture.h"

namespace engine_test {
namespace {

using KListExport = EngineTest;

// Rows and columns draw on the same numbers, so TR(1) and TC(1) are equal values; only their place
// in a ValID, row first and column second, tells them apart.
ID TR(uint32_t n) { return ID(n | ID::kLocalBit); }
ID TC(uint32_t n) { return ID(n | ID::kLocalBit); }

// The list is built from single acts, so that order and state come from the acts alone, and the
// output of each mode is then compared byte for byte.
TEST_F(KListExport, PositionOrderNoDeletedItemsAndQuoting) {
  KListClaim list = KListClaim::make_new();
  list->init_new_local();
  for (uint32_t c = 1; c <= 3; ++c) {
    auto act = std::make_unique<MActCol>(TC(c));
    act->set_name("col " + std::to_string(c));
    // Positions count from 1, while the indexes used by the checks below count from 0 in the order
    // the columns were added.
    if (c == 3) act->set_pos(1);  // the third column goes first
    KListEngine::add_act(*list, std::move(act));
  }
  // r and c are id numbers, not positions. No act creates the rows beforehand: the first value
  // that names a row brings it into the list.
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
  // An act on an id already in use changes that column. Its value in row 1 was set earlier and
  // must vanish from the export along with the heading.
  auto col_gone = std::make_unique<MActCol>(TC(2));
  col_gone->set_state(MCol::deleted);
  KListEngine::add_act(*list, std::move(col_gone));
  KListEngine::add_act(*list, std::make_unique<MActRow>(TR(2), MRow::deleted));
  // A struck row is still exported: only the deleted state leaves a row out, so row 3 supplies the
  // last record.
  KListEngine::add_act(*list, std::make_unique<MActRow>(TR(3), MRow::struck));
  // kNoState leaves the row's state alone, so this act only moves row 4 to position 1.
  KListEngine::add_act(*list, std::make_unique<MActRow>(TR(4), MActRow::kNoState, 1));

  // The order the export follows: columns 3, 1; rows 4, 1, 3.
  ASSERT_EQ(list->get_col_pos(2), 1);
  ASSERT_EQ(list->get_col_pos(0), 2);
  ASSERT_EQ(list->get_row(3)->pos(), 1);
  ASSERT_EQ(list->get_row(0)->pos(), 2);
  // The deleted row 2 takes up no place before this one: rows 4 and 1 hold positions 1 and 2, and
  // row 3 follows at 3.
  ASSERT_EQ(list->get_row(2)->pos(), 3);

  // Only csv writes a heading and quotes; a tab needs no quotes there. Row 4 has no value in
  // column 3, so its record opens with an empty field: a leading comma, tab or line break,
  // depending on the mode.
  struct Case {
    int mode;
    const char* expected;
  } cases[] = {
      {TextListWriter::csv,
       "col 3,col 1\n"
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
  // A mode outside the three known ones is a caller's error and throws, rather than being reported
  // through the bool result.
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
  // Tabs mode writes no heading, so the one newline expected here can only come from the row
  // itself.
  writer.write_list(out, TextListWriter::tabs);
  EXPECT_EQ(out.text(), "\n");
  list.reset();
}

// A spreadsheet reads a blank line as no record: the row whose only cell is
// empty must still be one, while two empty cells are a record as they are.
TEST_F(KListExport, AnEmptyOnlyCellIsAQuotedRecord) {
  struct Case {
    int cols;
    const char* expected;
  } cases[] = {{1, "Item\nmilk\n\"\"\nbread\n"}, {2, "Item,Note\nmilk,\n,\nbread,\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cols);
    KListClaim list = KListClaim::make_new();
    list->init_new_local();
    std::vector<int> cols = {list->add_col(tc_string, nullptr, "Item", -1)};
    if (c.cols == 2) cols.push_back(list->add_col(tc_string, nullptr, "Note", -1));
    for (const char* item : {"milk", "", "bread"}) {
      // Every value starts empty and only the first is filled, so with two columns the blank item
      // gives the record "," and needs no quotes.
      std::vector<std::string> values(cols.size());
      values[0] = item;
      ASSERT_GE(list->add_row_with_values(cols, values), 0);
    }
    StrTape out;
    TextListWriter writer(*list);
    ASSERT_TRUE(writer.write_list(out, TextListWriter::csv));
    EXPECT_EQ(out.text(), c.expected);
    list.reset();
  }
}

// RFC 4180 records: fields split at commas, quoted fields with doubled
// quotes, records ended by a line break outside quotes.
std::vector<std::vector<std::string>> read_csv(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes, commas and line breaks are plain data; only a quote can change the state.
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        // Steps over the second quote of a pair. In "say ""hi""" the closing run of three gives
        // one quote of data, and the third ends the field.
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      // The checks here are EXPECT, since gtest's ASSERT macros need a function that returns void.
      EXPECT_TRUE(field.empty()) << "a quote inside an unquoted field at " << i;
      quoted = true;
    } else if (c == ',') {
      record.push_back(std::move(field));
      // A moved-from string has unspecified content, so it is cleared before the next field is
      // gathered.
      field.clear();
    } else if (c == '\n') {
      // The last field has no comma after it, so the line end must store it. A blank line
      // therefore comes back as a record with one empty field.
      record.push_back(std::move(field));
      field.clear();
      records.push_back(std::move(record));
      record.clear();
    } else {
      EXPECT_NE(c, '\r') << "a bare CR at " << i;
      field += c;
    }
  }
  EXPECT_FALSE(quoted) << "the text ends inside quotes";
  EXPECT_TRUE(field.empty() && record.empty()) << "the last record has no line end";
  return records;
}

// The file a spreadsheet opens: what the user sees in the grid, in its
// order, each value in one form.
TEST_F(KListExport, CsvIsTheGridInSpreadsheetForm) {
  KListClaim list = KListClaim::make_new();
  list->init_new_local();
  const int text = list->add_col(tc_string, nullptr, "Item, \"name\"", -1);
  const int gone = list->add_col(tc_string, nullptr, "Gone", -1);
  const int date = list->add_col(tc_date, nullptr, "Date", -1);
  const int time = list->add_col(tc_time, nullptr, "Time", -1);
  const int when = list->add_col(tc_timepoint, nullptr, "Когда", -1);
  const int count = list->add_col(tc_int, nullptr, "Count", -1);
  const int price = list->add_col(tc_num, nullptr, "Price", -1);
  const int done = list->add_col(tc_int, "checkbox", "Done", -1);
  const int stars = list->add_col(tc_int, "star", "Stars", -1);
  // Without a name the heading falls back to "Column 10": the number counts columns as added,
  // including the deleted one, although this is the ninth field exported.
  const int site = list->add_col(tc_url, nullptr, nullptr, -1);
  ASSERT_GE(site, 0);
  struct Row {
    std::vector<std::string> typed;     // by column, as typed
    std::vector<std::string> expected;  // live columns in position order
  };
  // Live columns in position order once Price moves first and Gone goes.
  const std::vector<int> cols = {price, text, date, time, when, count, done, stars, site};
  // Typed text is brought to one form by column type, so "$1,234.50" becomes 1234.5 and "9:05 pm"
  // becomes 21:05:00. Text that doesn't fit its type, such as "many" for a count, is exported as
  // typed, and an empty cell stays empty instead of becoming 0.
  const std::vector<Row> rows = {
      {{"Napkins", "x", "June 29, 2024", "9:05 pm", "2024-07-01T10:00:00", "1,000",
        "$1,234.50", "1", "4", "https://example.com/a,b"},
       {"1234.5", "Napkins", "2024-06-29", "21:05:00", "2024-07-01T10:00:00Z", "1000",
        "1", "4", "https://example.com/a,b"}},
      {{"Cups", "", "6/30/2024", "07:30", "", "-3", "0.1", "0", "", ""},
       {"0.1", "Cups", "2024-06-30", "07:30:00", "", "-3", "0", "", ""}},
      {{"say \"hi\"\nand\r\nbye", "", "2024-07-01", "", "", "", "-2.5e3", "", "5", ""},
       {"-2500", "say \"hi\"\nand\nbye", "2024-07-01", "", "", "", "", "5", ""}},
      {{"Gâteau 蛋糕 Торт", "", "next year", "noon?", "", "many", "", "", "", ""},
       {"", "Gâteau 蛋糕 Торт", "next year", "noon?", "", "many", "", "", "", ""}},
      {{"Deleted", "", "", "", "", "", "", "", "", ""}, {}},
  };
  // This is the order in which the typed values are listed, with price still seventh; the expected
  // values follow cols instead.
  const std::vector<int> all = {text, gone, date, time, when, count, price, done, stars, site};
  for (const Row& r : rows) ASSERT_GE(list->add_row_with_values(all, r.typed), 0);
  ASSERT_TRUE(list->set_col_state(gone, MCol::deleted));
  ASSERT_TRUE(list->set_col_pos(price, 1));
  ASSERT_TRUE(list->set_row_state(4, MRow::deleted));
  ASSERT_TRUE(list->move_row(3, 1));  // the cake goes first
  // The first argument is a row index that earlier moves don't change, the second a position from
  // 1. The order goes from 3, 0, 1, 2 to 3, 1, 2, 0.
  ASSERT_TRUE(list->move_row(0, 4));  // the napkins go last

  StrTape out;
  TextListWriter writer(*list);
  ASSERT_TRUE(writer.write_list(out, TextListWriter::csv));
  // Reading the text back compares the values whatever quoting was chosen; the exact bytes are
  // pinned by the first test.
  const auto records = read_csv(out.text());
  const std::vector<std::vector<std::string>> expected = {
      {"Price", "Item, \"name\"", "Date", "Time", "Когда", "Count", "Done", "Stars",
       "Column 10"},
      rows[3].expected, rows[1].expected, rows[2].expected, rows[0].expected,
  };
  ASSERT_EQ(records.size(), expected.size()) << out.text();
  for (size_t r = 0; r < expected.size(); ++r) {
    SCOPED_TRACE("record " + std::to_string(r));
    // Trailing empty cells must still be written as fields, and the indexing below relies on the
    // full count of nine.
    ASSERT_EQ(records[r].size(), cols.size());
    for (size_t c = 0; c < cols.size(); ++c)
      EXPECT_EQ(records[r][c], expected[r][c]) << "field " << c;
  }
  list.reset();
}

}  // namespace
}  // namespace engine_test
