// A new user's first start: the account wizard, declined for good. Each
// page's words are read as it shows and no text on it is clipped; My Lists
// then shows the stock templates, and the next start asks nothing.
#include <algorithm>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"
#include "tests/e2e/sharing.h"

namespace e2e {
namespace {

bool PaneHolds(const Seen& seen, const std::string& text) {
  return std::any_of(seen.panes.begin(), seen.panes.end(),
                     [&](const std::string& p) { return p.find(text) != std::string::npos; });
}

TEST(FirstRun, DecliningForGoodShowsNoWizardAtTheNextStart) {
  Profile a("a");
  {
    App app(a);
    app.ScriptShow(ids::kWizard);
    ASSERT_TRUE(app.Start());
    ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageStart));
    {
      // The first page asks whether the user has signed up, with its three
      // answers and the wizard's buttons.
      const Seen seen = app.Screen();
      EXPECT_EQ(seen.title, "Quick Account Setup");
      EXPECT_TRUE(PaneHolds(seen, "Have you already signed up for the service?")) << seen.ToString();
      for (const char* t : {"Yes, I have already signed up for service.",
                            "No, I still need to sign up.", "< Back", "Next >", "Cancel"})
        EXPECT_TRUE(seen.Shows(t)) << t << "\n" << seen.ToString();
      EXPECT_THAT(Clipped(app), ::testing::IsEmpty());
    }
    app.Click(ids::control(ids::kRadioNoAccount));
    app.Click(ids::kNext);
    ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageCancelled));
    {
      const Seen seen = app.Screen();
      EXPECT_EQ(seen.title, "Account Setup Cancelled");
      EXPECT_TRUE(PaneHolds(seen, "You can set up an account later")) << seen.ToString();
      EXPECT_TRUE(seen.Shows("Don't do account setup again when Quarnel starts")) << seen.ToString();
      EXPECT_TRUE(seen.Shows("Finish")) << seen.ToString();
      EXPECT_THAT(Clipped(app), ::testing::IsEmpty());
    }
    QJsonObject box = app.Widget(ids::control(ids::kNoStartupCheck));
    EXPECT_TRUE(box["visible"].toBool());
    app.Click(ids::control(ids::kNoStartupCheck));
    EXPECT_TRUE(app.Widget(ids::control(ids::kNoStartupCheck))["checked"].toBool());
    app.Click(ids::kFinish);
    ASSERT_TRUE(app.WaitIdle());
    QJsonObject st = app.State();
    EXPECT_EQ(st["accounts"].toArray().size(), 0);
    EXPECT_EQ(FindFrameOf(st, "dir")["visible"].toBool(), true);
    {
      // My Lists: its words and the two stock templates in its grid.
      const Seen seen = app.Screen("frame:dir");
      EXPECT_EQ(seen.title, "My Lists - Quarnel");
      EXPECT_TRUE(PaneHolds(seen, "Below are all the lists Quarnel knows")) << seen.ToString();
      EXPECT_THAT(seen.captions, ::testing::Contains("Title")) << seen.ToString();
      ASSERT_EQ(seen.lines.size(), 2u) << seen.ToString();
      EXPECT_NE(seen.lines[0].find("Shopping List Template"), std::string::npos) << seen.ToString();
      EXPECT_NE(seen.lines[1].find("Task List Template"), std::string::npos) << seen.ToString();
      EXPECT_THAT(Clipped(app, "frame:dir"), ::testing::IsEmpty());
    }
    TakePicture(app, "my-lists-first-run", "frame:dir",
                {"My Lists - Quarnel", "Title", "Shopping List Template", "Task List Template"});
    EXPECT_EQ(ExitThroughMenu(app), 0);
  }
  // The next start asks nothing: an unscripted wizard would fail here.
  App again(a);
  ASSERT_TRUE(again.Start());
  ASSERT_TRUE(again.WaitIdle());
  ASSERT_TRUE(again.WaitFor([](const QJsonObject& s) { return !FindFrameOf(s, "dir").isEmpty(); },
                            "the directory window"));
  EXPECT_FALSE(Asked(again.State(), ids::kWizard));
  EXPECT_EQ(again.Screen("frame:dir").title, "My Lists - Quarnel");
  // The cancel page said the setup is in the menu: in both windows' Tools
  // menu it is, and it starts the wizard again.
  for (const std::string frame : {"dir", "list"}) {
    if (frame == "list") {
      MenuPath(again, "dir", {"File", "New List", "Blank list"});
      ASSERT_TRUE(again.WaitFor([](const QJsonObject& s) { return ListFrames(s) == 1; },
                                "a list window"));
      ASSERT_TRUE(again.WaitIdle());
    }
    again.ScriptShow(ids::kWizard);
    again.Menu(frame, "Tools", "Quick Account Setup...");
    ASSERT_TRUE(again.WaitModal(ids::kWizard, ids::kPageStart)) << frame;
    EXPECT_EQ(again.Screen().title, "Quick Account Setup");
    again.Click(ids::control(ids::kRadioNoAccount));
    again.Click(ids::kNext);
    ASSERT_TRUE(again.WaitModal(ids::kWizard, ids::kPageCancelled)) << frame;
    again.Click(ids::kFinish);
    ASSERT_TRUE(again.WaitIdle());
  }
  EXPECT_EQ(again.State()["accounts"].toArray().size(), 0);
  EXPECT_EQ(ExitThroughMenu(again), 0);
}

}  // namespace
}  // namespace e2e
