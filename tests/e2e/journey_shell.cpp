// The application's own commands that hand over to the desktop, picked
// from the menus and with F1 (the page about the window, or about the
// page shown when it has one): the help pages, the program's folders and the
// Help menu's web pages open through xdg-open (recorded by the driver,
// never run); the add-column dialog's names; and list files and list
// reference files dropped on My Lists or on a list window open as from the
// command line, the lists made and posted by their owner's own program.
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <QJsonArray>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"
#include "tests/e2e/server_fixture.h"
#include "tests/e2e/sharing.h"

namespace e2e {
namespace {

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
  app.Activate("frame:dir");
  const std::string help = Real(std::string(QUARNEL_SOURCE_DATA_DIR) + "/help");

  // Alt+H opens Help: a web page without an address is greyed, one with
  // an address is not. Escape closes it.
  app.Press("Alt+H");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return s["menu"]["title"].toString() == "Help"; },
                          "the Help menu open"));
  {
    const QJsonObject menu = app.State()["menu"].toObject();
    const QStringList entries = menu["entries"].toVariant().toStringList();
    const QStringList greyed = menu["greyed"].toVariant().toStringList();
    for (const char* e : {"Overview", "Help", "Forums", "Live Support"})
      EXPECT_TRUE(entries.contains(e)) << e << " is not in " << entries.join('|').toStdString();
    EXPECT_TRUE(greyed.contains("Live Support")) << greyed.join('|').toStdString();
    for (const char* e : {"Overview", "Help", "Forums"})
      EXPECT_FALSE(greyed.contains(e)) << e << " is greyed";
  }
  app.Press("Escape");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return s["menu"].toObject().isEmpty(); },
                          "the Help menu closed"));

  app.Script(kViewAppFilesQuestion, IDOK);
  struct Case {
    std::vector<std::string> menu;  // empty: F1
    std::string opens;
  } cases[] = {
      {{"Help", "Overview"}, help + "/overview.html"},
      {{"File", "New List", "Find out about list templates"}, help + "/templates.html"},
      {{}, help + "/overview.html"},
      {{"Help", "Help"}, help + "/overview.html"},
      {{"Tools", "View List Files"}, Real(p.lists_folder())},
      {{"Tools", "View Application Files"}, Real(p.user_folder())},
      {{"Help", "Forums"}, "https://forums.example.org/quarnel?lang=en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu.empty() ? "F1" : c.menu.back());
    const size_t before = Launched(app).size();
    if (c.menu.empty()) app.Press("F1");
    else MenuPath(app, "dir", c.menu);
    ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) {
      return s["idle"].toBool() && s["launched"].toArray().size() > static_cast<int>(before);
    }, "the hand-over to the desktop"));
    std::vector<std::string> launched = Launched(app);
    ASSERT_EQ(launched.size(), before + 1);
    EXPECT_EQ(launched.back(), "xdg-open " + c.opens);
    // The window the person works in stays as it was.
    app.Activate("frame:dir");
    EXPECT_EQ(app.Screen("frame:dir").title, "My Lists - Quarnel");
  }
  // The box before the application's files open says what they are,
  // with its OK.
  QJsonObject shown;
  for (const auto& a : app.State()["asked"].toArray())
    if (a.toObject()["id"].toInt() == kViewAppFilesQuestion) shown = a.toObject()["shown"].toObject();
  ASSERT_FALSE(shown.isEmpty()) << "the box before the application's files did not show";
  EXPECT_FALSE(shown["texts"].toArray().isEmpty());
  bool ok_button = false;
  for (const auto& b : shown["buttons"].toArray()) ok_button |= b.toObject()["code"].toInt() == IDOK;
  EXPECT_TRUE(ok_button);

  // In a list window (Ctrl+N), F1 is the page about lists.
  app.Press("Ctrl+N");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return s["docs"].toArray().size() == 1; },
                          "the new list's window"));
  ASSERT_TRUE(app.WaitIdle());
  EXPECT_EQ(app.Screen("frame:list").title, "[New List] - Quarnel");
  // F1 with the keys in the title field, then in the grid (Ctrl+T).
  for (const char* where : {"the title field", "the grid"}) {
    SCOPED_TRACE(where);
    if (std::string(where) == "the grid") {
      app.Press("Ctrl+T");
      ASSERT_TRUE(app.WaitIdle());
      ASSERT_EQ(app.State()["focus"].toObject()["name"].toString(), "grid");
    }
    const size_t before = Launched(app).size();
    app.Press("F1");
    ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) {
      return s["idle"].toBool() && s["launched"].toArray().size() > static_cast<int>(before);
    }, "the hand-over of F1"));
    EXPECT_EQ(Launched(app).back(), "xdg-open " + help + "/lists.html");
  }
  // On the Users page (the tabs back with Ctrl+T, its tab clicked), F1 is
  // the page about sharing.
  app.Press("Ctrl+T");
  ASSERT_TRUE(app.WaitIdle());
  ClickTab(app, "list", "Users");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
    return s["idle"].toBool() && FindFrameOf(s, "list")["page"].toInt() == ids::kPageUsers;
  }, "the Users page"));
  {
    const size_t before = Launched(app).size();
    app.Press("F1");
    ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) {
      return s["idle"].toBool() && s["launched"].toArray().size() > static_cast<int>(before);
    }, "the hand-over of F1 on the Users page"));
    EXPECT_EQ(Launched(app).back(), "xdg-open " + help + "/sharing.html");
  }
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
  MenuPath(app, "dir", {"File", "New List", "Blank list"});
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return s["docs"].toArray().size() == 1; },
                          "the new list's window"));
  ASSERT_TRUE(app.WaitIdle());
  app.ScriptShow(ids::kAddColumnDialog);
  app.Menu("list", "Edit", "Add New Column...");
  ASSERT_TRUE(app.WaitModal(ids::kAddColumnDialog));
  {
    const Seen seen = app.Screen();
    EXPECT_TRUE(seen.Shows("Cancel")) << seen.ToString();
    EXPECT_THAT(Clipped(app), ::testing::IsEmpty());
  }
  const std::string names = ids::control(ids::kAddColumnName);
  std::vector<std::string> text = Items(app, names);
  EXPECT_TRUE(Holds(text, "Notes") && Holds(text, "Description")) << text.size();
  app.Type(ids::control(ids::kAddColumnKind), "Check box");
  EXPECT_TRUE(Holds(Items(app, names), "Done"));
  app.Type(ids::control(ids::kAddColumnKind), "E-mail address");
  EXPECT_TRUE(Holds(Items(app, names), "E-mail"));
  EXPECT_EQ(app.Widget(ids::control(ids::kAddColumnKind))["text"].toString().toStdString(),
            "E-mail address");
  app.Click(ids::kCancel);
  ASSERT_TRUE(app.WaitIdle());
  // Cancelled: the list has its two first columns alone.
  app.Activate("frame:list");
  EXPECT_EQ(app.Screen("frame:list").captions, (std::vector<std::string>{"# ", "Item"}));
}

bool Open(const QJsonObject& s, const Posted& list) {
  QJsonObject doc = FindDocByPair(s, list.pair);
  return !doc.isEmpty() && doc["list_title"].toString().toStdString() == list.title;
}

// The newest list window shows the list: its title in the title bar, its
// one item in the grid.
void ExpectShown(App& app, const Posted& list) {
  const Seen seen = app.Screen("frame:list");
  EXPECT_EQ(seen.title, list.title + " - Quarnel") << seen.ToString();
  EXPECT_TRUE(std::any_of(seen.lines.begin(), seen.lines.end(), [&](const std::string& l) {
    return l.find(list.item) != std::string::npos;
  })) << list.item << "\n" << seen.ToString();
}

TEST(Shell, DroppedListFilesAndReferenceFilesOpen) {
  ListServerFixture server;
  ASSERT_TRUE(server.start());
  // The owner's program makes and posts the two lists, with B an editor.
  Posted one, two;
  {
    Profile pa("owner");
    StartedApp owner(pa, server, ListServerFixture::kUserA, "Анна");
    ASSERT_TRUE(owner.ok());
    one = OwnerPosts(owner, server, "Einkäufe “eins”", "Käse");
    two = OwnerPosts(owner, server, "Список два", "Brot");
    ASSERT_FALSE(one.pair.empty() || two.pair.empty());
    EXPECT_EQ(ExitThroughMenu(owner, "list"), 0);
  }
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
  ExpectShown(app, one);
  // A reference file on the list window.
  app.Drop("frame:list grid", {reference("zwei.qnr", two)});
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) { return Open(s, one) && Open(s, two); },
                          "the list of the reference file dropped on a list window"));
  ASSERT_TRUE(app.WaitIdle());
  ExpectShown(app, two);
  // Both closed; the list file of one dropped on My Lists opens it again,
  // and the list file of the other dropped on its window opens that one.
  for (int i = 0; i < 2; ++i) {
    app.Activate("frame:list");
    app.Menu("list", "File", "Close");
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
  ExpectShown(app, one);
  app.Drop("frame:list grid", {file_two});
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) { return Open(s, two) && ListFrames(s) == 2; },
                          "the list file dropped on a list window"));
  ASSERT_TRUE(app.WaitIdle());
  ExpectShown(app, two);
  NothingNotReady(app);
  // Offered a move, the program copied: the source keeps its files.
  EXPECT_EQ(app.State()["drops"].toArray().toVariantList(), (QVariantList{"copy", "copy", "copy", "copy"}));
  EXPECT_TRUE(Exists(file_one) && Exists(file_two));
}

}  // namespace
}  // namespace e2e
