// Frames over real documents: request progress, the command guard, Save
// As, the head pane, Reset and the placement kept over a close, with
// plain pages and the placeholder grid pane. Boxes and file dialogs are
// answered through the prompter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSplitter>
#include <QTest>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/ccore_hooks.h"
#include "client/ccore/xmllist.h"
#include "client/ccore/DTSet.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/base/ShellHosts.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/base/StyleKeys.h"
#include "client/kd/docs/KDDirDoc.h"
#include "client/kd/docs/FrameMenus.h"
#include "client/kd/docs/KDDocFrames.h"
#include "client/kd/docs/KDGridPane.h"
#include "client/kd/docs/KDHead.h"
#include "client/kd/docs/KDTabPage.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/docs/KDToolBar.h"
#include "client/kd/docs/ViewState.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/KDGridEditors.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "platform/BoxStyle.h"
#include "platform/CommandRunner.h"
#include "platform/SettingsStore.h"
#include "tests/ccore/listdir_fixture.h"
#include "tests/kd/docs/frame_fixture.h"
#include "tests/kd/docs/doc_support.h"
#include "tests/kd/prompter_script.h"
#include "tests/kd/thread_support.h"
#include "tests/support/doc_harness.h"

namespace {

using engine_test::slurp;
using engine_test::spit;
namespace fs = std::filesystem;

// Answers file dialogs with a scripted path and boxes by id, counting the
// error boxes.
class FramePrompter : public ScriptedPrompter {
 public:
  std::vector<std::string> save_paths;  // the next answers, in order
  std::vector<PromptRequest> dialogs;
  std::vector<std::string> paths(const PromptRequest& request,
                                 const std::function<std::vector<std::string>()>&) override {
    dialogs.push_back(request);
    if (save_paths.empty()) return {};
    std::string p = save_paths.front();
    save_paths.erase(save_paths.begin());
    return {p};
  }
};

// The directory's table for the menus is the directory document's.
struct DirHost : CKDDocumentHost {
  explicit DirHost(CKDDirDoc* const& dir) : dir(dir) {}
  DTSet* DirectorySet() override { return dir != nullptr ? dir->dtset() : nullptr; }
  CKDDirDoc* const& dir;
};

// A frame whose own commands throw what the test asks.
class ThrowingFrame : public CKDFrame {
 public:
  explicit ThrowingFrame(CKDDoc* doc) : CKDFrame(doc) {}
  int runs = 0;

 protected:
  CKDHead* MakeHead() override { return new CKDHead(210, this); }
  CKDGridPane* MakeGridPane() override { return new CKDPlaceholderPane(this); }
  MenuModel MenuBarModel() const override { return {}; }
  void OnCreateBars() override {
    CreateStatusBar();
    CreateProgressBar();
  }
  bool OnFrameCommand(int id, int64_t data) override {
    switch (id) {
      case 9001: throw client_error(1107);
      case 9002: DEMAND_FAILED("a broken invariant");
      case 9003: throw 42;  // a framework exception: none of ours
      case 9004: throw std::runtime_error("gone wrong");
      case 9005: ++runs; return true;
      default: return CKDFrame::OnFrameCommand(id, data);
    }
  }
};

class Frames : public qtest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    app->SetDocumentHost(std::make_unique<DirHost>(directory));
  }
  void TearDown() override {
    docs.CloseAll();
    test_support::SettleClosedWindows();
    directory = nullptr;
    FrameTest::TearDown();
  }

  // A saved local list "title" with one column and a row, opened.
  CKDListDoc* local_doc(const std::string& title) {
    auto* doc = static_cast<CKDListDoc*>(docs.Add(std::make_unique<CKDListDoc>(docs_app())));
    // Save As copies into a document of the test's own, as a template would.
    doc->set_copy_maker([this](CKDListDoc& src) -> CKDListDoc* {
      auto* copy = static_cast<CKDListDoc*>(docs.Add(std::make_unique<CKDListDoc>(docs_app())));
      if (!copy->OnNewDocument() || !copy->list()->import_from(*src.list(), kListCopyParts)) return nullptr;
      copy->SetStartPoint();
      return copy;
    });
    EXPECT_TRUE(test_support::NewMilkList(*doc, title));
    doc->SetTitle(title);
    EXPECT_TRUE(doc->OnSaveDocument());
    return doc;
  }
  CKDListFrame* show(CKDListDoc* doc) { return show(new CKDListFrame(doc)); }
  template <class Frame>
  Frame* show(Frame* frame) {
    frame->set_directory([this] { return directory; });
    EXPECT_TRUE(frame->Create());
    frame->resize(700, 500);
    frame->InitialUpdateFrame(true);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
    return frame;
  }
  CKDDirDoc* dir_doc() {
    auto* doc = static_cast<CKDDirDoc*>(docs.Add(std::make_unique<CKDDirDoc>(docs_app())));
    EXPECT_TRUE(doc->OnNewDocument());
    directory = doc;
    return doc;
  }
  int error_boxes() const {
    int n = 0;
    for (const PromptRequest& r : prompter.asked()) n += r.kind == PromptRequest::kBox;
    return n;
  }

  FramePrompter prompter;
  CKDDocManager docs;
  CKDDirDoc* directory = nullptr;  // what the frames' Save As consults
};

TEST_F(Frames, ProgressFollowsTheTransfer) {
  CKDListFrame* frame = show(local_doc("progress"));
  QProgressBar* bar = frame->progress_bar();
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(bar->maximum(), 15);
  struct Step {
    int code, value, position;
    const char* status;  // nullptr: unchanged
  };
  const Step steps[] = {
      {0, 0, 1, nullptr},
      {1, 0, 2, "Connecting to server..."},
      {3, 0, 3, "Connected, submitting request to the server..."},
      {5, 50, 9, nullptr},
      {5, 100, 14, nullptr},
      {4, 0, 14, nullptr},
      {2, 0, 14, "Error during server request"},
      {6, 0, 15, "Request complete"},
  };
  std::string status = "Nothing selected";  // what the window opened with
  for (const Step& s : steps) {
    postMessage(frame->notify_target(), kMsgHttpProgress, s.code, s.value);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), s.position) << s.code << " " << s.value;
    EXPECT_TRUE(bar->isVisible());
    if (s.status != nullptr) status = s.status;
    EXPECT_EQ(frame->status_label()->text().toStdString(), status) << s.code;
  }
  // The end hides the bar half a second later...
  EXPECT_TRUE(frame->hide_progress_timer().isActive());
  EXPECT_EQ(frame->hide_progress_timer().interval(), 500);
  // ...unless a new request starts first.
  frame->OnRequestProgress(0, 0);
  EXPECT_FALSE(frame->hide_progress_timer().isActive());
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->value(), 1);
  frame->OnRequestProgress(6, 0);
  frame->OnTimer(CKDFrame::kTimerHideProgress);
  EXPECT_FALSE(bar->isVisible());
  frame->close();
}

TEST_F(Frames, EachExceptionKindGivesOneErrorBoxAndTheNextCommandRuns) {
  CKDListDoc* doc = local_doc("guarded");
  auto* frame = new ThrowingFrame(doc);
  ASSERT_TRUE(frame->Create());
  frame->InitialUpdateFrame(true);
  prompter.handle([](const PromptRequest&, const std::function<int()>&) { return IDOK; });
  for (int id : {9001, 9002, 9003, 9004}) {
    prompter.clear();
    frame->OnCommand(id);
    EXPECT_EQ(error_boxes(), 1) << id;
    EXPECT_FALSE(any_errors()) << id;
    frame->OnCommand(9005);
    EXPECT_EQ(error_boxes(), 1) << id;
  }
  EXPECT_EQ(frame->runs, 4);
  frame->close();
}

TEST_F(Frames, SaveAsCases) {
  CKDDirDoc* dir = dir_doc();
  CKDListDoc* other = local_doc("other local");
  const std::string other_file = other->list()->get_filename();
  // A shared list known to the directory.
  const std::string shared_file = listdir + "shared.qns";
  spit(shared_file, engine_test::permanent_list_xml(1, 7, "Shared", {"me@example.com"}));
  { KListClaim shared = open(shared_file); ASSERT_TRUE(shared); }
  dir->UpdateFromOpenLists();
  ASSERT_GE(dir->FindByFileName(shared_file), 0);

  CKDListDoc* doc = local_doc("mine");
  const std::string own_file = doc->list()->get_filename();
  CKDListFrame* frame = show(doc);

  // The list's own file: only saved.
  doc->list()->set_cell_text(0, 0, "bread");
  prompter.save_paths = {own_file};
  frame->OnCommand(cmd::kSaveAs);
  EXPECT_EQ(frame->list_doc(), doc);
  EXPECT_NE(slurp(own_file).find("bread"), std::string::npos);
  EXPECT_EQ(prompter.dialogs.back().id, 55);

  // A shared list's file: 1112, nothing written.
  const std::string before = slurp(shared_file);
  prompter.save_paths = {shared_file};
  prompter.answer(1112, IDOK);
  frame->OnCommand(cmd::kSaveAs);
  EXPECT_EQ(prompter.asked().back().id, 1112);
  EXPECT_EQ(slurp(shared_file), before);
  EXPECT_EQ(frame->list_doc(), doc);

  // An open local list's file: its removal is refused, nothing written.
  const std::string other_before = slurp(other_file);
  prompter.save_paths = {other_file};
  prompter.answer(1104, IDOK);
  frame->OnCommand(cmd::kSaveAs);
  EXPECT_EQ(prompter.asked().back().id, 1104);
  EXPECT_EQ(slurp(other_file), other_before);
  EXPECT_EQ(frame->list_doc(), doc);

  // A closed local list's file: that list goes and the copy takes its file.
  other->OnCloseDocument();
  dir->UpdateFromOpenLists();
  ASSERT_GE(dir->FindByFileName(other_file), 0);
  const int docs_before = docs.Count();
  prompter.save_paths = {other_file};
  frame->OnCommand(cmd::kSaveAs);
  CKDListDoc* copy = frame->list_doc();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, doc);
  EXPECT_FALSE(docs.Contains(doc));
  EXPECT_EQ(docs.Count(), docs_before);
  EXPECT_EQ(copy->GetTitle(), "other local");
  EXPECT_EQ(frame->windowTitle(), "other local - Quarnel");
  EXPECT_NE(slurp(other_file).find("bread"), std::string::npos);
  EXPECT_EQ(frame->head()->GetDocument(), copy);
  EXPECT_EQ(frame->grid_pane()->GetDocument(), copy);
  auto* summary = static_cast<CKDListPage*>(frame->head()->Page(0));
  EXPECT_EQ(summary->document(), copy);
  EXPECT_TRUE(summary->attached());
  frame->close();
}

// The copy keeps the description, and the file-name field proposes the
// list's title in the folder of its file.
TEST_F(Frames, SaveAsProposesTheTitleAndTheCopyKeepsTheDescription) {
  CKDListDoc* doc = local_doc("Picnic: June");
  ASSERT_TRUE(doc->list()->set_description("Bring a blanket & \"snacks\""));
  doc->list()->set_cell_text(0, 0, "bread");
  ASSERT_TRUE(doc->list()->save());
  const std::string folder = fs::path(doc->list()->get_filename()).parent_path().string();
  CKDListFrame* frame = show(doc);
  const std::string copy_file = listdir + "copy.qns";
  prompter.save_paths = {copy_file};
  frame->OnCommand(cmd::kSaveAs);
  ASSERT_FALSE(prompter.dialogs.empty());
  EXPECT_EQ(prompter.dialogs.back().proposed, folder + "/Picnic- June.qns");
  CKDListDoc* copy = frame->list_doc();
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, doc);
  EXPECT_EQ(copy->list()->description().get_text(), "Bring a blanket & \"snacks\"");
  frame->close();
  MList file;
  ASSERT_TRUE(read_list_file(file, copy_file));
  EXPECT_EQ(file.description().get_text(), "Bring a blanket & \"snacks\"");
  EXPECT_STREQ(file.get_cell_text(0, 0), "bread");
}

// A grid pane that records the view-state modes it hears.
struct ViewStateSpy : CKDPlaceholderPane {
  explicit ViewStateSpy(QWidget* parent) : CKDPlaceholderPane(parent) {}
  std::vector<int> modes;
  void OnViewState(int mode, ElementTree*) override { modes.push_back(mode); }
};

// A list window whose grid pane is the spy.
struct SpyPaneFrame : CKDListFrame {
  using CKDListFrame::CKDListFrame;
  ViewStateSpy* spy = nullptr;
  CKDGridPane* MakeGridPane() override { return spy = new ViewStateSpy(this); }
};

TEST_F(Frames, TabsTwiceRestoresTheHeadAndResetLeavesThePlacement) {
  SpyPaneFrame* frame = show(new SpyPaneFrame(local_doc("tabs")));
  ViewStateSpy* spy = frame->spy;
  ASSERT_NE(spy, nullptr);
  ASSERT_EQ(frame->grid_pane(), spy);
  QApplication::processEvents();
  const int needed = frame->head()->GetNeededHeight();
  EXPECT_TRUE(frame->IsHeadShown());
  EXPECT_EQ(frame->splitter()->sizes()[0], needed);
  EXPECT_TRUE(frame->UpdateCommand(cmd::kTabs).checked);

  frame->OnCommand(cmd::kTabs);
  EXPECT_EQ(frame->splitter()->sizes()[0], 0);
  EXPECT_FALSE(frame->IsHeadShown());
  EXPECT_EQ(frame->active_pane(), frame->grid_pane()->widget());
  EXPECT_FALSE(frame->UpdateCommand(cmd::kTabs).checked);

  frame->OnCommand(cmd::kTabs);
  EXPECT_EQ(frame->splitter()->sizes()[0], needed);
  EXPECT_TRUE(frame->IsHeadShown());

  // Reset reaches the grid with mode 0 and leaves the window alone.
  const QRect where = frame->geometry();
  spy->modes.clear();
  frame->OnCommand(cmd::kReset);
  EXPECT_EQ(spy->modes, std::vector<int>{kViewStateReset});
  EXPECT_EQ(frame->geometry(), where);
  frame->close();
}

TEST_F(Frames, PlacementSavedOnCloseComesBackAtTheNextOpening) {
  CKDListDoc* doc = local_doc("placed");
  const std::string file = doc->list()->get_filename();
  CKDListFrame* frame = show(doc);
  frame->setGeometry(120, 110, 640, 420);
  QApplication::processEvents();
  const QRect placed = frame->normalGeometry();
  auto tree = std::make_unique<ElementTree>(eg_lastview);
  frame->OnViewState(kViewStateSave, tree.get());
  ElementTree* window = tree->child(kLastviewWindowSlot);
  ASSERT_NE(window, nullptr);
  WindowPlacement p;
  load_window_placement(*window, p);
  EXPECT_EQ(p.left, placed.left());
  EXPECT_EQ(p.top, placed.top());
  EXPECT_EQ(p.right - p.left, placed.width());
  EXPECT_EQ(p.bottom - p.top, placed.height());
  // Nothing without an element.
  frame->SaveWindowPlacement(nullptr);

  // The close writes it into the view state the next opening reads.
  frame->close();
  QApplication::processEvents();
  EXPECT_FALSE(docs.Contains(doc));
  auto* again = static_cast<CKDListDoc*>(docs.Add(std::make_unique<CKDListDoc>(docs_app())));
  ASSERT_TRUE(again->OnOpenDocument(file));
  ElementTree* root = again->GetViewStateRoot();
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->child(kLastviewWindowSlot), nullptr);
  WindowPlacement q;
  load_window_placement(*root->child(kLastviewWindowSlot), q);
  EXPECT_EQ(q.left, p.left);
  EXPECT_EQ(q.right, p.right);
  again->OnCloseDocument();
}

TEST_F(Frames, TheCloseCommandClosesTheListWindowAndSavesItsChange) {
  CKDListDoc* doc = local_doc("closed by command");
  const std::string file = doc->list()->get_filename();
  CKDListFrame* frame = show(doc);
  QPointer<CKDListFrame> watch(frame);
  ASSERT_TRUE(doc->SetCellText(0, 0, "bread"));
  ASSERT_TRUE(frame->UpdateCommand(cmd::kFileClose).enabled);
  ASSERT_TRUE(frame->OnCommand(cmd::kFileClose));
  test_support::SettleClosedWindows();
  // A local list without users asks nothing; its change is in its file.
  EXPECT_TRUE(prompter.asked().empty());
  EXPECT_TRUE(watch.isNull() || !watch->isVisible());
  EXPECT_FALSE(docs.Contains(doc));
  EXPECT_NE(slurp(file).find("bread"), std::string::npos);
}

TEST_F(Frames, TheFocusMovesBetweenHeadAndGrid) {
  CKDListFrame* frame = show(local_doc("focus"));
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  frame->OnPaneNotify(frame->head());
  EXPECT_EQ(frame->active_pane(), frame->grid_pane()->widget());
  EXPECT_EQ(QApplication::focusWidget(), frame->grid_pane()->widget());
  frame->OnPaneNotify(frame->grid_pane()->widget());
  EXPECT_EQ(frame->active_pane(), frame->head());
  EXPECT_EQ(frame->SelectHeadPage(217, true), 1);
  EXPECT_EQ(frame->head()->shown_page(), 1);
  EXPECT_EQ(frame->SelectHeadPage(999, true), -1);
  frame->close();
}

// F1 on a list window's page without a topic of its own (the plain pages
// here) opens the page about lists, as the window's Help (F1) does.
TEST_F(Frames, F1OnAListsPageWithoutItsOwnTopicOpensThePageAboutLists) {
  CKDListFrame* frame = show(local_doc("help topics"));
  // Summary has no topic of its own; Users and Publishing name sharing.
  const std::vector<std::string> topics = {"lists", "sharing", "sharing"};
  ASSERT_EQ(frame->head()->PageCount(), static_cast<int>(topics.size()));
  for (int i = 0; i < frame->head()->PageCount(); ++i)
    EXPECT_EQ(frame->head()->Page(i)->HelpTopic(), topics[i]) << i;
  frame->close();
}

TEST_F(Frames, TheDebugMenuOnlyWithItsSetting) {
  CKDListFrame* frame = show(local_doc("debug"));
  EXPECT_EQ(frame->BuildMenuBar().FindCommand(cmd::kDebugTest), nullptr);
  config_ptr->set_bool("Settings", "DebugMenu", true);
  EXPECT_NE(frame->BuildMenuBar().FindCommand(cmd::kDebugTest), nullptr);
  // The document's commands reach the menu's states.
  const MenuModel bar = frame->BuildMenuBar();
  ASSERT_NE(bar.FindCommand(cmd::kFileSave), nullptr);
  EXPECT_TRUE(bar.FindCommand(cmd::kFileSave)->grayed);  // all saved
  frame->close();
}

// The directory's Edit menu only copies and selects; a list's also
// changes cells and adds columns, in the same order around them.
TEST(FrameMenus, TheEditMenusOfTheDirectoryAndOfAList) {
  const auto edit_texts = [](const MenuModel& bar) {
    std::vector<std::string> texts;
    for (const MenuItem& item : bar.items())
      if (item.is_popup() && item.text == "&Edit")
        for (const MenuItem& e : item.sub->items()) texts.push_back(e.separator ? "-" : e.text);
    return texts;
  };
  EXPECT_EQ(edit_texts(DirFrameMenuBar()),
            (std::vector<std::string>{"&Undo\tCtrl+Z", "&Redo\tCtrl+Y", "-", "&Copy\tCtrl+C", "-",
                                      "Select &All\tCtrl+A", "C&lear Selection", "-",
                                      "&Go to...\tCtrl+G"}));
  EXPECT_EQ(edit_texts(ListFrameMenuBar()),
            (std::vector<std::string>{"&Undo\tCtrl+Z", "&Redo\tCtrl+Y", "-", "Cu&t\tCtrl+X",
                                      "&Copy\tCtrl+C", "&Paste\tCtrl+V", "Ditto\tDouble '",
                                      "&Delete\tDel", "Undelete", "-", "Select &All\tCtrl+A",
                                      "C&lear Selection", "-", "&Go to...\tCtrl+G",
                                      "Add &New Column..."}));
}

// The Help menu's web pages are the application's commands: every frame
// offers them and hands them on, and each opens its address on the desktop.
TEST_F(Frames, TheHelpMenusWebPagesOpenFromEveryFrame) {
  struct Recorder : CommandRunner {
    CommandResult run(const std::string& program, const std::vector<std::string>& args, int, bool,
                      size_t) override {
      runs.push_back(program + " " + (args.empty() ? "" : args.back()));
      CommandResult r;
      r.started = r.finished = true;
      return r;
    }
    std::vector<std::string> runs;
  } recorder;
  set_command_runner(&recorder);
  CKDListFrame* list = show(local_doc("help"));
  // No address set up: the page is greyed, never a placeholder.
  for (int id : {315, 316, 317, 318, 319, 320, 321, 322}) {
    const MenuModel bar = list->BuildMenuBar();
    const MenuItem* item = bar.FindCommand(id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_TRUE(item->grayed) << id;
  }
  config_ptr->set_string("Web", "SiteURL", "https://www.example.org/quarnel/");
  config_ptr->set_string("Web", "ForumsURL", "https://forums.example.org/");
  config_ptr->set_string("Web", "SupportMailURL", "mailto:help@example.org");
  config_ptr->set_string("Web", "FAQURL", "https://www.example.org/faq");
  const struct {
    int id;
    const char* opens;
  } pages[] = {{315, "xdg-open https://www.example.org/quarnel/"},
               {317, "xdg-open https://forums.example.org/"},
               {319, "xdg-open mailto:help@example.org"},
               {322, "xdg-open https://www.example.org/faq"}};
  for (const auto& page : pages) {
    const MenuModel bar = list->BuildMenuBar();
    const MenuItem* item = bar.FindCommand(page.id);
    ASSERT_NE(item, nullptr) << page.id;
    EXPECT_FALSE(item->grayed) << page.id;
    recorder.runs.clear();
    list->OnCommand(page.id);
    ASSERT_EQ(recorder.runs.size(), 1u) << page.id;
    EXPECT_EQ(recorder.runs[0], page.opens);
  }
  set_command_runner(nullptr);
  EXPECT_FALSE(any_errors());
  list->close();
}

// A page field that has the focus while its list closes loses it as the
// window goes, after the document is gone: the pages must not reach it.
TEST_F(Frames, AListClosesWhileAPageFieldHasTheFocus) {
  CKDListFrame* frame = show(local_doc("focus"));
  QApplication::setActiveWindow(frame);
  frame->head()->SelectPage(1, true);  // Users
  QWidget* field = QApplication::focusWidget();
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(frame->head()->isAncestorOf(field));
  QPointer<CKDListPage> users = static_cast<CKDListPage*>(frame->head()->Page(1));
  frame->close();
  ASSERT_FALSE(users.isNull());
  EXPECT_FALSE(users->attached());
  EXPECT_EQ(users->document(), nullptr);
  QApplication::processEvents();
  EXPECT_FALSE(any_errors());
}

TEST_F(Frames, TypingInACellMarksTheListModifiedAndSavingTakesTheValue) {
  CKDListDoc* doc = local_doc("typed");
  CKDListFrame* frame = show(doc);
  auto* window = test_support::GridWindowOf(*frame);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(doc->IsModified());
  window->grid().OpenEditor(0, 1);
  auto* e = dynamic_cast<CKDGTextEdit*>(window->grid().edit().editor());
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(doc->IsModified());  // the cell's own text is no change
  QTest::keyClick(e, Qt::Key_End);
  EXPECT_FALSE(doc->IsModified());
  QTest::keyClicks(e, "s");
  EXPECT_TRUE(doc->IsModified());
  EXPECT_TRUE(frame->UpdateCommand(cmd::kFileSave).enabled);
  ASSERT_TRUE(doc->OnSaveDocument());
  EXPECT_EQ(std::string(doc->list()->get_cell_text(0, 0)), "milks");
  EXPECT_FALSE(doc->IsModified());
  frame->close();
}

// A post saves the list, then reports: the grid's work on the save (which
// shows the selection status) must not cover the report.
TEST_F(Frames, AReportStaysInTheStatusBarOverTheSaveBeforeIt) {
  CKDListDoc* doc = local_doc("reported");
  CKDListFrame* frame = show(doc);
  QApplication::processEvents();
  const int col = doc->list()->add_col(tc_string, nullptr, std::string("Price"), -1);
  doc->list()->add_row_with_values({col}, {"2"});
  ASSERT_TRUE(doc->OnSaveDocument());
  frame->ShowReport("'reported' posted successfully");
  QApplication::processEvents();
  EXPECT_EQ(frame->status_label()->text().toStdString(), "'reported' posted successfully");
  frame->close();
}

TEST_F(Frames, AChangedGridStyleComesBackAtEachOpening) {
  CKDListDoc* doc = local_doc("styled");
  const std::string file = doc->list()->get_filename();
  CKDListFrame* frame = show(doc);
  auto* window = test_support::GridWindowOf(*frame);
  ASSERT_NE(window, nullptr);
  CStyleBox& style = window->style();
  QFont font = style.get_font(sk::ListFont);
  font.setFamily("Quarnel Test Face");
  font.setPointSizeF(13.5);
  font.setItalic(true);
  style.set_font(sk::ListFont, font);
  const QColor back(0x12, 0x34, 0x56);
  style.set_color(sk::EditorBgColor, back);
  style.set_int(sk::MinWidth, 33);
  window->ApplyStyle();
  frame->close();
  QApplication::processEvents();
  ASSERT_FALSE(docs.Contains(doc));

  // Shown twice: the second showing reads what the first one saved.
  for (int showing = 1; showing <= 2; ++showing) {
    auto* again = static_cast<CKDListDoc*>(docs.Add(std::make_unique<CKDListDoc>(docs_app())));
    ASSERT_TRUE(again->OnOpenDocument(file));
    CKDListFrame* shown = show(again);
    ASSERT_NE(again->GetViewStateRoot(), nullptr);
    shown->OnViewState(kViewStateLoad, again->GetViewStateRoot());
    auto* w = test_support::GridWindowOf(*shown);
    ASSERT_NE(w, nullptr);
    const QFont read = w->style().get_font(sk::ListFont);
    EXPECT_EQ(read.family().toStdString(), "Quarnel Test Face") << showing;
    EXPECT_EQ(read.pointSizeF(), 13.5) << showing;
    EXPECT_TRUE(read.italic()) << showing;
    EXPECT_EQ(w->style().get_color(sk::EditorBgColor), back) << showing;
    EXPECT_EQ(w->metrics().min_width, 33) << showing;
    shown->close();
    QApplication::processEvents();
  }
  EXPECT_EQ(error_boxes(), 0);
  EXPECT_FALSE(any_errors());
}

}  // namespace
