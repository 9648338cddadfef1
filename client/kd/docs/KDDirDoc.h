// CKDDirDoc: the document of the list directory window ("My Lists").
//
// One per run. Its model is a DTSet over the one ListDir (syslistdir):
// one row per known list. It carries the directory's server work: checking
// an account for new and updated lists (getsummary), fetching every list
// the check found newer (getupdates, one task per list, all of an account
// in one request), and resigning from lists. The errors of the last round
// of fetches are kept for the Updates page (update_errors), not shown in
// boxes. It answers the other documents and pages with names, identifier
// pairs and row texts of the directory.
//
// Ownership: the document owns its DTSet; the ListDir is the engine's and
// must outlive the document. Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDDIRDOC_H_
#define QUARNEL_CLIENT_KD_DOCS_KDDIRDOC_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/kd/net/KDRequestTask.h"
#include "client/kd/docs/KDDoc.h"
#include "core/ErrorContext.h"
#include "core/ids.h"
#include "core/utctime.h"

class DTSet;
class ListDir;

// The directory's commands.
inline constexpr int ID_CHECK_FOR_UPDATES = 32771;
inline constexpr int ID_GET_HEADERS_ONLY = 306;
inline constexpr int ID_GET_ALL_UPDATED_LISTS = 308;
inline constexpr int ID_DIR_NOT_READY = 307;
// The per-account items of the check drop-down; the action's data is the
// account id.
inline constexpr int ID_CHECK_ACCOUNT = 36700;

class CKDDirDoc : public CKDDoc {
 public:
  explicit CKDDirDoc(std::shared_ptr<CKDDocsApp> app = NoApplication());
  ~CKDDirDoc() override;

  // Makes the DTSet over syslistdir (title "My Lists"), applies
  // "Settings"/"AutoscanTypes" and loads "listdir.qnl". False when the set
  // could not be made.
  bool OnNewDocument() override;
  // Deletes the model set.
  void DeleteContents() override;
  // Refreshes the summaries from the open lists, then closes.
  void OnCloseDocument() override;

  void OnRequestTaskComplete(CKDRequestTask& task) override;
  // The user folder's "listdir.qnl".
  std::string GetStatePath() const override;
  // A server list is resigned from (in the background), then the row goes
  // for good. An open list is refused (1104) before anything is sent.
  bool RemoveRow(int row) override;
  int BeginChangeGroup() override;
  void EndChangeGroup(int mark) override;
  bool Undo() override;
  int GetUndoLevel() const override;
  bool Redo() override;
  int GetRedoLevel() const override;

  // ---- commands
  void OnCheckForUpdates();
  void OnCheckAccount(int32_t account_id);
  void OnGetHeadersOnly();
  void OnGetAllUpdatedLists();
  void OnCommand307();
  CommandState UpdateCheckForUpdates() const;
  CommandState UpdateGetAllUpdatedLists() const;

  // ---- lookups
  // The invalid pair for an empty row.
  DestID GetListIdAt(int row) const;
  // Empty when the directory has no such list.
  std::string GetListName(const DestID& pair) const;
  std::string GetRowTitle(int row) const;
  int FindByFileName(const std::string& path) const;
  void UpdateFromOpenLists();
  // Every "$key$" of a directory column becomes the pair's cell; false
  // when the directory has no row for the pair.
  bool FillRowTemplate(std::string& text, const DestID& pair, bool escape);
  // The same for a row of the set (a query's row); false for no row.
  bool FillRowTemplateAt(std::string& text, int row, bool escape);
  std::string GetRecoveryReport() const;
  // False (1213 unknown pair, 1212 local list on the stack) when nothing
  // was started.
  bool ResignList(const DestID& pair);
  // Clears the update errors, then one getupdates task for every list of
  // the account that the directory knows to be behind.
  void GetAllUpdatedLists(int32_t account_id);

  ErrorStack& update_errors() { return m_update_errors; }
  // What the last check found of lists the user was removed from, one
  // plain text each; each is told by one check only.
  const std::vector<std::string>& lists_left() const { return m_lists_left; }
  ListDir* dir() const { return m_dir; }
  DTSet* dtset() const { return m_set.get(); }

 private:
  // Chooses an account over the directory's window; 0 for none.
  int32_t ChooseAnyAccount();
  void StartCheck(int32_t account_id, bool follow);
  // Takes the summaries' lost-access marks into lists_left().
  void NoteListsLeft();

  ListDir* m_dir = nullptr;
  ErrorStack m_update_errors;
  std::vector<std::string> m_lists_left;
  std::unique_ptr<DTSet> m_set;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_KDDIRDOC_H_
