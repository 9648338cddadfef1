// A list made, saved, closed and opened again from My Lists, both ways a
// person does it (a double click on its row; its row clicked, then the
// tool bar's Open List): the grid's column captions are painted where the
// header stands, and the status bar tells what is selected from the first
// moment, as My Lists' does. The saved changes can still be undone, after
// the person agrees: Ctrl+Z asks first, and No changes nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"

namespace e2e {
namespace {

const std::string kTitle = "Wieder offen €";
// The question an Undo of a change already saved asks.
constexpr int kUndoSavedQuestion = 219;
const std::vector<std::string> kRows = {"\tapple", "\tbanana", "\tcherry"};

std::vector<std::string> Rows(App& app) {
  std::vector<std::string> out;
  for (const auto& r : FindDoc(app.State(), kTitle)["rows"].toArray()) {
    QStringList cells;
    for (const auto& c : r.toArray()) cells << c.toString();
    out.push_back(cells.join('\t').toStdString());
  }
  return out;
}

QRect RectOf(const QJsonObject& o) {
  return QRect(o["x"].toInt(), o["y"].toInt(), o["w"].toInt(), o["h"].toInt());
}

// The list window's grid as a picture: each shown column's caption box is
// painted, with the dark pixels of its title over a lighter fill (an
// unpainted header is one dark colour; a fill without its title has no
// dark pixel).
void ExpectCaptionsPainted(App& app, const Profile& p, const std::string& name) {
  const QJsonObject grid = app.Widget("frame:list grid");
  const std::string png = ScreenshotDir().empty() ? p.user_folder() + "/" + name + ".png"
                                                  : PicturePath(name);
  const Shot shot = app.Screenshot(png, "frame:list grid");
  ASSERT_TRUE(shot.ok) << name;
  QRect strip = RectOf(grid["captions"].toObject());
  ASSERT_GT(strip.height(), 0) << name;
  if (shot.screen) strip.translate(grid["in_frame"].toObject()["x"].toInt(), grid["in_frame"].toObject()["y"].toInt());
  int left = strip.left();
  for (const auto& v : grid["vields"].toArray()) {
    const std::string caption = v.toObject()["name"].toString().toStdString();
    const QRect box(left, strip.top(), v.toObject()["width"].toInt(), strip.height());
    left += box.width();
    int dark = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x)
        if (shot.image.valid(x, y) && qGray(shot.image.pixel(x, y)) < 128) ++dark;
    EXPECT_GT(CountColours(shot.image, box), 2) << name << ": caption \"" << caption << "\" unpainted";
    EXPECT_GT(dark, 0) << name << ": caption \"" << caption << "\" shows no title";
    EXPECT_LT(dark, box.width() * box.height() / 2) << name << ": caption \"" << caption << "\" dark";
  }
}

// Undo and Redo as the Edit menu shows them: greyed or not.
void ExpectEditMenu(App& app, bool undo, bool redo, const std::string& when) {
  app.Press("Alt+E");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return s["menu"].toObject()["title"].toString() == "Edit"; },
                          "the Edit menu open"));
  const QJsonArray greyed = app.State()["menu"].toObject()["greyed"].toArray();
  EXPECT_EQ(!greyed.contains(QString("Undo")), undo) << when;
  EXPECT_EQ(!greyed.contains(QString("Redo")), redo) << when;
  app.Press("Escape");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return s["menu"].toObject().isEmpty(); },
                          "the Edit menu closed"));
  EXPECT_EQ(app.Command(ids::kEditUndo, "list")["enabled"].toBool(), undo) << when;
  EXPECT_EQ(app.Command(ids::kEditRedo, "list")["enabled"].toBool(), redo) << when;
}

TEST(Reopen, TheCaptionsArePaintedAndASavedChangeIsUndoneOnlyAfterAsking) {
  Profile p("a");
  p.SkipWizard();
  App app(p);
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitIdle());
  EXPECT_EQ(app.Screen("frame:dir").status, "Nothing selected");

  // Ctrl+N, the title, Tab past the description into the grid, the rows
  // typed each with Enter; Ctrl+S saves, the Close button closes.
  app.Press("Ctrl+N");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return !FindFrameOf(s, "list").isEmpty(); },
                          "a new list window"));
  ASSERT_TRUE(app.WaitIdle());
  EXPECT_EQ(app.Screen("frame:list").status, "Nothing selected") << "a new list";
  app.Write(kTitle);
  ASSERT_TRUE(ExpectNewListTitled(app, kTitle));
  app.Press("Tab");
  app.Press("Tab");
  for (const char* item : {"apple", "banana", "cherry"}) {
    app.Write(item);
    app.Press("Return");
    ASSERT_TRUE(app.WaitIdle()) << item;
  }
  app.Press("Escape");
  ASSERT_EQ(Rows(app), kRows);
  ExpectCaptionsPainted(app, p, "reopen-new");
  app.Press("Ctrl+S");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
    return s["idle"].toBool() && !FindDoc(s, kTitle)["modified"].toBool();
  }, "the list saved"));

  struct Way {
    const char* name;
    bool double_click;
  } ways[] = {{"reopen-double-click", true}, {"reopen-open-list", false}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    ClickTool(app, "list", ids::kFileClose);
    ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
      return s["idle"].toBool() && s["docs"].toArray().isEmpty();
    }, "the list closed"));
    app.Activate("frame:dir");
    const QJsonObject dir = app.Widget("frame:dir grid");
    const int line = LineWith(dir, kTitle);
    ASSERT_GE(line, 0) << "the list is not in My Lists";
    if (way.double_click) {
      app.ClickCell("frame:dir grid", line, std::max(0, VieldOf(dir, "Title")), true);
    } else {
      app.ClickCell("frame:dir grid", line, 0);
      ClickTool(app, "dir", ids::kCmdOpenList);
    }
    ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
      return s["idle"].toBool() && !FindDoc(s, kTitle).isEmpty() && !FindFrameOf(s, "list").isEmpty();
    }, "the list open again"));
    EXPECT_EQ(Rows(app), kRows);
    EXPECT_EQ(app.Screen("frame:list").status, "Nothing selected");
    ExpectCaptionsPainted(app, p, way.name);
    if (HasFailure()) return;

    // The file's changes are saved ones: Undo is lit, Redo greyed. Ctrl+Z
    // in the grid asks before it undoes a saved change; No keeps the rows.
    ExpectEditMenu(app, true, false, "after the open");
    QJsonObject doc = FindDoc(app.State(), kTitle);
    EXPECT_EQ(doc["undo"].toInt(), 1);
    EXPECT_EQ(doc["redo"].toInt(), -1);
    app.ClickCell("frame:list grid", 0, 1);
    EXPECT_EQ(app.Screen("frame:list").status, "1 individual cell selected");
    const int asked = static_cast<int>(app.State()["asked"].toArray().size());
    app.Script(kUndoSavedQuestion, IDNO);
    app.Press("Ctrl+Z");
    ASSERT_TRUE(app.WaitIdle());
    const QJsonArray questions = app.State()["asked"].toArray();
    ASSERT_EQ(questions.size(), asked + 1);
    EXPECT_EQ(questions.last().toObject()["id"].toInt(), kUndoSavedQuestion);
    // The box gone, the window manager gives the list window back its keys.
    app.Activate("frame:list grid");
    EXPECT_EQ(Rows(app), kRows);
    EXPECT_FALSE(FindDoc(app.State(), kTitle)["modified"].toBool());

    // A row typed after the open is undone without a question, and can be
    // redone; the saved changes before it are still there to undo.
    app.ClickCell("frame:list grid", 3, 1);
    app.Write("date");
    app.Press("Return");
    app.Press("Escape");
    ASSERT_TRUE(app.WaitIdle());
    EXPECT_EQ(Rows(app).size(), 4u);
    ExpectEditMenu(app, true, false, "after a row typed");
    const int before_undo = static_cast<int>(app.State()["asked"].toArray().size());
    app.Menu("list", "Edit", "Undo");
    ASSERT_TRUE(app.WaitIdle());
    EXPECT_EQ(app.State()["asked"].toArray().size(), before_undo);
    EXPECT_EQ(Rows(app), kRows);
    ExpectEditMenu(app, true, true, "after its undo");
    app.Press("Ctrl+S");
    ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
      return s["idle"].toBool() && !FindDoc(s, kTitle)["modified"].toBool();
    }, "the list saved again"));
  }
  EXPECT_EQ(ExitThroughMenu(app, "list"), 0);
}

}  // namespace
}  // namespace e2e
