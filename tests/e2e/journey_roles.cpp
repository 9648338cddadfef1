// Roles: a reader may look but not change; a manager who strikes himself
// from the managers is asked first and stays one on No; a reader made a
// manager may change the users after the retrieve that brings it.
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
  // A reader may still retrieve: nothing new has come.
  const int before = b.State()["notices"].toArray().size();
  b.Run(ids::kCmdRetrieve, "list");
  ASSERT_TRUE(b.WaitFor([&](const QJsonObject& s) {
    return s["idle"].toBool() && s["notices"].toArray().size() > before;
  }, "the retrieve's report"));
  const std::string nothing_new = "No updates for '" + kTitle + "' are available";
  QJsonObject st = b.State();
  EXPECT_NE(st["notices"].toArray().last()["text"].toString().toStdString().find(nothing_new),
            std::string::npos)
      << st["notices"].toArray().last()["text"].toString().toStdString();
  EXPECT_EQ(FindFrameOf(st, "list")["status"].toString().toStdString(), nothing_new);

  EXPECT_TRUE(b.Command(ids::kCmdRetrieve, "list")["enabled"].toBool());
  // A reader's Post is off, with the reason in its tip.
  const QJsonObject post = b.Command(ids::kCmdPost, "list");
  EXPECT_FALSE(post["enabled"].toBool());
  EXPECT_EQ(post["reason"].toInt(), ids::kReasonNotEditor);
  EXPECT_NE(post["tip"].toString().toStdString().find("Only editors and managers may post"),
            std::string::npos) << post["tip"].toString().toStdString();
  // Nor does the command go out when asked all the same.
  const int notices = b.State()["notices"].toArray().size();
  b.Run(ids::kCmdPost, "list");
  ASSERT_TRUE(b.WaitIdle());
  EXPECT_EQ(b.State()["notices"].toArray().size(), notices);

  // The Users and Publishing pages show the list and change nothing.
  b.Page(ids::kPageUsers, "list");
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
  TakePicture(b, "roles-reader-users", "frame:list");
  b.Page(ids::kPagePublish, "list");
  ASSERT_TRUE(b.WaitIdle());
  for (int id : {ids::kPublishCheck, ids::kReadLevel, ids::kEditLevel, ids::kManageLevel})
    EXPECT_FALSE(b.Widget(ids::control(id))["enabled"].toBool()) << id;
  EXPECT_TRUE(b.Widget(ids::control(ids::kVisitorsPane))["html"].toString().contains(
      "Only a manager of the"));

  // A strikes A's own address from the managers: asked, and No keeps A.
  a.Page(ids::kPageUsers, "list");
  a.Script(ids::kRemoveSelfQuestion, IDNO);
  a.Type(ids::control(ids::kManagersEdit), "");
  a.Page(ids::kPageSummary, "list");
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
  a.Page(ids::kPageUsers, "list");
  EXPECT_NE(a.Widget(ids::control(ids::kManagersEdit))["text"].toString().toStdString().find(
                ListServerFixture::kUserA),
            std::string::npos)
      << "the managers' edit does not show A again";
  a.Run(ids::kCmdPost, "list");
  ASSERT_TRUE(a.WaitIdle());
  qtest::XmlNode listed = server.list_as(ListServerFixture::kUserA, list.list_id);
  EXPECT_EQ(ServerRole(listed, ListServerFixture::kUserA), "manager");

  // A makes B a manager too; B's pages open up with the retrieve that
  // brings it, while B looks at them.
  a.Type(ids::control(ids::kManagersEdit),
         "Анна € <" + std::string(ListServerFixture::kUserA) + ">; " + ListServerFixture::kUserB);
  a.Page(ids::kPageSummary, "list");
  const int a_notices = a.State()["notices"].toArray().size();
  a.Run(ids::kCmdPost, "list");
  ASSERT_TRUE(a.WaitFor([&](const QJsonObject& s) {
    return s["idle"].toBool() && s["notices"].toArray().size() > a_notices;
  }, "A's update posted"));
  listed = server.list_as(ListServerFixture::kUserA, list.list_id);
  EXPECT_EQ(ServerRole(listed, ListServerFixture::kUserB), "manager");
  b.Page(ids::kPageUsers, "list");
  const int b_notices = b.State()["notices"].toArray().size();
  b.Run(ids::kCmdRetrieve, "list");
  ASSERT_TRUE(b.WaitFor([&](const QJsonObject& s) {
    return s["idle"].toBool() && s["notices"].toArray().size() > b_notices;
  }, "B's retrieve"));
  EXPECT_EQ(FindDocByPair(b.State(), list.pair)["my_role"].toInt(), kRoleManager);
  for (int id : {ids::kManagersEdit, ids::kEditorsEdit, ids::kReadersEdit})
    EXPECT_TRUE(b.Widget(ids::control(id))["enabled"].toBool()) << id;
  b.Page(ids::kPagePublish, "list");
  ASSERT_TRUE(b.WaitIdle());
  EXPECT_TRUE(b.Widget(ids::control(ids::kPublishCheck))["enabled"].toBool());

  EXPECT_EQ(b.Quit(), 0);
  EXPECT_EQ(a.Quit(), 0);
}

}  // namespace
}  // namespace e2e
