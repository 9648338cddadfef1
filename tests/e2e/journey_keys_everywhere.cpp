// A person without a mouse reaches every page of My Lists and of a list
// window, and every field of a window and its dialogs: Ctrl+PgDn and
// Ctrl+PgUp go round the head's pages from wherever the focus is, F6 moves
// between the head's page and the grid, the tab bar is a stop in the page's
// Tab order (its arrows choose a page), and Tab walks every control a
// window shows. Keys go to whatever has the focus, as the window system
// gives it; what is checked is where the focus stands and which page shows.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"

namespace e2e {
namespace {

constexpr int kMyLists = 207;
constexpr int kUpdates = 208;
constexpr int kSummary = 216;
constexpr int kUsers = 217;
constexpr int kPublishing = 362;
const std::string kGrid = "QAbstractScrollArea#0 grid";

std::string FocusId(App& app) {
  const QJsonObject f = app.State()["focus"].toObject();
  return f["class"].toString().toStdString() + "#" + std::to_string(f["id"].toInt()) + " " +
         f["name"].toString().toStdString();
}

int PageOf(App& app, const std::string& kind) {
  return FindFrameOf(app.State(), kind)["page"].toInt();
}

std::set<std::string> Stops(App& app, const std::string& window) {
  std::set<std::string> out;
  for (const auto& s : app.Widget(window)["stops"].toArray()) out.insert(s.toString().toStdString());
  return out;
}

// Presses key until the focus is on `until` (or has made a round of at
// most `limit` presses); every control the focus stood on.
std::set<std::string> Walk(App& app, const std::string& key, const std::string& until, int limit) {
  std::set<std::string> seen{FocusId(app)};
  for (int i = 0; i < limit; ++i) {
    app.Press(key);
    const std::string at = FocusId(app);
    seen.insert(at);
    if (at == until) break;
  }
  return seen;
}

// Ctrl+PgDn round the pages and Ctrl+PgUp back, then F6 there and back.
void RoundThePages(App& app, const std::string& kind, const std::vector<int>& pages) {
  SCOPED_TRACE(kind);
  ASSERT_EQ(PageOf(app, kind), pages[0]);
  const int n = static_cast<int>(pages.size());
  for (int i = 1; i <= n; ++i) {
    app.Press("Ctrl+PgDown");
    EXPECT_EQ(PageOf(app, kind), pages[i % n]) << "Ctrl+PgDn " << i;
  }
  for (int i = 1; i <= n; ++i) {
    app.Press("Ctrl+PgUp");
    EXPECT_EQ(PageOf(app, kind), pages[(n - i) % n]) << "Ctrl+PgUp " << i;
  }
  const std::string before = FocusId(app);
  app.Press("F6");
  const std::string after = FocusId(app);
  EXPECT_NE(before, after) << "F6";
  EXPECT_TRUE(before == kGrid || after == kGrid) << before << " -> " << after;
  app.Press("Shift+F6");
  EXPECT_NE(FocusId(app), after) << "Shift+F6";
  EXPECT_TRUE(FocusId(app) == kGrid || after == kGrid) << "Shift+F6";
  // Ctrl+PgDn from the grid shows the next page and leaves the keys there.
  if (FocusId(app) != kGrid) app.Press("F6");
  ASSERT_EQ(FocusId(app), kGrid);
  app.Press("Ctrl+PgDown");
  EXPECT_EQ(PageOf(app, kind), pages[1 % n]);
  EXPECT_EQ(FocusId(app), kGrid);
  app.Press("Ctrl+PgUp");
}

// From the page's tab bar, Tab reaches every stop the window shows and
// ends in the grid; Shift+Tab from the grid comes back to the bar.
void EveryStopOfThePage(App& app, const std::string& kind, int page) {
  SCOPED_TRACE(std::to_string(page));
  EXPECT_EQ(PageOf(app, kind), page);
  const std::set<std::string> stops = Stops(app, "frame:" + kind);
  const std::set<std::string> seen = Walk(app, "Tab", kGrid, static_cast<int>(stops.size()) + 2);
  for (const std::string& s : stops) EXPECT_TRUE(seen.count(s)) << s << " is never reached by Tab";
  std::string walked;
  for (const std::string& w : seen) walked += " [" + w + "]";
  ASSERT_EQ(FocusId(app), kGrid) << "Tab does not reach the grid; it stood on" << walked;
  // Shift+Tab steps back through the grid's first cells, then the page.
  const std::set<std::string> back = Walk(app, "Shift+Tab", "CKDTabCtrl#0 ",
                                          static_cast<int>(stops.size()) + 8);
  EXPECT_EQ(FocusId(app), "CKDTabCtrl#0 ") << "Shift+Tab does not come back to the tab bar";
}

TEST(KeysEverywhere, EveryPageOfBothWindowsAndEveryFieldIsReachedWithTheKeysAlone) {
  Profile p("keys");
  p.SkipWizard();
  App app(p);
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitIdle());
  app.Activate("frame:dir");
  RoundThePages(app, "dir", {kMyLists, kUpdates});

  app.Press("Ctrl+N");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return !FindFrameOf(s, "list").isEmpty(); },
                          "a new list window from Ctrl+N"));
  ASSERT_TRUE(app.WaitIdle());
  ASSERT_EQ(FocusId(app), "QLineEdit#" + std::to_string(ids::kTitleEdit) + " ");
  app.Write("Zelt");
  // Shift+Tab from the title is the tab bar, not the grid.
  app.Press("Shift+Tab");
  ASSERT_EQ(FocusId(app), "CKDTabCtrl#0 ");
  RoundThePages(app, "list", {kSummary, kUsers, kPublishing});
  if (FocusId(app) == kGrid) app.Press("F6");
  app.Press("Shift+Tab");
  // On the bar the arrows choose the page and the keys stay on the bar.
  for (const int page : {kSummary, kUsers, kPublishing}) {
    ASSERT_EQ(FocusId(app), "CKDTabCtrl#0 ") << page;
    EveryStopOfThePage(app, "list", page);
    app.Press("Right");
  }

  // A dialog's fields: Tab goes round every control it shows.
  struct Dialog {
    int id;
    std::vector<std::string> keys;
  } dialogs[] = {{ids::kSortDialog, {"Alt+V", "S"}},
                 {ids::kAddColumnDialog, {"Alt+E", "Up", "Return"}}};
  for (const Dialog& d : dialogs) {
    SCOPED_TRACE(d.id);
    app.Activate("frame:list");
    app.ScriptShow(d.id);
    // From the grid; Up from the Edit menu's first entry wraps to its last, Add New Column.
    if (FocusId(app) != kGrid) app.Press("F6");
    ASSERT_EQ(FocusId(app), kGrid);
    for (const std::string& k : d.keys) app.Press(k);
    ASSERT_TRUE(app.WaitModal(d.id));
    ASSERT_TRUE(app.WaitFor(
        [](const QJsonObject& s) {
          return s["focus"].toObject()["window"] == s["modal"].toObject()["title"];
        },
        "the box with the keys"));
    const std::set<std::string> stops = Stops(app, "class:QDialog");
    ASSERT_FALSE(stops.empty());
    // Tab goes to a group of radio buttons once; the arrows go on in it.
    const std::string first = FocusId(app);
    std::set<std::string> seen{first};
    for (size_t i = 0; i <= stops.size(); ++i) {
      app.Press("Tab");
      const std::string at = FocusId(app);
      seen.insert(at);
      if (at.rfind("QRadioButton#", 0) == 0) {
        app.Press("Down");
        seen.insert(FocusId(app));
        app.Press("Up");
      }
      if (at == first) break;
    }
    for (const std::string& s : stops) EXPECT_TRUE(seen.count(s)) << s << " is never reached by Tab";
    app.Press("Escape");
    ASSERT_TRUE(app.WaitIdle());
  }
}

}  // namespace
}  // namespace e2e
