// What the program keeps beside a list's file: the comma-separated copy
// follows every write of the file (a new list fetched, a post, an update
// fetched into a list no window shows, Save As), and Save As's copy shows
// the columns in the places and the view the window showed.
#include <string>
#include <vector>

#include <QJsonArray>
#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"
#include "tests/e2e/server_fixture.h"
#include "tests/e2e/sharing.h"

namespace e2e {
namespace {

const std::string kTitle = "Picknick € “Sommer”";

std::string CsvBeside(const std::string& list_path) {
  return list_path.substr(0, list_path.rfind('.')) + ".csv";
}

// Waits until the file holds every part.
bool WaitForFileWith(App& app, const std::string& path, const std::vector<std::string>& parts) {
  const bool held = app.WaitFor([&](const QJsonObject&) {
    if (!Exists(path)) return false;
    const std::string text = ReadFile(path);
    for (const std::string& p : parts)
      if (text.find(p) == std::string::npos) return false;
    return true;
  }, path + " holding what the list holds");
  if (!held) ADD_FAILURE() << path << (Exists(path) ? " holds:\n" + ReadFile(path) : " is missing");
  return held;
}

// Text typed into the new line's cell of the column, ended by Return, then
// Escape closes the editor the next line opens.
void TypeNewRow(App& app, const std::string& column, const std::string& text) {
  const QJsonObject grid = app.Widget("frame:list grid");
  const int vield = VieldOf(grid, column);
  ASSERT_GE(vield, 0) << "no column " << column;
  app.ClickCell("frame:list grid", grid["lines"].toInt(), vield);
  app.Write(text);
  app.Press("Return");
  app.Press("Escape");
  ASSERT_TRUE(app.WaitIdle());
}

std::string PathOf(const QJsonObject& doc) { return doc["path"].toString().toStdString(); }

// The grid's columns, in their order on the screen.
std::vector<std::string> VieldsOf(App& app) {
  std::vector<std::string> out;
  for (const auto& v : app.Widget("frame:list grid")["vields"].toArray())
    out.push_back(v.toObject()["name"].toString().toStdString());
  return out;
}

TEST(BesideTheList, TheCsvFollowsAFetchAPostAndAnUpdateFetched) {
  ListServerFixture server;
  ASSERT_TRUE(server.start());
  Profile pa("a"), pb("b");
  StartedApp a(pa, server, ListServerFixture::kUserA, "Анна");
  ASSERT_TRUE(a.ok());
  StartedApp b(pb, server, ListServerFixture::kUserB, "Борис");
  ASSERT_TRUE(b.ok());
  const SharedList list = MakeSharedList(a, server, {kTitle, ListServerFixture::kUserB, kRoleEditor});
  ASSERT_FALSE(list.pair.empty());
  const std::string a_csv = CsvBeside(PathOf(FindDocByPair(a.State(), list.pair)));
  // Ctrl+W closes A's list window.
  a.Activate("frame:list");
  a.Press("Ctrl+W");
  ASSERT_TRUE(a.WaitFor([&](const QJsonObject& s) {
    return s["idle"].toBool() && FindDocByPair(s, list.pair).isEmpty() && FindFrameOf(s, "list").isEmpty();
  }, "A's list window closed by Ctrl+W"));

  // B's check fetches the list into a file no window shows: its ".csv"
  // comes with it.
  b.Menu("dir", "Lists", "Check for Updates");
  ASSERT_TRUE(b.WaitIdle());
  std::string b_file;
  for (const auto& row : b.State()["dir"].toArray())
    if (row.toObject()["pair"].toString().toStdString() == list.pair)
      b_file = row.toObject()["filename"].toString().toStdString();
  ASSERT_FALSE(b_file.empty()) << "B's check did not fetch the list";
  EXPECT_TRUE(WaitForFileWith(b, CsvBeside(b_file), {"Item"}));

  // B opens it from its row, adds a row and posts.
  ClickDirRow(b, kTitle, true);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(b.WaitFor([&](const QJsonObject& s) { return !FindDocByPair(s, list.pair).isEmpty(); },
                        "B's list window"));
  ASSERT_TRUE(b.WaitIdle());
  TypeNewRow(b, "Item", "Brot €");
  if (HasFatalFailure()) return;
  ClickTool(b, "list", ids::kCmdPost);
  ASSERT_TRUE(b.WaitFor([&](const QJsonObject& s) {
    return s["idle"].toBool() && !FindDocByPair(s, list.pair)["modified"].toBool();
  }, "B's post"));
  EXPECT_TRUE(WaitForFileWith(b, CsvBeside(b_file), {"Item\nBrot €\n"}));

  // A's check brings B's update into the list file no window shows: its
  // ".csv" gets B's row too.
  a.Menu("dir", "Lists", "Check for Updates");
  ASSERT_TRUE(a.WaitIdle());
  EXPECT_TRUE(WaitForFileWith(a, a_csv, {"Item\nBrot €\n"}));

  EXPECT_EQ(b.Quit(), 0);
  EXPECT_EQ(a.Quit(), 0);
}

TEST(BesideTheList, SaveAsKeepsTheColumnsPlacesAndViewAndWritesTheCopysCsv) {
  Profile p("a");
  p.SkipWizard();
  App app(p);
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitIdle());
  ClickTool(app, "dir", ids::kCmdFileNew);
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return !FindFrameOf(s, "list").isEmpty(); },
                          "a new list window"));
  ASSERT_TRUE(app.WaitIdle());
  app.Write(kTitle);
  ASSERT_TRUE(ExpectNewListTitled(app, kTitle));

  // "Who" goes in front of Item, "Count" after it: made last, placed first.
  struct NewColumn {
    std::string kind, name, place;
  } added[] = {{"Text", "Who", "At the beginning"}, {"Whole number", "Count", "After \"Item\""}};
  for (const NewColumn& c : added) {
    app.ScriptShow(ids::kAddColumnDialog);
    app.Menu("list", "Edit", "Add New Column...");
    ASSERT_TRUE(app.WaitModal(ids::kAddColumnDialog)) << c.name;
    app.Type(ids::control(ids::kAddColumnKind), c.kind);
    app.Type(ids::control(ids::kAddColumnName), c.name);
    app.Type(ids::control(ids::kAddColumnPosition), c.place);
    app.Click(ids::control(ids::kAddColumnAdd));
    app.Click(ids::kCancel);
    ASSERT_TRUE(app.WaitIdle()) << c.name;
    app.Activate("frame:list");
  }
  ASSERT_EQ(app.Screen("frame:list").captions, (std::vector<std::string>{"# ", "Who", "Item", "Count"}));
  for (const char* item : {"Apples", "Pears", "Milk"}) {
    TypeNewRow(app, "Item", item);
    if (HasFatalFailure()) return;
  }
  // The view: sorted by Item, falling.
  app.ScriptShow(ids::kSortDialog);
  app.Menu("list", "View", "Sort...");
  ASSERT_TRUE(app.WaitModal(ids::kSortDialog));
  app.Type(ids::control(ids::kSortFirstKey), "Item");
  app.Click(ids::control(ids::kSortFirstDescending));
  app.Click(ids::kOk);
  ASSERT_TRUE(app.WaitIdle());
  app.Activate("frame:list");
  const Seen before = app.Screen("frame:list");
  ASSERT_EQ(before.lines.size(), 3u) << before.ToString();
  ASSERT_NE(before.lines[0].find("Pears"), std::string::npos) << before.ToString();
  const std::vector<std::string> vields = VieldsOf(app);

  const std::string copy = p.lists_folder() + "/Kopie €.qns";
  app.ScriptPaths(ids::kSaveCopyDialog, {p.lists_folder(), kTitle + ".qns", {copy}});
  app.Menu("list", "File", "Save As...");
  ASSERT_TRUE(app.WaitIdle());
  ASSERT_EQ(PathOf(app.State()["docs"][0].toObject()), copy);
  const Seen after = app.Screen("frame:list");
  EXPECT_EQ(after.captions, before.captions) << after.ToString();
  EXPECT_EQ(after.lines, before.lines) << after.ToString();
  EXPECT_EQ(VieldsOf(app), vields);
  // The copy's ".csv": its columns in their places, the rows as the list
  // keeps them.
  EXPECT_TRUE(WaitForFileWith(app, CsvBeside(copy), {"Who,Item,Count\n,Apples,\n,Pears,\n,Milk,\n"}));
  EXPECT_EQ(ExitThroughMenu(app, "list"), 0);
}

}  // namespace
}  // namespace e2e
