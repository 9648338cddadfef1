// Closing a posted list that holds changes: the question whether to post
// them, with Cancel (the window stays), Yes (the post goes on after the
// window has closed, its report shows over the directory window, then the
// list goes) and No (the changes are only saved).
#include <algorithm>
#include <functional>
#include <string>

#include <QJsonArray>
#include <QRect>
#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"
#include "tests/e2e/server_fixture.h"
#include "tests/e2e/sharing.h"

namespace e2e {
namespace {

const std::string kTitle = "Склад € “Lager” 倉庫";
const std::string kAccount = "Анна";
const std::string kPosted = "Ящик “A” — 箱";
const std::string kSaved = "Kiste € 二";

QRect RectOf(const QJsonValue& v) {
  const QJsonObject o = v.toObject();
  return QRect(o["x"].toInt(), o["y"].toInt(), o["w"].toInt(), o["h"].toInt());
}

QRect WindowOf(const QJsonObject& state, const QString& cls) {
  for (const auto& w : state["windows"].toArray())
    if (w.toObject()["class"].toString() == cls) return RectOf(w.toObject()["geometry"]);
  return {};
}

// Types text over the first cell of the list window's first line (its
// filler line in an empty list): a click opens its editor, the keys go to
// the focus, Return writes it (and goes on to the next line).
void TypeFirstCell(App& app, const std::string& text) {
  // The click raises and activates the window first, as a window manager
  // does (offscreen nothing does, and a menu's pop-up leaves no window
  // active there).
  app.Activate("frame:list");
  app.ClickCell("frame:list grid", 0, 1);
  ASSERT_TRUE(app.Widget("frame:list celleditor")["visible"].toBool()) << "no cell editor";
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
    return s["focus"]["name"].toString() == "celleditor";
  }, "the cell editor taking the keys"));
  app.Press("Ctrl+A");
  app.Write(text);
  app.Press("Return");
  ASSERT_TRUE(app.WaitIdle());
}

// The list window's first line on the screen.
std::string FirstLine(App& app) {
  const Seen seen = app.Screen("frame:list");
  return seen.lines.empty() ? std::string() : seen.lines.front();
}

// Whether the server's copy of the list holds text anywhere.
bool ServerHas(const ListServerFixture& server, const std::string& list_id, const std::string& text) {
  std::function<bool(const qtest::XmlNode&)> walk = [&](const qtest::XmlNode& n) {
    if (n.text.find(text) != std::string::npos) return true;
    for (const qtest::XmlNode& c : n.children)
      if (walk(c)) return true;
    return false;
  };
  return walk(server.list_as(ListServerFixture::kUserA, list_id));
}

TEST(Closing, APostedListWithChangesAsksAndPostsAfterItsWindowHasGone) {
  ListServerFixture server;
  ASSERT_TRUE(server.start());
  Profile pa("a");
  StartedApp a(pa, server, ListServerFixture::kUserA, kAccount);
  ASSERT_TRUE(a.ok());
  SharedList list = MakeSharedList(a, server, {kTitle, ListServerFixture::kUserB, kRoleEditor});
  ASSERT_FALSE(list.pair.empty());

  TypeFirstCell(a, kPosted);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(FindDocByPair(a.State(), list.pair)["modified"].toBool());
  EXPECT_NE(FirstLine(a).find(kPosted), std::string::npos) << a.Screen("frame:list").ToString();

  // Cancel: the window stays, with its change.
  a.Script(ids::kNeedsPostQuestion, IDCANCEL);
  a.Menu("list", "File", "Close");
  ASSERT_TRUE(a.WaitIdle());
  QJsonObject st = a.State();
  ASSERT_TRUE(Asked(st, ids::kNeedsPostQuestion));
  {
    // The box asked about this list, with Yes, No and Cancel.
    QJsonObject asked;
    for (const auto& q : st["asked"].toArray())
      if (q.toObject()["id"].toInt() == ids::kNeedsPostQuestion) asked = q.toObject();
    EXPECT_TRUE(asked["text"].toString().contains(QString::fromStdString(kTitle)))
        << asked["text"].toString().toStdString();
    QStringList buttons;
    for (const auto& b : asked["shown"].toObject()["buttons"].toArray())
      buttons << b.toObject()["text"].toString();
    EXPECT_EQ(buttons, (QStringList{"Yes", "No", "Cancel"}));
  }
  EXPECT_FALSE(FindFrameOf(st, "list").isEmpty()) << "Cancel closed the window";
  EXPECT_EQ(FindDocByPair(st, list.pair)["rows"][0][1].toString().toStdString(), kPosted);
  {
    const Seen seen = a.Screen("frame:list");
    EXPECT_EQ(seen.title, kTitle + " - Quarnel") << seen.ToString();
    ASSERT_EQ(seen.lines.size(), 1u) << seen.ToString();
    EXPECT_NE(seen.lines[0].find(kPosted), std::string::npos) << seen.ToString();
  }

  // Yes: the window closes at once; the post finishes for the held list,
  // whose report shows over the directory window; then the list goes.
  // The directory window fills the screen, as a maximised one does, so
  // that the notice in the screen's corner lies over it.
  a.Place("frame:dir", RectOf(st["screen"]));
  ASSERT_TRUE(a.WaitIdle());
  const bool pictures = !ScreenshotDir().empty();
  if (pictures) a.ShootNotice(PicturePath("closing-posted"));
  const int notices = st["notices"].toArray().size();
  a.Script(ids::kNeedsPostQuestion, IDYES);
  a.Menu("list", "File", "Close");
  ASSERT_TRUE(a.WaitFor([&](const QJsonObject& s) {
    return s["idle"].toBool() && s["notices"].toArray().size() > notices &&
           s["docs"].toArray().isEmpty();
  }, "the post's report and the list gone"));
  st = a.State();
  EXPECT_TRUE(FindFrameOf(st, "list").isEmpty());
  // Slid in, the notice stands over the directory window.
  ASSERT_TRUE(a.WaitFor([](const QJsonObject& s) {
    return s["notices"].toArray().last().toObject().contains("on_screen");
  }, "the pop-up slid in"));
  st = a.State();
  const QJsonObject notice = st["notices"].toArray().last().toObject();
  EXPECT_TRUE(notice["text"].toString().contains(QString::fromStdString(kTitle)))
      << notice["text"].toString().toStdString();
  const QRect dir = WindowOf(st, "CKDDirFrame");
  ASSERT_FALSE(dir.isEmpty()) << "no directory window";
  EXPECT_TRUE(dir.contains(RectOf(notice["on_screen"])))
      << "the pop-up is not over the directory window";
  // The report went to the window left to show it.
  EXPECT_TRUE(FindFrameOf(st, "dir")["status"].toString().contains(QString::fromStdString(kTitle)))
      << FindFrameOf(st, "dir")["status"].toString().toStdString();
  {
    const Seen seen = a.Screen("frame:dir");
    EXPECT_EQ(seen.title, "My Lists - Quarnel") << seen.ToString();
    EXPECT_NE(seen.status.find(kTitle), std::string::npos) << seen.ToString();
    EXPECT_TRUE(std::any_of(seen.lines.begin(), seen.lines.end(), [](const std::string& l) {
      return l.find(kTitle) != std::string::npos;
    })) << "the directory does not list the list: " << seen.ToString();
    ExpectNoClippedTexts(a, "frame:dir");
  }
  EXPECT_TRUE(ServerHas(server, list.list_id, kPosted)) << "the change was not posted";
  if (pictures) {
    ASSERT_TRUE(a.WaitFor([](const QJsonObject& s) { return !s["shots"].toArray().isEmpty(); },
                          "the pop-up's picture"));
    const QJsonObject shot = a.State()["shots"].toArray().last().toObject();
    EXPECT_TRUE(shot["saved"].toBool());
    CheckPicture("closing-posted");
    EXPECT_TRUE(RectOf(shot["geometry"]).contains(RectOf(shot["notice"])));
    EXPECT_TRUE(RectOf(shot["geometry"]).intersects(dir));
  }

  // No: the change is saved to the file and not posted.
  a.ScriptPaths(ids::kOpenListDialog, {pa.lists_folder(), "", {list.path}});
  a.Menu("dir", "File", "Open List...");
  ASSERT_TRUE(a.WaitFor([&](const QJsonObject& s) {
    return s["idle"].toBool() && !FindDocByPair(s, list.pair).isEmpty() &&
           !FindFrameOf(s, "list").isEmpty();
  }, "the list open again"));
  EXPECT_EQ(FindDocByPair(a.State(), list.pair)["rows"][0][1].toString().toStdString(), kPosted);
  {
    // Reopened from its file: the posted change on its line.
    const Seen seen = a.Screen("frame:list");
    EXPECT_EQ(seen.title, kTitle + " - Quarnel") << seen.ToString();
    ASSERT_EQ(seen.lines.size(), 1u) << seen.ToString();
    EXPECT_NE(seen.lines[0].find(kPosted), std::string::npos) << seen.ToString();
  }
  TypeFirstCell(a, kSaved);
  if (HasFatalFailure()) return;
  EXPECT_NE(FirstLine(a).find(kSaved), std::string::npos) << a.Screen("frame:list").ToString();
  a.Script(ids::kNeedsPostQuestion, IDNO);
  a.Menu("list", "File", "Close");
  ASSERT_TRUE(a.WaitFor([](const QJsonObject& s) {
    return s["idle"].toBool() && s["docs"].toArray().isEmpty();
  }, "the list closed"));
  EXPECT_NE(ReadFile(list.path).find(kSaved), std::string::npos) << "the change was not saved";
  EXPECT_FALSE(ServerHas(server, list.list_id, kSaved)) << "No posted the change";
  EXPECT_EQ(a.Quit(), 0);
}

}  // namespace
}  // namespace e2e
