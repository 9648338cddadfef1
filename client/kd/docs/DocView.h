// The document/view layer of the desktop program: documents, the views that
// show them, the frames that hold the views, and the document manager.
//
// A document has a title, a path, a modified flag and its views. A view is
// told of changes through OnUpdate with a hint (kHintRefresh, kHintAnno with
// the model's announcement, kHintReplaced, kHintInitial, kHintUpdateErrors),
// writes a pending edit into the
// document on CommitEdits and saves, loads or resets its part of the view
// state on OnViewState. A document reaches its window only through the
// narrow CKDDocFrame interface (errors, status text, view state, the window
// for boxes), so that documents are tested with spy views and frames.
//
// Each document publishes its commands as a table (id, handler, update);
// the frames mirror the table into their actions.
//
// Ownership: the document manager owns the documents; a frame owns its
// views; a document only points at its views, a view at its document and
// frame. A document whose last view goes while nothing holds it
// (auto-delete on) closes and is destroyed by its manager.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_DOCVIEW_H_
#define QUARNEL_CLIENT_KD_DOCS_DOCVIEW_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/ccore/Anno.h"

class CKDDocManager;
class CKDDocument;
class CKDDocFrame;
class ElementTree;
class QWidget;

// Update hints.
inline constexpr int kHintRefresh = 0;
inline constexpr int kHintAnno = 1;
inline constexpr int kHintReplaced = 3;       // the document was replaced (Save As)
// A window's first update: its views were just made over the document as
// it is, so what they read from it still holds.
inline constexpr int kHintInitial = 4;
inline constexpr int kHintUpdateErrors = 1000;  // the directory's fetch errors changed

// View-state modes (what 0x8068 carries in wparam).
inline constexpr int kViewStateReset = 0;
inline constexpr int kViewStateLoad = 1;
inline constexpr int kViewStateSave = 2;

class CKDView {
 public:
  CKDView() = default;
  // Leaves its document (which may then close).
  virtual ~CKDView();
  CKDView(const CKDView&) = delete;
  CKDView& operator=(const CKDView&) = delete;

  CKDDocument* GetDocument() const { return m_document; }
  CKDDocFrame* GetParentFrame() const { return m_frame; }
  void SetParentFrame(CKDDocFrame* frame) { m_frame = frame; }

  // hint kHintAnno comes with the announcement; every other hint with NULL.
  virtual void OnUpdate(CKDView* sender, int hint, const Anno* anno) = 0;
  // A pending edit (cell editor, page field) goes into the document.
  virtual void CommitEdits() {}
  // mode kViewStateSave writes into root ("lastview"; NULL when the
  // document keeps no view state), kViewStateLoad reads from it,
  // kViewStateReset goes back to the default layout.
  virtual void OnViewState(int /*mode*/, ElementTree* /*root*/) {}
  // The document let the view go (it closes, or the view left it): nothing
  // the view keeps may reach it any more, also not a late focus change
  // while its window goes.
  virtual void OnDocumentGone() {}

 private:
  friend class CKDDocument;
  CKDDocument* m_document = nullptr;
  CKDDocFrame* m_frame = nullptr;
};

// What a document asks of the frame that shows it.
class CKDDocFrame {
 public:
  CKDDocFrame() = default;
  virtual ~CKDDocFrame();
  CKDDocFrame(const CKDDocFrame&) = delete;
  CKDDocFrame& operator=(const CKDDocFrame&) = delete;

  // The window that boxes go over; NULL when there is none.
  virtual QWidget* GetWindow() const = 0;
  // Shows what is on the thread's error stack (the shell's 0x806C). The
  // default: the error box over GetWindow, style 48.
  virtual void ShowPendingErrors();
  // Pane 0 of the status bar.
  virtual void SetStatusText(const std::string& text) = 0;
  // A request's report in pane 0: it stays there over what the views had
  // still to show of the changes before it (a save's selection status).
  virtual void ShowReport(const std::string& text) { SetStatusText(text); }
  // The document's requests began or ended: whatever offers to cancel them
  // follows at once rather than on the frame's next refresh.
  virtual void OnRequestsChanged() {}
  // The frame keeps its placement as "window" in root and has each of its
  // views save theirs; REQUIRES: mode is a kViewState value.
  virtual void OnViewState(int mode, ElementTree* root) = 0;
  // The document closes: the frame goes, and with it its views. A frame
  // that is already closing ignores it. (A frame that closes by itself
  // asks CanCloseFrame and, as the document's last frame, runs
  // OnCloseDocument while its views still stand.)
  virtual void DestroyFrame() = 0;
};

// One command a document publishes.
struct CommandState {
  bool enabled = true;
  bool checked = false;
  int reason_id = 0;  // why it is disabled (a string id), for the tip
};
struct DocCommand {
  int id = 0;
  // data: what the action carries (the per-account items: the account id).
  std::function<void(intptr_t data)> run;
  // Empty: always enabled.
  std::function<CommandState()> update;
};

class CKDDocument {
 public:
  CKDDocument();
  // REQUIRES: no views (they are detached, not destroyed).
  virtual ~CKDDocument();
  CKDDocument(const CKDDocument&) = delete;
  CKDDocument& operator=(const CKDDocument&) = delete;

  const std::string& GetTitle() const { return m_title; }
  virtual void SetTitle(const std::string& title) { m_title = title; }
  const std::string& GetPathName() const { return m_path; }
  void SetPathName(const std::string& path) { m_path = path; }
  virtual bool IsModified() const { return m_modified; }
  void SetModifiedFlag(bool modified = true) { m_modified = modified; }
  bool auto_delete() const { return m_auto_delete; }
  void set_auto_delete(bool on) { m_auto_delete = on; }

  // ---- views
  // Views join and leave; leaving runs OnChangedViewList.
  void AddView(CKDView* view);
  void RemoveView(CKDView* view);
  const std::vector<CKDView*>& views() const { return m_views; }
  // Every view except sender.
  void UpdateAllViews(CKDView* sender, int hint, const Anno* anno = nullptr);
  // The parent frame of the first view; NULL without views.
  CKDDocFrame* GetFirstFrame() const;

  // ---- life
  // DeleteContents, not modified; true.
  virtual bool OnNewDocument();
  virtual void DeleteContents() {}
  // Closes the document: every frame showing it goes, then the manager
  // destroys it when auto-delete is on. Nothing of the document may be
  // touched after this returns.
  virtual void OnCloseDocument();
  // Without views and with auto-delete on, the document closes.
  virtual void OnChangedViewList();
  // False while a modal window of the application is up; otherwise, for
  // the document's last frame, SaveModified.
  virtual bool CanCloseFrame(CKDDocFrame* frame);
  // The base saves nothing and allows the close.
  virtual bool SaveModified() { return true; }
  bool closing() const { return m_closing; }

  // ---- commands
  const std::vector<DocCommand>& commands() const { return m_commands; }
  // False when the document has no such command; the handler runs guarded.
  bool OnCommand(int id, intptr_t data = 0);
  // False when the document has no such command.
  bool OnUpdateCommand(int id, CommandState& state) const;

  CKDDocManager* manager() const { return m_manager; }

 protected:
  // A second command of the same id replaces the first.
  void AddCommand(int id, std::function<void(intptr_t)> run,
                  std::function<CommandState()> update = {});

 private:
  friend class CKDDocManager;

  std::string m_title;
  std::string m_path;
  bool m_modified = false;
  bool m_auto_delete = true;
  bool m_closing = false;
  std::vector<CKDView*> m_views;
  std::vector<DocCommand> m_commands;
  CKDDocManager* m_manager = nullptr;
};

// Owns the open documents and destroys a document that closed.
class CKDDocManager {
 public:
  CKDDocManager() = default;
  // Destroys the documents left, without closing them.
  ~CKDDocManager();
  CKDDocManager(const CKDDocManager&) = delete;
  CKDDocManager& operator=(const CKDDocManager&) = delete;

  // Takes the document; answers it.
  CKDDocument* Add(std::unique_ptr<CKDDocument> doc);
  // Deletes the document; nothing when it is not one of ours.
  void Destroy(CKDDocument* doc);
  bool Contains(const CKDDocument* doc) const;
  int Count() const { return static_cast<int>(m_docs.size()); }
  CKDDocument* At(int index) const { return m_docs.at(index).get(); }
  // Closes every document (OnCloseDocument), newest first.
  void CloseAll();

 private:
  std::vector<std::unique_ptr<CKDDocument>> m_docs;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_DOCVIEW_H_
