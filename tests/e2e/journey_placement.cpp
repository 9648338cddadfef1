// Where windows go on a screen of 900 lines: new lists from Ctrl+N, and a
// list reopened from a placement saved partly below the screen, each wholly
// on the screen's available area with its status bar in sight.
#include <string>

#include <QRect>
#include <QThread>

#include <gtest/gtest.h>

#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"

namespace e2e {
namespace {

const std::string kTitle = "Placed low";

QRect RectOf(const QJsonValue& v) {
  const QJsonObject r = v.toObject();
  return QRect(r["x"].toInt(), r["y"].toInt(), r["w"].toInt(), r["h"].toInt());
}

int ListFrames(const QJsonObject& s) {
  int n = 0;
  for (const auto& f : s["frames"].toArray()) n += f.toObject()["kind"].toString() == "list";
  return n;
}

// Every visible frame wholly inside the available area, its status bar
// inside the window and shown at its full height.
void ExpectAllOnScreen(const QJsonObject& s, const std::string& when) {
  const QRect screen = RectOf(s["screen"]);
  ASSERT_FALSE(screen.isEmpty()) << when;
  for (const auto& v : s["frames"].toArray()) {
    const QJsonObject f = v.toObject();
    if (!f["visible"].toBool()) continue;
    const QRect frame = RectOf(f["frame"]);
    const QRect inner = RectOf(f["inner"]);
    const QRect bar = RectOf(f["statusbar"]);
    const std::string what = when + ": " + f["title"].toString().toStdString();
    EXPECT_TRUE(screen.contains(frame)) << what << " frame " << frame.x() << "," << frame.y()
                                        << " " << frame.width() << "x" << frame.height();
    EXPECT_TRUE(frame.contains(inner)) << what;
    ASSERT_FALSE(bar.isEmpty()) << what << ": no status bar";
    EXPECT_GE(bar.height(), 22) << what;
    EXPECT_TRUE(inner.contains(bar)) << what << " status bar at " << bar.y() << "+" << bar.height()
                                     << ", window to " << inner.bottom();
  }
}

TEST(Placement, NewAndReopenedWindowsLieWhollyOnAScreenOf900Lines) {
  Profile a("a");
  a.Screen(1280, 900);
  a.SkipWizard();
  App app(a);
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitIdle());
  ExpectAllOnScreen(app.State(), "My Lists");

  for (int n = 1; n <= 3; ++n) {
    app.Activate("frame:dir");
    app.Press("Ctrl+N");
    ASSERT_TRUE(app.WaitFor([n](const QJsonObject& s) { return ListFrames(s) == n; },
                            "a new list window from Ctrl+N"));
    ASSERT_TRUE(app.WaitIdle());
    ExpectAllOnScreen(app.State(), "new list " + std::to_string(n));
  }

  // The newest list titled and saved, then dragged partly below the screen
  // once it has settled there (a person may put it so) and closed.
  ClickTab(app, "list", "Summary");
  app.Type(ids::control(ids::kTitleEdit), kTitle);
  app.Menu("list", "File", "Save Checkpoint");
  ASSERT_TRUE(app.WaitIdle());
  const std::string file = FindDoc(app.State(), kTitle)["path"].toString().toStdString();
  ASSERT_TRUE(Exists(file)) << file;
  QThread::msleep(2500);
  const QRect screen = RectOf(app.State()["screen"]);
  const QRect low(200, screen.bottom() - 300, 900, 600);
  app.Place("frame:list", low);
  ASSERT_TRUE(app.WaitIdle());
  bool found = false;
  for (const auto& v : app.State()["frames"].toArray()) {
    const QJsonObject f = v.toObject();
    if (f["title"].toString().toStdString().rfind(kTitle, 0) != 0) continue;
    found = true;
    EXPECT_EQ(RectOf(f["inner"]), low) << "a window the person placed was moved";
  }
  ASSERT_TRUE(found);
  app.Menu("list", "File", "Close");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return ListFrames(s) == 2; }, "the list closed"));
  ASSERT_TRUE(app.WaitIdle());

  // Reopened: the saved size, moved up so that all of it shows.
  app.ScriptPaths(ids::kOpenListDialog, {a.lists_folder(), "", {file}});
  app.Menu("dir", "File", "Open List...");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
    return !FindDoc(s, kTitle).isEmpty() && ListFrames(s) == 3;
  }, "the list reopened"));
  ASSERT_TRUE(app.WaitIdle());
  const QJsonObject s = app.State();
  ExpectAllOnScreen(s, "reopened");
  for (const auto& v : s["frames"].toArray()) {
    const QJsonObject f = v.toObject();
    if (f["title"].toString().toStdString().rfind(kTitle, 0) != 0) continue;
    const QRect inner = RectOf(f["inner"]);
    EXPECT_EQ(inner.size(), low.size());
    EXPECT_EQ(inner.x(), low.x());
    EXPECT_LT(inner.y(), low.y());
  }
  {
    // The reopened window shows its title, in its title bar and on its
    // Summary, and its empty grid's captions.
    const Seen seen = app.Screen("frame:list");
    EXPECT_EQ(seen.title, kTitle + " - Quarnel") << seen.ToString();
    EXPECT_TRUE(seen.Shows(kTitle)) << seen.ToString();
    EXPECT_FALSE(seen.captions.empty()) << seen.ToString();
  }
  TakePicture(app, "placement-reopened");
  EXPECT_EQ(app.Quit(), 0);
}

}  // namespace
}  // namespace e2e
