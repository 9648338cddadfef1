// Sharing: a list given an editor and published on the web, posted; its web
// address shows on the Publishing page and goes to the clipboard, and so
// does the invitation through the message dialog.
#include <signal.h>

#include <functional>
#include <string>

#include <QJsonArray>
#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"
#include "tests/e2e/server_fixture.h"
#include "tests/e2e/sharing.h"

namespace e2e {
namespace {

const std::string kTitle = "Урожай € “Ernte” 収穫";
const std::string kAccount = "Анна €";
const std::string kWebName = "Ernte-2026";
// A display name in quotes may hold the separators.
const std::string kShownB = "Борис “B”, Иванов; 李";

bool Contains(const QString& text, const std::string& part) {
  return text.contains(QString::fromStdString(part));
}

TEST(Share, APublishedListWithAnEditorIsPostedAndItsAddressAndInvitationCopied) {
  ListServerFixture server;
  ASSERT_TRUE(server.start());
  Profile pa("a");
  StartedApp a(pa, server, ListServerFixture::kUserA, kAccount);
  ASSERT_TRUE(a.ok());

  auto rect = [](const QJsonValue& v) {
    const QJsonObject o = v.toObject();
    return QRect(o["x"].toInt(), o["y"].toInt(), o["w"].toInt(), o["h"].toInt());
  };
  // The list window stands over the work area's lower right, where the
  // post's pop-up shows.
  const QRect work = rect(a.State()["screen"]);
  ASSERT_FALSE(work.isEmpty());
  const QRect place(work.x() + work.width() / 3, work.y() + work.height() / 3,
                    work.width() - work.width() / 3, work.height() - work.height() / 3);
  const bool pictures = !ScreenshotDir().empty();
  if (pictures) a.ShootNotice(PicturePath("share-posted"));
  SharedList list =
      MakeSharedList(a, server,
                     {kTitle, "\"" + kShownB + "\" <" + std::string(ListServerFixture::kUserB) + ">",
                      kRoleEditor, true, place});
  ASSERT_FALSE(list.pair.empty());

  // The post's report: a pop-up and the frame's status text.
  QJsonObject st = a.State();
  const std::string report = "'" + kTitle + "' posted successfully to " + kAccount;
  ASSERT_FALSE(st["notices"].toArray().isEmpty());
  EXPECT_TRUE(Contains(st["notices"].toArray().last()["text"].toString(), report))
      << st["notices"].toArray().last()["text"].toString().toStdString();
  EXPECT_EQ(FindFrameOf(st, "list")["status"].toString().toStdString(), report);
  {
    const Seen seen = a.Screen("frame:list");
    EXPECT_EQ(seen.title, kTitle + " - Quarnel") << seen.ToString();
    EXPECT_EQ(seen.status, report) << seen.ToString();
    ExpectNoClippedTexts(a, "frame:list");
  }
  // Read where it stood slid in: over the list window.
  ASSERT_TRUE(a.WaitFor([](const QJsonObject& s) {
    return s["notices"].toArray().last().toObject().contains("on_screen");
  }, "the pop-up slid in"));
  st = a.State();
  const QRect notice = rect(st["notices"].toArray().last()["on_screen"]);
  QRect list_window;
  for (const auto& w : st["windows"].toArray())
    if (w.toObject()["class"].toString() == "CKDListFrame") list_window = rect(w.toObject()["geometry"]);
  EXPECT_TRUE(list_window.contains(notice))
      << "the pop-up at " << notice.x() << "," << notice.y() << " " << notice.width() << "x"
      << notice.height() << " is not over the list window at " << list_window.x() << ","
      << list_window.y() << " " << list_window.width() << "x" << list_window.height();
  if (pictures) {
    // The pop-up over the list window, on one picture of the screen.
    ASSERT_TRUE(a.WaitFor([](const QJsonObject& s) { return !s["shots"].toArray().isEmpty(); },
                          "the pop-up's picture"));
    const QJsonObject shot = a.State()["shots"].toArray().last().toObject();
    EXPECT_TRUE(shot["saved"].toBool());
    CheckPicture("share-posted");
    const QRect screen = rect(shot["geometry"]);
    EXPECT_TRUE(screen.contains(rect(shot["notice"]))) << "the pop-up is not on the picture";
    EXPECT_TRUE(screen.contains(list_window)) << "the list window is not on the picture";
    EXPECT_TRUE(rect(shot["notice"]).intersects(list_window)) << "the picture's pop-up is not over the list";
  }

  // The server publishes it under the address the list now holds, and B
  // may see it as its editor.
  ASSERT_FALSE(list.weburl.empty());
  EXPECT_EQ(list.weburl.rfind(ListServerFixture::kWebUrl, 0), 0u) << list.weburl;
  const qtest::XmlNode as_a = server.list_as(ListServerFixture::kUserA, list.list_id);
  EXPECT_EQ(as_a.at("weburl"), list.weburl);
  // Published: visitors read, and may ask to edit.
  const qtest::XmlNode* visitor = nullptr;
  std::function<void(const qtest::XmlNode&)> find = [&](const qtest::XmlNode& n) {
    for (const qtest::XmlNode& c : n.children) {
      if (c.name == "visitor") visitor = &c;
      find(c);
    }
  };
  find(as_a);
  ASSERT_NE(visitor, nullptr) << "the server has no visitor rights";
  EXPECT_EQ(visitor->at("read"), "allow");
  EXPECT_EQ(visitor->at("edit"), "apply");
  EXPECT_EQ(visitor->at("manage"), "deny");
  const qtest::XmlNode as_b = server.list_as(ListServerFixture::kUserB, list.list_id);
  EXPECT_EQ(as_b.name, "list") << "the editor cannot get the list";
  EXPECT_EQ(ServerRole(as_b, ListServerFixture::kUserB), "editor");
  const qtest::XmlNode* b_user = ServerUser(as_b, ListServerFixture::kUserB);
  ASSERT_NE(b_user, nullptr);
  EXPECT_EQ(b_user->at("disp"), kShownB);

  // The address book's picker shows the users in their wells; OK as they
  // are changes nobody.
  ClickTab(a, "list", "Users");
  {
    // The Users page names both: A among the managers, B as typed among
    // the editors.
    const Seen seen = a.Screen("frame:list");
    const std::string editors = a.Widget(ids::control(ids::kEditorsEdit))["text"].toString().toStdString();
    EXPECT_TRUE(seen.Shows(editors)) << seen.ToString();
    EXPECT_NE(editors.find(kShownB), std::string::npos) << editors;
    EXPECT_NE(editors.find(ListServerFixture::kUserB), std::string::npos) << editors;
    const std::string managers = a.Widget(ids::control(ids::kManagersEdit))["text"].toString().toStdString();
    EXPECT_TRUE(seen.Shows(managers)) << seen.ToString();
    EXPECT_NE(managers.find(ListServerFixture::kUserA), std::string::npos) << managers;
    ExpectNoClippedTexts(a, "frame:list");
  }
  a.ScriptShow(ids::kSelectUsers);
  a.Click(ids::control(ids::kEditorsButton));
  ASSERT_TRUE(a.WaitModal(ids::kSelectUsers));
  EXPECT_TRUE(a.Widget("editors")["text"].toString().contains(QString::fromStdString(kShownB)))
      << a.Widget("editors")["text"].toString().toStdString();
  a.Click("text:OK");
  ASSERT_TRUE(a.WaitIdle());
  QJsonObject doc = FindDocByPair(a.State(), list.pair);
  EXPECT_EQ(RoleIn(doc, ListServerFixture::kUserB), kRoleEditor);
  EXPECT_EQ(RoleIn(doc, ListServerFixture::kUserA), kRoleManager);
  for (const auto& u : doc["users"].toArray()) {
    if (u.toObject()["name"].toString() == ListServerFixture::kUserB) {
      EXPECT_EQ(u.toObject()["disp"].toString().toStdString(), kShownB);
    }
  }
  EXPECT_FALSE(doc["modified"].toBool()) << "the picker changed the users";

  ClickTab(a, "list", "Publishing");
  ASSERT_TRUE(a.WaitIdle());
  EXPECT_TRUE(a.Widget(ids::control(ids::kPublishCheck))["checked"].toBool());
  EXPECT_TRUE(Contains(a.Widget(ids::control(ids::kWebPane))["html"].toString(), list.weburl))
      << a.Widget(ids::control(ids::kWebPane))["html"].toString().toStdString();
  {
    // The web address as the pane shows it; the levels' boxes whole.
    const Seen seen = a.Screen("frame:list");
    EXPECT_TRUE(seen.Shows(list.weburl)) << seen.ToString();
    ExpectNoClippedTexts(a, "frame:list");
  }

  // The name made from the title keeps only ASCII letters: a better one,
  // which the next post gives the list.
  a.ScriptShow(ids::kWebNameDialog);
  ClickLink(a, "frame:list " + ids::control(ids::kWebPane), "app:changeref");
  ASSERT_TRUE(a.WaitModal(ids::kWebNameDialog));
  a.Type(ids::control(ids::kWebNameEdit), kWebName);
  a.Click(ids::kOk);
  ASSERT_TRUE(a.WaitIdle());
  EXPECT_TRUE(a.Widget(ids::control(ids::kWebPane))["html"].toString().contains(
      "takes effect when you post"));
  EXPECT_TRUE(a.Screen("frame:list").Shows("takes effect when you post"))
      << a.Screen("frame:list").ToString();
  // Posted from the tool bar's Post.
  const int notices = a.State()["notices"].toArray().size();
  ClickTool(a, "list", ids::kCmdPost);
  ASSERT_TRUE(a.WaitFor([&](const QJsonObject& s) {
    return s["idle"].toBool() && s["notices"].toArray().size() > notices;
  }, "the update's report"));
  st = a.State();
  EXPECT_TRUE(Contains(st["notices"].toArray().last()["text"].toString(),
                       "'" + kTitle + "' updated successfully"))
      << st["notices"].toArray().last()["text"].toString().toStdString();
  list.weburl = FindDocByPair(st, list.pair)["weburl"].toString().toStdString();
  EXPECT_EQ(list.weburl, std::string(ListServerFixture::kWebUrl) + kWebName);
  EXPECT_EQ(server.list_as(ListServerFixture::kUserA, list.list_id).at("weburl"), list.weburl);
  EXPECT_FALSE(a.Widget(ids::control(ids::kWebPane))["html"].toString().contains(
      "takes effect when you post"));
  {
    const Seen seen = a.Screen("frame:list");
    EXPECT_TRUE(seen.Shows(list.weburl)) << seen.ToString();
    EXPECT_EQ(seen.status, "'" + kTitle + "' updated successfully") << seen.ToString();
  }

  a.Script(ids::kWebUrlCopied, IDOK);
  ClickLink(a, "frame:list " + ids::control(ids::kWebPane), "app:copyweburl");
  ASSERT_TRUE(a.WaitFor([](const QJsonObject& s) {
    return s["idle"].toBool() && Asked(s, ids::kWebUrlCopied);
  }, "the web address copied"));
  st = a.State();
  EXPECT_EQ(st["clipboard"].toString().toStdString(), list.weburl);
  EXPECT_TRUE(Contains(st["asked"].toArray().last()["text"].toString(), list.weburl));

  a.ScriptShow(ids::kMessageText);
  ClickLink(a, "frame:list " + ids::control(ids::kWebPane), "app:gensample");
  ASSERT_TRUE(a.WaitModal(ids::kMessageText));
  const QString invitation = a.Widget(ids::control(ids::kMessageTextEdit))["text"].toString();
  for (const std::string& part : {kTitle, list.weburl, kAccount})
    EXPECT_TRUE(Contains(invitation, part)) << part << " is not in " << invitation.toStdString();
  EXPECT_FALSE(invitation.contains('$')) << invitation.toStdString();
  // The name stands on a line of its own under the greeting.
  EXPECT_TRUE(invitation.endsWith(QString::fromStdString("Regards,\n\n" + std::string(kAccount))))
      << invitation.toStdString();
  a.Click(ids::kOk);
  ASSERT_TRUE(a.WaitIdle());
  EXPECT_EQ(a.State()["clipboard"].toString(), invitation);
  EXPECT_EQ(a.Quit(), 0);
}

// A server that stops answering: the post waits with Cancel in the status
// bar, and Cancel ends it, said in the status bar and the log alone. Exit
// while a post waits ends it too, and the box says it was cancelled, not
// that the connection failed; the change stays in the list's file.
TEST(Share, APostWaitingForAServerThatHangsIsCancelledOrEndedByExit) {
  ListServerFixture server;
  ASSERT_TRUE(server.start());
  Profile pa("a");
  StartedApp a(pa, server, ListServerFixture::kUserA, kAccount);
  ASSERT_TRUE(a.ok());
  ShareOptions options{kTitle, ListServerFixture::kUserB, kRoleEditor, false};
  options.cell = "Äpfel";
  const SharedList list = MakeSharedList(a, server, options);
  ASSERT_FALSE(list.pair.empty());

  ASSERT_EQ(kill(server.process().pid(), SIGSTOP), 0);
  // A stopped server would hold up the fixture's end after a failure.
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{server.process().pid()};
  const QJsonObject grid = a.Widget("frame:list grid");
  a.ClickCell("frame:list grid", grid["lines"].toInt(), VieldOf(grid, "Item"));
  a.Type("frame:list celleditor", "Birnen");
  a.Key("frame:list celleditor", "Return");
  ASSERT_TRUE(a.WaitIdle());
  // Cancel clicked the moment it shows, and again once the request is
  // under way: either ends the post well before the transfer's own stall
  // limit (60 s).
  for (const bool at_once : {true, false}) {
    SCOPED_TRACE(at_once ? "Cancel clicked at once" : "Cancel clicked while the request runs");
    ClickTool(a, "list", ids::kCmdPost);
    ASSERT_TRUE(a.WaitFor([&](const QJsonObject& s) {
      return (at_once || s["threads"].toInt() > 0) &&
             a.Widget("frame:list cancelrequest")["visible"].toBool();
    }, "Cancel in the status bar while the post waits"));
    a.Click("frame:list cancelrequest");
    ASSERT_TRUE(a.WaitFor([&](const QJsonObject& s) {
      return s["idle"].toBool() && FindFrameOf(s, "list")["status"].toString().toStdString() ==
                                       "Posting '" + kTitle + "' was cancelled";
    }, "the cancelled post in the status bar", 20000));
    EXPECT_FALSE(a.Widget("frame:list cancelrequest")["visible"].toBool());
  }
  // The log keeps both, with the code of a cancel.
  int logged = 0;
  for (const std::string& m : LogMessages(a, "list"))
    logged += m == "error 1004: Posting '" + kTitle + "' was cancelled";
  EXPECT_EQ(logged, 2);

  auto post_waits = [&] {
    ClickTool(a, "list", ids::kCmdPost);
    return a.WaitFor([&](const QJsonObject& s) {
      return s["threads"].toInt() > 0 && a.Widget("frame:list cancelrequest")["visible"].toBool();
    }, "Cancel in the status bar while the post waits");
  };

  ASSERT_TRUE(post_waits());
  a.ScriptShow(ids::kErrCancelled);
  a.Menu("list", "File", "Exit");
  const bool boxed = a.WaitModal(ids::kErrCancelled);
  kill(server.process().pid(), SIGCONT);
  ASSERT_TRUE(boxed);
  const Seen seen = a.Screen();
  EXPECT_TRUE(seen.Shows("Posting '" + kTitle + "' was cancelled")) << seen.ToString();
  EXPECT_TRUE(seen.Shows("cancelled before the list server answered")) << seen.ToString();
  EXPECT_FALSE(seen.Shows("check your connection")) << seen.ToString();
  a.Click(ids::kOk);
  EXPECT_EQ(a.WaitExit(), 0);
  EXPECT_NE(ReadFile(list.path).find("Birnen"), std::string::npos) << "the change was not kept";
}

}  // namespace
}  // namespace e2e
