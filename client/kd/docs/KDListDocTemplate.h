// CKDListDocTemplate: every way of getting a list onto the screen ends
// here. A list file, a list reference file, a list identifier pair (from
// the directory, a "quarnel:" link or a reference file), a reference name,
// a template that becomes a new list, a copy of an open list and a new
// empty list. An open document is found before a second one is made; a
// pair the directory knows a file for opens that file, any other is
// fetched from the server (a fetch task, client/kd/docs/DocTasks.h) and shown when the
// answer is in. Showing a document makes its frame, restores its placement
// and layout, then asks the opening questions in a fixed order.
//
// Frames are made through a CKDListFrameFactory that the frames install
// (tests install a spy); without one no document can be shown.
//
// Errors go to the thread's stack and the operation gives NULL; a document
// made on a failing road is closed first. Errors that were on the stack
// before an opening began are left alone and do not stop it.
//
// Ownership: the template owns its documents (a CKDDocManager); a frame
// owns itself and its views and goes when its document closes (or the
// user closes it). Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDLISTDOCTEMPLATE_H_
#define QUARNEL_CLIENT_KD_DOCS_KDLISTDOCTEMPLATE_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/kd/base/ShellHosts.h"
#include "client/kd/docs/DocView.h"
#include "client/kd/net/DocsApp.h"
#include "core/ids.h"

class CKDFrame;
class CKDListDoc;

// The answers of the opening warnings' own choices: warning 75 makes a new
// list from the template, warning 57 forgets where a copy came from.
inline constexpr int kAnswerNewFromTemplate = 21;
inline constexpr int kAnswerForgetCopy = 5;

// How list documents get their windows, handed to the template that makes
// them: the frames host gives the real factory; tests give a spy.
class CKDListFrameFactory {
 public:
  CKDListFrameFactory() = default;
  virtual ~CKDListFrameFactory();
  CKDListFrameFactory(const CKDListFrameFactory&) = delete;
  CKDListFrameFactory& operator=(const CKDListFrameFactory&) = delete;

  // A new frame for doc, not shown yet, whose views have joined doc
  // (CKDDocument::AddView). NULL when it cannot be made. The frame owns
  // itself: it goes on CKDDocFrame::DestroyFrame or when the user closes it.
  virtual CKDDocFrame* CreateNewFrame(CKDListDoc& doc) = 0;
  // The views' first update; then the frame is shown and activated when
  // make_visible is set.
  virtual void InitialUpdateFrame(CKDDocFrame& frame, CKDListDoc& doc, bool make_visible) = 0;
  // Brings a frame that is already there to the front.
  virtual void ActivateFrame(CKDDocFrame& frame) = 0;
};

class CKDRequestTask;

class CKDListDocTemplate {
 public:
  // The parts of the document string (string 128), in order.
  enum DocStringIndex {
    windowTitle = 0,
    docName,
    fileNewName,
    filterName,
    filterExt,
    regFileTypeId,
    regFileTypeName,
  };

  // app: the application, given to each document the template makes;
  // frames: how they get their windows (none: the template opens none).
  explicit CKDListDocTemplate(std::shared_ptr<CKDDocsApp> app = NoApplication(),
                              std::shared_ptr<CKDListFrameFactory> frames = nullptr);
  // The documents left are destroyed without closing.
  ~CKDListDocTemplate();
  CKDListDocTemplate(const CKDListDocTemplate&) = delete;
  CKDListDocTemplate& operator=(const CKDListDocTemplate&) = delete;

  // One part of string 128; "" beyond its parts.
  static std::string GetDocString(DocStringIndex index);

  // NULL path: a new untitled list. Otherwise by extension (ignoring
  // case): ".qnr" a reference file, ".qns" a list file; ".lnk" is refused
  // (2003), any other gives 2001. A symbolic link is the file it names.
  CKDListDoc* OpenDocumentFile(const char* path, bool make_visible);
  // Section "Info", key "ID": empty or missing gives 2002 with the path.
  CKDListDoc* OpenReferenceFile(const std::string& path, bool make_visible);
  // An invalid pair gives 1205. A template asks warning 75 first; a pair
  // the directory has a file for opens it; a local pair without one gives
  // 2107; anything else is fetched (the document is given at once, its
  // window comes with the answer).
  CKDListDoc* OpenListById(const DestID& pair, bool make_visible);
  // text: a reference name, or "who:name" where who (an account's user
  // name or server address) chooses the account and only name is sent.
  // An empty name gives 1205.
  CKDListDoc* FetchListByReference(const std::string& text, bool make_visible);
  // The template list of the pair, claimed for the caller; empty on
  // Cancel or an error. The template value stored in the directory tells
  // which parts a copy takes over.
  KListClaim OpenTemplate(const DestID& pair);
  // A new list made from the template of the pair.
  CKDListDoc* OpenTemplateCopy(const DestID& pair, bool make_visible);
  // A new list with one string column "Item" that undo cannot remove.
  CKDListDoc* NewUntitledList(bool make_visible);
  // A new untitled document holding a full copy of doc's list; not shown.
  CKDListDoc* NewDocumentFromList(CKDListDoc& doc);

  // The open document whose list file is the same file (canonical paths,
  // compared exactly); NULL when none.
  CKDListDoc* FindDocumentByPath(const std::string& path) const;
  CKDListDoc* FindDocumentById(const DestID& pair) const;
  void ActivateDocument(CKDListDoc& doc, bool make_visible);
  // Makes and shows the frame, then the opening questions. False (the
  // document closed) when errors were raised during the opening or no
  // frame could be made.
  // shown: the document's window, already shown while its file was read.
  bool ShowDocument(CKDListDoc& doc, bool after_fetch, CKDFrame* shown = nullptr);
  // A fetch's end (a list the directory has no file for, fetched by pair
  // or by reference name into a temporary list): its report, then the
  // document shown when the fetch succeeded, else closed.
  void FinishFetch(CKDRequestTask& task);

  CKDDocManager& documents() { return m_docs; }
  CKDDocsApp& app() const { return *m_app; }
  const std::shared_ptr<CKDDocsApp>& app_port() const { return m_app; }
  // NULL when the template opens no frames.
  CKDListFrameFactory* frame_factory() const { return m_frames.get(); }

 private:
  class Opening;
  friend class Opening;

  CKDListDoc* CreateNewDocument(bool make_visible);
  // Closes a document made on a failing road.
  void Discard(CKDListDoc& doc);
  bool ErrorsSinceOpening() const;
  void ClearErrorsSinceOpening();
  // Starts the fetch of a document holding a temporary list; false (the
  // document closed) without an account.
  bool StartFetch(CKDListDoc& doc, std::string ref, int32_t account_id);
  CKDListDoc* OpenListFile(const std::string& path, bool make_visible);
  // A large file is read in its shown window (CKDFrame::BeginReading):
  // the window, or NULL (doc untouched) when none can be made.
  CKDFrame* ShowForReading(CKDListDoc& doc, const std::string& path);
  // Reads path into doc in that window and shows it; NULL (the document
  // and its window closed) when the read fails or is cancelled.
  CKDListDoc* ReadInWindow(CKDListDoc& doc, CKDFrame& window, const std::string& path,
                           int64_t bytes);

  // Whether doc was closed while a task still holds it: it stays until the
  // task goes, but is no open document any more.
  bool IsDiscarded(const CKDDocument* doc) const;

  std::shared_ptr<CKDDocsApp> m_app;
  std::shared_ptr<CKDListFrameFactory> m_frames;
  CKDDocManager m_docs;
  std::vector<const CKDDocument*> m_discarded;  // pruned as documents go
  int m_openings = 0;     // nesting of the public entry points
  int m_error_base = 0;   // the stack's depth when the outermost began
  int m_reads_cancelled = 0;  // reads the user stopped, this run
};

// The shell's document host over a template: what the shell opens (files,
// pairs, templates, reference names, new lists) goes to the template.
class KDListDocHost : public CKDDocumentHost {
 public:
  explicit KDListDocHost(std::shared_ptr<CKDDocsApp> app = NoApplication(),
                         std::shared_ptr<CKDListFrameFactory> frames = nullptr);
  ~KDListDocHost() override;

  bool OpenDocumentFile(const std::string& path) override;
  bool OpenList(DestID dest) override;
  bool OpenTemplateCopy(DestID dest) override;
  bool GetListByReference(const std::string& text) override;
  bool NewList() override;

  CKDListDocTemplate& list_template() { return *m_template; }

 private:
  std::unique_ptr<CKDListDocTemplate> m_template;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_KDLISTDOCTEMPLATE_H_
