// Two users of one list: B finds A's list by checking for updates, opens
// it from the directory and posts a change that A then sees announced,
// retrieves and acknowledges; and B resigns from lists, keeping a local copy
// or deleting the directory row.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"
#include "tests/e2e/server_fixture.h"
#include "tests/e2e/sharing.h"

namespace e2e {
namespace {

const std::string kTitle = "Einkäufe € “Liste” Список 買い物";
const std::string kOther = "Zweite Liste ¿";
const std::string kDispA = "Анна €";
const std::string kDispB = "Бора “B”";

// A shares a list with B as editor and closes its window.
SharedList ShareAndClose(App& a, ListServerFixture& server, const std::string& title) {
  SharedList list = MakeSharedList(a, server, {title, ListServerFixture::kUserB, kRoleEditor});
  if (list.pair.empty()) return list;
  a.Menu("list", "File", "Close");
  if (!a.WaitFor([&](const QJsonObject& s) { return FindDocByPair(s, list.pair).isEmpty(); },
                 "A's window of " + title + " closed") ||
      !a.WaitIdle())
    list.pair.clear();
  return list;
}

std::string StatusOf(const QJsonObject& state, const std::string& kind) {
  return FindFrameOf(state, kind)["status"].toString().toStdString();
}

// B's role in the list as the server gives it to A ("" when B is none of its
// users).
std::string ServerRoleOfB(ListServerFixture& server, const SharedList& list) {
  return ServerRole(server.list_as(ListServerFixture::kUserA, list.list_id),
                    ListServerFixture::kUserB);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(SecondUser, FindsTheListPostsChangesAndTheOwnerRetrievesAndAcknowledgesThem) {
  ListServerFixture server;
  ASSERT_TRUE(server.start());
  // B talks to the server through the log, which counts its requests.
  RequestLog log(server);
  Profile pa("a"), pb("b");
  StartedApp a(pa, server, ListServerFixture::kUserA, kDispA);
  ASSERT_TRUE(a.ok());
  StartedApp b(pb, server, ListServerFixture::kUserB, kDispB, log.url());
  ASSERT_TRUE(b.ok());
  const SharedList list = ShareAndClose(a, server, kTitle);
  ASSERT_FALSE(list.pair.empty());

  // B's check fetches the new list and brings the Updates page forward:
  // one summary request, then one request fetching what it names.
  log.clear();
  b.Menu("dir", "Lists", "Check for Updates");
  ASSERT_TRUE(b.WaitIdle());
  {
    const std::vector<std::string> sent = log.bodies();
    EXPECT_EQ(sent.size(), 2u) << ::testing::PrintToString(sent);
    EXPECT_EQ(log.count("getsummary"), 1) << ::testing::PrintToString(sent);
    EXPECT_EQ(log.count("getlist"), 1) << ::testing::PrintToString(sent);
    if (sent.size() == 2u) {
      EXPECT_NE(sent[0].find("<getsummary"), std::string::npos) << "the summary comes first";
      EXPECT_NE(sent[1].find(list.list_id), std::string::npos) << sent[1];
    }
  }
  QJsonObject st = b.State();
  const QJsonObject row = DirRow(st, kTitle);
  ASSERT_FALSE(row.isEmpty()) << "B's directory has no row for the list";
  EXPECT_EQ(row["pair"].toString().toStdString(), list.pair);
  EXPECT_TRUE(Exists(row["filename"].toString().toStdString())) << "the list was not fetched";
  EXPECT_EQ(FindFrameOf(st, "dir")["page"].toInt(), ids::kPageUpdates);
  std::string html = UpdatesHtml(b);
  EXPECT_TRUE(Contains(html, std::string("New from ") + ListServerFixture::kUserA)) << html;
  EXPECT_TRUE(Contains(html, kTitle)) << html;
  EXPECT_FALSE(Contains(html, "Updated by")) << html;
  {
    // B's directory window: the Updates pane's words and the list's row.
    const Seen seen = b.Screen("frame:dir");
    EXPECT_TRUE(seen.Shows(std::string("New from ") + ListServerFixture::kUserA)) << seen.ToString();
    EXPECT_TRUE(seen.Shows(kTitle)) << seen.ToString();
    EXPECT_TRUE(std::any_of(seen.lines.begin(), seen.lines.end(), [](const std::string& l) {
      return Contains(l, kTitle);
    })) << seen.ToString();
  }
  TakePicture(b, "second-user-updates", "frame:dir");

  // A double click on the row opens the fetched file.
  ClickDirRow(b, kTitle, true);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(b.WaitFor([&](const QJsonObject& s) { return !FindDocByPair(s, list.pair).isEmpty(); },
                        "B's list window"));
  ASSERT_TRUE(b.WaitIdle());
  EXPECT_EQ(FindDocByPair(b.State(), list.pair)["path"].toString(), row["filename"].toString());
  {
    const Seen seen = b.Screen("frame:list");
    EXPECT_EQ(seen.title, kTitle + " - Quarnel");
    EXPECT_TRUE(seen.lines.empty()) << seen.ToString();
  }

  // Two changes, each posted on its own: two updates for A.
  const std::string changes[] = {"Brot €", "Чай “grün”"};
  std::vector<std::string> rows;
  for (const std::string& change : changes) {
    TypeNewRow(b, change);
    if (HasFatalFailure()) return;
    rows.push_back(change);
    b.Menu("list", "List", "Post");
    ASSERT_TRUE(b.WaitIdle());
    st = b.State();
    const QJsonObject doc = FindDocByPair(st, list.pair);
    EXPECT_EQ(RowTexts(doc), rows);
    EXPECT_FALSE(doc["modified"].toBool());
    EXPECT_EQ(StatusOf(st, "list"), "'" + kTitle + "' updated successfully");
    // On B's screen: the report in the status bar, each change on a line.
    const Seen seen = b.Screen("frame:list");
    EXPECT_EQ(seen.status, "'" + kTitle + "' updated successfully");
    ASSERT_EQ(seen.lines.size(), rows.size()) << seen.ToString();
    for (size_t i = 0; i < rows.size(); ++i)
      EXPECT_TRUE(Contains(seen.lines[i], "\t" + rows[i])) << seen.ToString();
  }
  {
    std::string all;
    std::function<void(const qtest::XmlNode&)> walk = [&](const qtest::XmlNode& n) {
      all += n.text + "\n";
      for (const auto& c : n.children) walk(c);
    };
    walk(server.list_as(ListServerFixture::kUserA, list.list_id));
    for (const std::string& change : changes)
      EXPECT_TRUE(Contains(all, change)) << "the server does not hold " << change;
  }

  // A hears of it without fetching, and is asked on opening.
  a.Menu("dir", "Lists", "Get Headers Only");
  ASSERT_TRUE(a.WaitIdle());
  html = UpdatesHtml(a);
  EXPECT_TRUE(Contains(html, std::string("Updated by ") + ListServerFixture::kUserB)) << html;
  EXPECT_TRUE(Contains(html, kTitle)) << html;
  a.Script(ids::kOpenNewWarning, IDOK);
  a.Script(ids::kNeedsRetrieveQuestion, IDYES);
  ClickDirRow(a, kTitle, true);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(a.WaitFor([&](const QJsonObject& s) {
    return s["idle"].toBool() && RowTexts(FindDocByPair(s, list.pair)) == rows;
  }, "B's changes retrieved into A's list"));
  st = a.State();
  int warned = -1, asked = -1;
  const QJsonArray questions = st["asked"].toArray();
  for (int i = 0; i < questions.size(); ++i) {
    if (questions[i]["id"].toInt() == ids::kOpenNewWarning && warned < 0) warned = i;
    if (questions[i]["id"].toInt() == ids::kNeedsRetrieveQuestion && asked < 0) asked = i;
  }
  ASSERT_GE(warned, 0) << "no warning of new changes";
  ASSERT_GE(asked, 0) << "no question to retrieve";
  EXPECT_LT(warned, asked) << "the warning comes before the question";
  EXPECT_EQ(StatusOf(st, "list"), "'" + kTitle + "' retrieved successfully");
  EXPECT_EQ(FindDocByPair(st, list.pair)["unread"].toInt(), 2);
  {
    // A's window: the retrieval reported, B's two changes on its lines.
    const Seen seen = a.Screen("frame:list");
    EXPECT_EQ(seen.title, kTitle + " - Quarnel");
    EXPECT_EQ(seen.status, "'" + kTitle + "' retrieved successfully");
    ASSERT_EQ(seen.lines.size(), rows.size()) << seen.ToString();
    for (size_t i = 0; i < rows.size(); ++i)
      EXPECT_TRUE(Contains(seen.lines[i], "\t" + rows[i])) << seen.ToString();
  }

  {
    // B's two changes carry the new-update stripe in A's grid, and the
    // picture shows it.
    const QJsonObject grid = a.Widget("frame:list grid");
    for (const std::string& row : rows) {
      const int line = LineWith(grid, row);
      ASSERT_GE(line, 0) << row;
      EXPECT_FALSE(grid["stripes"][line].toArray().isEmpty()) << "no stripe on " << row;
    }
    a.Activate("frame:list");
    TakePicture(a, "retrieved-updates", "frame:list", {kTitle + " - Quarnel", rows[0], rows[1]});
  }

  // A has made no change: what arrived and what A acknowledges leave
  // nothing to post.
  auto nothing_to_post = [&](const std::string& when) {
    EXPECT_FALSE(a.Command(ids::kCmdPost, "list")["enabled"].toBool()) << when;
  };
  nothing_to_post("after the retrieve");
  a.Menu("list", "List", "Acknowledge One Update");
  ASSERT_TRUE(a.WaitIdle());
  EXPECT_EQ(FindDocByPair(a.State(), list.pair)["unread"].toInt(), 1);
  nothing_to_post("after one acknowledgement");
  a.Menu("list", "List", "Acknowledge All Changes");
  ASSERT_TRUE(a.WaitIdle());
  EXPECT_EQ(FindDocByPair(a.State(), list.pair)["unread"].toInt(), 0);
  nothing_to_post("after all acknowledged");

  // B's next change comes into A's open list with a check.
  TypeNewRow(b, "Milch");
  if (HasFatalFailure()) return;
  rows.push_back("Milch");
  b.Menu("list", "List", "Post");
  ASSERT_TRUE(b.WaitIdle());
  a.Menu("dir", "Lists", "Check for Updates");
  ASSERT_TRUE(a.WaitFor([&](const QJsonObject& s) {
    return s["idle"].toBool() && RowTexts(FindDocByPair(s, list.pair)) == rows;
  }, "B's third change in A's open list"));
  nothing_to_post("after Check for Updates");

  EXPECT_EQ(b.Quit(), 0);
  EXPECT_EQ(a.Quit(), 0);
}

TEST(Resign, BKeepsALocalCopyOfOneListAndDeletesTheRowOfAnother) {
  ListServerFixture server;
  ASSERT_TRUE(server.start());
  Profile pa("a"), pb("b");
  StartedApp a(pa, server, ListServerFixture::kUserA, kDispA);
  ASSERT_TRUE(a.ok());
  StartedApp b(pb, server, ListServerFixture::kUserB, kDispB);
  ASSERT_TRUE(b.ok());
  const SharedList kept = ShareAndClose(a, server, kTitle);
  ASSERT_FALSE(kept.pair.empty());
  const SharedList dropped = ShareAndClose(a, server, kOther);
  ASSERT_FALSE(dropped.pair.empty());
  EXPECT_EQ(a.Quit(), 0);
  b.Menu("dir", "Lists", "Check for Updates");
  ASSERT_TRUE(b.WaitIdle());
  const std::string dropped_file = DirRow(b.State(), kOther)["filename"].toString().toStdString();
  ASSERT_TRUE(Exists(dropped_file)) << "the second list was not fetched";
  {
    // B's directory lists both of A's lists.
    const Seen seen = b.Screen("frame:dir");
    for (const std::string& title : {kTitle, kOther})
      EXPECT_TRUE(std::any_of(seen.lines.begin(), seen.lines.end(), [&](const std::string& l) {
        return l.find(title) != std::string::npos;
      })) << title << "\n" << seen.ToString();
  }

  // Resign and Keep Copy: a local list of its own under a new title.
  ClickDirRow(b, kTitle, true);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(b.WaitFor([&](const QJsonObject& s) { return !FindDocByPair(s, kept.pair).isEmpty(); },
                        "B's list window"));
  ASSERT_TRUE(b.WaitIdle());
  b.Script(ids::kResignWarning, IDOK);
  b.Menu("list", "List", "Resign and Keep Copy");
  ASSERT_TRUE(b.WaitIdle());
  QJsonObject st = b.State();
  ASSERT_TRUE(Asked(st, ids::kResignWarning));
  const std::string copy_title = kTitle + " (Local Copy)";
  const QJsonObject doc = FindDoc(st, copy_title);
  ASSERT_FALSE(doc.isEmpty()) << "no document titled " << copy_title;
  EXPECT_FALSE(doc["posted"].toBool());
  EXPECT_NE(doc["pair"].toString().toStdString(), kept.pair);
  EXPECT_EQ(StatusOf(st, "dir"), "Successfully resigned from '" + kTitle + "' ");
  const QJsonObject copy_row = DirRow(st, copy_title);
  ASSERT_FALSE(copy_row.isEmpty()) << "the directory has no row for the copy";
  EXPECT_TRUE(copy_row["local"].toBool());
  EXPECT_TRUE(Exists(copy_row["filename"].toString().toStdString()));
  EXPECT_TRUE(DirRow(st, kTitle).isEmpty()) << "the shared list is still in the directory";
  EXPECT_FALSE(Contains(UpdatesHtml(b), kept.pair)) << "the Updates page links the list B left";
  {
    // The copy's window under its new title, the directory's status bar
    // saying B resigned.
    EXPECT_EQ(b.Screen("frame:list").title, copy_title + " - Quarnel");
    const Seen seen = b.Screen("frame:dir");
    EXPECT_EQ(seen.status, "Successfully resigned from '" + kTitle + "' ");
  }
  const std::string role_kept = ServerRoleOfB(server, kept);
  EXPECT_TRUE(role_kept.empty() || role_kept == "none") << "B is still " << role_kept;
  ClickTool(b, "list", ids::kFileClose);
  ASSERT_TRUE(b.WaitFor([](const QJsonObject& s) { return s["docs"].toArray().isEmpty(); },
                        "the copy closed"));
  ASSERT_TRUE(b.WaitIdle());
  b.Activate("frame:dir");
  ClickDirRow(b, copy_title);
  ASSERT_TRUE(b.WaitIdle());
  TakePicture(b, "resign-local-copy", "frame:dir", {"My Lists - Quarnel", copy_title});

  // Delete strikes a server list's row; Delete on the struck row removes
  // it for good, resigns from the list and moves its file to the backup
  // name.
  ClickDirRow(b, kOther);
  b.Key("frame:dir grid", "Delete");
  ASSERT_TRUE(b.WaitIdle());
  st = b.State();
  ASSERT_FALSE(DirRow(st, kOther).isEmpty());
  EXPECT_FALSE(DirRow(st, kOther)["active"].toBool()) << "the row was not struck";
  EXPECT_TRUE(Exists(dropped_file));
  EXPECT_EQ(ServerRoleOfB(server, dropped), "editor") << "a struck row resigned";
  ClickDirRow(b, kOther);
  b.Key("frame:dir grid", "Delete");
  ASSERT_TRUE(b.WaitIdle());
  st = b.State();
  EXPECT_TRUE(DirRow(st, kOther).isEmpty()) << "the deleted row is still there";
  EXPECT_FALSE(DirRow(st, copy_title).isEmpty()) << "the delete took the copy too";
  EXPECT_FALSE(Exists(dropped_file));
  EXPECT_TRUE(Exists(dropped_file + ".bak"));
  EXPECT_FALSE(Contains(UpdatesHtml(b), dropped.pair)) << "the Updates page links the list B left";
  EXPECT_EQ(StatusOf(st, "dir"), "Successfully resigned from '" + kOther + "' ");
  const std::string role_dropped = ServerRoleOfB(server, dropped);
  EXPECT_TRUE(role_dropped.empty() || role_dropped == "none") << "B is still " << role_dropped;
  EXPECT_EQ(b.Quit(), 0);
}

}  // namespace
}  // namespace e2e
