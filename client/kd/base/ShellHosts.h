// The seams through which the shell reaches the documents and the dialogs
// (list documents, the directory's frame, the account dialogs, About,
// Options, the log). Until those exist, the defaults stand in: documents
// and dialogs report that the feature is not ready (1107), and the
// directory's frame is a plain "My Lists" window (see DirFrameStandIn).
//
// Ownership: the application owns its hosts. Threads: the user-interface
// thread only.

#ifndef QUARNEL_CLIENT_KD_BASE_SHELLHOSTS_H_
#define QUARNEL_CLIENT_KD_BASE_SHELLHOSTS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "core/ids.h"

class Account;
class DTSet;
class QWidget;

class CKDDocumentHost {
 public:
  CKDDocumentHost();
  virtual ~CKDDocumentHost();
  CKDDocumentHost(const CKDDocumentHost&) = delete;
  CKDDocumentHost& operator=(const CKDDocumentHost&) = delete;

  // Each opens visibly and answers whether a document opened; errors go to
  // the thread's stack.
  virtual bool OpenDocumentFile(const std::string& path);
  virtual bool OpenList(DestID dest);
  virtual bool OpenTemplateCopy(DestID dest);
  virtual bool GetListByReference(const std::string& text);
  virtual bool NewList();
  virtual bool PrintFile(const std::string& path);
  // The distinct frames that show documents (the directory's included).
  virtual int CountOpenDocuments();
  // The list's details in a dynamic entry's tip; false when unknown.
  virtual bool FillListTip(DestID dest, std::string& tip);
  // The document side knows the directory window; NULL: the shell's own.
  virtual QWidget* DirectoryWindow();
  // The directory window, made when there is none yet; the shell shows
  // it. NULL: the shell's own.
  virtual QWidget* ShowDirectoryWindow();
  // Shutdown, while the engine still runs: the documents the host keeps
  // for the run close (their view states are written).
  virtual void CloseKeptDocuments() {}
  // The list directory as a table, for the menus' list entries. The
  // directory document owns its set; until then this host keeps one over
  // the current directory. NULL without a directory.
  virtual DTSet* DirectorySet();

 private:
  std::unique_ptr<DTSet> dir_set_;
  const void* dir_set_of_ = nullptr;  // the directory dir_set_ shows
};

class CKDDialogHost {
 public:
  CKDDialogHost() = default;
  virtual ~CKDDialogHost();
  CKDDialogHost(const CKDDialogHost&) = delete;
  CKDDialogHost& operator=(const CKDDialogHost&) = delete;

  // The account chooser: mode 0 manages, mode 1 chooses (wanted server
  // preset); the chosen id, 0 for none.
  virtual int32_t ChooseAccountDialog(QWidget* parent, int mode, ID wanted);
  // Asks the account's password; false on Cancel.
  virtual bool AskPassword(QWidget* parent, Account& account);
  // Whether the account wizard exists (start-up offers it only then).
  virtual bool HasWizard() const;
  // Runs the wizard on account; true on Finish.
  virtual bool RunWizard(QWidget* parent, Account& account);
  // The account dialog; true on OK.
  virtual bool EditAccountDialog(QWidget* parent, Account& account, bool first);
  virtual void About(QWidget* parent);
  virtual void Options(QWidget* parent);
  virtual void ViewLog(QWidget* parent);
};

#endif  // QUARNEL_CLIENT_KD_BASE_SHELLHOSTS_H_
