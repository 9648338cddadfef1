// One user's lists without a server: a list made with the tool bar's New
// and its title typed, the change kept by the automatic checkpoint through
// a kill, the recovered list opened from its row and its Summary tab
// clicked; and Save As through the File menu. What the windows show is read
// back after each step.
#include <algorithm>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"

namespace e2e {
namespace {

// Text beyond Latin-1 that every title must keep.
const std::string kWideTitle = "Einkäufe € “Liste” Список 買い物";

std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& ext) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == ext) out.push_back(e.path().string());
  return out;
}

// The program started, with a new list from the tool bar's New whose
// title is typed where the keys go: its Summary's title field.
void StartWithTitledList(App& app, const std::string& title) {
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitIdle());
  ClickTool(app, "dir", ids::kCmdFileNew);
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return s["docs"].toArray().size() == 1 &&
                                                            !FindFrameOf(s, "list").isEmpty(); },
                          "a new list window"));
  ASSERT_TRUE(app.WaitIdle());
  ASSERT_EQ(app.State()["focus"].toObject()["id"].toInt(), ids::kTitleEdit) << "the title field has no focus";
  app.Write(title);
  Seen seen;
  ASSERT_TRUE(ExpectNewListTitled(app, title, &seen));
  EXPECT_EQ(seen.captions, (std::vector<std::string>{"# ", "Item"})) << seen.ToString();
  EXPECT_THAT(Clipped(app, "frame:list"), ::testing::IsEmpty());
}

TEST(Recovery, AChangeCheckpointedBeforeAKillIsBackAfterTheRestart) {
  Profile a("a");
  a.SkipWizard();
  {
    App app(a);
    StartWithTitledList(app, kWideTitle);
    if (HasFatalFailure()) return;
    // Idle past the checkpoint's delay: the ".qna" appears by itself.
    ASSERT_TRUE(app.WaitFor([&](const QJsonObject&) {
      return !FilesEndingIn(a.user_folder(), ".qna").empty();
    }, "the checkpoint file"));
    app.Kill();
  }
  App again(a);
  if (ScreenshotDir().empty()) again.Script(ids::kRecoveryReport, IDOK);
  else again.ScriptShot(ids::kRecoveryReport, IDOK, PicturePath("recovery-report"));
  ASSERT_TRUE(again.Start());
  ASSERT_TRUE(again.WaitIdle());
  QJsonObject st = again.State();
  // The box is known by what it says: the lists recovered, this one by
  // its title.
  QString report;
  for (const auto& q : st["asked"].toArray())
    for (const auto& t : q.toObject()["shown"].toObject()["texts"].toArray())
      if (t.toString().contains("Lists recovered")) report = t.toString();
  ASSERT_FALSE(report.isEmpty()) << "no box told of lists recovered";
  EXPECT_TRUE(report.contains("did not end normally")) << report.toStdString();
  EXPECT_TRUE(report.contains(QString::fromStdString(kWideTitle))) << report.toStdString();
  CheckPicture("recovery-report");
  {
    // My Lists shows the recovered list's row.
    const Seen seen = again.Screen("frame:dir");
    EXPECT_EQ(seen.title, "My Lists - Quarnel");
    EXPECT_TRUE(std::any_of(seen.lines.begin(), seen.lines.end(), [](const std::string& l) {
      return l.find(kWideTitle) != std::string::npos;
    })) << seen.ToString();
  }
  QJsonObject dir = again.Widget("frame:dir grid");
  const int line = LineWith(dir, kWideTitle);
  ASSERT_GE(line, 0) << "the recovered list is not in the directory";

  // Opened from its row, the list holds the change the kill did not save.
  again.ClickCell("frame:dir grid", line, std::max(0, VieldOf(dir, "Title")), true);
  ASSERT_TRUE(again.WaitFor([](const QJsonObject& s) {
    return s["idle"].toBool() && s["docs"].toArray().size() == 1 && !FindFrameOf(s, "list").isEmpty();
  }, "the recovered list open"));
  st = again.State();
  EXPECT_EQ(st["docs"][0]["list_title"].toString().toStdString(), kWideTitle);
  EXPECT_EQ(FindFrameOf(st, "list")["title"].toString().toStdString().find(kWideTitle), 0u)
      << FindFrameOf(st, "list")["title"].toString().toStdString();
  // Its Summary tab clicked: the title field holds the title.
  ClickTab(again, "list", "Summary");
  ASSERT_TRUE(again.WaitFor([](const QJsonObject& s) {
    return FindFrameOf(s, "list")["page"].toInt() == ids::kPageSummary;
  }, "the Summary page"));
  EXPECT_EQ(again.Widget(ids::control(ids::kTitleEdit))["text"].toString().toStdString(), kWideTitle);
  {
    const Seen seen = again.Screen("frame:list");
    EXPECT_EQ(seen.title.find(kWideTitle), 0u) << seen.ToString();
    EXPECT_TRUE(seen.Shows(kWideTitle)) << seen.ToString();
    EXPECT_THAT(Clipped(again, "frame:list"), ::testing::IsEmpty());
  }
  EXPECT_EQ(ExitThroughMenu(again, "list"), 0);
}

TEST(SaveAs, TheFrameShowsTheCopyUnderItsNameAndBothFilesStay) {
  Profile a("a");
  a.SkipWizard();
  App app(a);
  StartWithTitledList(app, kWideTitle);
  if (HasFatalFailure()) return;
  // File, Save Checkpoint: the list gets its file in the lists folder.
  app.Menu("list", "File", "Save Checkpoint");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
    return s["idle"].toBool() && !FindDoc(s, kWideTitle)["modified"].toBool();
  }, "the list saved"));
  const std::string first = FindDoc(app.State(), kWideTitle)["path"].toString().toStdString();
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(Exists(first));

  // File, Save As...: the file dialog chooses the copy's name; the window
  // goes on with the copy.
  const std::string copy = a.lists_folder() + "/Копия.qns";
  app.ScriptPaths(ids::kSaveCopyDialog, {a.lists_folder(), kWideTitle + ".qns", {copy}});
  app.Menu("list", "File", "Save As...");
  ASSERT_TRUE(app.WaitIdle());
  QJsonObject st = app.State();
  ASSERT_EQ(st["docs"].toArray().size(), 1) << "the old document is still open";
  EXPECT_EQ(st["docs"][0]["path"].toString().toStdString(), copy);
  EXPECT_TRUE(Exists(first));
  EXPECT_TRUE(Exists(copy));
  {
    // The copy is named after its file, in the title bar and in the
    // Summary's title field.
    const Seen seen = app.Screen("frame:list");
    EXPECT_EQ(seen.title, "Копия - Quarnel") << seen.ToString();
    EXPECT_TRUE(seen.Shows("Копия")) << seen.ToString();
    EXPECT_FALSE(seen.Shows(kWideTitle)) << seen.ToString();
  }
  TakePicture(app, "save-as", "frame:list", {"Копия - Quarnel", "Копия"});
  EXPECT_EQ(ExitThroughMenu(app, "list"), 0);
}

}  // namespace
}  // namespace e2e
