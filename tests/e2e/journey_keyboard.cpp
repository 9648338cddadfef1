// A person with the keyboard alone: the wizard skipped with Escape, a new
// list with Ctrl+N, its title typed where the focus stands, three typed
// columns through the Edit menu's Add New Column, the grid reached with
// Ctrl+T, rows typed with Tab, Space and Enter, Escape and the arrows, a
// sort through View, Sort..., a save with Ctrl+S and the end through the
// File menu's Exit.
// Every key goes to whatever has the focus as the window system gives it;
// only the activation a window manager gives a window when the box above
// it closes is done for it (offscreen, nothing does).
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"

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

std::pair<int, int> GridFocus(App& app) {
  const QJsonObject f = app.Widget("frame:list grid")["focus"].toObject();
  return {f["line"].toInt(), f["vield"].toInt()};
}

std::string FocusId(App& app) {
  const QJsonObject f = app.State()["focus"].toObject();
  return f["class"].toString().toStdString() + "#" + std::to_string(f["id"].toInt()) + " " +
         f["name"].toString().toStdString();
}

TEST(Keyboard, AListIsMadeFilledSortedAndSavedAndTheProgramEndedWithTheKeysAlone) {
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
  app.Activate("frame:dir");

  // Ctrl+N: a blank list, its Summary showing with the title's field
  // taking the keys.
  app.Press("Ctrl+N");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return !FindFrameOf(s, "list").isEmpty(); },
                          "a new list window from Ctrl+N"));
  ASSERT_TRUE(app.WaitIdle());
  ASSERT_EQ(FocusId(app), "QLineEdit#" + std::to_string(ids::kTitleEdit) + " ");
  app.Write(kTitle);
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
    return FindFrameOf(s, "list")["title"].toString().toStdString() == kTitle + " - Quarnel";
  }, "the window titled as typed"));

  // Three columns, each of its kind: Alt+E opens Edit, A twice reaches
  // "Add New Column..." past "Select All", Enter opens it with the kind's
  // list taking the keys; a letter chooses the kind, Tab goes to the name,
  // Enter adds and Escape closes.
  struct Column {
    std::string key, kind, name;
  } columns[] = {{"W", "Whole number", "Menge"},
                 {"C", "Check box", "Gekauft"},
                 {"2", "2006-06-27", "Bis"}};
  for (const Column& c : columns) {
    app.ScriptShow(ids::kAddColumnDialog);
    app.Press("Alt+E");
    app.Press("A");
    app.Press("A");
    app.Press("Return");
    ASSERT_TRUE(app.WaitModal(ids::kAddColumnDialog)) << c.name;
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

  // Ctrl+S saves the list into the lists folder.
  app.Press("Ctrl+S");
  ASSERT_TRUE(app.WaitIdle());
  const std::string file = FindDoc(app.State(), kTitle)["path"].toString().toStdString();
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(Exists(file)) << file;
  EXPECT_FALSE(FindDoc(app.State(), kTitle)["modified"].toBool());

  // Alt+F, then X: Exit.
  app.Press("Alt+F");
  app.Press("X");
  EXPECT_EQ(app.WaitExit(), 0);
  const std::string saved = ReadFile(file);
  for (const Column& c : columns) EXPECT_NE(saved.find(c.name), std::string::npos) << c.name;
  for (const Row& r : rows) EXPECT_NE(saved.find(r.item), std::string::npos) << r.item;
}

}  // namespace
}  // namespace e2e
