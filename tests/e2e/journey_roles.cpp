// Roles: a reader may look but not change; a manager who strikes himself
// from the managers is asked first and stays one on No; a reader made a
// manager may change the users after the retrieve that brings it.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"
#include "tests/e2e/server_fixture.h"
#include "tests/e2e/sharing.h"

namespace e2e {
namespace {

const std::string kTitle = "Роли € “Rollen” 役割";

TEST(Roles, AReaderCannotPostOrManageAndAManagerKeepsHimselfOnNo) {
  ListServerFixture server;
  ASSERT_TRUE(server.start());
  Profile pa("a"), pb("b");
  StartedApp a(pa, server, ListServerFixture::kUserA, "Анна €");
  ASSERT_TRUE(a.ok());
  StartedApp b(pb, server, ListServerFixture::kUserB, "Борис “B”");
  ASSERT_TRUE(b.ok());

  const SharedList list =
      MakeSharedList(a, server, {kTitle, ListServerFixture::kUserB, kRoleReader, false});
  ASSERT_FALSE(list.pair.empty());
  ASSERT_TRUE(GetSharedList(b, list));
  QJsonObject doc = FindDocByPair(b.State(), list.pair);
  EXPECT_EQ(doc["list_title"].toString().toStdString(), kTitle);
  bool in_dir = false;
  for (const auto& row : b.State()["dir"].toArray())
    in_dir = in_dir || (row.toObject()["pair"].toString().toStdString() == list.pair &&
                        row.toObject()["title"].toString().toStdString() == kTitle);
  EXPECT_TRUE(in_dir) << "B's directory does not list the shared list";
  EXPECT_EQ(doc["my_role"].toInt(), kRoleReader);
  {
    // B's window of the list: its title, and A's empty list.
    const Seen seen = b.Screen("frame:list");
    EXPECT_EQ(seen.title, kTitle + " - Quarnel") << seen.ToString();
    EXPECT_TRUE(seen.lines.empty()) << seen.ToString();
  }
  // A reader may still retrieve (the List menu's Retrieve): nothing new
  // has come.
  const int before = b.State()["notices"].toArray().size();
  b.Menu("list", "List", "Retrieve");
  ASSERT_TRUE(b.WaitFor([&](const QJsonObject& s) {
    return s["idle"].toBool() && s["notices"].toArray().size() > before;
  }, "the retrieve's report"));
  const std::string nothing_new = "No updates for '" + kTitle + "' are available";
  QJsonObject st = b.State();
  EXPECT_NE(st["notices"].toArray().last()["text"].toString().toStdString().find(nothing_new),
            std::string::npos)
      << st["notices"].toArray().last()["text"].toString().toStdString();
  EXPECT_EQ(FindFrameOf(st, "list")["status"].toString().toStdString(), nothing_new);
  EXPECT_EQ(b.Screen("frame:list").status, nothing_new);

  EXPECT_TRUE(b.Command(ids::kCmdRetrieve, "list")["enabled"].toBool());
  // The tool bar shows Post greyed and Retrieve lit.
  EXPECT_TRUE(b.WaitFor([&](const QJsonObject&) {
    return !b.Widget("frame:list text:Post List")["enabled"].toBool() &&
           b.Widget("frame:list text:Retrieve")["enabled"].toBool();
  }, "the reader's tool bar: Post greyed, Retrieve lit"));
  // A reader's Post is off, with the reason in its tip.
  const QJsonObject post = b.Command(ids::kCmdPost, "list");
  EXPECT_FALSE(post["enabled"].toBool());
  EXPECT_EQ(post["reason"].toInt(), ids::kReasonNotEditor);
  EXPECT_NE(post["tip"].toString().toStdString().find("Only editors and managers may post"),
            std::string::npos) << post["tip"].toString().toStdString();
  // Nor does the command go out when it comes all the same: a person
  // cannot send a greyed command, so it goes by the program's command path.
  const int notices = b.State()["notices"].toArray().size();
  b.Run(ids::kCmdPost, "list");
  ASSERT_TRUE(b.WaitIdle());
  EXPECT_EQ(b.State()["notices"].toArray().size(), notices);

  // The Users and Publishing pages show the list and change nothing.
  // B's window brought to the front, over A's.
  b.Activate("frame:list");
  ClickTab(b, "list", "Users");
  ASSERT_TRUE(b.WaitIdle());
  for (int id : {ids::kManagersEdit, ids::kEditorsEdit, ids::kReadersEdit, ids::kManagersButton,
                 ids::kEditorsButton, ids::kReadersButton}) {
    const QJsonObject w = b.Widget(ids::control(id));
    EXPECT_TRUE(w["ok"].toBool()) << id;
    EXPECT_FALSE(w["enabled"].toBool()) << id;
  }
  EXPECT_NE(b.Widget(ids::control(ids::kReadersEdit))["text"].toString().toStdString().find(
                ListServerFixture::kUserB),
            std::string::npos);
  EXPECT_NE(b.Widget(ids::control(ids::kManagersEdit))["text"].toString().toStdString().find(
                ListServerFixture::kUserA),
            std::string::npos);
  EXPECT_TRUE(b.Widget(ids::control(ids::kUsersPane))["html"].toString().contains(
      "Only a manager of the list can"));
  {
    const Seen seen = b.Screen("frame:list");
    EXPECT_TRUE(seen.Shows("Managers :") && seen.Shows("Editors :") && seen.Shows("Readers :"))
        << seen.ToString();
    EXPECT_TRUE(seen.Shows("Only a manager of the list can")) << seen.ToString();
    EXPECT_TRUE(std::any_of(seen.texts.begin(), seen.texts.end(), [](const std::string& t) {
      return t.find(ListServerFixture::kUserB) != std::string::npos;
    })) << "B is not shown among the users: " << seen.ToString();
    ExpectNoClippedTexts(b, "frame:list");
  }
  TakePicture(b, "roles-reader-users", "frame:list");
  ClickTab(b, "list", "Publishing");
  ASSERT_TRUE(b.WaitIdle());
  for (int id : {ids::kPublishCheck, ids::kReadLevel, ids::kEditLevel, ids::kManageLevel})
    EXPECT_FALSE(b.Widget(ids::control(id))["enabled"].toBool()) << id;
  EXPECT_TRUE(b.Widget(ids::control(ids::kVisitorsPane))["html"].toString().contains(
      "Only a manager of the"));
  EXPECT_TRUE(b.Screen("frame:list").Shows("Only a manager of the"))
      << b.Screen("frame:list").ToString();
  ExpectNoClippedTexts(b, "frame:list");

  // A strikes A's own address from the managers: asked, and No keeps A.
  a.Activate("frame:list");
  ClickTab(a, "list", "Users");
  a.Script(ids::kRemoveSelfQuestion, IDNO);
  Retype(a, ids::kManagersEdit, "");
  if (HasFatalFailure()) return;
  ClickTab(a, "list", "Summary");
  ASSERT_TRUE(a.WaitFor([](const QJsonObject& s) { return Asked(s, ids::kRemoveSelfQuestion); },
                        "the question whether to remove oneself"));
  ASSERT_TRUE(a.WaitIdle());
  QJsonObject asked;
  for (const auto& q : a.State()["asked"].toArray())
    if (q.toObject()["id"].toInt() == ids::kRemoveSelfQuestion) asked = q.toObject();
  EXPECT_TRUE(asked["text"].toString().contains(QString::fromStdString(kTitle)))
      << asked["text"].toString().toStdString();
  doc = FindDocByPair(a.State(), list.pair);
  EXPECT_EQ(RoleIn(doc, ListServerFixture::kUserA), kRoleManager);
  EXPECT_EQ(RoleIn(doc, ListServerFixture::kUserB), kRoleReader);
  ClickTab(a, "list", "Users");
  EXPECT_NE(a.Widget(ids::control(ids::kManagersEdit))["text"].toString().toStdString().find(
                ListServerFixture::kUserA),
            std::string::npos)
      << "the managers' edit does not show A again";
  a.Menu("list", "List", "Post");
  ASSERT_TRUE(a.WaitIdle());
  qtest::XmlNode listed = server.list_as(ListServerFixture::kUserA, list.list_id);
  EXPECT_EQ(ServerRole(listed, ListServerFixture::kUserA), "manager");

  // A makes B a manager too; B's pages open up with the retrieve that
  // brings it, while B looks at them.
  Retype(a, ids::kManagersEdit,
         "Анна € <" + std::string(ListServerFixture::kUserA) + ">; " + ListServerFixture::kUserB);
  if (HasFatalFailure()) return;
  ClickTab(a, "list", "Summary");
  const int a_notices = a.State()["notices"].toArray().size();
  ClickTool(a, "list", ids::kCmdPost);
  ASSERT_TRUE(a.WaitFor([&](const QJsonObject& s) {
    return s["idle"].toBool() && s["notices"].toArray().size() > a_notices;
  }, "A's update posted"));
  listed = server.list_as(ListServerFixture::kUserA, list.list_id);
  EXPECT_EQ(ServerRole(listed, ListServerFixture::kUserB), "manager");
  EXPECT_EQ(a.Screen("frame:list").status, "'" + kTitle + "' updated successfully")
      << a.Screen("frame:list").ToString();
  // B's window brought to the front, over A's.
  b.Activate("frame:list");
  ClickTab(b, "list", "Users");
  const int b_notices = b.State()["notices"].toArray().size();
  ClickTool(b, "list", ids::kCmdRetrieve);
  ASSERT_TRUE(b.WaitFor([&](const QJsonObject& s) {
    return s["idle"].toBool() && s["notices"].toArray().size() > b_notices;
  }, "B's retrieve"));
  EXPECT_EQ(FindDocByPair(b.State(), list.pair)["my_role"].toInt(), kRoleManager);
  for (int id : {ids::kManagersEdit, ids::kEditorsEdit, ids::kReadersEdit})
    EXPECT_TRUE(b.Widget(ids::control(id))["enabled"].toBool()) << id;
  {
    // On B's screen: the retrieval reported, the note for non-managers
    // gone, B among the managers.
    const Seen seen = b.Screen("frame:list");
    EXPECT_EQ(seen.status, "'" + kTitle + "' retrieved successfully") << seen.ToString();
    EXPECT_FALSE(seen.Shows("Only a manager of the list can")) << seen.ToString();
    const std::string managers =
        b.Widget(ids::control(ids::kManagersEdit))["text"].toString().toStdString();
    EXPECT_TRUE(seen.Shows(managers)) << seen.ToString();
    EXPECT_NE(managers.find(ListServerFixture::kUserB), std::string::npos) << managers;
  }
  ClickTab(b, "list", "Publishing");
  ASSERT_TRUE(b.WaitIdle());
  EXPECT_TRUE(b.Widget(ids::control(ids::kPublishCheck))["enabled"].toBool());
  EXPECT_FALSE(b.Screen("frame:list").Shows("Only a manager of the"))
      << b.Screen("frame:list").ToString();
  ExpectNoClippedTexts(b, "frame:list");

  EXPECT_EQ(b.Quit(), 0);
  EXPECT_EQ(a.Quit(), 0);
}

}  // namespace
}  // namespace e2e
