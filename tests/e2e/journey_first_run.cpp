// A new user's first start: the account wizard, declined for good.
#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"

namespace e2e {
namespace {

TEST(FirstRun, DecliningForGoodShowsNoWizardAtTheNextStart) {
  Profile a("a");
  {
    App app(a);
    app.ScriptShow(ids::kWizard);
    ASSERT_TRUE(app.Start());
    ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageStart));
    app.Click(ids::control(ids::kRadioNoAccount));
    app.Click(ids::kNext);
    ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageCancelled));
    QJsonObject box = app.Widget(ids::control(ids::kNoStartupCheck));
    EXPECT_TRUE(box["visible"].toBool());
    app.Click(ids::control(ids::kNoStartupCheck));
    app.Click(ids::kFinish);
    ASSERT_TRUE(app.WaitIdle());
    QJsonObject st = app.State();
    EXPECT_EQ(st["accounts"].toArray().size(), 0);
    EXPECT_EQ(FindFrameOf(st, "dir")["visible"].toBool(), true);
    EXPECT_EQ(app.Quit(), 0);
  }
  // The next start asks nothing: an unscripted wizard would fail here.
  App again(a);
  ASSERT_TRUE(again.Start());
  ASSERT_TRUE(again.WaitIdle());
  ASSERT_TRUE(again.WaitFor([](const QJsonObject& s) { return !FindFrameOf(s, "dir").isEmpty(); },
                            "the directory window"));
  EXPECT_FALSE(Asked(again.State(), ids::kWizard));
  EXPECT_EQ(again.Quit(), 0);
}

}  // namespace
}  // namespace e2e
