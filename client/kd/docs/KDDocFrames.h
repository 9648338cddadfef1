// The two kinds of document window: CKDDirFrame shows the list directory
// ("My Lists"), CKDListFrame one list. Both are CKDFrames; each adds its
// tool bar's drop-down menus and its own commands: the directory's Open,
// Close Window, Get List by Reference and its poll of the open lists
// every two seconds; a list's Save As.
//
// Ownership and threads: as CKDFrame.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDDOCFRAMES_H_
#define QUARNEL_CLIENT_KD_DOCS_KDDOCFRAMES_H_

#include <functional>
#include <string>

#include <QTimer>

#include "client/kd/docs/KDFrame.h"

class CKDDirDoc;
class CKDListDoc;

class CKDDirFrame : public CKDFrame {
  Q_OBJECT

 public:
  static constexpr int kPollMs = 2000;

  explicit CKDDirFrame(CKDDirDoc* doc);
  ~CKDDirFrame() override;

  int GetToolBarId() const override { return fid::kToolBarDir; }
  CKDDirDoc* dir_doc() const;

  // With a row selection the grid opens the selected lists; otherwise the
  // application's Open List runs (queued).
  void OnFileOpen();
  // Asks for a list's reference and opens or fetches it.
  void OnGetListByReference();
  // Refreshes the directory from the open lists (timer 1).
  void OnPoll();
  QTimer& poll_timer() { return m_poll; }

 protected:
  CKDHead* MakeHead() override;
  CKDGridPane* MakeGridPane() override;
  MenuModel MenuBarModel() const override;
  void OnCreateBars() override;
  bool OnFrameCommand(int id, int64_t data) override;
  bool OnUpdateFrameCommand(int id, CommandState& state) override;
  bool BuildDropDown(int id, MenuModel& menu) override;

 private:
  QTimer m_poll;
};

class CKDListFrame : public CKDFrame {
  Q_OBJECT

 public:
  explicit CKDListFrame(CKDListDoc* doc);
  ~CKDListFrame() override;

  int GetToolBarId() const override { return fid::kToolBarList; }
  CKDListDoc* list_doc() const;

  // Saves a new copy of the list under a chosen file name; the frame then
  // shows the copy.
  void OnSaveAs();
  // The directory document Save As consults (a local list it keeps in the
  // chosen file goes first); it answers NULL while there is none. Whoever
  // makes the frame gives it; none by default.
  using DirectoryOf = std::function<CKDDirDoc*()>;
  void set_directory(DirectoryOf directory) { m_directory = std::move(directory); }
  // The title: the document's, then " - Quarnel".
  void UpdateFrameTitle();

 protected:
  CKDHead* MakeHead() override;
  CKDGridPane* MakeGridPane() override;
  MenuModel MenuBarModel() const override;
  void OnCreateBars() override;
  bool OnFrameCommand(int id, int64_t data) override;
  bool OnUpdateFrameCommand(int id, CommandState& state) override;
  bool BuildDropDown(int id, MenuModel& menu) override;

 private:
  DirectoryOf m_directory;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_KDDOCFRAMES_H_
