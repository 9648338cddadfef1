// Help where the desktop has no browser: xdg-open runs and fails, and F1 or
// a Help item shows the error box with the page's path, which the log
// keeps with its code.
#include <string>
#include <vector>

#include <QJsonArray>
#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"

namespace e2e {
namespace {

constexpr int kErrCantStartBrowser = 1603;

TEST(Help, WithoutABrowserTheErrorBoxNamesThePageAndTheLogKeepsIt) {
  Profile p("help");
  p.SkipWizard();
  p.Opener("echo 'xdg-open: no method available for opening' >&2\nexit 3");
  App app(p);
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitIdle());
  const std::string page = "/help/overview.html";
  struct Case {
    std::vector<std::string> menu;  // empty: F1
  } cases[] = {{{}}, {{"Help", "Overview"}}, {{"Help", "Help"}}};
  int boxes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu.empty() ? "F1" : c.menu.back());
    app.Activate("frame:dir");
    app.Script(kErrCantStartBrowser, IDOK);
    if (c.menu.empty()) app.Press("F1");
    else MenuPath(app, "dir", c.menu);
    ++boxes;
    ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) {
      int shown = 0;
      for (const auto& a : s["asked"].toArray())
        shown += a.toObject()["id"].toInt() == kErrCantStartBrowser && a.toObject().contains("answer");
      return s["idle"].toBool() && shown == boxes;
    }, "the error box shown and closed"));
    const QJsonArray asked = app.State()["asked"].toArray();
    const QString text = asked.last().toObject()["shown"].toObject()["texts"].toVariant().toStringList().join("\n");
    EXPECT_TRUE(text.contains(QString::fromStdString(page))) << text.toStdString();
  }
  int logged = 0;
  for (const std::string& m : LogMessages(app))
    logged += m.rfind("error 1603: ", 0) == 0 && m.find(page) != std::string::npos;
  EXPECT_EQ(logged, boxes);
  EXPECT_EQ(ExitThroughMenu(app), 0);
}

}  // namespace
}  // namespace e2e
