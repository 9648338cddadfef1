// Lists that come from outside the program: a list reference file handed
// to a second start, a "quarnel:" link and a list file opened through the
// desktop entry the program registered, and Get List by Reference by pair
// and by reference name. Each list B does not have yet is fetched from the
// server; an unknown one is reported and leaves no window.
#include <fstream>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"
#include "tests/e2e/server_fixture.h"
#include "tests/e2e/sharing.h"

namespace e2e {
namespace {

// What xdg-mime answers in the profile, its last line trimmed.
std::string DesktopQuery(const Profile& p, const std::vector<std::string>& args) {
  QStringList qargs;
  for (const std::string& a : args) qargs << QString::fromStdString(a);
  QProcess q;
  q.setProcessEnvironment(p.environment());
  q.start("xdg-mime", qargs);
  if (!q.waitForFinished(kDeadlineMs)) return "(xdg-mime did not end)";
  return QString::fromUtf8(q.readAllStandardOutput()).trimmed().toStdString();
}

// The list is open with its title and cell, in a visible window.
bool Shows(const QJsonObject& s, const Posted& list) {
  QJsonObject doc = FindDocByPair(s, list.pair);
  if (doc.isEmpty() || doc["list_title"].toString().toStdString() != list.title) return false;
  if (doc["rows"].toArray().size() != 1 ||
      !doc["rows"][0].toArray().toVariantList().contains(QString::fromStdString(list.item)))
    return false;
  for (const auto& f : s["frames"].toArray())
    if (f.toObject()["kind"].toString() == "list" && f.toObject()["visible"].toBool() &&
        f.toObject()["title"].toString().contains(QString::fromStdString(list.title)))
      return true;
  return false;
}

// The list's window as a person sees it: the list's title in the title
// bar and its one cell on the one line.
void ExpectOnScreen(App& app, const Posted& list) {
  const Seen seen = app.Screen("frame:list");
  EXPECT_EQ(seen.title, list.title + " - Quarnel") << seen.ToString();
  ASSERT_EQ(seen.lines.size(), 1u) << seen.ToString();
  EXPECT_NE(seen.lines[0].find(list.item), std::string::npos) << seen.ToString();
  ExpectNoClippedTexts(app, "frame:list");
}

TEST(FromOutside, FilesLinksAndReferencesOpenTheListFetchingItWhenUnknown) {
  ListServerFixture server;
  ASSERT_TRUE(server.start());
  const std::string sid = server.ask(ListServerFixture::kUserA, "<getserverinfo mark=\"1\"/>").at("id");
  ASSERT_FALSE(sid.empty());
  // The lists' owner makes them in the program and posts them, then ends
  // it.
  Profile a("a");
  StartedApp owner(a, server, ListServerFixture::kUserA, "Анна");
  ASSERT_TRUE(owner.ok());
  const Posted by_file = OwnerPosts(owner, server, "Einkäufe € “Liste”", "Käse €");
  const Posted by_link = OwnerPosts(owner, server, "Список дел", "Молоко");
  const Posted by_pair = OwnerPosts(owner, server, "買い物リスト", "牛乳");
  const Posted by_ref = OwnerPosts(owner, server, "Ταξίδι “Νότος”", "Χάρτης", true);
  ASSERT_FALSE(HasFailure());
  ASSERT_FALSE(by_ref.ref.empty());
  {
    // The owner's last list on its screen: posted, its cell on its line.
    const Seen seen = owner.Screen("frame:list");
    EXPECT_EQ(seen.title, by_ref.title + " - Quarnel") << seen.ToString();
    EXPECT_EQ(seen.status, "'" + by_ref.title + "' posted successfully to Анна") << seen.ToString();
    ASSERT_EQ(seen.lines.size(), 1u) << seen.ToString();
    EXPECT_NE(seen.lines[0].find(by_ref.item), std::string::npos) << seen.ToString();
  }
  // Everything posted: the owner's program ends at once, asking nothing.
  const int asked = owner.State()["asked"].toArray().size();
  EXPECT_EQ(owner.Quit(), 0);
  const QJsonArray at_exit = owner.AskedAtExit();
  for (int i = asked; i < at_exit.size(); ++i)
    ADD_FAILURE() << "the owner was asked " << at_exit[i].toObject()["id"].toInt()
                  << " at the end: " << at_exit[i].toObject()["text"].toString().toStdString();

  Profile b("b");
  StartedApp app(b, server, ListServerFixture::kUserB, "Борис");
  ASSERT_TRUE(app.ok());

  // A reference file given to a second start, by a path relative to where
  // it was started: the running program opens it.
  {
    std::ofstream qnr(b.documents() + "/Einkauf.qnr");
    qnr << "[Info]\nID=" << by_file.pair << "\n";
  }
  EXPECT_EQ(SecondStart(b, {"", "Documents/Einkauf.qnr"}), 0);
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) { return Shows(s, by_file); },
                          "the list of the reference file"));
  ExpectOnScreen(app, by_file);

  // A "quarnel:" link through the desktop entry the program registered,
  // which the desktop names as the handler of the scheme and the files.
  const std::string entry = ReadFile(b.data() + "/applications/quarnel.desktop");
  ASSERT_NE(entry.find("x-scheme-handler/quarnel"), std::string::npos) << entry;
  EXPECT_EQ(DesktopQuery(b, {"query", "default", "x-scheme-handler/quarnel"}), "quarnel.desktop");
  const std::string globs = ReadFile(b.data() + "/mime/globs2");
  EXPECT_NE(globs.find("application/x-quarnel-reference:*.qnr"), std::string::npos) << globs;
  EXPECT_NE(globs.find("application/x-quarnel-list:*.qns"), std::string::npos) << globs;
  std::vector<std::string> open_link = DesktopExec(entry, "quarnel:" + by_link.pair);
  ASSERT_GE(open_link.size(), 2u) << entry;
  EXPECT_EQ(SecondStart(b, open_link), 0);
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) { return Shows(s, by_link); },
                          "the list of the link"));
  ExpectOnScreen(app, by_link);

  // Get List by Reference: "#" and a pair, then the owner's address and a
  // reference name.
  struct ByReference {
    std::string email, name;
    const Posted& list;
  } references[] = {
      {"", "#" + by_pair.pair, by_pair},
      {ListServerFixture::kUserA, by_ref.ref, by_ref},
  };
  for (const ByReference& r : references) {
    app.ScriptShow(ids::kGetListDialog);
    app.Menu("dir", "File", "Get List by Reference...");
    ASSERT_TRUE(app.WaitModal(ids::kGetListDialog));
    app.Type(ids::control(ids::kGetListEmail), r.email);
    app.Type(ids::control(ids::kGetListRefName), r.name);
    app.Click(ids::kOk);
    ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) { return Shows(s, r.list); },
                            "the list got by " + r.name));
    ASSERT_TRUE(app.WaitIdle());
    ExpectOnScreen(app, r.list);
  }
  ASSERT_TRUE(app.WaitIdle());
  QJsonObject st = app.State();
  ASSERT_EQ(ListFrames(st), 4);
  EXPECT_EQ(st["docs"].toArray().size(), 4);
  TakePicture(app, "from-outside", "frame:list", {by_ref.title + " - Quarnel", by_ref.item});

  // A pair the server does not know: the report names it, and nothing
  // stays open for it.
  const std::string unknown = sid + "L999";
  app.ScriptShow(ids::kGetListDialog);
  app.Menu("dir", "File", "Get List by Reference...");
  ASSERT_TRUE(app.WaitModal(ids::kGetListDialog));
  app.Type(ids::control(ids::kGetListRefName), "#" + unknown);
  app.Script(ids::kErrUnknownList, IDOK);
  app.Click(ids::kOk);
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return Asked(s, ids::kErrUnknownList); },
                          "the report of the unknown list"));
  ASSERT_TRUE(app.WaitIdle());
  st = app.State();
  std::string report;
  for (const auto& a : st["asked"].toArray())
    if (a.toObject()["id"].toInt() == ids::kErrUnknownList) report = a.toObject()["text"].toString().toStdString();
  EXPECT_NE(report.find("<H4>Couldn"), std::string::npos) << report;
  EXPECT_NE(report.find("Unknown list (ID " + unknown + ")"), std::string::npos) << report;
  EXPECT_EQ(ListFrames(st), 4);
  EXPECT_EQ(st["docs"].toArray().size(), 4);
  {
    // The box as it showed: the report, and OK alone.
    QJsonObject shown;
    for (const auto& a : st["asked"].toArray())
      if (a.toObject()["id"].toInt() == ids::kErrUnknownList) shown = a.toObject()["shown"].toObject();
    ASSERT_EQ(shown["buttons"].toArray().size(), 1) << "the report was not shown";
    EXPECT_EQ(shown["buttons"][0]["text"].toString(), "OK");
    const QString texts = shown["texts"].toVariant().toStringList().join('\n');
    EXPECT_TRUE(texts.contains("Unknown list (ID " + QString::fromStdString(unknown) + ")"))
        << texts.toStdString();
  }

  // The fetched list's own file through the desktop entry, as a file URL:
  // its window comes up again, from the file.
  for (int i = 0; i < 4; ++i) {
    app.Menu("list", "File", "Close");
    ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) { return ListFrames(s) == 3 - i; },
                            "the list window closed"));
  }
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return s["docs"].toArray().isEmpty(); },
                          "every list closed"));
  // Each fetched list keeps its layout for the next time it opens.
  int views = 0;
  for (const auto& e : std::filesystem::directory_iterator(b.user_folder()))
    views += e.path().extension() == ".qnl" && e.path().filename() != "listdir.qnl";
  EXPECT_EQ(views, 4) << "a fetched list closed without its view state";
  std::string file;
  for (const auto& row : app.State()["dir"].toArray())
    if (row.toObject()["title"].toString().toStdString() == by_file.title)
      file = row.toObject()["filename"].toString().toStdString();
  if (!file.empty() && file[0] != '/') file = b.lists_folder() + "/" + file;
  ASSERT_TRUE(Exists(file)) << file;
  EXPECT_EQ(SecondStart(b, DesktopExec(entry, QUrl::fromLocalFile(QString::fromStdString(file)).toString(QUrl::FullyEncoded).toStdString())), 0);
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) { return Shows(s, by_file); },
                          "the list file opened through the desktop entry"));
  ExpectOnScreen(app, by_file);

  // Links to lists B has now open their files: the pair form, and the form
  // that names the server by its address (which holds slashes itself).
  const std::string list_part = by_ref.pair.substr(by_ref.pair.find('L'));
  for (const auto& [link, list] : {std::pair{"quarnel:" + by_link.pair, by_link},
                                   std::pair{"quarnel://" + server.url() + "/" + list_part, by_ref}}) {
    EXPECT_EQ(SecondStart(b, DesktopExec(entry, link)), 0) << link;
    ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) { return Shows(s, list); }, link));
    ASSERT_TRUE(app.WaitIdle());
    ExpectOnScreen(app, list);
    EXPECT_FALSE(FindDocByPair(app.State(), list.pair)["path"].toString().isEmpty())
        << link << " fetched the list again instead of opening its file";
  }
  // Asking again for a list that is open brings its window up: no second one.
  app.ScriptShow(ids::kGetListDialog);
  app.Menu("dir", "File", "Get List by Reference...");
  ASSERT_TRUE(app.WaitModal(ids::kGetListDialog));
  app.Type(ids::control(ids::kGetListRefName), "#" + by_link.pair);
  app.Click(ids::kOk);
  ASSERT_TRUE(app.WaitIdle());
  st = app.State();
  EXPECT_EQ(ListFrames(st), 3);
  EXPECT_EQ(st["docs"].toArray().size(), 3);
  EXPECT_EQ(app.Quit(), 0);
}

TEST(FromOutside, AStartWithALinkShowsOnlyItsListAndEndsWhenItCannotBeHad) {
  ListServerFixture server;
  ASSERT_TRUE(server.start());
  const std::string sid = server.ask(ListServerFixture::kUserA, "<getserverinfo mark=\"1\"/>").at("id");
  const Posted list = PostAsA(server, sid, "Урок “1” €", "Тетрадь", "urok");
  const Posted other = PostAsA(server, sid, "Урок “2”", "Ручка", "urok2");
  ASSERT_FALSE(HasFailure());
  Profile b("b");
  {
    StartedApp first(b, server, ListServerFixture::kUserB, "Борис");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.Quit(), 0);
  }
  {
    // Started by the link: its list, fetched, and no directory window. No
    // keyring keeps the password here, so it is asked for.
    App app(b);
    app.ScriptShow(ids::kAskPassword);
    ASSERT_TRUE(app.Start({"quarnel:" + list.pair}));
    ASSERT_TRUE(app.WaitModal(ids::kAskPassword));
    app.Type(ids::control(ids::kAskPasswordEdit), server.password(ListServerFixture::kUserB));
    app.Click(ids::kOk);
    ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) { return Shows(s, list); }, "the linked list"));
    ASSERT_TRUE(app.WaitIdle());
    ExpectOnScreen(app, list);
    EXPECT_TRUE(FindFrameOf(app.State(), "dir").isEmpty());
    app.Menu("list", "File", "Close");
    EXPECT_EQ(app.WaitExit(), 0);
  }
  // A start whose link cannot be opened ends: a link that names no list
  // says why; a list to fetch without the password given says nothing more.
  struct Ending {
    std::string link;
    int asked, button;  // the one question, and its answer
    std::string says;
  } endings[] = {
      {"quarnel:" + sid, ids::kErrBadLink, IDOK, "The link does not name a list."},
      {"quarnel://https://elsewhere.example.com/q/L3", ids::kErrNoAccountOnServer, IDOK,
       "None of your accounts is on the server <b>https://elsewhere.example.com/q</b>"},
      {"quarnel:" + other.pair, ids::kAskPassword, IDCANCEL, ""},
  };
  for (const Ending& e : endings) {
    App app(b);
    app.Script(e.asked, e.button);
    ASSERT_TRUE(app.Start({e.link}));
    EXPECT_NE(app.WaitExit(), 0) << e.link;
    std::vector<int> asked;
    std::string said;
    for (const auto& q : app.AskedAtExit()) {
      asked.push_back(q.toObject()["id"].toInt());
      said += q.toObject()["text"].toString().toStdString();
    }
    EXPECT_EQ(asked, std::vector<int>{e.asked}) << e.link;
    EXPECT_NE(said.find(e.says), std::string::npos) << said;
  }
  // A link to a list the server does not know: the password given, the
  // fetch fails and says so, and with no window left the program ends.
  App app(b);
  app.ScriptShow(ids::kAskPassword);
  app.Script(ids::kErrUnknownList, IDOK);
  ASSERT_TRUE(app.Start({"quarnel:" + sid + "L999"}));
  ASSERT_TRUE(app.WaitModal(ids::kAskPassword));
  app.Type(ids::control(ids::kAskPasswordEdit), server.password(ListServerFixture::kUserB));
  app.Click(ids::kOk);
  EXPECT_EQ(app.WaitExit(), 0);
  std::vector<int> asked;
  for (const auto& q : app.AskedAtExit()) asked.push_back(q.toObject()["id"].toInt());
  EXPECT_EQ(asked, (std::vector<int>{ids::kAskPassword, ids::kErrUnknownList}));
}

}  // namespace
}  // namespace e2e
