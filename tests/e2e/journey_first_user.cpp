// What a first user meets: the program without a server that answers (the
// wizard declined, a list made, saved and reopened, an account added, and a
// Post that says in words why it failed), and the end of the program when
// its last window closes.
#include <algorithm>
#include <string>


#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"

namespace e2e {
namespace {

const std::string kTitle = "Erste Liste € “neu” Первый 最初";

int ListFrames(const QJsonObject& s) {
  int n = 0;
  for (const auto& f : s["frames"].toArray()) n += f.toObject()["kind"].toString() == "list";
  return n;
}

QJsonObject LastAsked(const QJsonObject& s, int id) {
  QJsonObject found;
  for (const auto& a : s["asked"].toArray())
    if (a.toObject()["id"].toInt() == id) found = a.toObject();
  return found;
}

TEST(FirstUser, WithoutAServerAListIsMadeSavedReopenedAndAPostSaysWhy) {
  const std::string nowhere = UnreachableServerUrl();

  Profile a("a");
  App app(a);
  app.ScriptShow(ids::kWizard);
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageStart));
  app.Click(ids::control(ids::kRadioNoAccount));
  app.Click(ids::kNext);
  ASSERT_TRUE(app.WaitModal(ids::kWizard, ids::kPageCancelled));
  app.Click(ids::kFinish);
  ASSERT_TRUE(app.WaitIdle());
  {
    // The directory window, its grid listing the stock template.
    const Seen seen = app.Screen("frame:dir");
    EXPECT_EQ(seen.title, "My Lists - Quarnel") << seen.ToString();
    EXPECT_TRUE(std::any_of(seen.lines.begin(), seen.lines.end(), [](const std::string& l) {
      return l.find("Shopping List Template") != std::string::npos;
    })) << seen.ToString();
  }

  MenuPath(app, "dir", {"File", "New List", "Blank list"});
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return ListFrames(s) == 1; }, "a new list window"));
  ClickTab(app, "list", "Summary");
  app.Type(ids::control(ids::kTitleEdit), kTitle);
  ASSERT_TRUE(ExpectNewListTitled(app, kTitle));
  ClickTool(app, "list", ids::kFileSave);
  ASSERT_TRUE(app.WaitIdle());
  const std::string file = FindDoc(app.State(), kTitle)["path"].toString().toStdString();
  ASSERT_TRUE(Exists(file)) << file;
  app.Menu("list", "File", "Close");
  ASSERT_TRUE(app.WaitIdle());
  ASSERT_TRUE(app.State()["docs"].toArray().isEmpty());
  app.ScriptPaths(ids::kOpenListDialog, {a.lists_folder(), "", {file}});
  app.Menu("dir", "File", "Open List...");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
    return !FindDoc(s, kTitle).isEmpty() && ListFrames(s) == 1;
  }, "the list reopened"));
  {
    // Reopened: the title in the title bar, no rows.
    const Seen seen = app.Screen("frame:list");
    EXPECT_EQ(seen.title, kTitle + " - Quarnel");
    EXPECT_TRUE(seen.lines.empty()) << seen.ToString();
    EXPECT_TRUE(seen.Shows(kTitle)) << seen.ToString();
  }

  // An account on a server that does not answer, added in Manage accounts;
  // the dialog's Cancel, now "Close", answers that accounts changed.
  app.ScriptShow(ids::kManageAccounts);
  app.Menu("dir", "Tools", "Accounts...");
  ASSERT_TRUE(app.WaitModal(ids::kManageAccounts));
  app.ScriptShow(ids::kEditAccount);
  app.Click(ids::control(ids::kAccountNew));
  ASSERT_TRUE(app.WaitModal(ids::kEditAccount));
  app.Type(ids::control(ids::kEditName), "Zuhause");
  app.Type(ids::control(ids::kEditServer), nowhere);
  app.Type(ids::control(ids::kEditUser), "a@example.com");
  app.Type(ids::control(ids::kEditDisplay), "Анна");
  app.Type(ids::control(ids::kEditPassword), "a-secret");
  app.Type(ids::control(ids::kEditPasswordAgain), "a-secret");
  app.Click(ids::kOk);
  ASSERT_TRUE(app.WaitModal(ids::kManageAccounts));
  EXPECT_EQ(app.Widget(ids::kCancel)["text"].toString(), "Close");
  app.Click(ids::kCancel);
  ASSERT_TRUE(app.WaitIdle());
  EXPECT_EQ(LastAsked(app.State(), ids::kManageAccounts)["answer"].toInt(), IDCLOSE);
  ASSERT_EQ(app.State()["accounts"].toArray().size(), 1);

  if (ScreenshotDir().empty()) app.Script(ids::kErrCantReachServer, IDOK);
  else app.ScriptShot(ids::kErrCantReachServer, IDOK, PicturePath("offline-post"));
  ClickTool(app, "list", ids::kCmdPost);
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return Asked(s, ids::kErrCantReachServer); },
                          "the post's error"));
  ASSERT_TRUE(app.WaitIdle());
  QJsonObject st = app.State();
  const std::string said = LastAsked(st, ids::kErrCantReachServer)["text"].toString().toStdString();
  EXPECT_NE(said.find("could not reach the server"), std::string::npos) << said;
  // The box as it showed: its words, and OK alone, the default.
  const QJsonObject shown = LastAsked(st, ids::kErrCantReachServer)["shown"].toObject();
  EXPECT_NE(shown["texts"].toArray().first().toString().indexOf("could not reach the server"), -1)
      << shown["texts"].toArray().first().toString().toStdString();
  // The transfer's own words are for the log, not the box.
  for (const auto& text : shown["texts"].toArray())
    EXPECT_FALSE(text.toString().contains("(code") || text.toString().contains("Failed to connect"))
        << text.toString().toStdString();
  ASSERT_EQ(shown["buttons"].toArray().size(), 1);
  EXPECT_EQ(shown["buttons"].toArray().first().toObject()["text"].toString(), "OK");
  EXPECT_EQ(shown["default"].toInt(), IDOK);
  CheckPicture("offline-post");
  EXPECT_FALSE(FindDoc(st, kTitle)["posted"].toBool());
  {
    const Seen seen = app.Screen("frame:list");
    EXPECT_EQ(seen.title, kTitle + " - Quarnel");
    // The status bar says the post failed.
    EXPECT_EQ(seen.status, "Unable to post '" + kTitle + "'") << seen.ToString();
  }
  app.ScriptShow(ids::kLogDialog);
  app.Menu("list", "Tools", "View Log");
  ASSERT_TRUE(app.WaitModal(ids::kLogDialog));
  const QString logged = app.Widget(ids::control(ids::kLogList))["items"].toVariant().toStringList().join('\n');
  EXPECT_TRUE(logged.contains("Couldn't reach server") && logged.contains("(code 7)"))
      << logged.toStdString();
  app.Click("text:OK");
  ASSERT_TRUE(app.WaitIdle());
  EXPECT_EQ(app.Quit(), 0);
}

TEST(FirstUser, ClosingTheLastWindowEndsTheProgram) {
  Profile a("a");
  a.SkipWizard();
  App app(a);
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitIdle());
  app.Activate("frame:dir");
  app.Press("Ctrl+N");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return ListFrames(s) == 1; }, "a new list window"));
  ASSERT_TRUE(app.WaitIdle());
  // The directory window goes; the list's window keeps the program.
  app.Menu("dir", "File", "Close Window");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return FindFrameOf(s, "dir").isEmpty(); },
                          "the directory window closed"));
  ASSERT_TRUE(app.WaitIdle());
  ASSERT_TRUE(app.running());
  // Started again with nothing to open, as from the desktop's menu: the
  // running program brings a window up and opens nothing.
  EXPECT_EQ(SecondStart(a, {""}), 0);
  ASSERT_TRUE(app.WaitIdle());
  QJsonObject st = app.State();
  EXPECT_EQ(st["docs"].toArray().size(), 1);
  EXPECT_EQ(ListFrames(st), 1);
  {
    // The list's window stands alone, with its empty grid.
    const Seen seen = app.Screen("frame:list");
    EXPECT_EQ(seen.title, "[New List] - Quarnel") << seen.ToString();
    EXPECT_TRUE(seen.lines.empty()) << seen.ToString();
    EXPECT_FALSE(seen.captions.empty()) << seen.ToString();
  }
  app.Menu("list", "File", "Close");
  EXPECT_EQ(app.WaitExit(), 0);
}

}  // namespace
}  // namespace e2e
