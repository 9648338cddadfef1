// The application's own commands that hand over to the desktop: the help
// pages, the program's folders and the Help menu's web pages open through
// xdg-open (recorded by the driver, never run), and list files and list
// reference files dropped on My Lists or on a list window open as from the
// command line.
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <QJsonArray>
#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"
#include "tests/e2e/server_fixture.h"
#include "tests/e2e/sharing.h"

namespace e2e {
namespace {

constexpr int kCmdHelpOverview = 301;
constexpr int kCmdViewAppFiles = 303;
constexpr int kCmdViewListFiles = 312;
constexpr int kCmdAboutTemplates = 36599;
constexpr int kCmdHelp = 57670;
constexpr int kCmdForums = 317;
constexpr int kCmdLiveSupport = 318;
constexpr int kViewAppFilesQuestion = 33;

std::string Real(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) != nullptr ? buf : path;
}

std::vector<std::string> Launched(App& app) {
  std::vector<std::string> out;
  for (const auto& l : app.State()["launched"].toArray()) out.push_back(l.toString().toStdString());
  return out;
}

// No box so far said a command is not ready.
void NothingNotReady(App& app) {
  for (const auto& a : app.State()["asked"].toArray())
    EXPECT_EQ(a.toObject()["text"].toString().indexOf("isn't ready"), -1)
        << a.toObject()["text"].toString().toStdString();
}

TEST(Shell, HelpFoldersAndWebPagesOpenWithTheDesktop) {
  Profile p("shell");
  p.SkipWizard();
  p.Setting("Web", "ForumsURL", "https://forums.example.org/quarnel?lang=en");
  App app(p);
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitIdle());
  const std::string help = Real(std::string(QUARNEL_SOURCE_DATA_DIR) + "/help");

  // A web page without an address is greyed; one with an address is not.
  EXPECT_FALSE(app.Command(kCmdLiveSupport, "dir")["enabled"].toBool());
  EXPECT_TRUE(app.Command(kCmdForums, "dir")["enabled"].toBool());
  EXPECT_TRUE(app.Command(kCmdHelpOverview, "dir")["enabled"].toBool());

  app.Script(kViewAppFilesQuestion, IDOK);
  struct Case {
    int command;
    std::string frame;
    std::string opens;
  } cases[] = {
      {kCmdHelpOverview, "dir", help + "/overview.html"},
      {kCmdAboutTemplates, "dir", help + "/templates.html"},
      {kCmdHelp, "dir", help + "/overview.html"},
      {kCmdViewListFiles, "dir", Real(p.lists_folder())},
      {kCmdViewAppFiles, "dir", Real(p.user_folder())},
      {kCmdForums, "dir", "https://forums.example.org/quarnel?lang=en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const size_t before = Launched(app).size();
    app.Run(c.command, c.frame);
    ASSERT_TRUE(app.WaitIdle());
    std::vector<std::string> launched = Launched(app);
    ASSERT_EQ(launched.size(), before + 1);
    EXPECT_EQ(launched.back(), "xdg-open " + c.opens);
  }
  EXPECT_TRUE(Asked(app.State(), kViewAppFilesQuestion));

  // In a list window, Help is the page about lists.
  app.Run(ids::kCmdNewBlankList, "dir");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return s["docs"].toArray().size() == 1; },
                          "the new list's window"));
  ASSERT_TRUE(app.WaitIdle());
  app.Run(kCmdHelp, "list");
  ASSERT_TRUE(app.WaitIdle());
  EXPECT_EQ(Launched(app).back(), "xdg-open " + help + "/lists.html");
  NothingNotReady(app);
  // Every page a command opens is there, and links only to pages that are.
  for (const char* page : {"index", "overview", "lists", "sharing", "accounts", "templates",
                           "troubleshooting"}) {
    const std::string text = ReadFile(help + "/" + page + ".html");
    EXPECT_NE(text.find("<h1>"), std::string::npos) << page;
    for (size_t at = text.find("href=\""); at != std::string::npos; at = text.find("href=\"", at + 1)) {
      const std::string target = text.substr(at + 6, text.find('"', at + 6) - at - 6);
      EXPECT_TRUE(Exists(help + "/" + target)) << page << " links to " << target;
    }
  }
}

std::vector<std::string> Items(App& app, const std::string& widget) {
  std::vector<std::string> out;
  for (const auto& i : app.Widget(widget)["items"].toArray()) out.push_back(i.toString().toStdString());
  return out;
}

bool Holds(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// The names the add-column dialog offers come from the shipped catalog, by
// the way the column shows and else by its type.
TEST(Shell, NewColumnsAreOfferedNamesFromTheShippedCatalog) {
  Profile p("names");
  p.SkipWizard();
  App app(p);
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitIdle());
  app.Run(ids::kCmdNewBlankList, "dir");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return s["docs"].toArray().size() == 1; },
                          "the new list's window"));
  ASSERT_TRUE(app.WaitIdle());
  app.ScriptShow(ids::kAddColumnDialog);
  app.Run(ids::kCmdAddNewColumn, "list");
  ASSERT_TRUE(app.WaitModal(ids::kAddColumnDialog));
  const std::string names = ids::control(ids::kAddColumnName);
  std::vector<std::string> text = Items(app, names);
  EXPECT_TRUE(Holds(text, "Notes") && Holds(text, "Description")) << text.size();
  app.Type(ids::control(ids::kAddColumnKind), "Check box");
  EXPECT_TRUE(Holds(Items(app, names), "Done"));
  app.Type(ids::control(ids::kAddColumnKind), "E-mail address");
  EXPECT_TRUE(Holds(Items(app, names), "E-mail"));
  app.Click(ids::kCancel);
  ASSERT_TRUE(app.WaitIdle());
}

bool Open(const QJsonObject& s, const Posted& list) {
  QJsonObject doc = FindDocByPair(s, list.pair);
  return !doc.isEmpty() && doc["list_title"].toString().toStdString() == list.title;
}

TEST(Shell, DroppedListFilesAndReferenceFilesOpen) {
  ListServerFixture server;
  ASSERT_TRUE(server.start());
  const std::string sid = server.ask(ListServerFixture::kUserA, "<getserverinfo mark=\"1\"/>").at("id");
  ASSERT_FALSE(sid.empty());
  const Posted one = PostAsA(server, sid, "Einkäufe “eins”", "Käse", "");
  const Posted two = PostAsA(server, sid, "Список два", "Käse", "");
  ASSERT_FALSE(HasFailure());

  Profile b("drop");
  StartedApp app(b, server, ListServerFixture::kUserB, "Борис");
  ASSERT_TRUE(app.ok());
  auto reference = [&](const std::string& name, const Posted& list) {
    const std::string path = b.documents() + "/" + name;
    std::ofstream(path) << "[Info]\nID=" << list.pair << "\n";
    return path;
  };

  // A reference file on My Lists: the list is fetched and opens.
  app.Drop("frame:dir", {reference("eins.qnr", one)});
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) { return Open(s, one); },
                          "the list of the reference file dropped on My Lists"));
  ASSERT_TRUE(app.WaitIdle());
  // A reference file on the list window.
  app.Drop("frame:list grid", {reference("zwei.qnr", two)});
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) { return Open(s, one) && Open(s, two); },
                          "the list of the reference file dropped on a list window"));
  ASSERT_TRUE(app.WaitIdle());
  // Both closed; the list file of one dropped on My Lists opens it again,
  // and the list file of the other dropped on its window opens that one.
  for (int i = 0; i < 2; ++i) {
    app.Run(ids::kFileClose, "list");
    ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) { return ListFrames(s) == 1 - i; },
                            "the list window closed"));
  }
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return s["docs"].toArray().isEmpty(); },
                          "every list closed"));
  auto file_of = [&](const Posted& list) {
    std::string file;
    for (const auto& row : app.State()["dir"].toArray())
      if (row.toObject()["title"].toString().toStdString() == list.title)
        file = row.toObject()["filename"].toString().toStdString();
    if (!file.empty() && file[0] != '/') file = b.lists_folder() + "/" + file;
    return file;
  };
  const std::string file_one = file_of(one), file_two = file_of(two);
  ASSERT_TRUE(Exists(file_one)) << file_one;
  ASSERT_TRUE(Exists(file_two)) << file_two;
  app.Drop("frame:dir", {file_one});
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) { return Open(s, one) && ListFrames(s) == 1; },
                          "the list file dropped on My Lists"));
  ASSERT_TRUE(app.WaitIdle());
  app.Drop("frame:list grid", {file_two});
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) { return Open(s, two) && ListFrames(s) == 2; },
                          "the list file dropped on a list window"));
  ASSERT_TRUE(app.WaitIdle());
  NothingNotReady(app);
}

}  // namespace
}  // namespace e2e
