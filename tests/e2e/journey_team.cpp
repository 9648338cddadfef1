// A small team on one list: what each member is told when their changes
// meet. Another member's row that a check brings is news even under one's
// own newer post; a member who resigns keeps a copy of their own, which a
// post shares with nobody.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QStringList>

#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"
#include "tests/e2e/server_fixture.h"
#include "tests/e2e/sharing.h"

namespace e2e {
namespace {

const std::string kTitle = "Team € “Liste”";
const std::string kDispA = "Анна €";
const std::string kDispB = "Бора “B”";

// A and B on one server, A's list shared with B as an editor and posted.
class Team : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    app_a = std::make_unique<StartedApp>(pa, server, ListServerFixture::kUserA, kDispA);
    ASSERT_TRUE(app_a->ok());
    app_b = std::make_unique<StartedApp>(pb, server, ListServerFixture::kUserB, kDispB);
    ASSERT_TRUE(app_b->ok());
    list = MakeSharedList(*app_a, server, {kTitle, ListServerFixture::kUserB, kRoleEditor, false});
    ASSERT_FALSE(list.pair.empty());
  }

  ListServerFixture server;
  Profile pa{"a"}, pb{"b"};
  std::unique_ptr<StartedApp> app_a, app_b;
  SharedList list;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string EditText(App& app, int control) {
  return app.Widget("frame:list " + ids::control(control))["text"].toString().toStdString();
}

// The Item cells of a document's rows.
std::vector<std::string> Items(const QJsonObject& doc) {
  const QJsonArray columns = doc["columns"].toArray();
  const int item = static_cast<int>(columns.toVariantList().indexOf("Item"));
  std::vector<std::string> out;
  for (const auto& row : doc["rows"].toArray())
    out.push_back(row.toArray().at(item).toString().toStdString());
  return out;
}

// The Item cell of a line opened by a double click, its text retyped and
// written with Return.
void TypeOver(App& app, int line, const std::string& text) {
  app.Activate("frame:list");
  app.ClickCell("frame:list grid", line, VieldOf(app.Widget("frame:list grid"), "Item"), true);
  ASSERT_TRUE(app.Widget("frame:list celleditor")["visible"].toBool()) << "no cell editor";
  app.Type("frame:list celleditor", text);
  app.Key("frame:list celleditor", "Return");
  ASSERT_TRUE(app.WaitIdle());
}

// The cell of My Lists' line for title under the column of that caption,
// as the window shows them; "?" when either is not on screen.
std::string DirCellSeen(App& app, const std::string& title, const std::string& caption) {
  const Seen seen = app.Screen("frame:dir");
  const auto at = std::find(seen.captions.begin(), seen.captions.end(), caption);
  if (at == seen.captions.end()) return "?";
  for (const std::string& line : seen.lines) {
    const QStringList cells = QString::fromStdString(line).split('\t');
    if (cells.contains(QString::fromStdString(title)) && cells.size() > at - seen.captions.begin())
      return cells[static_cast<int>(at - seen.captions.begin())].toStdString();
  }
  return "?";
}

bool RetrieveByTool(App& app) {
  const int notices = app.State()["notices"].toArray().size();
  ClickTool(app, "list", ids::kCmdRetrieve);
  return app.WaitFor([&](const QJsonObject& s) {
    return s["idle"].toBool() && s["notices"].toArray().size() > notices;
  }, "the retrieve's report");
}

TEST_F(Team, ANewRowUnderOnesOwnPostIsNewsAndAResignedCopyIsOnesOwn) {
  StartedApp& a = *app_a;
  StartedApp& b = *app_b;
  ASSERT_TRUE(GetSharedList(b, list));

  // A posts a row; B, not having checked, posts one of his own over it.
  TypeNewRow(a, "von A");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PostByTool(a));
  TypeNewRow(b, "von B");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PostByTool(b));

  // B's check brings A's row: it is news, though B's post is the newest.
  b.Menu("dir", "Lists", "Check for Updates");
  ASSERT_TRUE(b.WaitFor([&](const QJsonObject& s) {
    return s["idle"].toBool() && RowTexts(FindDocByPair(s, list.pair)).size() == 2u;
  }, "A's row in B's list"));
  ASSERT_TRUE(b.WaitIdle());
  EXPECT_TRUE(DirRow(b.State(), kTitle)["is_new"].toBool()) << "My Lists marks nothing new";
  {
    const std::string html = UpdatesHtml(b);
    const std::string found = html.substr(0, html.find("Found earlier"));
    EXPECT_TRUE(Contains(found, "list:" + list.pair)) << html;
    const Seen seen = b.Screen("frame:dir");
    EXPECT_TRUE(seen.Shows(kTitle)) << seen.ToString();
  }

  // B resigns and keeps a copy: its only user is B, its manager.
  b.Script(ids::kResignWarning, IDOK);
  b.Menu("list", "List", "Resign and Keep Copy");
  const std::string copy_title = kTitle + " (Local Copy)";
  ASSERT_TRUE(b.WaitFor([&](const QJsonObject& s) {
    return s["idle"].toBool() && !FindDoc(s, copy_title).isEmpty();
  }, "the copy"));
  QJsonObject copy = FindDoc(b.State(), copy_title);
  EXPECT_EQ(copy["users"].toArray().size(), 1) << "the copy keeps the members B left";
  EXPECT_EQ(RoleIn(copy, ListServerFixture::kUserB), kRoleManager);
  EXPECT_EQ(RoleIn(copy, ListServerFixture::kUserA), 0);
  // My Lists' Updates page has no line for the copy, empty or not.
  {
    const std::string html = UpdatesHtml(b);
    EXPECT_FALSE(Contains(html, "Posted , updated")) << html;
    EXPECT_FALSE(Contains(html, copy["pair"].toString().toStdString())) << html;
  }
  ClickTab(b, "list", "Users");
  ASSERT_TRUE(b.WaitIdle());
  EXPECT_TRUE(Contains(EditText(b, ids::kManagersEdit), ListServerFixture::kUserB))
      << EditText(b, ids::kManagersEdit);
  for (int id : {ids::kManagersEdit, ids::kEditorsEdit, ids::kReadersEdit})
    EXPECT_FALSE(Contains(EditText(b, id), ListServerFixture::kUserA)) << id << ": " << EditText(b, id);
  EXPECT_FALSE(b.Screen("frame:list").Shows(ListServerFixture::kUserA)) << b.Screen("frame:list").ToString();

  // Its first post makes a list of B's own, which A never hears of.
  ClickTab(b, "list", "Summary");
  ASSERT_TRUE(PostByTool(b));
  copy = FindDoc(b.State(), copy_title);
  ASSERT_TRUE(copy["posted"].toBool()) << b.Screen("frame:list").ToString();
  const std::string pair = copy["pair"].toString().toStdString();
  const qtest::XmlNode posted = server.list_as(ListServerFixture::kUserB, pair.substr(pair.find('L')));
  EXPECT_EQ(ServerRole(posted, ListServerFixture::kUserB), "manager");
  EXPECT_EQ(ServerUser(posted, ListServerFixture::kUserA), nullptr) << "the copy went to A";
  a.Menu("dir", "Lists", "Check for Updates");
  ASSERT_TRUE(a.WaitIdle());
  EXPECT_FALSE(Contains(UpdatesHtml(a), copy_title)) << UpdatesHtml(a);
  EXPECT_TRUE(DirRow(a.State(), copy_title).isEmpty());

  EXPECT_EQ(b.Quit(), 0);
  EXPECT_EQ(a.Quit(), 0);
}

TEST_F(Team, SeveralCellsAreAskedForAndADemotedEditorOrAReaderKeepsChangesHere) {
  StartedApp& a = *app_a;
  StartedApp& b = *app_b;
  for (const char* item : {"eins", "zwei", "drei"}) {
    TypeNewRow(a, item);
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(PostByTool(a));
  ASSERT_TRUE(GetSharedList(b, list));
  ASSERT_EQ(Items(FindDocByPair(b.State(), list.pair)), (std::vector<std::string>{"eins", "zwei", "drei"}));

  // All rows chosen, then typing: asked before three cells change; No
  // changes the one typed into.
  const int item = VieldOf(b.Widget("frame:list grid"), "Item");
  b.ClickCell("frame:list grid", 0, item);
  b.Press("Escape");
  b.Press("Ctrl+A");
  ASSERT_TRUE(b.WaitFor([&](const QJsonObject&) { return Contains(b.Screen("frame:list").status, "3 "); },
                        "three lines chosen"))
      << b.Screen("frame:list").status;
  b.Script(ids::kChangeAllQuestion, IDNO);
  b.Write("neu");
  b.Press("Return");
  ASSERT_TRUE(b.WaitFor([](const QJsonObject& s) { return s["idle"].toBool() && Asked(s, ids::kChangeAllQuestion); },
                        "the question before changing the selected cells"));
  EXPECT_EQ(Items(FindDocByPair(b.State(), list.pair)), (std::vector<std::string>{"neu", "zwei", "drei"}));

  // A makes B a reader; B's post of that edit is refused, and Post stays
  // off after it.
  ClickTab(a, "list", "Users");
  Retype(a, ids::kEditorsEdit, "");
  if (HasFatalFailure()) return;
  Retype(a, ids::kReadersEdit, ListServerFixture::kUserB);
  if (HasFatalFailure()) return;
  ClickTab(a, "list", "Summary");
  ASSERT_TRUE(PostByTool(a));
  ASSERT_EQ(ServerRole(server.list_as(ListServerFixture::kUserA, list.list_id), ListServerFixture::kUserB),
            "reader");
  b.Script(ids::kErrReaderCantUpdate, IDOK);
  ASSERT_TRUE(PostByTool(b));
  ASSERT_TRUE(Asked(b.State(), ids::kErrReaderCantUpdate));
  EXPECT_FALSE(b.Command(ids::kCmdPost, "list")["enabled"].toBool()) << "Post lit after the refusal";
  EXPECT_EQ(Items(FindDocByPair(b.State(), list.pair))[0], "neu") << "the refused edit is gone";

  // The retrieve brings the role: a reader's edits are kept and B is told
  // once that they stay here; the grey Post's tip is whole.
  ASSERT_TRUE(RetrieveByTool(b));
  ASSERT_EQ(FindDocByPair(b.State(), list.pair)["my_role"].toInt(), kRoleReader);
  const QJsonObject post = b.Widget("frame:list text:Post List");
  EXPECT_FALSE(post["enabled"].toBool());
  EXPECT_TRUE(post["tip"].toString().contains("Only editors and managers may post changes"))
      << post["tip"].toString().toStdString();
  TypeNewRow(b, "vier");
  if (HasFatalFailure()) return;
  const std::string told = "stay on this computer";
  ASSERT_TRUE(b.WaitFor([&](const QJsonObject&) { return Contains(b.Screen("frame:list").status, told); },
                        "B told that the changes stay here"));
  EXPECT_EQ(Items(FindDocByPair(b.State(), list.pair)).back(), "vier");
  TypeNewRow(b, "fünf");
  if (HasFatalFailure()) return;
  EXPECT_FALSE(Contains(b.Screen("frame:list").status, told)) << "told again";

  EXPECT_EQ(b.Quit(), 0);
  EXPECT_EQ(a.Quit(), 0);
}

TEST_F(Team, AMemberRemovedIsToldSoOnceAndMayKeepACopy) {
  StartedApp& a = *app_a;
  StartedApp& b = *app_b;
  ASSERT_TRUE(GetSharedList(b, list));
  b.Menu("dir", "Lists", "Check for Updates");
  ASSERT_TRUE(b.WaitIdle());
  EXPECT_EQ(DirCellSeen(b, kTitle, "Role"), "editor") << b.Screen("frame:dir").ToString();

  ClickTab(a, "list", "Users");
  Retype(a, ids::kEditorsEdit, "");
  if (HasFatalFailure()) return;
  ClickTab(a, "list", "Summary");
  ASSERT_TRUE(PostByTool(a));
  const std::string left = ServerRole(server.list_as(ListServerFixture::kUserA, list.list_id),
                                      ListServerFixture::kUserB);
  ASSERT_TRUE(left.empty() || left == "none") << left;

  // One word that B was removed, by A; nothing of an update or a refusal.
  const std::string removed = "You were removed from '" + kTitle + "' by " + ListServerFixture::kUserA;
  for (int check = 0; check < 2; ++check) {
    b.Menu("dir", "Lists", "Check for Updates");
    ASSERT_TRUE(b.WaitIdle());
    const Seen seen = b.Screen("frame:dir");
    std::string pane;
    for (const std::string& p : seen.panes) pane += p;
    EXPECT_EQ(Contains(pane, removed), check == 0) << check << ": " << seen.ToString();
    EXPECT_FALSE(Contains(pane, "Updated by")) << seen.ToString();
    EXPECT_FALSE(Contains(pane, "do not have permission")) << seen.ToString();
    EXPECT_FALSE(DirRow(b.State(), kTitle)["is_new"].toBool());
  }
  // My Lists shows it no longer shared; Resign and Keep Copy keeps it.
  EXPECT_EQ(DirCellSeen(b, kTitle, "Role"), "none") << b.Screen("frame:dir").ToString();
  EXPECT_EQ(FindDocByPair(b.State(), list.pair)["my_role"].toInt(), kRoleNone);
  EXPECT_FALSE(b.Command(ids::kCmdPost, "list")["enabled"].toBool());
  b.Script(ids::kResignWarning, IDOK);
  b.Menu("list", "List", "Resign and Keep Copy");
  ASSERT_TRUE(b.WaitFor([&](const QJsonObject& s) {
    return s["idle"].toBool() && !FindDoc(s, kTitle + " (Local Copy)").isEmpty();
  }, "the copy"));
  EXPECT_TRUE(DirRow(b.State(), kTitle + " (Local Copy)")["local"].toBool());

  EXPECT_EQ(b.Quit(), 0);
  EXPECT_EQ(a.Quit(), 0);
}

TEST_F(Team, WhereBothChangeACellTheNewestActWinsAndEachIsTold) {
  StartedApp& a = *app_a;
  StartedApp& b = *app_b;
  TypeNewRow(a, "eins");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PostByTool(a));
  ASSERT_TRUE(GetSharedList(b, list));

  // B changes the first row and has not posted; A changes it too, and posts.
  TypeOver(b, 0, "von B");
  if (HasFatalFailure()) return;
  TypeOver(a, 0, "von A");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PostByTool(a));

  // B's retrieve: B's value stands, marked as new, its tip naming A and
  // A's value.
  ASSERT_TRUE(RetrieveByTool(b));
  const int item = VieldOf(b.Widget("frame:list grid"), "Item");
  QJsonObject grid = b.Widget("frame:list grid");
  ASSERT_GE(grid["items"].toArray().size(), 1);
  EXPECT_TRUE(grid["items"].toArray()[0].toString().contains("von B")) << grid["items"].toArray()[0].toString().toStdString();
  EXPECT_TRUE(grid["fresh"].toArray()[0].toArray().contains(item)) << "B's cell is not marked new";
  const std::string tip = grid["tips"].toArray()[0].toObject()[QString::number(item)].toString().toStdString();
  EXPECT_TRUE(Contains(tip, ListServerFixture::kUserA) && Contains(tip, "von A")) << tip;

  // B's post: the newest act wins, and the report says over whose work.
  ASSERT_TRUE(PostByTool(b));
  const std::string status = b.Screen("frame:list").status;
  EXPECT_TRUE(Contains(status, "updated successfully")) << status;
  EXPECT_TRUE(Contains(status, "1 of your changes replaced values other members set meanwhile")) << status;
  ASSERT_TRUE(RetrieveByTool(a));
  EXPECT_EQ(Items(FindDocByPair(a.State(), list.pair))[0], "von B");

  // A new title: each member's list file takes it, once saved (at the
  // latest on exit), its export and backup with it, and nothing stays under
  // the old name.
  const std::string old_name =
      QFileInfo(FindDocByPair(a.State(), list.pair)["path"].toString()).completeBaseName().toStdString();
  ClickTab(a, "list", "Summary");
  Retype(a, ids::kTitleEdit, "Team neu");
  if (HasFatalFailure()) return;
  ClickTab(a, "list", "Users");
  ASSERT_TRUE(PostByTool(a));
  ASSERT_TRUE(RetrieveByTool(b));
  EXPECT_EQ(b.Quit(), 0);
  EXPECT_EQ(a.Quit(), 0);
  for (const Profile* p : {&pa, &pb}) {
    const std::string folder = p->lists_folder() + "/";
    for (const char* file : {"Team neu.qns", "Team neu.qns.bak", "Team neu.csv"})
      EXPECT_TRUE(Exists(folder + file)) << folder << file;
    for (const QString& name : QDir(QString::fromStdString(folder)).entryList(QDir::Files))
      EXPECT_FALSE(name.startsWith(QString::fromStdString(old_name + "."))) << name.toStdString() << " left behind";
  }
}

TEST_F(Team, AChangeToARowAnotherMemberDeletedIsToldInThePost) {
  StartedApp& a = *app_a;
  StartedApp& b = *app_b;
  for (const char* item : {"eins", "zwei"}) {
    TypeNewRow(a, item);
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(PostByTool(a));
  ASSERT_TRUE(GetSharedList(b, list));

  // B changes both rows, over A's values that B sees (not yet
  // acknowledged), and has not posted.
  TypeOver(b, 1, "zwei von B");
  if (HasFatalFailure()) return;
  TypeOver(b, 0, "eins von B");
  if (HasFatalFailure()) return;

  // A deletes the second row as a person does: a click on its number
  // chooses the whole row, Delete strikes it; then A posts.
  a.Activate("frame:list");
  int number = -1;
  const QJsonArray vields = a.Widget("frame:list grid")["vields"].toArray();
  for (int v = 0; v < vields.size() && number < 0; ++v)
    if (vields[v].toObject()["name"].toString().trimmed() == "#") number = v;
  ASSERT_GE(number, 0) << "no number column";
  a.ClickCell("frame:list grid", 1, number);
  ASSERT_TRUE(a.WaitFor([&](const QJsonObject&) {
    return Contains(a.Screen("frame:list").status, "1 line selected");
  }, "the row chosen")) << a.Screen("frame:list").status;
  a.Key("frame:list grid", "Delete");
  ASSERT_TRUE(a.WaitFor([&](const QJsonObject& s) {
    const QJsonObject grid = a.Widget("frame:list grid");
    return s["idle"].toBool() && grid["struck"].toArray().contains(LineWith(grid, "zwei"));
  }, "the row struck through")) << a.Screen("frame:list").ToString();
  ASSERT_TRUE(PostByTool(a));

  // B's post: B is told where the change went, and replaced nothing that
  // came after B's change.
  ASSERT_TRUE(PostByTool(b));
  const std::string status = b.Screen("frame:list").status;
  EXPECT_TRUE(Contains(status, "1 of your changes went to rows other members deleted")) << status;
  EXPECT_FALSE(Contains(status, "replaced")) << status;

  EXPECT_EQ(b.Quit(), 0);
  EXPECT_EQ(a.Quit(), 0);
}

}  // namespace
}  // namespace e2e
