// A person with the keyboard alone: the wizard skipped with Escape, a new
// list with Ctrl+N, its title typed where the focus stands, three typed
// columns through the Edit menu's Add New Column, the grid reached with
// Ctrl+T, rows typed with Tab, Space and Enter, Escape and the arrows, a
// sort through View, Sort..., a save with Ctrl+S, a post to the server
// through the List menu's Post and the end through the File menu's Exit.
// After each step what the window shows is read back: its title, the
// texts of its widgets, the grid's columns and lines on screen, the
// status bar.
// Every key goes to whatever has the focus as the window system gives it;
// only the activation a window manager gives a window when the box above
// it closes is done for it (offscreen, nothing does).
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"
#include "tests/e2e/sharing.h"

namespace e2e {
namespace {

constexpr int kCancelWizardQuestion = 85;
const std::string kTitle = "Vorräte € 2027";

// The grid's lines as shown, their cells joined by tabs.
std::vector<std::string> Rows(App& app) {
  std::vector<std::string> out;
  for (const auto& l : app.Widget("frame:list grid")["items"].toArray())
    if (!l.toString().remove('\t').isEmpty()) out.push_back(l.toString().toStdString());
  return out;
}

// The list's rows as the server holds them ("val" elements, by the row of
// their id "R<n>C<m>"): each row's cells in order, empty cells left out.
std::vector<std::vector<std::string>> ServerRows(const qtest::XmlNode& list) {
  std::vector<std::string> ids;
  std::vector<std::vector<std::string>> rows;
  std::function<void(const qtest::XmlNode&)> walk = [&](const qtest::XmlNode& n) {
    if (n.name == "val") {
      const std::string id = n.at("id");
      const std::string row = id.substr(0, id.find('C'));
      auto at = std::find(ids.begin(), ids.end(), row);
      if (at == ids.end()) {
        ids.push_back(row);
        rows.emplace_back();
        at = ids.end() - 1;
      }
      rows[at - ids.begin()].push_back(n.text);
    }
    for (const qtest::XmlNode& c : n.children) walk(c);
  };
  walk(list);
  return rows;
}

// The texts of the server's elements of that name, in order.
std::vector<std::string> ServerTexts(const qtest::XmlNode& list, const std::string& name) {
  std::vector<std::string> out;
  std::function<void(const qtest::XmlNode&)> walk = [&](const qtest::XmlNode& n) {
    if (n.name == name) out.push_back(n.text);
    for (const qtest::XmlNode& c : n.children) walk(c);
  };
  walk(list);
  return out;
}

std::pair<int, int> GridFocus(App& app) {
  const QJsonObject f = app.Widget("frame:list grid")["focus"].toObject();
  return {f["line"].toInt(), f["vield"].toInt()};
}

std::string FocusId(App& app) {
  const QJsonObject f = app.State()["focus"].toObject();
  return f["class"].toString().toStdString() + "#" + std::to_string(f["id"].toInt()) + " " +
         f["name"].toString().toStdString();
}

// The modal box has the keys: under a window system it gets them a moment
// after it shows, and keys typed before go to the window below.
bool WaitForTheKeys(App& app) {
  return app.WaitFor(
      [](const QJsonObject& s) {
        return s["focus"].toObject()["window"] == s["modal"].toObject()["title"];
      },
      "the box with the keys");
}

TEST(Keyboard, AListIsMadeFilledSortedAndSavedAndTheProgramEndedWithTheKeysAlone) {
  ListServerFixture server;
  ASSERT_TRUE(server.start());
  Profile p("k");
  App app(p);
  app.ScriptShow(ids::kWizard);
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageStart));

  // Escape asks whether to give up the setup; Yes, then Enter on the last
  // page.
  app.Script(kCancelWizardQuestion, IDYES);
  app.Press("Escape");
  ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageCancelled));
  app.Press("Return");
  ASSERT_TRUE(app.WaitIdle());
  // The account the post goes through (its own journey sets it up).
  ASSERT_TRUE(AddAccount(app, server, ListServerFixture::kUserA, "Kim"));
  app.Activate("frame:dir");

  // Ctrl+N: a blank list, its Summary showing with the title's field
  // taking the keys.
  app.Press("Ctrl+N");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return !FindFrameOf(s, "list").isEmpty(); },
                          "a new list window from Ctrl+N"));
  ASSERT_TRUE(app.WaitIdle());
  ASSERT_EQ(FocusId(app), "QLineEdit#" + std::to_string(ids::kTitleEdit) + " ");
  app.Write(kTitle);
  {
    // The title in the window's title bar and in its field; the grid's
    // two first columns, no rows yet.
    Seen seen;
    ASSERT_TRUE(ExpectNewListTitled(app, kTitle, &seen));
    EXPECT_EQ(seen.captions, (std::vector<std::string>{"# ", "Item"})) << seen.ToString();
  }

  // Three columns, each of its kind: Alt+E opens Edit, N chooses "Add New
  // Column...", which opens with the kind's list taking the keys; a letter
  // chooses the kind, Tab goes to the name, Enter adds and Escape closes.
  struct Column {
    std::string key, kind, name;
  } columns[] = {{"W", "Whole number", "Menge"},
                 {"C", "Check box", "Gekauft"},
                 {"2", "2006-06-27", "Bis"}};
  for (const Column& c : columns) {
    app.ScriptShow(ids::kAddColumnDialog);
    app.Press("Alt+E");
    app.Press("N");
    ASSERT_TRUE(app.WaitModal(ids::kAddColumnDialog)) << c.name;
    ASSERT_TRUE(WaitForTheKeys(app)) << c.name;
    ASSERT_EQ(FocusId(app), "QComboBox#" + std::to_string(ids::kAddColumnKind) + " ");
    app.Write(c.key);
    EXPECT_EQ(app.Widget(ids::control(ids::kAddColumnKind))["text"].toString().toStdString(),
              c.kind);
    app.Press("Tab");
    app.Write(c.name);
    app.Press("Return");
    app.Press("Escape");
    ASSERT_TRUE(app.WaitIdle()) << c.name;
    app.Activate("frame:list");
  }
  const QJsonObject doc = FindDoc(app.State(), kTitle);
  std::vector<std::string> titles;
  for (const auto& t : doc["columns"].toArray()) titles.push_back(t.toString().toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"# ", "Item", "Menge", "Gekauft", "Bis"}));
  // Each column shows in the grid, of its kind.
  std::vector<std::string> shown;
  for (const auto& v : app.Widget("frame:list grid")["vields"].toArray())
    shown.push_back(v.toObject()["name"].toString().toStdString());
  EXPECT_EQ(shown.size(), titles.size());
  // On the screen: the grid's header names the five columns.
  EXPECT_EQ(app.Screen("frame:list").captions, titles) << app.Screen("frame:list").ToString();

  // Ctrl+T: the keys go to the grid.
  app.Press("Ctrl+T");
  ASSERT_TRUE(app.WaitIdle());
  EXPECT_EQ(FocusId(app), "QAbstractScrollArea#0 grid");
  // Rows typed: text starts a cell's edit, Tab goes to the next cell,
  // Space sets a check box, Enter ends the row and goes to the next line.
  struct Row {
    std::string item, count;
    bool bought;
    std::string by;
  } rows[] = {{"Milch", "2", true, "2027-01-05"},
              {"Apfel", "6", false, "2027-01-03"},
              {"Brot", "1", true, "2027-01-04"}};
  for (const Row& r : rows) {
    app.Write(r.item);
    app.Press("Tab");
    app.Write(r.count);
    app.Press("Tab");
    if (r.bought) app.Press("Space");
    app.Press("Tab");
    app.Write(r.by);
    app.Press("Return");
    ASSERT_TRUE(app.WaitIdle()) << r.item;
  }
  EXPECT_EQ(Rows(app), (std::vector<std::string>{"\tMilch\t2\t1\t2027-01-05",
                                                  "\tApfel\t6\t\t2027-01-03",
                                                  "\tBrot\t1\t1\t2027-01-04"}));
  {
    // The rows as typed, on the screen.
    const Seen seen = app.Screen("frame:list");
    EXPECT_EQ(seen.lines, Rows(app)) << seen.ToString();
  }
  // Escape leaves the empty new line with the grid keeping the keys; the
  // arrows go up to Apfel's count, typed over.
  app.Press("Escape");
  ASSERT_TRUE(app.WaitIdle());
  EXPECT_EQ(FocusId(app), "QAbstractScrollArea#0 grid");
  app.Press("Up");
  app.Press("Up");
  app.Press("Right");
  EXPECT_EQ(GridFocus(app), (std::pair<int, int>{1, 2}));
  app.Write("7");
  app.Press("Return");
  ASSERT_TRUE(app.WaitIdle());
  app.Press("Escape");
  ASSERT_TRUE(app.WaitIdle());
  EXPECT_EQ(FocusId(app), "QAbstractScrollArea#0 grid");
  EXPECT_EQ(FindDoc(app.State(), kTitle)["rows"].toArray().size(), 3);

  // Alt+C: the Column menu acts on the focus cell's column (Menge, one to
  // the right of where Enter left it), its entries enabled as they are for
  // a column clicked; Down, Enter: Sort descending. The keys stay with the
  // grid, in the same column.
  app.Press("Right");
  ASSERT_EQ(GridFocus(app).second, 2);
  app.Press("Alt+C");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
    return s["menu"]["title"].toString() == "Column";
  }, "the Column menu open"));
  {
    const QJsonObject menu = app.State()["menu"].toObject();
    const QStringList entries = menu["entries"].toVariant().toStringList();
    const QStringList greyed = menu["greyed"].toVariant().toStringList();
    ASSERT_GE(entries.size(), 2) << menu["entries"].toVariant().toStringList().join("|").toStdString();
    // The sort entries name the order of a number column.
    EXPECT_TRUE(entries[0].startsWith("Sort ascending ") && !entries[0].contains('$'))
        << "entry: " << entries[0].toStdString();
    EXPECT_TRUE(entries[1].startsWith("Sort descending ") && !entries[1].contains('$'))
        << "entry: " << entries[1].toStdString();
    for (const QString& e : entries) {
      if (e.startsWith("Sort") || e.startsWith("Rename") || e.startsWith("Delete") || e == "Hide" ||
          e == "Group by..." || e == "Show as..." || e == "Align...") {
        EXPECT_FALSE(greyed.contains(e)) << e.toStdString() << " is greyed";
      }
    }
  }
  app.Press("Down");
  app.Press("Return");
  ASSERT_TRUE(app.WaitIdle());
  EXPECT_EQ(Rows(app), (std::vector<std::string>{"\tApfel\t7\t\t2027-01-03",
                                                  "\tMilch\t2\t1\t2027-01-05",
                                                  "\tBrot\t1\t1\t2027-01-04"}));
  EXPECT_EQ(FocusId(app), "QAbstractScrollArea#0 grid");
  EXPECT_EQ(GridFocus(app).second, 2) << "the focus left the count's column";
  {
    const Seen seen = app.Screen("frame:list");
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"\tApfel\t7\t\t2027-01-03",
                                                     "\tMilch\t2\t1\t2027-01-05",
                                                     "\tBrot\t1\t1\t2027-01-04"}))
        << seen.ToString();
  }

  // View, Sort...: the first key chosen by its letter; Tab to its
  // direction: Space checks Ascending, Down moves to Descending and checks
  // it; Enter for OK.
  app.ScriptShow(ids::kSortDialog);
  app.Press("Alt+V");
  app.Press("S");
  ASSERT_TRUE(app.WaitModal(ids::kSortDialog));
  ASSERT_EQ(FocusId(app), "QComboBox#" + std::to_string(ids::kSortFirstKey) + " ");
  app.Write("I");
  EXPECT_EQ(app.Widget(ids::control(ids::kSortFirstKey))["text"].toString().toStdString(), "Item");
  app.Press("Tab");
  EXPECT_EQ(FocusId(app), "QRadioButton#" + std::to_string(ids::kSortFirstAscending) + " ");
  app.Press("Space");
  EXPECT_TRUE(app.Widget(ids::control(ids::kSortFirstAscending))["checked"].toBool());
  EXPECT_FALSE(app.Widget(ids::control(ids::kSortFirstDescending))["checked"].toBool());
  app.Press("Down");
  EXPECT_EQ(FocusId(app), "QRadioButton#" + std::to_string(ids::kSortFirstDescending) + " ");
  EXPECT_TRUE(app.Widget(ids::control(ids::kSortFirstDescending))["checked"].toBool());
  EXPECT_FALSE(app.Widget(ids::control(ids::kSortFirstAscending))["checked"].toBool());
  app.Press("Return");
  ASSERT_TRUE(app.WaitIdle());
  app.Activate("frame:list");
  EXPECT_EQ(Rows(app), (std::vector<std::string>{"\tMilch\t2\t1\t2027-01-05",
                                                  "\tBrot\t1\t1\t2027-01-04",
                                                  "\tApfel\t7\t\t2027-01-03"}));
  {
    const Seen seen = app.Screen("frame:list");
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"\tMilch\t2\t1\t2027-01-05",
                                                     "\tBrot\t1\t1\t2027-01-04",
                                                     "\tApfel\t7\t\t2027-01-03"}))
        << seen.ToString();
  }

  // Ctrl+S saves the list into the lists folder.
  app.Press("Ctrl+S");
  ASSERT_TRUE(app.WaitIdle());
  const std::string file = FindDoc(app.State(), kTitle)["path"].toString().toStdString();
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(Exists(file)) << file;
  EXPECT_FALSE(FindDoc(app.State(), kTitle)["modified"].toBool());
  {
    const Seen seen = app.Screen("frame:list");
    EXPECT_EQ(seen.title, kTitle + " - Quarnel");
    EXPECT_EQ(seen.captions, titles) << seen.ToString();
    EXPECT_EQ(seen.lines.size(), 3u) << seen.ToString();
  }

  // Alt+L opens the List menu, P its Post: the list goes to the server,
  // the status bar and a pop-up say so.
  const int notices = app.State()["notices"].toArray().size();
  app.Press("Alt+L");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
    return s["menu"]["title"].toString() == "List";
  }, "the List menu open"));
  app.Press("P");
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) {
    const QJsonObject d = FindDoc(s, kTitle);
    return s["idle"].toBool() && d["posted"].toBool() && !d["pair"].toString().isEmpty() &&
           s["notices"].toArray().size() > notices;
  }, "the list posted"));
  const std::string pair = FindDoc(app.State(), kTitle)["pair"].toString().toStdString();
  const std::string report = "'" + kTitle + "' posted successfully to Kim";
  {
    const Seen seen = app.Screen("frame:list");
    EXPECT_EQ(seen.status, report) << seen.ToString();
    EXPECT_EQ(seen.title, kTitle + " - Quarnel");
    // The three rows still show in the view's sort: the post renumbers the
    // columns, and the view carries its sort over.
    EXPECT_THAT(seen.lines, ::testing::ElementsAre("\tMilch\t2\t1\t2027-01-05",
                                                    "\tBrot\t1\t1\t2027-01-04",
                                                    "\tApfel\t7\t\t2027-01-03"))
        << seen.ToString();
    EXPECT_NE(app.State()["notices"].toArray().last()["text"].toString().indexOf(
                  QString::fromStdString(report)),
              -1);
  }
  // The server has the list: its title, its columns and the three rows.
  ASSERT_NE(pair.find('L'), std::string::npos) << pair;
  const qtest::XmlNode listed = server.list_as(ListServerFixture::kUserA, pair.substr(pair.find('L')));
  ASSERT_EQ(listed.name, "list") << "the server does not have " << pair;
  EXPECT_EQ(ServerTexts(listed, "title"), std::vector<std::string>{kTitle});
  EXPECT_EQ(ServerTexts(listed, "col"),
            (std::vector<std::string>{"Item", "Menge", "Gekauft", "Bis"}));
  EXPECT_EQ(ServerRows(listed), (std::vector<std::vector<std::string>>{
                                    {"Milch", "2", "1", "2027-01-05"},
                                    {"Apfel", "7", "2027-01-03"},
                                    {"Brot", "1", "1", "2027-01-04"}}));

  // Alt+F, then X: Exit.
  app.Press("Alt+F");
  app.Press("X");
  EXPECT_EQ(app.WaitExit(), 0);
  const std::string saved = ReadFile(file);
  for (const Column& c : columns) EXPECT_NE(saved.find(c.name), std::string::npos) << c.name;
  for (const Row& r : rows) EXPECT_NE(saved.find(r.item), std::string::npos) << r.item;
}

// Ctrl+N, a title, and one typed row per item in the Item column; the
// editor closed after the last.
::testing::AssertionResult NewListOfItems(App& app, std::initializer_list<const char*> items) {
  app.Press("Ctrl+N");
  if (!app.WaitFor([](const QJsonObject& s) { return !FindFrameOf(s, "list").isEmpty(); },
                   "a new list window") ||
      !app.WaitIdle())
    return ::testing::AssertionFailure() << "no new list window";
  app.Write("Bücher");
  if (!ExpectNewListTitled(app, "Bücher"))
    return ::testing::AssertionFailure() << "the new list is not titled";
  app.Press("Tab");
  app.Press("Tab");
  for (const char* item : items) {
    app.Write(item);
    app.Press("Return");
  }
  app.Press("Escape");
  return ::testing::AssertionSuccess();
}

// A look at the Column menu, opened with Alt+C and closed with Escape,
// leaves the cell or row selected as it was; a command chosen from it
// takes the selection as its own.
TEST(Keyboard, TheColumnMenuLookedAtLeavesTheSelectionAsItWas) {
  Profile p("c");
  p.SkipWizard();
  App app(p);
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitIdle());
  ASSERT_TRUE(NewListOfItems(app, {"Emma", "Dune", "Ulysses"}));
  ASSERT_TRUE(app.WaitIdle());

  auto column_menu = [&](const char* then) {
    app.Press("Alt+C");
    EXPECT_TRUE(app.WaitFor(
        [](const QJsonObject& s) { return s["menu"].toObject()["title"].toString() == "Column"; },
        "the Column menu open"));
    app.Press(then);
    EXPECT_TRUE(app.WaitFor([](const QJsonObject& s) { return s["menu"].toObject().isEmpty(); },
                            "the Column menu closed"));
    EXPECT_TRUE(app.WaitIdle());
  };
  struct Case {
    const char* what;
    int line, vield;  // clicked: a row's number, or an Item cell
    bool editor;  // the click opens the cell's editor, which Escape closes
    const char* status;
  } cases[] = {{"a row", 1, 0, false, "1 line selected"},
               {"a cell", 2, 1, true, "1 individual cell selected"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app.ClickCell("frame:list grid", c.line, c.vield);
    if (c.editor) app.Press("Escape");
    ASSERT_TRUE(app.WaitIdle());
    ASSERT_EQ(app.Screen("frame:list").status, c.status);
    column_menu("Escape");
    EXPECT_EQ(app.Screen("frame:list").status, c.status);
  }
  // Enter runs its first entry: the rows sorted by the cell's column, and
  // nothing selected after.
  column_menu("Return");
  const Seen seen = app.Screen("frame:list");
  EXPECT_EQ(seen.status, "Nothing selected");
  EXPECT_THAT(seen.lines, ::testing::ElementsAre("\tDune", "\tEmma", "\tUlysses")) << seen.ToString();
  EXPECT_EQ(ExitThroughMenu(app, "list"), 0);
}

// Ctrl+G goes to a line with a cell selected elsewhere: what is typed
// there changes that line alone, with no question about other cells.
TEST(Keyboard, GoToLineEditsTheLineGoneToAlone) {
  constexpr int kGotoLineDialog = 212;
  constexpr int kChangeAllQuestion = 114;
  Profile p("g");
  p.SkipWizard();
  App app(p);
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitIdle());
  ASSERT_TRUE(NewListOfItems(app, {"Dune", "Emma", "Ulysses"}));
  // Ulysses' cell selected; then line 1 gone to and typed over.
  app.ClickCell("frame:list grid", 2, 1);
  app.Press("Escape");
  ASSERT_TRUE(app.WaitIdle());
  ASSERT_EQ(app.Screen("frame:list").status, "1 individual cell selected");
  const auto asked = app.State()["asked"].toArray().size();
  app.ScriptShow(kGotoLineDialog);
  app.Press("Ctrl+G");
  ASSERT_TRUE(app.WaitModal(kGotoLineDialog));
  ASSERT_TRUE(WaitForTheKeys(app));
  app.Write("1");
  app.Press("Return");
  ASSERT_TRUE(app.WaitIdle());
  app.Activate("frame:list grid");  // as the window manager does once the box is gone
  app.Write("X");
  app.Press("Return");
  app.Press("Escape");
  ASSERT_TRUE(app.WaitIdle());
  const Seen seen = app.Screen("frame:list");
  EXPECT_THAT(seen.lines, ::testing::ElementsAre("\tXDune", "\tEmma", "\tUlysses")) << seen.ToString();
  // No "Change all the selected cells?" was asked.
  const QJsonArray questions = app.State()["asked"].toArray();
  for (auto i = asked; i < questions.size(); ++i)
    EXPECT_NE(questions[i].toObject()["id"].toInt(), kChangeAllQuestion);
  EXPECT_EQ(ExitThroughMenu(app, "list"), 0);
}

}  // namespace
}  // namespace e2e
