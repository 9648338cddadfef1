/*
 * Takes a test from an empty profile to a list that two users share, then helps it look at that
 * list and edit it. Some helpers only read a JSON snapshot of the program or the server's XML; the
 * others work the windows through App and mostly wait until a later snapshot shows the effect. The
 * account comes first, and MakeSharedList or PostAsA then yields the pair by which GetSharedList
 * and FindDocByPair find the list. Nothing is remembered here between calls, so counts are taken
 * before a click and compared after it.
 */
#include "tests/e2e/sharing.h"

#include <functional>

#include <QJsonArray>
#include <gtest/gtest.h>

#include "tests/e2e/journey_ids.h"

namespace e2e {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The user name must match exactly, case included, unlike the address lookups below. A state
// without accounts gives an empty array and so false.
bool HasAccountFor(const QJsonObject& state, const std::string& user) {
  for (const auto& a : state["accounts"].toArray())
    if (a.toObject()["username"].toString() == Q(user)) return true;
  return false;
}

// Every "user" element under node, in document order.
void EachUser(const qtest::XmlNode& node, const std::function<void(const qtest::XmlNode&)>& f) {
  for (const qtest::XmlNode& c : node.children) {
    // The element itself is visited before its children; ServerUser relies on this order to end
    // with the last match.
    if (c.name == "user") f(c);
    EachUser(c, f);
  }
}

}  // namespace

std::string AddressOf(const std::string& member) {
  const auto open = member.rfind('<');
  const auto close = member.rfind('>');
  // Without a proper pair of brackets the whole text is taken as the address.
  if (open == std::string::npos || close == std::string::npos || close < open) return member;
  return member.substr(open + 1, close - open - 1);
}

QJsonObject FindDocByPair(const QJsonObject& state, const std::string& pair) {
  for (const auto& d : state["docs"].toArray())
    if (d.toObject()["pair"].toString() == Q(pair)) return d.toObject();
  return {};
}

int RoleIn(const QJsonObject& doc, const std::string& address) {
  // Addresses are compared without regard to case, and the first match decides.
  for (const auto& u : doc["users"].toArray())
    if (u.toObject()["name"].toString().compare(Q(address), Qt::CaseInsensitive) == 0)
      return u.toObject()["role"].toInt();
  // 0 lies outside the kRole constants, so an absent user differs from one who carries kRoleNone.
  return 0;
}

const qtest::XmlNode* ServerUser(const qtest::XmlNode& list, const std::string& address) {
  const qtest::XmlNode* found = nullptr;
  // Each match overwrites the one before, so the last stands. The pointer goes into the caller's
  // list, which must outlive it.
  EachUser(list, [&](const qtest::XmlNode& u) {
    if (QString::fromStdString(u.at("name")).compare(Q(address), Qt::CaseInsensitive) == 0)
      found = &u;
  });
  return found;
}

std::string ServerRole(const qtest::XmlNode& list, const std::string& address) {
  const qtest::XmlNode* u = ServerUser(list, address);
  return u != nullptr ? u->at("role") : std::string();
}

bool AddAccount(App& app, const ListServerFixture& server, const std::string& user,
                const std::string& display, const std::string& url) {
  const std::string address = url.empty() ? server.url() : url;
  // The clipboard is filled before New is clicked, because the new account's fields come from it.
  // Each field is one line, so display must not contain a line break. The password is the one the
  // fixture holds now, after any passwd.
  app.Clipboard("[Quarnel Account]\naccountname=" + display + "\naddress=" + address +
                "\nyourname=" + display + "\nuserid=" + user +
                "\npassword=" + server.password(user) + "\n");
  app.ScriptShow(ids::kManageAccounts);
  app.Menu("dir", "Tools", "Accounts...");
  if (!app.WaitModal(ids::kManageAccounts)) return false;
  app.ScriptShow(ids::kEditAccount);
  app.Click(ids::control(ids::kAccountNew));
  if (!app.WaitModal(ids::kEditAccount)) return false;
  app.Click("text:OK");
  if (!app.WaitModal(ids::kManageAccounts)) return false;
  if (!app.WaitFor([&](const QJsonObject& s) { return HasAccountFor(s, user); },
                   "the account for " + user))
    return false;
  // The check tells the account its server's id, which opening a list by
  // its pair compares.
  app.ScriptShow(ids::kCheckAccount);
  app.Click(ids::control(ids::kAccountCheck));
  // The box's id alone does not tell success: the wait goes on until one of its texts reports the
  // acceptance, and any other box in front counts as not yet.
  if (!app.WaitFor([&](const QJsonObject& s) {
        if (s["modal"]["prompt"].toInt() != ids::kCheckAccount) return false;
        for (const std::string& t : app.Texts())
          if (t.find("accepted the account") != std::string::npos) return true;
        return false;
      }, "the server's OK for " + user))
    return false;
  // Two boxes are open, one over the other: this OK closes the check, the next one Manage
  // accounts.
  app.Click("text:OK");
  if (!app.WaitModal(ids::kManageAccounts)) return false;
  app.Click("text:OK");
  return app.WaitIdle();
}

StartedApp::StartedApp(Profile& profile, const ListServerFixture& server, const std::string& user,
                       const std::string& display, const std::string& url)
    : App(profile) {
  // The wizard is declined in the profile before Start, or it would stand in the way of the
  // account dialogs.
  profile.SkipWizard();
  // Each step runs only if the one before it worked. A constructor cannot use ASSERT, so the
  // failure is recorded with EXPECT and kept for ok().
  m_ok = Start() && WaitIdle() && AddAccount(*this, server, user, display, url);
  EXPECT_TRUE(m_ok) << "the program of " << user << " did not start with its account";
}

SharedList MakeSharedList(App& app, const ListServerFixture& server, const ShareOptions& options) {
  SharedList out;
  out.title = options.title;
  // Counted before the click, so that the wait below can tell the new document from those already
  // open.
  const int docs_before = app.State()["docs"].toArray().size();
  // The directory's New button: a blank list (the directory brought to
  // the front first, from under the lists' windows).
  app.Activate("frame:dir");
  ClickTool(app, "dir", ids::kCmdFileNew);
  if (!app.WaitFor([&](const QJsonObject& s) {
        return s["docs"].toArray().size() == docs_before + 1 && !FindFrameOf(s, "list").isEmpty();
      }, "a new list window"))
    return out;
  // The new window shows its Summary with the title's field taking the
  // keys: the title is typed there.
  ClickTab(app, "list", "Summary");
  // Write names no target, unlike Type, so the keys must already go to the title's field of the
  // new window, or the title would land elsewhere.
  if (!app.WaitFor([](const QJsonObject& s) {
        return s["focus"]["id"].toInt() == ids::kTitleEdit &&
               s["focus"]["window"].toString().endsWith("[New List] - Quarnel");
      }, "the new list's title field taking the keys"))
    return out;
  app.Write(options.title);
  // The new window's own fields: the other lists' windows hold the same
  // controls.
  ClickTab(app, "list", "Users");
  // Any role but kRoleReader goes into the editors' edit, and the server is then expected to say
  // "editor".
  app.Type("frame:list " +
               ids::control(options.role == kRoleReader ? ids::kReadersEdit : ids::kEditorsEdit),
           options.member);
  if (options.publish) {
    ClickTab(app, "list", "Publishing");
    app.Click("frame:list " + ids::control(ids::kPublishCheck));
  }
  if (!options.cell.empty()) {
    app.ClickCell("frame:list grid", 0, 1);
    app.Type("frame:list celleditor", options.cell);
    // Return ends the cell editor, and the idle wait lets the text settle before the list is
    // posted.
    app.Key("frame:list celleditor", "Return");
    if (!app.WaitIdle()) return out;
  }
  if (!options.place.isNull()) app.Place("frame:list", options.place);
  // Post commits what the pages hold; its report ends it.
  const int notices = app.State()["notices"].toArray().size();
  app.Menu("list", "List", "Post");
  // Posted and paired are not enough: the document must also have no unsaved change, the program
  // be idle and a new notice be there.
  if (!app.WaitFor([&](const QJsonObject& s) {
        const QJsonObject doc = FindDoc(s, options.title);
        return s["idle"].toBool() && doc["posted"].toBool() &&
               !doc["pair"].toString().isEmpty() && !doc["modified"].toBool() &&
               s["notices"].toArray().size() > notices;
      }, "the list posted"))
    return out;
  const QJsonObject doc = FindDoc(app.State(), options.title);
  const std::string pair = doc["pair"].toString().toStdString();
  // The server's id is the pair from its L on: "M1L99" has it at 2 and gives "L99".
  const auto l = pair.find('L');
  EXPECT_NE(l, std::string::npos) << pair;
  if (l == std::string::npos) return out;
  out.list_id = pair.substr(l);
  out.path = doc["path"].toString().toStdString();
  out.weburl = doc["weburl"].toString().toStdString();
  // Asked as kUserA whichever user app belongs to, so the list must be one that kUserA can read.
  const qtest::XmlNode listed = server.list_as(ListServerFixture::kUserA, out.list_id);
  EXPECT_EQ(listed.name, "list") << "the server does not have " << out.list_id;
  const char* role = options.role == kRoleReader ? "reader" : "editor";
  const std::string address = AddressOf(options.member);
  EXPECT_EQ(ServerRole(listed, address), role) << "the server's role for " << address;
  EXPECT_EQ(RoleIn(doc, address), options.role);
  if (listed.name != "list") return out;
  // Set last, so every early return leaves the pair empty, which is how callers see a failure. A
  // wrong role fails the test but still gives the pair.
  out.pair = pair;
  return out;
}

bool GetSharedList(App& app, const SharedList& list) {
  app.ScriptShow(ids::kGetListDialog);
  app.Menu("dir", "File", "Get List by Reference...");
  if (!app.WaitModal(ids::kGetListDialog)) return false;
  app.Type(ids::control(ids::kGetListRefName), "#" + list.pair);
  app.Click(ids::kOk);
  return app.WaitFor([&](const QJsonObject& s) {
    return s["idle"].toBool() && !FindDocByPair(s, list.pair).isEmpty() &&
           !FindFrameOf(s, "list").isEmpty();
  }, "the shared list " + list.pair + " open");
}

Posted PostAsA(const ListServerFixture& server, const std::string& server_id,
               const std::string& title, const std::string& item, const std::string& ref) {
  using qtest::esc;
  // Title, item and ref are escaped, so they may hold markup characters. An empty ref sends no ref
  // element at all.
  qtest::XmlNode r = server.ask(
      ListServerFixture::kUserA,
      "<postlist mark=\"1\"><title>" + esc(title) + "</title>"
      "<user name=\"" + std::string(ListServerFixture::kUserA) + "\" disp=\"Анна\" role=\"manager\"/>"
      "<user name=\"" + std::string(ListServerFixture::kUserB) + "\" disp=\"Борис\" role=\"editor\"/>"
      "<col id=\"TC1\" type=\"string\">Artikel</col>"
      "<val id=\"TR1TC1\">" + esc(item) + "</val>" +
      (ref.empty() ? std::string() : "<ref>" + esc(ref) + "</ref>") + "</postlist>");
  const qtest::XmlNode* p = r.child("postlist_result") ? r.child("postlist_result")->child("postedlist")
                                                       : nullptr;
  EXPECT_NE(p, nullptr) << "the server took no list";
  if (p == nullptr) return {};
  // The server answers its own id for the list only; with server_id in front, "M1" and "L99" make
  // the pair "M1L99".
  return {title, item, ref, server_id + p->at("id")};
}

Posted OwnerPosts(App& owner, const ListServerFixture& server, const std::string& title,
                  const std::string& item, bool publish) {
  ShareOptions options{title, ListServerFixture::kUserB, kRoleEditor, publish};
  options.cell = item;
  const SharedList list = MakeSharedList(owner, server, options);
  // If MakeSharedList failed, its empty pair passes through here and marks this result as failed
  // too.
  Posted out{title, item, "", list.pair};
  const std::string base = ListServerFixture::kWebUrl;
  if (publish) {
    // rfind from position 0 can match only at the start, so this is a prefix test. What follows
    // the base is the reference name; with another address ref stays empty.
    EXPECT_EQ(list.weburl.rfind(base, 0), 0u) << list.weburl;
    if (list.weburl.rfind(base, 0) == 0) out.ref = list.weburl.substr(base.size());
  }
  return out;
}

int ListFrames(const QJsonObject& state) {
  int n = 0;
  for (const auto& f : state["frames"].toArray()) n += f.toObject()["kind"].toString() == "list";
  return n;
}

QJsonObject DirRow(const QJsonObject& state, const std::string& title) {
  for (const auto& row : state["dir"].toArray())
    if (row.toObject()["title"].toString() == Q(title)) return row.toObject();
  return {};
}

std::string UpdatesHtml(App& app) {
  return app.Widget(ids::control(ids::kUpdatesPane))["html"].toString().toStdString();
}

void ClickDirRow(App& app, const std::string& title, bool twice) {
  const QJsonArray items = app.Widget("frame:dir grid")["items"].toArray();
  int line = -1;
  // A line is its cells joined by tabs, and one cell must equal the title in full: "Chores" does
  // not match "Chores 2". The first such line is taken.
  for (int l = 0; l < items.size() && line < 0; ++l)
    if (items[l].toString().split('\t').contains(Q(title))) line = l;
  // ASSERT leaves only this function; the caller runs on unless it checks for the failure itself.
  ASSERT_GE(line, 0) << "no directory line shows " << title;
  // My Lists brought to the front first: another user's program may lie
  // over it.
  app.Activate("frame:dir");
  app.ClickCell("frame:dir grid", line, 0, twice);
}

void Retype(App& app, int control, const std::string& text) {
  app.Activate("frame:list");
  app.Click("frame:list " + ids::control(control));
  // Press and Write go to whatever has the focus, so nothing is typed until the state names this
  // control.
  ASSERT_TRUE(app.WaitFor([&](const QJsonObject& s) { return s["focus"]["id"].toInt() == control; },
                          "the field taking the keys"));
  app.Press("Ctrl+A");
  // Typing replaces the selection, but writing an empty text would leave the old one in place,
  // hence Delete.
  if (text.empty()) app.Press("Delete");
  else app.Write(text);
}

std::vector<std::string> RowTexts(const QJsonObject& doc) {
  std::vector<std::string> out;
  for (const auto& row : doc["rows"].toArray()) {
    std::string line;
    // A tab goes in once the line has text, so the cells "a", "" and "b" give a, two tabs and b.
    for (const auto& cell : row.toArray()) line += (line.empty() ? "" : "\t") + cell.toString().toStdString();
    out.push_back(line);
  }
  return out;
}

void TypeNewRow(App& app, const std::string& text) {
  const QJsonObject grid = app.Widget("frame:list grid");
  int item = -1;
  const QJsonArray vields = grid["vields"].toArray();
  // The position among vields serves as the grid's column, so the test does not depend on where
  // Item stands.
  for (int v = 0; v < vields.size(); ++v)
    if (vields[v].toObject()["name"].toString() == "Item") item = v;
  ASSERT_GE(item, 0) << "no Item column";
  app.Activate("frame:list");
  app.ClickCell("frame:list grid", grid["lines"].toInt(), item);
  ASSERT_TRUE(app.Widget("frame:list celleditor")["visible"].toBool()) << "no cell editor";
  app.Type("frame:list celleditor", text);
  app.Key("frame:list celleditor", "Return");
  ASSERT_TRUE(app.WaitIdle());
}

bool PostByTool(App& app) {
  // Both counts come from one snapshot taken before the click, so earlier notices and boxes do not
  // count.
  const QJsonObject before = app.State();
  const int notices = before["notices"].toArray().size();
  const int asked = before["asked"].toArray().size();
  ClickTool(app, "list", ids::kCmdPost);
  return app.WaitFor([&](const QJsonObject& s) {
    // A post may end in a notice or in a box that was answered; either count growing is the
    // report, once the program is idle.
    return s["idle"].toBool() &&
           (s["notices"].toArray().size() > notices || s["asked"].toArray().size() > asked);
  }, "the post's report");
}

}  // namespace e2e
