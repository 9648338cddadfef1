// A new list from a stock template, worked without a server: the template
// dialog, columns added, cells typed, a title undone and redone, a
// checkpoint, closing and reopening.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "platform/BoxStyle.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"

namespace e2e {
namespace {

const std::string kTemplate = "Shopping List Template";
// Text beyond Latin-1 in a column title and in cells.
const std::string kNoteColumn = "Примечание “€”";
const std::string kAisleColumn = "通路";
const std::string kNoteCell = "без сахара — 砂糖なし";
const std::string kItemCell = "Brötchen “Bio”";
const std::string kNewTitle = "Einkäufe € Покупки 買い物";

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::vector<std::string> Strings(const QJsonValue& array) {
  std::vector<std::string> out;
  for (const auto& v : array.toArray()) out.push_back(v.toString().toStdString());
  return out;
}

// The program started, idle, with the template dialog of the stock
// template chosen from the directory's New drop-down on the screen.
void ChooseTemplateFromNew(App& app) {
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitIdle());
  const std::vector<std::string> entries = app.DropDown(ids::kCmdFileNew, "dir");
  ASSERT_TRUE(Contains(entries, kTemplate)) << ::testing::PrintToString(entries);
  app.ScriptShow(ids::kWhatTemplateDialog);
  app.ChooseDropDown(ids::kCmdFileNew, kTemplate, "dir");
  ASSERT_TRUE(app.WaitModal(ids::kWhatTemplateDialog));
}

// Ticks the box when it is not ticked yet.
void Tick(App& app, int box) {
  QJsonObject w = app.Widget(ids::control(box));
  EXPECT_TRUE(w["enabled"].toBool()) << box;
  if (!w["checked"].toBool()) app.Click(ids::control(box));
  EXPECT_TRUE(app.Widget(ids::control(box))["checked"].toBool()) << box;
}

// The template's structure and data, ticked in its box and OK clicked: the
// new list's window, the program idle.
void NewListFromTemplate(App& app) {
  ChooseTemplateFromNew(app);
  if (::testing::Test::HasFatalFailure()) return;
  Tick(app, ids::kWhatStructure);
  Tick(app, ids::kWhatData);
  app.Click(ids::kOk);
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
    return s["docs"].toArray().size() == 1 && !FindFrameOf(s, "list").isEmpty() && s["idle"].toBool();
  }, "the new list's window"));
}

// Types text into a cell of the list's grid: a click opens its editor,
// Return writes it.
void TypeCell(App& app, int line, int vield, const std::string& text) {
  const std::string grid = "frame:list grid";
  app.ClickCell(grid, line, vield);
  ASSERT_TRUE(app.Widget("frame:list celleditor")["visible"].toBool())
      << "no cell editor at line " << line << ", vield " << vield;
  app.Type("frame:list celleditor", text);
  app.Key("frame:list celleditor", "Return");
}

// The captions of a grid's columns, in order.
std::vector<std::string> Names(const QJsonObject& grid) {
  std::vector<std::string> out;
  for (const auto& v : grid["vields"].toArray()) out.push_back(v.toObject()["name"].toString().toStdString());
  return out;
}

// The list window's frame on the screen.
QRect ListFrameGeometry(const QJsonObject& state) {
  for (const auto& w : state["windows"].toArray()) {
    if (w.toObject()["class"].toString() != "CKDListFrame") continue;
    const QJsonObject g = w.toObject()["geometry"].toObject();
    return QRect(g["x"].toInt(), g["y"].toInt(), g["w"].toInt(), g["h"].toInt());
  }
  return {};
}

// The Item cells of a grid's lines, top down.
std::vector<std::string> ItemColumn(const QJsonObject& grid) {
  const int item = VieldOf(grid, "Item");
  std::vector<std::string> out;
  for (const auto& line : grid["items"].toArray()) {
    const QStringList cells = line.toString().split('\t');
    if (item >= 0 && item < cells.size() && !cells[item].isEmpty()) out.push_back(cells[item].toStdString());
  }
  return out;
}

std::vector<std::string> Row(const QJsonObject& doc, int row) {
  return Strings(doc["rows"][row]);
}

TEST(Template, ANewListFromTheStockTemplateKeepsItsWorkThroughCloseAndReopen) {
  Profile a("a");
  a.SkipWizard();
  App app(a);
  NewListFromTemplate(app);
  if (HasFatalFailure()) return;
  QJsonObject doc = app.State()["docs"][0].toObject();
  // Structure and data came over; the copy is a list of its own, not a
  // template.
  EXPECT_EQ(Strings(doc["columns"]),
            (std::vector<std::string>{"# ", "Item", "Quantity", "Price", "Shop", "Needed by"}));
  ASSERT_EQ(doc["rows"].toArray().size(), 3);
  EXPECT_EQ(Row(doc, 0)[1], "Milk");
  const std::string made_title = doc["list_title"].toString().toStdString();
  EXPECT_EQ(made_title.find("Template"), std::string::npos) << made_title;
  EXPECT_FALSE(doc["posted"].toBool());
  EXPECT_EQ(made_title.rfind("Shopping List ", 0), 0u) << made_title;
  EXPECT_EQ(doc["undo"].toInt(), -1) << "the copied template can be undone";
  {
    // The new list's window: its made-up title, the template's columns
    // and its three rows on the screen.
    const Seen seen = app.Screen("frame:list");
    EXPECT_EQ(seen.title, made_title + " - Quarnel");
    ASSERT_GE(seen.captions.size(), 2u) << seen.ToString();
    EXPECT_EQ(seen.captions[1], "Item") << seen.ToString();
    ASSERT_EQ(seen.lines.size(), 3u) << seen.ToString();
    EXPECT_NE(seen.lines[0].find("\tMilk\t"), std::string::npos) << seen.ToString();
  }

  // Two columns through the add-column dialog.
  app.ScriptShow(ids::kAddColumnDialog);
  app.Menu("list", "Edit", "Add New Column...");
  ASSERT_TRUE(app.WaitModal(ids::kAddColumnDialog));
  TakePicture(app, "add-column", "", {"Add New Column"});
  app.Type(ids::control(ids::kAddColumnName), kNoteColumn);
  app.Click(ids::control(ids::kAddColumnAdd));
  app.Type(ids::control(ids::kAddColumnName), kAisleColumn);
  app.Click(ids::control(ids::kAddColumnAdd));
  EXPECT_EQ(app.Widget(ids::kCancel)["text"].toString().toStdString(), "Close");
  app.Click(ids::kCancel);
  ASSERT_TRUE(app.WaitIdle());
  app.Activate("frame:list");
  doc = app.State()["docs"][0].toObject();
  EXPECT_EQ(Strings(doc["columns"]),
            (std::vector<std::string>{"# ", "Item", "Quantity", "Price", "Shop", "Needed by",
                                      kNoteColumn, kAisleColumn}));

  // Cells typed, in a template row and in a new column.
  QJsonObject grid = app.Widget("frame:list grid");
  const int note = VieldOf(grid, kNoteColumn);
  const int item = VieldOf(grid, "Item");
  const int bread = LineWith(grid, "Bread");
  ASSERT_GE(note, 0);
  ASSERT_GE(item, 0);
  ASSERT_GE(bread, 0);
  TypeCell(app, bread, note, kNoteCell);
  if (HasFatalFailure()) return;
  TypeCell(app, bread, item, kItemCell);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(app.WaitIdle());
  doc = app.State()["docs"][0].toObject();
  EXPECT_EQ(Row(doc, 1)[1], kItemCell);
  EXPECT_EQ(Row(doc, 1)[6], kNoteCell);
  EXPECT_TRUE(doc["modified"].toBool());
  {
    // Bread's line shows the typed item where Bread stood.
    const Seen seen = app.Screen("frame:list");
    ASSERT_GT(seen.lines.size(), static_cast<size_t>(bread)) << seen.ToString();
    EXPECT_NE(seen.lines[bread].find("\t" + kItemCell + "\t"), std::string::npos) << seen.ToString();
  }

  // A new title on the Summary page; undone from the Users page, which
  // brings the Summary back to show what changed; redone there.
  ClickTab(app, "list", "Summary");
  app.Type(ids::control(ids::kTitleEdit), kNewTitle);
  ClickTab(app, "list", "Users");
  ASSERT_EQ(FindFrameOf(app.State(), "list")["page"].toInt(), ids::kPageUsers);
  app.Menu("list", "Edit", "Undo");
  ASSERT_TRUE(app.WaitIdle());
  EXPECT_EQ(FindFrameOf(app.State(), "list")["page"].toInt(), ids::kPageSummary)
      << "undoing the title does not show the Summary";
  EXPECT_EQ(app.State()["docs"][0]["list_title"].toString().toStdString(), made_title);
  EXPECT_EQ(app.Widget(ids::control(ids::kTitleEdit))["text"].toString().toStdString(), made_title);
  EXPECT_EQ(app.State()["docs"][0]["rows"][1][1].toString().toStdString(), kItemCell)
      << "undo took more than the title";
  {
    // The Summary shows the old title, and so does the title bar.
    const Seen seen = app.Screen("frame:list");
    EXPECT_EQ(seen.title, made_title + " - Quarnel");
    EXPECT_TRUE(seen.Shows(made_title)) << seen.ToString();
    EXPECT_FALSE(seen.Shows(kNewTitle)) << seen.ToString();
  }
  app.Menu("list", "Edit", "Redo");
  ASSERT_TRUE(app.WaitIdle());
  EXPECT_EQ(app.State()["docs"][0]["list_title"].toString().toStdString(), kNewTitle);
  EXPECT_EQ(app.Widget(ids::control(ids::kTitleEdit))["text"].toString().toStdString(), kNewTitle);
  {
    const Seen seen = app.Screen("frame:list");
    EXPECT_EQ(seen.title, kNewTitle + " - Quarnel");
    EXPECT_TRUE(seen.Shows(kNewTitle)) << seen.ToString();
  }
  TakePicture(app, "new-list", "frame:list", {kNewTitle + " - Quarnel", "Item", "Milk", kItemCell});

  // Save Checkpoint writes the list and its comma-separated export.
  app.Menu("list", "File", "Save Checkpoint");
  ASSERT_TRUE(app.WaitIdle());
  doc = app.State()["docs"][0].toObject();
  const std::string path = doc["path"].toString().toStdString();
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(path.substr(path.size() - 4), ".qns");
  EXPECT_TRUE(Exists(path));
  const std::string csv = path.substr(0, path.size() - 4) + ".csv";
  ASSERT_TRUE(Exists(csv));
  EXPECT_NE(ReadFile(csv).find(kNoteCell), std::string::npos);
  EXPECT_FALSE(doc["modified"].toBool());

  // The view sorted by Item, falling.
  app.ScriptShow(ids::kSortDialog);
  app.Menu("list", "View", "Sort...");
  ASSERT_TRUE(app.WaitModal(ids::kSortDialog));
  app.Type(ids::control(ids::kSortFirstKey), "Item");
  app.Click(ids::control(ids::kSortFirstDescending));
  app.Click(ids::kOk);
  ASSERT_TRUE(app.WaitIdle());
  const std::vector<std::string> sorted = ItemColumn(app.Widget("frame:list grid"));
  ASSERT_EQ(sorted, (std::vector<std::string>{"Milk", kItemCell, "Apples"}));
  {
    // The lines on the screen in that order.
    const Seen seen = app.Screen("frame:list");
    ASSERT_EQ(seen.lines.size(), 3u) << seen.ToString();
    EXPECT_NE(seen.lines[0].find("\tMilk\t"), std::string::npos) << seen.ToString();
    EXPECT_NE(seen.lines[1].find("\t" + kItemCell + "\t"), std::string::npos) << seen.ToString();
    EXPECT_NE(seen.lines[2].find("\tApples\t"), std::string::npos) << seen.ToString();
  }

  // Closing a list that was never posted and has no users asks nothing and
  // writes the view state; the window was moved first.
  const QRect placed(40, 30, 700, 520);
  app.Place("frame:list", placed);
  ASSERT_TRUE(app.WaitIdle());
  const QRect moved = ListFrameGeometry(app.State());
  EXPECT_GT(moved.x(), 0) << "the window did not move";
  grid = app.Widget("frame:list grid");
  ClickTool(app, "list", ids::kFileClose);
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
    return s["docs"].toArray().isEmpty() && FindFrameOf(s, "list").isEmpty() && s["idle"].toBool();
  }, "the list closed"));
  std::vector<std::string> views;
  for (const auto& e : std::filesystem::directory_iterator(a.user_folder()))
    if (e.path().extension() == ".qnl" && e.path().filename() != "listdir.qnl")
      views.push_back(e.path().string());
  ASSERT_EQ(views.size(), 1u) << "no view state written";

  // Reopened from its directory row: the window where it was, the columns
  // as they were.
  QJsonObject dir = app.Widget("frame:dir grid");
  const int row = LineWith(dir, kNewTitle);
  ASSERT_GE(row, 0) << ::testing::PrintToString(Strings(dir["items"]));
  app.ClickCell("frame:dir grid", row, std::max(0, VieldOf(dir, "Title")), true);
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
    return s["docs"].toArray().size() == 1 && !FindFrameOf(s, "list").isEmpty() && s["idle"].toBool();
  }, "the list reopened"));
  EXPECT_EQ(ListFrameGeometry(app.State()), moved);
  QJsonObject again = app.Widget("frame:list grid");
  // Widths are fitted afresh to the window; the columns and their order
  // come back.
  EXPECT_EQ(Names(again), Names(grid));
  EXPECT_EQ(Names(again).size(), 8u);
  EXPECT_EQ(ItemColumn(again), sorted) << "the sort did not come back";
  {
    // The reopened window as a person sees it: the new title, the
    // columns' captions as before, the lines in the sorted order.
    const Seen seen = app.Screen("frame:list");
    EXPECT_EQ(seen.title, kNewTitle + " - Quarnel");
    ASSERT_GE(seen.captions.size(), 2u) << seen.ToString();
    EXPECT_EQ(seen.captions[1], "Item") << seen.ToString();
    ASSERT_EQ(seen.lines.size(), 3u) << seen.ToString();
    EXPECT_NE(seen.lines[0].find("\tMilk\t"), std::string::npos) << seen.ToString();
    EXPECT_NE(seen.lines[2].find("\tApples\t"), std::string::npos) << seen.ToString();
  }
  doc = app.State()["docs"][0].toObject();
  EXPECT_EQ(doc["list_title"].toString().toStdString(), kNewTitle);
  EXPECT_EQ(Row(doc, 1)[6], kNoteCell);
  EXPECT_EQ(app.Quit(), 0);
}

// The lines whose cells show a revision stripe, by the Item cell.
std::vector<std::string> StripedLines(const QJsonObject& grid) {
  std::vector<std::string> out;
  const QJsonArray stripes = grid["stripes"].toArray();
  const QJsonArray items = grid["items"].toArray();
  for (int line = 0; line < stripes.size() && line < items.size(); ++line)
    if (!stripes[line].toArray().isEmpty()) out.push_back(items[line].toString().toStdString());
  return out;
}

TEST(Template, ANewListFromTheTemplateShowsNoRevisionStripes) {
  Profile a("a");
  a.SkipWizard();
  App app(a);
  NewListFromTemplate(app);
  if (HasFatalFailure()) return;
  // The rows it starts with are nobody's news.
  QJsonObject grid = app.Widget("frame:list grid");
  ASSERT_EQ(grid["stripes"].toArray().size(), grid["items"].toArray().size());
  ASSERT_EQ(ItemColumn(grid).size(), 3u);
  EXPECT_EQ(StripedLines(grid), std::vector<std::string>{});
  // Nor is a cell the user types, in a list never posted.
  const int bread = LineWith(grid, "Bread");
  ASSERT_GE(bread, 0);
  TypeCell(app, bread, VieldOf(grid, "Item"), kItemCell);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(app.WaitIdle());
  grid = app.Widget("frame:list grid");
  ASSERT_GE(LineWith(grid, kItemCell), 0);
  EXPECT_EQ(StripedLines(grid), std::vector<std::string>{});
  {
    // The typed item shows on Bread's line, among the template's rows.
    const Seen seen = app.Screen("frame:list");
    ASSERT_EQ(seen.lines.size(), 3u) << seen.ToString();
    EXPECT_NE(seen.lines[static_cast<size_t>(bread)].find("\t" + kItemCell + "\t"), std::string::npos)
        << seen.ToString();
  }
  EXPECT_EQ(app.Quit(), 0);
}

TEST(Template, TheTemplatesOwnRowWarnsAndCanStartANewListFromIt) {
  Profile a("a");
  a.SkipWizard();
  App app(a);
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitIdle());
  QJsonObject dir = app.Widget("frame:dir grid");
  const int line = LineWith(dir, kTemplate);
  ASSERT_GE(line, 0) << ::testing::PrintToString(Strings(dir["items"]));
  // The form's choice of a new list from it; then the elements dialog,
  // whose first choice is the template's content.
  app.Script(ids::kOpenTemplateWarning, ids::kAnswerNewFromTemplate);
  app.ScriptShow(ids::kWhatTemplateDialog);
  app.ClickCell("frame:dir grid", line, std::max(0, VieldOf(dir, "Title")), true);
  ASSERT_TRUE(app.WaitModal(ids::kWhatTemplateDialog));
  EXPECT_TRUE(app.Widget(ids::control(ids::kWhatStructure))["checked"].toBool());
  app.Click(ids::kOk);
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
    return s["docs"].toArray().size() == 1 && !FindFrameOf(s, "list").isEmpty() && s["idle"].toBool();
  }, "a new list from the template"));
  QJsonObject st = app.State();
  EXPECT_TRUE(Asked(st, ids::kOpenTemplateWarning));
  QJsonObject doc = st["docs"][0].toObject();
  const std::string title = doc["list_title"].toString().toStdString();
  EXPECT_EQ(title.find("Template"), std::string::npos) << "the template itself opened: " << title;
  EXPECT_EQ(doc["path"].toString().toStdString(), "") << "the copy is a new list";
  EXPECT_EQ(Strings(doc["columns"]).size(), 6u);
  EXPECT_EQ(app.Quit(), 0);
}

}  // namespace
}  // namespace e2e
