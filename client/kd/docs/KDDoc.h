// CKDDoc: the document base of the list directory (CKDDirDoc) and of an
// open list (CKDListDoc).
//
// It stands between the document/view layer (DocView.h) and a row set of
// the list engine (a DTSet or a KTSet): it answers the grid's GridDoc
// operations from the set, listens to the set as its owner (told after the
// grids, which listen to the set themselves), keeps its own concerns in
// step (title, modified mark) and tells its other views (the heads) with
// kHintAnno and the announcement, counts the request
// tasks under way for it and stays alive while any of them holds it,
// reports what a command left on the thread's error stack (EndCommand),
// and keeps the view state (window placement and grid definitions) in a
// tree that it reads at open and writes to its view-state file at close.
//
// The derived document attaches its model: it calls SetModel with its set
// (which hooks the listener to the set's sender) and SetViewState with the
// tree it loaded or made.
//
// Ownership: the document owns its view-state tree and its value makers;
// the set belongs to the derived document. Tasks point at the document;
// a document destroyed first makes them forget it.
//
// Threads: the user-interface thread only; tasks complete there too.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDDOC_H_
#define QUARNEL_CLIENT_KD_DOCS_KDDOC_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/ccore/Anno.h"
#include "client/ccore/TSet.h"
#include "client/kd/net/DocsApp.h"
#include "client/kd/net/KDRequestTask.h"
#include "client/kd/docs/DocView.h"
#include "client/kd/grid/model/GridDoc.h"

class CTextCatalog;
class ElementTree;
class QWidget;
class TValMaker;

// Command ids of every document.
inline constexpr int ID_EDIT_UNDO = 57643;
inline constexpr int ID_EDIT_REDO = 57644;
inline constexpr int ID_DEBUG_PROBE = 32778;

class CKDDoc : public CKDDocument, public GridDoc, public CKDTaskHolder {
 public:
  // app: the application the document's commands and requests go to.
  explicit CKDDoc(std::shared_ptr<CKDDocsApp> app = NoApplication());
  // Unhooks the listener; tasks still pointing here forget the document.
  ~CKDDoc() override;

  // The application as the document sees it (its frames and dialogs
  // take the same).
  CKDDocsApp& app() const { return *m_app; }
  const std::shared_ptr<CKDDocsApp>& app_port() const { return m_app; }

  // ---- the document's own operations
  // Completion of a request task (pending count down; report or errors).
  // REQUIRES: a started task ("task completed without starting...?").
  void OnRequestTaskComplete(CKDRequestTask& task) override;
  // Pending count up, then the application's QueueRequestTask.
  virtual void StartRequestTask(std::unique_ptr<CKDRequestTask> task);
  void EndCommand() override;
  // On: keeps the document (auto-delete off). Off: the last release turns
  // auto-delete on again and closes a document without views.
  void Hold(bool on) override;
  void TrackTask(CKDRequestTask* task, bool on) override;
  // The user gives up waiting: the request threads that carry this
  // document's tasks are cancelled (their own Cancel), so the tasks end
  // at once as failed requests, without an error box. True when there was
  // one to cancel.
  bool CancelRequests();
  // Empty: no view-state file.
  virtual std::string GetStatePath() const { return {}; }
  bool RemoveRow(int row) override;
  int GetChangeCount() const override { return -1; }
  int BeginChangeGroup() override { return 0; }
  void EndChangeGroup(int /*mark*/) override {}
  bool Undo() override { return false; }
  int GetUndoLevel() const override { return -1; }
  bool Redo() override { return false; }
  int GetRedoLevel() const override { return -1; }
  const std::vector<int>& GetColumnRemap() const override;
  const std::vector<AnnoCell>* GetChangedCells() const override;
  virtual bool NeedsAutosave() const { return false; }
  virtual bool IsAutosaveDue(int64_t /*ms_since_dirty*/, int64_t /*ms_since_input*/) const {
    return false;
  }
  virtual bool Autosave() { return false; }
  bool HasColumnPositions() const override { return false; }
  // Runs at close just before the view-state file is written.
  virtual void PrepareViewState() {}
  bool IsPosted() const override { return false; }
  // Every view hears the announcement (kHintAnno); a grid pane leaves it
  // to its grid, which has heard it from the set.
  virtual void handle_anno(const Anno& anno);

  // ---- framework
  // Saves the view state (through the frame, then the file), then closes.
  void OnCloseDocument() override;

  // ---- model operations (GridDoc)
  int GetRowState(int row) const override;
  bool SetRowState(int row, int state) override;
  bool MoveRow(int row, int position) override;
  int GetRowCount() const override;
  int GetColumnCount() const override;
  const TRow* GetRow(int index) const override;
  int FirstLiveRow() const override;
  bool NextLiveRow(int& position) const override;
  int AddRow() override;
  int AddRowWithValues(const std::vector<int>& columns,
                       const std::vector<std::string>& values) override;
  bool SetRowValues(int row, const std::vector<int>& columns,
                    const std::vector<std::string>& values) override;
  const TVal* GetCellValue(int row, int column) const override;
  intptr_t GetCellPayload(int row, int column) const override;
  int64_t GetCellPayload64(int row, int column) const override;
  std::string GetCellText(int row, int column) const override;
  bool SetCellText(int row, int column, NullableText text) override;
  // Another member's unacknowledged value under one's own change counts
  // first: the cell shows it as new.
  int GetCellRevision(int row, int column) const override;
  // That value's update and the value; -1 when there is none.
  int GetCellNews(int row, int column, std::string* text) const;
  bool GetRevisionInfo(int number, TUpdateInfo& info) const override;
  void RunQuery(TQuery& query, int flags) const override;
  bool PatchQuery(TQuery& query, const std::vector<int>& rows) const override;
  int GetColumnState(int column) const override;
  bool SetColumnState(int column, int state) override;
  bool IsColumnAlive(int column) const override;
  int AddColumn(int type_code, NullableText viewer_name, NullableText name,
                int position) override;
  void GetDefaultColumns(std::vector<int>& ids) const override;
  void GetAllColumns(std::vector<int>& ids) const override;
  int ColumnFromKey(NullableText key) const override;
  std::string GetColumnKey(int column) const override;
  std::string GetColumnTitle(int column) const override;
  std::string GetColumnCaption(int column) const override;
  bool RenameColumn(int column, NullableText name) override;
  int GetColumnType(int column) const override;
  std::string GetColumnViewerName(int column) const override;
  int GetColumnPos(int column) const override;
  bool SetColumnPos(int column, int position) override;
  bool IsColumnEditable(int column) const override;
  bool IsColumnRenamable(int column) const override;
  bool CanAddRows() const override;
  bool CanAddColumns() const override;
  bool CanDeleteColumns() const override;
  bool CanEditValues() const override;
  bool CanMoveColumns() const override;

  // ---- other operations
  // The parent frame of the first view; NULL without views.
  CKDDocFrame* GetFrame() const { return GetFirstFrame(); }
  // The frame's window, else the application's directory window, restored
  // when minimised; NULL when neither exists.
  QWidget* GetVisibleFrame() const;
  // The "lastview" child of the view-state element, made when missing;
  // NULL without a view-state element.
  ElementTree* GetViewStateRoot();
  ElementTree* view_state_element() const { return m_view_state; }
  // Every view writes its pending edit into the document.
  void CommitViewEdits();
  // The cell's text in its column type's default format; "" without a
  // value.
  std::string FormatCell(int row, int column) override;
  // Every occurrence of placeholder in text becomes the formatted cell
  // (XML-escaped when escape); nothing when placeholder is NULL or absent.
  void ReplaceColumnPlaceholder(std::string& text, const char* placeholder, int row,
                                int column, bool escape);
  std::string MakeUniqueColumnName(const std::string& proposal) const override;
  // On the application's catalogs.
  void GetNameSuggestions(int type_code, const std::string& current,
                          std::vector<std::string>& list) const override;
  // On the given ones (column names, names).
  void GetNameSuggestions(int type_code, const std::string& current,
                          std::vector<std::string>& list, const CTextCatalog& colnames,
                          const CTextCatalog& names) const;

  TSet* model() const { return m_set; }
  int pending_requests() const { return m_pending; }
  int hold_count() const { return m_holds; }
  bool save_view_state() const { return m_save_view_state; }
  void set_save_view_state(bool on) { m_save_view_state = on; }

 protected:
  // The set the operations forward to (NULL detaches); the listener
  // follows the set's sender.
  void SetModel(TSet* set);
  // Takes the whole tree and the view-state element inside it.
  void SetViewState(std::unique_ptr<ElementTree> tree, ElementTree* element);

  // Undo, Redo and Probe.
  void OnEditUndo();
  void OnEditRedo();
  void OnDebugProbe();

 private:
  std::shared_ptr<CKDDocsApp> m_app;
  TSet& set() const;

  ElementTree* m_view_state = nullptr;
  TSet* m_set = nullptr;
  int m_pending = 0;
  bool m_cancelling = false;
  MyAnnoListener<CKDDoc> m_listener;
  int m_holds = 0;
  bool m_save_view_state = true;
  std::unique_ptr<ElementTree> m_view_tree;
  std::vector<std::unique_ptr<TValMaker>> m_makers;  // by type code
  std::set<CKDRequestTask*> m_tasks;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_KDDOC_H_
