// The document base without a server: column names and captions, cell
// formatting, announcements to views, the command table, EndCommand, the
// life of a document (views, holds, the manager), the view-state file and
// the automatic checkpoint protocol.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QRect>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/ccore/ccore_hooks.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/docs/KDAutosave.h"
#include "client/kd/docs/KDDoc.h"
#include "client/kd/docs/ViewState.h"
#include "core/ErrorContext.h"
#include "platform/SettingsStore.h"
#include "tests/kd/docs/doc_support.h"
#include "tests/kd/kd_test_dir.h"
#include "tests/kd/prompter_script.h"

namespace {

using qtest::FakeSet;
using qtest::SpyFrame;
using qtest::SpyView;
using qtest::TestDoc;

std::vector<FakeSet::Col> titled(std::vector<std::string> titles) {
  std::vector<FakeSet::Col> cols;
  for (auto& t : titles) cols.push_back({t, tc_string});
  return cols;
}

// Settings in a file of the test's own folder, as the program reads them.
class DocBase : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_thread_record();
    clear_errors();
    EngineServices s;
    s.config = [this]() -> Config& { return config; };
    s.client_string = [](int id) -> std::string { return id == 2 ? "# " : id == 3 ? "New" : ""; };
    install_engine_services(std::move(s));
  }
  void TearDown() override {
    install_engine_services({});
    clear_errors();
  }

  TestDir dir;
  SettingsStore store{dir / "Quarnel.conf"};
  CRegConfig config{store};
};

TEST_F(DocBase, MakeUniqueColumnName) {
  struct Case {
    std::string proposal;
    std::vector<std::string> titles;
    std::string expected;
  } cases[] = {
      {"Name", {"Name", "Name 4"}, "Name 5"},
      {"Name", {}, "Name"},
      {"Name", {"Names"}, "Name"},
      {"Name", {"Name"}, "Name 2"},
      {"Name 2", {}, "Name 3"},
      {"Name", {"", "Name 7", "Other"}, "Name 8"},
      {"Name 9", {"Name 3"}, "Name 10"},
  };
  for (const Case& c : cases) {
    TestDoc doc(titled(c.titles));
    EXPECT_EQ(doc.MakeUniqueColumnName(c.proposal), c.expected) << c.proposal;
  }
}

TEST_F(DocBase, NameSuggestionsComeFromTheCatalogs) {
  CTextCatalog colnames, names;
  colnames.LoadText(".string\nRemark\nNotes\n.Colour\nHue\n");
  names.LoadText(".string\nTitle\nNotes\nName\n.int\nCount\n.Colour\nShade\nHue\n");
  TestDoc doc(titled({"Name"}));
  std::vector<std::string> got;

  doc.GetNameSuggestions(tc_void, "Colour", got, colnames, names);
  EXPECT_TRUE(got.empty());

  // An unknown name: the type's entries of both catalogs, sorted, once each.
  doc.GetNameSuggestions(tc_string, "Unknown", got, colnames, names);
  EXPECT_EQ(got, (std::vector<std::string>{"Name 2", "Notes", "Remark", "Title"}));

  // A known name: its entries, then the type's column names.
  got.clear();
  doc.GetNameSuggestions(tc_string, "Colour", got, colnames, names);
  EXPECT_EQ(got, (std::vector<std::string>{"Hue", "Notes", "Remark", "Shade"}));
}

TEST_F(DocBase, ColumnCaptionAndFormatting) {
  TestDoc doc({{"Name", tc_string}, {"", tc_num}, {"", tc_int}, {"When", tc_date}});
  EXPECT_EQ(doc.GetColumnCaption(0), "Name");
  EXPECT_EQ(doc.GetColumnCaption(2), "Column 3");
  EXPECT_EQ(doc.GetColumnCaption(kColSeq), "# ");

  doc.fake().set_cell(0, 0, std::make_unique<TValStringOwned>("a<b>"));
  doc.fake().set_cell(0, 1, std::make_unique<TValNum>(1.5));
  doc.fake().set_cell(0, 3, std::make_unique<TValInt>(5));  // not a date
  EXPECT_EQ(doc.FormatCell(0, 0), "a<b>");
  EXPECT_EQ(doc.FormatCell(0, 1), "1.5");  // the maker's, not the file's "1.500000"
  EXPECT_EQ(doc.FormatCell(0, 3), "5");  // the value's own text, no demand
  EXPECT_EQ(doc.FormatCell(0, 2), "");
  EXPECT_EQ(doc.FormatCell(9, 0), "");

  std::string text = "[$name$] [$name$] $n$";
  doc.ReplaceColumnPlaceholder(text, "$name$", 0, 0, true);
  doc.ReplaceColumnPlaceholder(text, nullptr, 0, 1, false);
  doc.ReplaceColumnPlaceholder(text, "$n$", 0, 1, false);
  EXPECT_EQ(text, "[a&lt;b&gt;] [a&lt;b&gt;] 1.5");
}

TEST_F(DocBase, AnnouncementsReachEveryViewAndTheCommandTableAnswers) {
  TestDoc doc;
  SpyView a, b;
  doc.AddView(&a);
  doc.AddView(&b);
  doc.fake().sender().announce(kAnnoRowAdded, 4);
  ASSERT_EQ(a.updates.size(), 1u);
  EXPECT_EQ(a.updates[0].hint, kHintAnno);
  EXPECT_EQ(a.updates[0].anno.code, kAnnoRowAdded);
  EXPECT_EQ(a.updates[0].anno.arg1, 4);
  EXPECT_EQ(b.updates.size(), 1u);

  doc.CommitViewEdits();
  EXPECT_EQ(a.commits + b.commits, 2);

  CommandState st;
  ASSERT_TRUE(doc.OnUpdateCommand(ID_EDIT_UNDO, st));
  EXPECT_FALSE(st.enabled);  // nothing to undo in the base
  EXPECT_FALSE(doc.OnUpdateCommand(4242, st));

  ScriptedPrompter prompter;
  prompter.answer(0, IDOK);
  EXPECT_TRUE(doc.OnCommand(ID_DEBUG_PROBE));
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_NE(prompter.asked()[0].text.find("probe returned 7"), std::string::npos);
  doc.RemoveView(&a);
  doc.RemoveView(&b);
}

TEST_F(DocBase, EndCommandShowsWhatTheCommandLeft) {
  ScriptedPrompter prompter;
  prompter.answer(1104, IDOK);
  TestDoc doc;
  doc.EndCommand();  // nothing left: nothing shown
  EXPECT_TRUE(prompter.asked().empty());

  add_error(1213, "12.3");
  add_error(1104, "Groceries");
  doc.EndCommand();  // no frame: one box with both
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_NE(prompter.asked()[0].text.find("12.3"), std::string::npos);
  EXPECT_NE(prompter.asked()[0].text.find("Groceries"), std::string::npos);
  EXPECT_TRUE(no_errors());

  SpyFrame frame;
  SpyView view;
  frame.show(doc, view);
  add_error(1213, "1.2");
  add_error(1104, "Chores");
  doc.EndCommand();
  EXPECT_EQ(prompter.asked().size(), 1u);  // the frame showed them
  EXPECT_EQ(frame.errors_shown, 1);
  EXPECT_EQ(frame.errors_seen.size(), 2u);
  doc.RemoveView(&view);
}

TEST_F(DocBase, DocumentLivesWhileViewedOrHeld) {
  CKDDocManager manager;
  bool gone = false;
  auto* doc = static_cast<TestDoc*>(manager.Add(std::make_unique<TestDoc>()));
  doc->watch_destruction(&gone);
  {
    SpyView view;
    doc->AddView(&view);
    doc->Hold(true);
  }  // the last view went while held
  EXPECT_FALSE(gone);
  EXPECT_FALSE(doc->auto_delete());
  doc->Hold(true);
  doc->Hold(false);
  EXPECT_FALSE(gone);
  doc->Hold(false);
  EXPECT_TRUE(gone);
  EXPECT_EQ(manager.Count(), 0);

  // A document closed through its frame goes with the frame.
  gone = false;
  doc = static_cast<TestDoc*>(manager.Add(std::make_unique<TestDoc>()));
  doc->watch_destruction(&gone);
  SpyFrame frame;
  SpyView v1, v2;
  frame.show(*doc, v1);
  frame.show(*doc, v2);
  doc->OnCloseDocument();
  EXPECT_TRUE(frame.destroyed);
  EXPECT_TRUE(gone);
  EXPECT_EQ(v1.GetDocument(), nullptr);
}

// A document that would ask to save its changes.
class AskingDoc : public TestDoc {
 public:
  int asked = 0;
  bool SaveModified() override {
    ++asked;
    return false;
  }
};

TEST_F(DocBase, FramesCloseOnlyWithoutAModalWindow) {
  AskingDoc doc;
  SpyFrame one, two;
  SpyView a, b;
  one.show(doc, a);
  two.show(doc, b);
  EXPECT_TRUE(doc.CanCloseFrame(&one));  // another frame remains: no question
  EXPECT_EQ(doc.asked, 0);
  doc.RemoveView(&b);
  EXPECT_FALSE(doc.CanCloseFrame(&one));  // the last frame: SaveModified said no
  EXPECT_EQ(doc.asked, 1);

  QDialog modal;
  modal.setWindowModality(Qt::ApplicationModal);
  modal.show();
  ASSERT_EQ(QApplication::activeModalWidget(), &modal);
  EXPECT_FALSE(doc.CanCloseFrame(&one));
  EXPECT_EQ(doc.asked, 1);  // refused before asking
  modal.hide();
  doc.RemoveView(&a);
}

TEST_F(DocBase, TasksHoldTheirDocument) {
  CKDDocManager manager;
  bool gone = false;
  auto* doc = static_cast<TestDoc*>(manager.Add(std::make_unique<TestDoc>()));
  doc->watch_destruction(&gone);
  RequestKind idle;
  idle.kind = CKDRequestTask::kGetupdates;
  auto task = std::make_unique<CKDRequestTask>(idle, 1, doc);
  EXPECT_EQ(doc->hold_count(), 1);
  auto kept = std::make_unique<CKDRequestTask>(idle, 2, doc);
  {
    SpyView view;
    doc->AddView(&view);
  }
  task.reset();
  EXPECT_FALSE(gone);
  kept.reset();
  EXPECT_TRUE(gone);

  // A document destroyed first: its task forgets it.
  auto* other = static_cast<TestDoc*>(manager.Add(std::make_unique<TestDoc>()));
  auto orphan = std::make_unique<CKDRequestTask>(idle, 3, other);
  manager.Destroy(other);
  EXPECT_EQ(orphan->document(), nullptr);
}

TEST_F(DocBase, CompletionWithoutStartIsADemand) {
  TestDoc doc;
  RequestKind idle;
  idle.kind = CKDRequestTask::kGetupdates;
  CKDRequestTask task(idle, 1, nullptr);
  EXPECT_THROW(doc.OnRequestTaskComplete(task), demand_error);
  EXPECT_EQ(doc.pending_requests(), 0);
}

// The frame writes its own placement and a grid of its view on save.
void save_like_a_frame(ElementTree* root) {
  ElementTree* window = root->getOrCreateChild(kLastviewWindowSlot);
  const char* values[] = {"0", "0", "0", "0", "10", "20", "610", "420"};
  for (int i = 0; i < 8; ++i) window->setAttribute(i, values[i]);
  auto grid = std::make_unique<ElementTree>("grid", root);
  const char* const attrs[] = {"cols", "0 1", nullptr};
  grid->setAttributes(attrs);
  root->addChild(std::move(grid));
}

TEST_F(DocBase, ViewStateFileOnClose) {
  CKDDocManager manager;
  auto* doc = static_cast<TestDoc*>(manager.Add(std::make_unique<TestDoc>()));
  doc->set_state_path(dir / "1.2.qnl");
  doc->new_view_state();
  SpyFrame frame;
  frame.on_save = save_like_a_frame;
  SpyView view;
  frame.show(*doc, view);
  doc->OnCloseDocument();
  EXPECT_EQ(frame.view_states, std::vector<int>{kViewStateSave});
  EXPECT_EQ(dir.read("1.2.qnl"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<listaux>\n"
            " <lastview>\n"
            "  <window min_x=\"0\" min_y=\"0\" max_x=\"0\" max_y=\"0\" left=\"10\" top=\"20\""
            " right=\"610\" bottom=\"420\"/>\n"
            "  <grid cols=\"0 1\"/>\n"
            " </lastview>\n"
            "</listaux>\n");

  // Read back: the grid stays as it was; missing window attributes read 0.
  dir.write("2.3.qnl",
            "<?xml version=\"1.0\"?>\n<listaux>\n <lastview>\n  <window left=\"5\" "
            "right=\"50\"/>\n  <grid cols=\"1 2\"><col n=\"1\"/></grid>\n </lastview>\n"
            "</listaux>\n");
  auto tree = LoadViewStateTree(eg_listaux, dir / "2.3.qnl");
  ElementTree* last = tree->child(0)->child(0);
  ASSERT_NE(last, nullptr);
  WindowPlacement p;
  p.top = 99;
  load_window_placement(*last->child(kLastviewWindowSlot), p);
  EXPECT_EQ(p.left, 5);
  EXPECT_EQ(p.right, 50);
  EXPECT_EQ(p.top, 0);
  EXPECT_EQ(p.bottom, 0);
  EXPECT_TRUE(p.empty());
  ElementTree* grid = last->child(kLastviewGridSlot);
  ASSERT_NE(grid, nullptr);
  EXPECT_STREQ(grid->name(), "grid");
  EXPECT_STREQ(grid->attribute("cols"), "1 2");
  ASSERT_NE(ElementTree::child(grid, 0), nullptr);

  // A broken file gives a fresh tree and no error.
  dir.write("bad.qnl", "<listaux><lastview>");
  tree = LoadViewStateTree(eg_listaux, dir / "bad.qnl");
  ASSERT_NE(tree->child(0), nullptr);
  EXPECT_STREQ(tree->child(0)->name(), "listaux");
  EXPECT_TRUE(no_errors());
}

TEST_F(DocBase, ViewStateNotWritten) {
  CKDDocManager manager;
  SpyFrame frame;
  frame.on_save = save_like_a_frame;

  // SaveAllViews off: nothing is written.
  config.set_bool("Settings", "SaveAllViews", false);
  auto* doc = static_cast<TestDoc*>(manager.Add(std::make_unique<TestDoc>()));
  doc->set_state_path(dir / "off.qnl");
  doc->new_view_state();
  doc->OnCloseDocument();
  EXPECT_FALSE(std::filesystem::exists(dir / "off.qnl"));
  config.set_bool("Settings", "SaveAllViews", true);

  // A folder where the file goes: logged, and the document still closes.
  std::filesystem::create_directories(dir / "taken.qnl");
  bool gone = false;
  doc = static_cast<TestDoc*>(manager.Add(std::make_unique<TestDoc>()));
  doc->watch_destruction(&gone);
  doc->set_state_path(dir / "taken.qnl");
  doc->new_view_state();
  SpyView view;
  frame.show(*doc, view);
  EXPECT_NO_THROW(doc->OnCloseDocument());
  EXPECT_TRUE(gone);
  EXPECT_TRUE(no_errors());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.qnl"));
}

// A document whose autosave rule is the list document's.
class DirtyDoc : public TestDoc {
 public:
  bool dirty = true;
  int saves = 0;
  bool NeedsAutosave() const override { return dirty; }
  bool IsAutosaveDue(int64_t since_dirty, int64_t since_input) const override {
    return dirty && AutosaveDueAfter(since_dirty, since_input, 2000, 30000);
  }
  bool Autosave() override {
    ++saves;
    dirty = false;
    return true;
  }
};

TEST_F(DocBase, AutosaveTicks) {
  // Each tick: the clock, the idle time, and whether that tick saves. The
  // first dirty tick only notices.
  struct Tick {
    int64_t now, idle;
    bool saves;
  };
  struct Case {
    const char* name;
    std::vector<Tick> ticks;
  } cases[] = {
      {"left idle", {{5000, 0, false}, {6000, 1000, false}, {7000, 2000, false}, {8000, 2001, true}}},
      {"idle at once", {{5000, 9000, false}, {6000, 9000, true}}},
      {"constant typing",
       {{1000, 0, false}, {30000, 10, false}, {31000, 10, false}, {31001, 10, true}}},
  };
  for (const Case& c : cases) {
    DirtyDoc doc;
    int64_t now = 0, idle = 0;
    CKDAutosaveCheck check([&] { return now; }, [&] { return idle; });
    for (const Tick& t : c.ticks) {
      now = t.now;
      idle = t.idle;
      int before = doc.saves;
      check.CheckAutosave(doc);
      EXPECT_EQ(doc.saves - before, t.saves ? 1 : 0) << c.name << " at " << t.now;
    }
    EXPECT_EQ(check.noticed(), 0) << c.name;
  }

  // Clean again: the noticed tick is forgotten.
  DirtyDoc doc;
  int64_t now = 100;
  CKDAutosaveCheck check([&] { return now; }, [] { return int64_t{0}; });
  check.CheckAutosave(doc);
  EXPECT_EQ(check.noticed(), 100);
  doc.dirty = false;
  check.CheckAutosave(doc);
  EXPECT_EQ(check.noticed(), 0);
}

// A window's frame comes inside the screen's available area: moved, and
// shrunk only where it is larger.
TEST(WindowPlacement, AFrameIsMovedAndShrunkIntoTheAvailableArea) {
  const QRect area(0, 30, 1280, 870);  // a panel of 30 lines at the top
  struct Case {
    const char* what;
    QRect frame, fitted;
  } cases[] = {
      {"inside", {100, 100, 962, 705}, {100, 100, 962, 705}},
      {"on the bottom edge", {0, 195, 962, 705}, {0, 195, 962, 705}},
      {"past the bottom", {0, 200, 962, 705}, {0, 195, 962, 705}},
      {"past the right", {400, 100, 962, 705}, {318, 100, 962, 705}},
      {"above and left", {-50, 0, 962, 705}, {0, 30, 962, 705}},
      {"taller than the area", {10, 100, 962, 1000}, {10, 30, 962, 870}},
      {"larger every way", {-5, -5, 1400, 1000}, {0, 30, 1280, 870}},
  };
  for (const Case& c : cases) EXPECT_EQ(FitFrameWithin(c.frame, area), c.fitted) << c.what;
  EXPECT_EQ(FitFrameWithin({0, 200, 962, 705}, QRect()), QRect(0, 200, 962, 705));
}

}  // namespace
