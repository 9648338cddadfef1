// Opening lists without a server: by path and extension, by reference
// file, by identifier pair, from templates, new lists, and the questions
// a shown list asks. Frames come from a spy factory; boxes are answered
// through the prompter.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/ccore/KListEngine.h"
#include "client/kd/base/ErrorCodes.h"
#include "client/kd/res/string_ids_listdoc.h"
#include "client/kd/res/string_ids_opening.h"
#include "client/kd/docs/KDWhatTemplateDlg.h"
#include "client/kd/text/TextHelpers.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "client/kd/ui/KDMessageBox.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"
#include "tests/kd/docs/opening_support.h"

namespace {

namespace fs = std::filesystem;
using engine_test::spit;

// The tests drive one list template through its opening calls and judge each result from four
// places: the returned document, the frames kept in spy, the questions kept by prompter and the
// thread's error stack. The expected outcome usually comes from a table of cases that one loop
// runs in order. State carries over inside a test: documents stay open from case to case, errors
// stay on the stack until cleared, and scripted answers and recorded questions stay until
// prompter.clear(). That is why steps clear what they expected before going on. Lists are first
// saved to disk through the engine, and their identifier pairs are then looked up in the
// directory.
class Opening : public qtest::OpeningTest {};

TEST_F(Opening, PathsByExtension) {
  const std::string file = saved_list("Groceries");
  // Saved with the usual extension and then renamed, so that the table can show that an upper-case
  // extension still opens as a list.
  const std::string upper = listdir + "Upper.QNS";
  fs::rename(saved_list("Upper"), upper);
  // Another file whose name differs only in case.
  saved_list("groceries");
  // A later case expects this file to open as a second document, so there is no point in going on
  // without it.
  ASSERT_TRUE(fs::exists(listdir + "groceries.qns"));
  // The folder has to exist for "sub/.." to resolve. The link lies outside the list folder, so its
  // path shares nothing with the open document's path but the file it leads to.
  fs::create_directory(listdir + "sub");
  fs::create_symlink(file, elsewhere + "link.qns");

  // This document stays open for the whole test. Its frame is spy.frames[0], and the cases below
  // are measured against it.
  CKDListDoc* open = tmpl->OpenDocumentFile(file.c_str(), true);
  ASSERT_NE(open, nullptr);
  ASSERT_EQ(spy.frames.size(), 1u);
  EXPECT_TRUE(spy.frames[0]->updated);
  EXPECT_TRUE(spy.frames[0]->visible);

  struct Case {
    std::string path;
    int error;          // 0: a document
    bool same_as_open;  // the open window is activated
  };
  // Neither notes.txt nor Groceries.lnk is ever created, so the two error codes come from the
  // names alone. The next three paths spell the already open file in different ways. The last two
  // are files of their own, so the document count goes from 1 to 2 and then to 3.
  const std::vector<Case> cases = {
      {listdir + "notes.txt", 2001, false},
      {listdir + "Groceries.lnk", 2003, false},
      {listdir + "sub/../Groceries.qns", 0, true},
      {elsewhere + "link.qns", 0, true},
      {"Groceries.qns", 0, true},  // relative to the working folder
      {listdir + "groceries.qns", 0, false},
      {upper, 0, false},
  };
  // The relative case resolves against the working folder, which belongs to the whole process, so
  // the old one is kept to be put back after the loop.
  const fs::path cwd = fs::current_path();
  fs::current_path(listdir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Counted afresh for each case, because the documents opened by earlier cases are still there.
    const int docs = tmpl->documents().Count();
    const int activations = spy.frames[0]->activations;
    CKDListDoc* doc = tmpl->OpenDocumentFile(c.path.c_str(), true);
    if (c.error != 0) {
      EXPECT_EQ(doc, nullptr);
      ASSERT_EQ(codes_on_stack(), c.error);
      EXPECT_NE(top_text().find(c.path), std::string::npos);
      // Without this the next case could read this error as its own, and the final check for an
      // empty stack would fail.
      clear_errors();
      EXPECT_EQ(tmpl->documents().Count(), docs);
    } else if (c.same_as_open) {
      EXPECT_EQ(doc, open);
      // Opening a file that is already open must hand back the same document and bring its window
      // forward exactly once.
      EXPECT_EQ(spy.frames[0]->activations, activations + 1);
      EXPECT_EQ(tmpl->documents().Count(), docs);
    } else {
      ASSERT_NE(doc, nullptr) << top_text();
      EXPECT_NE(doc, open);
      EXPECT_EQ(tmpl->documents().Count(), docs + 1);
    }
  }
  fs::current_path(cwd);
  EXPECT_FALSE(any_errors());
}

TEST_F(Opening, NoPathGivesAnUntitledListWithOneItemColumnThatUndoCannotRemove) {
  CKDListDoc* doc = tmpl->OpenDocumentFile(nullptr, true);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->list()->count_live_cols(), 1);
  EXPECT_EQ(doc->GetColumnTitle(0), "Item");
  EXPECT_EQ(doc->GetColumnType(0), tc_string);
  // A level of -1 means that nothing can be undone: the Item column belongs to the list's starting
  // state and is not a change by the person.
  EXPECT_EQ(doc->GetUndoLevel(), -1);
  EXPECT_FALSE(doc->Undo());
  EXPECT_EQ(doc->list()->count_live_cols(), 1);
  EXPECT_EQ(spy.frames.size(), 1u);
  // The refused Undo leaves its error on the stack.
  clear_errors();
}

TEST_F(Opening, ACopyOfAnOpenListForSaveAsIsWholeNewAndNotShown) {
  // Two full rows of two cells let the copy be checked at its far corner, row 1 and column 1,
  // which holds "2".
  CKDListDoc* source = tmpl->OpenDocumentFile(saved_list("Source", {{"a", "1"}, {"b", "2"}}).c_str(), true);
  ASSERT_NE(source, nullptr);
  // Adds a user to the source first, so that the comparison of user counts below has something to
  // compare.
  source->SetUser("ann@example.com", "Ann", role_editor);
  CKDListDoc* copy = tmpl->NewDocumentFromList(*source);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, source);
  // Without a frame the copy is a document only; the single frame in spy is still the source's.
  EXPECT_EQ(copy->GetFrame(), nullptr);
  EXPECT_EQ(spy.frames.size(), 1u);
  EXPECT_EQ(copy->GetRowCount(), 2);
  EXPECT_EQ(copy->GetCellText(1, 1), "2");
  EXPECT_EQ(copy->GetUserCount(), source->GetUserCount());
  EXPECT_NE(copy->GetIdPair(), source->GetIdPair());
  EXPECT_EQ(copy->GetUndoLevel(), -1);
  // Shown later, it gets its frame then.
  tmpl->ActivateDocument(*copy, true);
  // Activating a document that has no frame makes one through the factory, so the copy's frame is
  // the second record.
  ASSERT_EQ(spy.frames.size(), 2u);
  EXPECT_EQ(spy.frames[1]->doc, copy);
  EXPECT_FALSE(any_errors()) << top_text();
}

TEST_F(Opening, ReferenceFiles) {
  const std::string file = saved_list("Shared");
  const DestID pair = pair_of_file(file);
  // The cases below write this pair into their files; with a bad pair the last of them would prove
  // nothing.
  ASSERT_TRUE(pair.is_ok());
  struct Case {
    std::string name, text;
    int error;
  };
  // A missing section and an empty ID both count as a file without a reference, 2002, while an ID
  // that is there but cannot be read gives 1205. The last name also shows that the case of the
  // extension does not matter.
  const std::vector<Case> cases = {
      {"nosection.qnr", "[Other]\nID=" + pair.str() + "\n", 2002},
      {"emptyid.qnr", "[Info]\nID=\n", 2002},
      {"garbage.qnr", "[Info]\nID=zzz\n", 1205},
      {"known.Qnr", "[Info]\nID=" + pair.str() + "\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = elsewhere + c.name;
    spit(path, c.text);
    CKDListDoc* doc = tmpl->OpenDocumentFile(path.c_str(), true);
    if (c.error != 0) {
      EXPECT_EQ(doc, nullptr);
      ASSERT_EQ(codes_on_stack(), c.error);
      // Only the 2002 message is checked for the path of the reference file.
      if (c.error == 2002) {
        EXPECT_NE(top_text().find(path), std::string::npos);
      }
      clear_errors();
    } else {
      ASSERT_NE(doc, nullptr);
      EXPECT_EQ(doc->GetIdPair(), pair);
      EXPECT_EQ(doc->list()->get_filename(), file);
    }
  }
  EXPECT_TRUE(qtest::table_empty(*app));  // nothing was fetched
}

TEST_F(Opening, AnEmptyReferenceNameIsRefusedBeforeAnythingIsMade) {
  // The second text has an address but nothing after the colon, so its list name is just as empty
  // as in the first.
  for (const char* text : {"", "b@example.com:"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(tmpl->FetchListByReference(text, true), nullptr);
    EXPECT_EQ(codes_on_stack(), 1205);
    clear_errors();
  }
  EXPECT_EQ(tmpl->documents().Count(), 0);
  // The refusal comes before a document is added or a thread slot is taken, so no cleanup is due.
  EXPECT_EQ(app->ThreadSlots(), 0);
}

TEST_F(Opening, LocalPairWhoseFileIsGoneReportsItsNameAndSendsNothing) {
  const std::string file = saved_list("Vanished");
  // Looked up before the file is removed. Afterwards the pair is still known to the directory but
  // there is no list to load, which is the state under test.
  const DestID pair = pair_of_file(file);
  fs::remove(file);
  EXPECT_EQ(tmpl->OpenListById(pair, true), nullptr);
  ASSERT_EQ(codes_on_stack(), 2107);
  EXPECT_NE(top_text().find("Vanished"), std::string::npos);
  clear_errors();
  EXPECT_EQ(tmpl->documents().Count(), 0);
  EXPECT_TRUE(qtest::table_empty(*app));
  EXPECT_EQ(app->ThreadSlots(), 0);
}

TEST_F(Opening, ErrorsFromBeforeAnOpeningDoNotStopIt) {
  // Two selected rows: the first fails, the second still opens.
  const std::string gone = saved_list("Gone");
  const DestID gone_pair = pair_of_file(gone);
  fs::remove(gone);
  const DestID second = pair_of_file(saved_list("Second"));
  // This failure leaves 2107 on the stack on purpose: the next call must judge its own success by
  // its own errors and not by what it finds there.
  EXPECT_EQ(tmpl->OpenListById(gone_pair, true), nullptr);
  CKDListDoc* doc = tmpl->OpenListById(second, true);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(spy.frames.size(), 1u);
  // The first one's error is still there for the command's end.
  EXPECT_EQ(codes_on_stack(), 2107);
  clear_errors();
}

TEST_F(Opening, NoFrameShowsTheFrameworkMessageAndClosesTheDocument) {
  // Makes the spy factory return no frame, as if the window could not be created.
  spy.fail = true;
  prompter.answer(IDS_FAILED_EMPTY_DOC, IDOK);
  EXPECT_EQ(tmpl->NewUntitledList(true), nullptr);
  EXPECT_EQ(asked_ids(), std::vector<int>{IDS_FAILED_EMPTY_DOC});
  // The document was made before its frame, so it has to be closed again when the frame fails.
  EXPECT_EQ(tmpl->documents().Count(), 0);
}

TEST_F(Opening, TheWarningsOwnChoicesGiveTheirAnswers) {
  // The real boxes over the catalog's texts: the marked choice, then OK.
  std::string choose;
  // The box being asked is the most recently opened dialog. The handler captures choose by
  // reference, so each case sets it before showing its box.
  prompter.handle([&](const PromptRequest&, const std::function<int()>&) {
    CKDDialog& box = *CKDDialog::OpenDialogs().back();
    // The link has to be activated before OK is pressed, since OK ends the box with whichever
    // choice is marked then. An empty choose leaves the choice the box came with.
    if (!choose.empty()) IsHtmlControl(box.GetDlgItem(kIdText))->activateLink(choose);
    qobject_cast<QPushButton*>(box.GetDlgItem(kIdOk))->click();
    return box.end_code();
  });
  struct Case {
    int id;
    unsigned style;
    std::string choose;
    int answer;
  };
  // Each warning is shown twice, once with its preset choice and once with the other one. The
  // presets differ: the template warning starts on making a new list, the local copy warning on a
  // plain OK.
  const std::vector<Case> cases = {
      {IDW_OPEN_TEMPLATE, MB_OKCANCEL, "", kAnswerNewFromTemplate},
      {IDW_OPEN_TEMPLATE, MB_OKCANCEL, "form:dlg/res=1", IDOK},
      {IDW_MADE_LOCAL_COPY, 0, "", IDOK},
      {IDW_MADE_LOCAL_COPY, 0, "form:dlg/res=5", kAnswerForgetCopy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    choose = c.choose;
    EXPECT_EQ(ShowWarningBox(nullptr, c.id, {}, c.style), c.answer);
  }
  // The handler refers to locals of this test, while the prompter belongs to the fixture and
  // outlives them.
  prompter.handle(nullptr);
}

// ------------------------------------------------------------ templates

class Templates : public qtest::OpeningTest {
 protected:
  // A template with columns and rows (and users when asked) in the
  // directory.
  DestID make_template(const std::string& title, bool users = false, bool cols = true) {
    // The second row has one cell only, so templates are also copied with a row shorter than the
    // column count.
    KListClaim list = new_list(title, {{"eggs", "a dozen"}, {"tea"}});
    if (users) list->add_user("ann@example.com", "Ann", role_editor);
    // State 2 takes a column out of the live ones. With both gone, the rows are still saved but no
    // live column shows them.
    if (!cols) {
      list->set_col_state(0, 2);
      list->set_col_state(1, 2);
    }
    EXPECT_TRUE(list->save());
    return pair_of_file(list->get_filename());
  }
  // Only for pairs that the directory knows, since the lookup result is dereferenced directly. The
  // tests read template_value through it, the remembered choice of parts.
  ListSummary& summary(const DestID& pair) { return *dir().find_summary(pair); }
};

TEST_F(Templates, TheTemplateWarningsAnswers) {
  const DestID pair = make_template("Shopping Template", true);
  // Cancel opens nothing.
  prompter.answer(IDW_OPEN_TEMPLATE, IDCANCEL);
  EXPECT_EQ(tmpl->OpenListById(pair, true), nullptr);
  EXPECT_EQ(tmpl->documents().Count(), 0);

  // 21: a new list from it; the dialog asks which parts (all checked).
  prompter.clear();
  // One handler serves both boxes in turn: the warning gets 21, which leads to the dialog about
  // parts, and there the users are unticked before OK.
  prompter.handle([&](const PromptRequest& r, const std::function<int()>&) {
    if (r.id == kTemplateWhatTemplate) {
      auto* dlg = static_cast<CKDWhatTemplateDlg*>(CKDDialog::OpenDialogs().back());
      // The template has a user, so the copy's user count of 0 further down can only come from
      // this tick being removed.
      dlg->check(kIdWhatUsers)->setChecked(false);
      dlg->ok_button()->click();
      return dlg->end_code();
    }
    return r.id == IDW_OPEN_TEMPLATE ? 21 : IDOK;
  });
  CKDListDoc* copy = tmpl->OpenListById(pair, true);
  prompter.handle(nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(asked_ids(), (std::vector<int>{IDW_OPEN_TEMPLATE, kTemplateWhatTemplate}));
  EXPECT_NE(copy->GetIdPair(), pair);
  // The word "Template" is dropped from the new list's title, so the copy is not taken for a
  // template itself.
  EXPECT_EQ(copy->GetListTitle().find("Template"), std::string::npos) << copy->GetListTitle();
  EXPECT_EQ(copy->GetRowCount(), 2);
  EXPECT_EQ(copy->GetUserCount(), 0);
  EXPECT_EQ(copy->GetUndoLevel(), -1);  // the copied acts are beyond undo
  // The parts chosen are stored without users and without the 1 bit, so the dialog will be asked
  // again next time.
  EXPECT_EQ(summary(pair).template_value, TMPL_STRUCTURE | TMPL_DATA);

  // OK opens the template itself.
  prompter.clear();
  prompter.answer(IDW_OPEN_TEMPLATE, IDOK);
  CKDListDoc* itself = tmpl->OpenListById(pair, true);
  ASSERT_NE(itself, nullptr);
  EXPECT_EQ(itself->GetIdPair(), pair);
  EXPECT_EQ(asked_ids(), std::vector<int>{IDW_OPEN_TEMPLATE});
  EXPECT_FALSE(any_errors());
}

TEST_F(Templates, WhenTheDialogIsAsked) {
  // Users only: never a dialog.
  KListClaim users_only = new_list("Club Template");
  // With both columns gone, users are the only part left. There is nothing to choose between, so
  // TMPL_USERS is stored without a question.
  users_only->set_col_state(0, 2);
  users_only->set_col_state(1, 2);
  users_only->add_user("ann@example.com", "Ann", role_editor);
  ASSERT_TRUE(users_only->save());
  const DestID club = pair_of_file(users_only->get_filename());
  users_only.reset();
  ASSERT_TRUE(tmpl->OpenTemplate(club));
  EXPECT_EQ(summary(club).template_value, TMPL_USERS);
  EXPECT_TRUE(prompter.asked().empty());

  // Columns and rows: the dialog, unless the choice was remembered.
  const DestID pair = make_template("Packing Template");
  prompter.answer(kTemplateWhatTemplate, IDOK);
  ASSERT_TRUE(tmpl->OpenTemplate(pair));
  EXPECT_EQ(asked_ids(), std::vector<int>{kTemplateWhatTemplate});
  prompter.clear();
  // The 1 bit marks the choice as remembered; with it set, the stored parts are used and no dialog
  // appears.
  ASSERT_TRUE(dir().set_template(pair, 1 | TMPL_STRUCTURE));
  ASSERT_TRUE(tmpl->OpenTemplate(pair));
  EXPECT_TRUE(prompter.asked().empty());
  // Shift brings it back; Cancel gives nothing and keeps the choice.
  desktop_seams().shift_held = [] { return true; };
  prompter.answer(kTemplateWhatTemplate, IDCANCEL);
  EXPECT_FALSE(tmpl->OpenTemplate(pair));
  EXPECT_EQ(asked_ids(), std::vector<int>{kTemplateWhatTemplate});
  // Cancel must not write anything back, neither the parts nor the 1 bit.
  EXPECT_EQ(summary(pair).template_value, 1 | TMPL_STRUCTURE);
  // The seam is shared, and with Shift still held the openings below would show the dialog again.
  desktop_seams().shift_held = nullptr;

  // A remembered choice is clipped to what the template has.
  prompter.clear();
  // The stored value also names users and visitors, but this template was made without users. The
  // copy gets its two rows and no user, and the mismatch does not bring the dialog back.
  ASSERT_TRUE(dir().set_template(pair, 1 | TMPL_USERS | TMPL_STRUCTURE | TMPL_DATA | TMPL_VISITORS));
  CKDListDoc* copy = tmpl->OpenTemplateCopy(pair, true);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetRowCount(), 2);
  EXPECT_EQ(copy->GetUserCount(), 0);
  EXPECT_TRUE(prompter.asked().empty());

  // Rows without columns hold no data: a new list with the name alone.
  const DestID empty = make_template("Bare Template", false, false);
  // Nothing is left to choose from, neither live columns nor users, so the copy is made without a
  // question and holds no rows either.
  CKDListDoc* bare = tmpl->OpenTemplateCopy(empty, true);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->GetRowCount(), 0);
  EXPECT_EQ(bare->list()->count_live_cols(), 0);
  EXPECT_TRUE(prompter.asked().empty());
  EXPECT_FALSE(any_errors());
}

TEST_F(Templates, ATemplateThatCannotBeHad) {
  EXPECT_FALSE(tmpl->OpenTemplate(DestID()));
  EXPECT_EQ(codes_on_stack(), 1205);
  clear_errors();
  // A server template never retrieved.
  EXPECT_FALSE(tmpl->OpenTemplate(DestID(ID(7), ID(9))));
  // A well-formed pair that the directory does not know gets a different code from an empty pair,
  // which gives 1205 above.
  EXPECT_EQ(codes_on_stack(), 1110);
  clear_errors();
  EXPECT_EQ(tmpl->OpenTemplateCopy(DestID(ID(7), ID(9)), true), nullptr);
  EXPECT_EQ(tmpl->documents().Count(), 0);
  clear_errors();
}

// A new list's first content stays beyond undo when the list was saved and
// opened again: the person's own changes undo (the saved ones after the
// question), the untitled list's Item column and a template's columns and
// rows remain.
TEST_F(Templates, UndoAfterReopeningStopsAtANewListsFirstContent) {
  const DestID pair = make_template("Garden Template");
  // Remembers structure and data in advance, so that opening the copy asks nothing and brings both
  // columns and both rows.
  ASSERT_TRUE(dir().set_template(pair, 1 | TMPL_STRUCTURE | TMPL_DATA));
  // Dumps the list to text, so that the state after undoing can be compared as a whole with the
  // state at the start.
  auto face = [](const CKDListDoc& doc) {
    StrTape t;
    doc.list()->dump_face(t);
    return t.text();
  };
  // The numbers are what must remain when undo stops: the Item column and no rows for the untitled
  // list, the template's two columns and two rows for the other.
  struct Way {
    const char* name;
    std::function<CKDListDoc*()> open;
    int cols, rows;
  } ways[] = {
      {"untitled", [&] { return tmpl->OpenDocumentFile(nullptr, true); }, 1, 0},
      {"from a template", [&] { return tmpl->OpenTemplateCopy(pair, true); }, 2, 2},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    CKDListDoc* doc = way.open();
    ASSERT_NE(doc, nullptr);
    // Taken before any change by the person; the undo steps at the end have to arrive at exactly
    // this text.
    const std::string first = face(*doc);
    ASSERT_TRUE(doc->SetListTitle(std::string("Reopened ") + way.name));
    doc->SetCellText(doc->AddRow(), 0, "mine");
    ASSERT_TRUE(doc->RenameColumn(0, "Renamed"));
    ASSERT_TRUE(doc->OnSaveDocument());
    const std::string file = doc->list()->get_filename();
    // Closed first, because opening the path of an open document would only activate it and never
    // read the saved file.
    doc->OnCloseDocument();
    doc = tmpl->OpenDocumentFile(file.c_str(), true);
    ASSERT_NE(doc, nullptr);
    // The reopened list is no longer pristine, so the limit on undo has to hold without that
    // state.
    EXPECT_FALSE(doc->list()->is_pristine());

    prompter.clear();
    prompter.answer(IDW_UNDO_SAVED, IDYES);
    // There are changes to undo again, unlike the -1 of a list that only has its first content.
    EXPECT_EQ(doc->GetUndoLevel(), 1);
    // The loop ends when Undo refuses, and the bound of 10 stops it should undo run on into the
    // first content. Three steps succeed, the question about saved changes is asked once for all
    // of them, and the refused fourth call leaves kErrNothingToUndo.
    int undone = 0;
    while (undone < 10 && doc->Undo()) ++undone;
    EXPECT_EQ(undone, 3);
    EXPECT_EQ(asked_ids(), std::vector<int>{IDW_UNDO_SAVED});
    EXPECT_EQ(codes_on_stack(), kErrNothingToUndo);
    clear_errors();
    EXPECT_EQ(doc->GetUndoLevel(), -1);
    EXPECT_EQ(doc->list()->count_live_cols(), way.cols);
    EXPECT_EQ(doc->GetRowCount(), way.rows);
    EXPECT_EQ(face(*doc), first);
  }
}

// ------------------------------------------------------------ showing

TEST_F(Opening, TheQuestionsOfAShownList) {
  const std::string stock = listdir + "Task List Template.qns";
  // A posted list from a file; tag goes into its second update.
  auto posted = [&](int list, const std::string& title, const std::string& tag = {}) {
    // Both updates acknowledged: nothing new in the list itself.
    std::string x = engine_test::permanent_list_xml(1, list, title,
                                                    {"me@example.com", "ann@example.com"}, 2);
    if (!tag.empty()) {
      const std::string second = "<update seq=\"S2\"";
      x.replace(x.find(second), second.size(), second + " " + tag);
    }
    const std::string file = listdir + "list" + std::to_string(list) + ".qns";
    spit(file, x);
    // The file was written behind the directory's back, so its summary has to be built before the
    // list can be opened by pair.
    EXPECT_TRUE(dir().regen_summary(file));
    return DestID(ID(1), ID(list));
  };
  // An empty pair from make tells the loop to open the stock file by path. The order of answers
  // matters, as it is compared with the order in which the questions were asked.
  struct Case {
    std::string name;
    std::function<DestID()> make;
    std::vector<std::pair<int, int>> answers;  // id, answer, in the order asked
    std::function<void(CKDListDoc&, const std::vector<PromptRequest>&)> check;
  };
  const std::vector<Case> cases = {
      {"a stock template (opened by its file; first, its local pair is the first one)",
       [&] {
         // Copied into the list folder, so that opening and counting work on a copy and leave the
         // source data alone.
         fs::copy_file(std::string(QUARNEL_SOURCE_DATA_DIR) + "/content/Task List Template.qns",
                       stock);
         return DestID();
       },
       {{IDW_OPEN_STOCK_TEMPLATE, IDOK}},
       nullptr},
      {"new on the server, not retrieved",
       [&] {
         // The list holds both of its updates and its summary does not say otherwise, so being
         // marked new gives one warning and no question about retrieving.
         DestID p = posted(11, "Fresh");
         dir().set_new(p, true);
         return p;
       },
       {{IDW_OPEN_NEW, IDOK}},
       nullptr},
      {"newer updates on the server than the list holds: warned, then asked",
       [&] {
         DestID p = posted(15, "Behind");
         // The file holds two updates and the summary now says 3, so the list is behind and a
         // second question follows the first.
         dir().find_summary(p)->seq = 3;
         dir().set_new(p, true);
         return p;
       },
       {{IDW_OPEN_NEW, IDOK}, {IDW_NEEDS_RETRIEVE, IDNO}},
       nullptr},
      {"new on the server, and updates by an older client: in that order",
       [&] {
         DestID p = posted(14, "Both", "clip=\"1.0.0.1\"");
         dir().set_new(p, true);
         return p;
       },
       {{IDW_OPEN_NEW, IDOK}, {IDW_NEEDS_CLIPPED, IDNO}},
       nullptr},
      {"a copy of a named list, made a list of its own",
       [&] {
         // The title is escaped because it goes into XML; once read, it is the name Club in angle
         // brackets.
         posted(12, "&lt;Club&gt;");
         KListClaim copy = new_list("Copy");
         // Pair 1, 12 is the list posted just above, whose title the warning has to look up.
         copy->set_copyof(DestID(ID(1), ID(12)));
         EXPECT_TRUE(copy->save());
         return pair_of_file(copy->get_filename());
       },
       {{IDW_MADE_LOCAL_COPY, kAnswerForgetCopy}},
       [](CKDListDoc& doc, const std::vector<PromptRequest>& asked) {
         // The box shows rich text, so the brackets of the title must appear escaped again, or
         // they would be taken for markup.
         EXPECT_NE(asked[0].text.find("titled <B>&lt;Club&gt;</B>"), std::string::npos)
             << asked[0].text;
         // The answer chosen cuts the link to the original, so the document no longer reports one.
         DestID origin;
         EXPECT_FALSE(doc.GetCopyOf(origin));
       }},
      {"updates by an older client",
       [&] { return posted(13, "Old", "clip=\"1.0.0.1\""); },
       {{IDW_NEEDS_CLIPPED, IDNO}},
       nullptr},
      {"a plain list", [&] { return pair_of_file(saved_list("Plain")); }, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DestID made = c.make();
    // The count before opening is the base for the check below. The stock file has no known pair
    // yet, so it starts from 0.
    const int opened = made.is_ok() ? dir().find_summary(made)->open_count : 0;
    prompter.clear();
    std::vector<int> wanted;
    for (auto [id, answer] : c.answers) {
      prompter.answer(id, answer);
      wanted.push_back(id);
    }
    CKDListDoc* doc = made.is_ok() ? tmpl->OpenListById(made, true)
                                   : tmpl->OpenDocumentFile(stock.c_str(), true);
    ASSERT_NE(doc, nullptr) << top_text();
    // Read from the document, since the stock case has no pair until it is opened.
    const DestID pair = doc->GetIdPair();
    EXPECT_EQ(asked_ids(), wanted);
    if (c.check) c.check(*doc, prompter.asked());
    EXPECT_EQ(dir().find_summary(pair)->open_count, opened + 1);
    EXPECT_FALSE(dir().find_summary(pair)->opened.is_never());
    // Each case opens another document, so the newest frame is the one that belongs to it.
    EXPECT_TRUE(spy.frames.back()->updated);
  }
  // None of the cases may have sent a request, even those marked new: the questions about
  // retrieving and clipped updates were answered with No.
  EXPECT_TRUE(qtest::table_empty(*app));
  EXPECT_FALSE(any_errors()) << top_text();
}

TEST_F(Opening, TheStockTemplates) {
  int found = 0;
  // Checks the shipped files themselves: each must be marked as stock, be named as a template, and
  // have columns and rows to copy but no users.
  for (const auto& entry : fs::directory_iterator(std::string(QUARNEL_SOURCE_DATA_DIR) + "/content")) {
    if (entry.path().extension() != ".qns") continue;
    SCOPED_TRACE(entry.path().string());
    ++found;
    KListClaim list = open(entry.path().string());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->is_stock());
    EXPECT_TRUE(IsTemplateName(list->title().get_text()));
    EXPECT_GE(list->count_live_cols(), 3);
    EXPECT_GT(list->count_live_rows(), 0);
    EXPECT_EQ(list->count_users(), 0);
    list.reset();
  }
  // Guards against passing without checking anything, as the loop would over a folder with no list
  // files.
  EXPECT_GE(found, 2);
}

TEST_F(Opening, TheSavedPlacementAndLayoutGoToTheFrame) {
  const std::string file = saved_list("Placed");
  const DestID pair = pair_of_file(file);
  // The view state is found by a file name made from the pair, so it must be written under that
  // name before the list is opened.
  const std::string state = make_view_filename(pair);
  spit(state,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<listaux><lastview>"
       "<window min_x=\"0\" min_y=\"0\" max_x=\"0\" max_y=\"0\" left=\"40\" top=\"50\" "
       "right=\"640\" bottom=\"450\"/></lastview></listaux>\n");
  CKDListDoc* doc = tmpl->OpenListById(pair, true);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(spy.frames.size(), 1u);
  const qtest::SpyListFrame& f = *spy.frames[0];
  // The size follows from the saved edges: 640 - 40 = 600 wide and 450 - 50 = 400 high.
  EXPECT_EQ(f.window.normalGeometry().size(), QSize(600, 400));
  // Placing the window must not use up the saved element: the frame still finds it when the state
  // is handed over.
  EXPECT_TRUE(f.loaded_with_window);
  // Opening hands over the state exactly once, as a load, with no save in between.
  EXPECT_EQ(f.view_states, std::vector<int>{kViewStateLoad});
}

}  // namespace
