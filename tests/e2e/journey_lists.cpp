// One user's lists without a server: a change kept by the automatic
// checkpoint through a kill, and Save As.
#include <filesystem>
#include <string>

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

// The program started, with a new list whose title is typed on the Summary
// page.
void StartWithTitledList(App& app, const std::string& title) {
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitIdle());
  app.Run(ids::kCmdNewBlankList, "app");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return s["docs"].toArray().size() == 1 &&
                                                            !FindFrameOf(s, "list").isEmpty(); },
                          "a new list window"));
  app.Page(ids::kPageSummary, "list");
  app.Type(ids::control(ids::kTitleEdit), title);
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
  again.Page(ids::kPageSummary, "list");
  EXPECT_EQ(again.Widget(ids::control(ids::kTitleEdit))["text"].toString().toStdString(), kWideTitle);
  EXPECT_EQ(again.Quit(), 0);
}

TEST(SaveAs, TheFrameShowsTheCopyUnderItsNameAndBothFilesStay) {
  Profile a("a");
  a.SkipWizard();
  App app(a);
  StartWithTitledList(app, kWideTitle);
  if (HasFatalFailure()) return;
  app.Run(ids::kFileSave, "list");
  ASSERT_TRUE(app.WaitIdle());
  const std::string first = FindDoc(app.State(), kWideTitle)["path"].toString().toStdString();
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(Exists(first));

  const std::string copy = a.lists_folder() + "/Копия.qns";
  app.ScriptPaths(ids::kSaveCopyDialog, {copy});
  app.Run(ids::kSaveAs, "list");
  ASSERT_TRUE(app.WaitIdle());
  QJsonObject st = app.State();
  ASSERT_EQ(st["docs"].toArray().size(), 1) << "the old document is still open";
  EXPECT_EQ(st["docs"][0]["path"].toString().toStdString(), copy);
  EXPECT_TRUE(FindFrameOf(st, "list")["title"].toString().contains(QString::fromUtf8("Копия")))
      << FindFrameOf(st, "list")["title"].toString().toStdString();
  EXPECT_TRUE(Exists(first));
  EXPECT_TRUE(Exists(copy));
  TakePicture(app, "save-as", "frame:list");
  EXPECT_EQ(app.Quit(), 0);
}

}  // namespace
}  // namespace e2e
