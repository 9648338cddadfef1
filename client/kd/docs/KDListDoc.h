// CKDListDoc: the document of one open list.
//
// It holds one claim on a KList and shows it through a KTSet (its model
// set), so that the grid and the list pages edit the list through the
// document base. It carries the list's commands (Save Checkpoint, Post,
// Retrieve, the acknowledgements, Resign and Keep Copy, Undo and Redo),
// saves the list file and the comma-separated export beside it, asks when
// a changed list is closed whether to post it, and answers the automatic
// checkpoint protocol. Its server work travels as the list request tasks
// (client/kd/docs/DocTasks.h).
//
// Ownership: the document manager owns the document; the document owns
// its claim and its set. Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDLISTDOC_H_
#define QUARNEL_CLIENT_KD_DOCS_KDLISTDOC_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/kd/docs/KDDoc.h"
#include "core/ids.h"

class KTSet;
class ListSummary;
struct MUser;

// Command ids of the list document.
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_LIST_POST = 32784;
inline constexpr int ID_LIST_RETRIEVE = 32785;
inline constexpr int ID_LIST_ACK_ONE = 32834;
inline constexpr int ID_LIST_UNACK = 32835;
inline constexpr int ID_LIST_ACK_ALL = 32833;
inline constexpr int ID_LIST_RESIGN_KEEP = 313;

class CKDListDoc : public CKDDoc {
 public:
  explicit CKDListDoc(std::shared_ptr<CKDDocsApp> app = NoApplication());
  ~CKDListDoc() override;

  // The make-visible argument the template was asked to open with.
  int make_visible = 1;

  // ---- framework
  bool IsModified() const override;
  // Nothing while a task holds the document; else drops the set and the
  // claim.
  void DeleteContents() override;
  // A new local list.
  bool OnNewDocument() override;
  // Loads the list file; the directory's summary tells whether newer
  // updates are reported. False with the error on the thread's stack.
  bool OnOpenDocument(const std::string& path);
  // OnOpenDocument's read alone: the list of the file, not yet attached;
  // empty (the error on the thread's stack) when it cannot be read.
  KListClaim ReadListFile(const std::string& path);
  // Saves the list to its own file (path is ignored); the engine's
  // list_saved service writes what goes beside it. The result is the list
  // file's; a failed export leaves its error on the thread's stack.
  bool OnSaveDocument(const std::string& path = {});
  void OnCloseDocument() override;
  // False keeps the document open.
  bool SaveModified() override;
  // A temporary list, to be fetched.
  bool InitNewList();

  // ---- document base
  std::string GetStatePath() const override;
  int GetChangeCount() const override;
  int BeginChangeGroup() override;
  void EndChangeGroup(int mark) override;
  bool Undo() override;
  int GetUndoLevel() const override;
  bool Redo() override;
  bool UndoForGood() override;
  int GetRedoLevel() const override;
  bool NeedsAutosave() const override;
  bool IsAutosaveDue(int64_t ms_since_dirty, int64_t ms_since_input) const override;
  bool Autosave() override;
  bool HasColumnPositions() const override;
  bool IsPosted() const override;
  void handle_anno(const Anno& anno) override;
  // The layout kept for the list's pair (empty when none was kept).
  void LoadViewState();

  // ---- accessors
  KList* list() const { return m_claim.get(); }
  const std::vector<int>& GetColumnRemap() const override;
  bool dir_reports_newer() const { return m_dir_newer; }
  int32_t GetAccountId() const;
  DestID GetIdPair() const;
  std::string GetListTitle() const;
  std::string GetDescription() const;
  std::string GetReference() const;
  std::string GetDisplayTitle() const;
  bool SetListTitle(const std::string& text);
  bool SetDescription(const std::string& text);
  bool SetReference(const std::string& text);
  std::string GetWebUrl() const;
  std::string GetServerBase() const;
  std::string GetWebAddress() const;
  std::string GetUserName() const;
  int GetUserCount() const;
  // REQUIRES: 0 <= index < GetUserCount() ("IndArray subscript out of
  // range").
  const MUser& GetUser(int index) const;
  bool SetUser(const std::string& user, const std::string& disp, int role);
  bool AddSelfAsUser(int role);
  int GetMyRole() const;
  bool CanPost() const;
  void GetVisitorAccess(int16_t& read, int16_t& edit, int16_t& manage) const;
  bool SetVisitorAccess(int16_t read, int16_t edit, int16_t manage);
  bool IsStockTemplate() const;
  int IsTemplate() const;
  bool IsLinked() const;
  void SetStartPoint();
  bool HasNewerOnServer() const;
  bool HasStaleMysteryUpdates() const;
  bool NeedsRetrieve() const;
  bool GetCopyOf(DestID& pair) const;
  void ClearCopyOf();
  bool GetLastUpdateInfo(std::string& name, UTCtime& time) const;
  // Refreshes the document's title from the list (linked lists only).
  void GetFrameTitle();
  // The rememberable warning box over the visible frame; an empty text is
  // the string's, with "$title$" the escaped display title.
  int ShowWarning(int string_id, std::string text, unsigned style);
  std::string MakeDefaultName(const std::string& pattern) const;
  bool CopyFromTemplate(CKDListDoc& tmpl, int flags);
  // The title made from the template's, then its parts (TemplateFlags).
  bool CopyFromTemplate(const KList& tmpl, int flags);
  // The account to post with; 0 when none (see listdoc::ResolveAccount).
  int32_t ResolveAccount();

  // ---- what the tasks report
  void ReportElementMessages(int start_seq);
  void ClearElementMessages();

  // ---- commands
  void OnSaveCheckpoint();
  void OnPost();
  void OnRetrieve();
  // The server refused a post for want of rights: Post stays off until the
  // server's updates arrive.
  void NoteRefusedAsReader() { m_refused_as_reader = true; }
  void OnAcknowledgeOneUpdate();
  void OnUnacknowledgeChanges();
  void OnAcknowledgeAllChanges();
  void OnResignAndKeepCopy();

  // Whether Shift is held (Retrieve's full fetch), through
  // desktop_seams().shift_held; the offscreen platform reports no
  // modifiers.
  static bool IsShiftHeld();

  // Attaches the list (claimed here): false, with neither list nor set,
  // when the set is not usable.
  bool AttachList(KList* list);
  // The list read while the window showed takes the place of the one it
  // showed meanwhile: move_views runs once the document shows the new
  // list, while the old list and its set still live (views over the old
  // set leave then). False, nothing changed, when the set is not usable.
  bool ReplaceList(KList* list, const std::function<void()>& move_views);
  // The document's window shows while its list file is read: its frame
  // makes no grid window until the list is there.
  bool reading() const { return m_reading; }
  void set_reading(bool reading) { m_reading = reading; }

  // How Save As makes the copy it saves: a new document holding a full
  // copy of doc's list, not shown; NULL with the error on the thread's
  // stack when none can be made. The template that made the document
  // gives its own (CKDListDocTemplate::NewDocumentFromList).
  using CopyMaker = std::function<CKDListDoc*(CKDListDoc& doc)>;
  void set_copy_maker(CopyMaker make) { m_copy_maker = std::move(make); }
  // NULL (nothing on the stack) when the document was given no maker.
  CKDListDoc* NewCopy() { return m_copy_maker ? m_copy_maker(*this) : nullptr; }

 private:
  ListSummary* summary() const;
  void RegisterCommands();
  // A reader is told once that local changes stay on this computer.
  void TellReaderOnce();

  KListClaim m_claim;
  std::unique_ptr<KTSet> m_kset;
  std::vector<std::unique_ptr<KListCommand>> m_commands_open;
  bool m_reader_told = false;
  bool m_refused_as_reader = false;
  bool m_dir_newer = false;
  bool m_reading = false;
  CopyMaker m_copy_maker;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_KDLISTDOC_H_
