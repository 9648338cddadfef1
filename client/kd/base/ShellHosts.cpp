#include "client/kd/base/ShellHosts.h"

#include "client/ccore/DTSet.h"
#include "client/ccore/ListDir.h"
#include "client/kd/base/ErrorCodes.h"

#include "core/ErrorContext.h"

namespace {

// The feature waits for the documents and dialogs: say so on the stack,
// where every caller's report shows it.
bool not_ready() {
  add_error(kErrNotReady);
  return false;
}

}  // namespace

CKDDocumentHost::CKDDocumentHost() = default;
CKDDocumentHost::~CKDDocumentHost() = default;
bool CKDDocumentHost::OpenDocumentFile(const std::string&) { return not_ready(); }
bool CKDDocumentHost::OpenList(DestID) { return not_ready(); }
bool CKDDocumentHost::OpenTemplateCopy(DestID) { return not_ready(); }
bool CKDDocumentHost::GetListByReference(const std::string&) { return not_ready(); }
bool CKDDocumentHost::NewList() { return not_ready(); }
bool CKDDocumentHost::PrintFile(const std::string&) { return not_ready(); }
int CKDDocumentHost::CountOpenDocuments() { return 0; }
bool CKDDocumentHost::FillListTip(DestID, std::string&) { return false; }
QWidget* CKDDocumentHost::DirectoryWindow() { return nullptr; }
QWidget* CKDDocumentHost::ShowDirectoryWindow() { return nullptr; }

DTSet* CKDDocumentHost::DirectorySet() {
  // The set is the directory's one listener: made on first use, so a
  // directory document that comes later takes over by overriding this.
  ListDir* dir = current_listdir();
  if (dir != dir_set_of_) {
    dir_set_.reset();
    dir_set_of_ = dir;
    if (dir != nullptr) dir_set_ = std::make_unique<DTSet>(*dir);
  }
  return dir_set_.get();
}

CKDDialogHost::~CKDDialogHost() = default;
int32_t CKDDialogHost::ChooseAccountDialog(QWidget*, int, ID) { return not_ready(), 0; }
bool CKDDialogHost::AskPassword(QWidget*, Account&) { return not_ready(); }
bool CKDDialogHost::HasWizard() const { return false; }
bool CKDDialogHost::RunWizard(QWidget*, Account&) { return not_ready(); }
bool CKDDialogHost::EditAccountDialog(QWidget*, Account&, bool) { return not_ready(); }
void CKDDialogHost::About(QWidget*) { not_ready(); }
void CKDDialogHost::Options(QWidget*) { not_ready(); }
void CKDDialogHost::ViewLog(QWidget*) { not_ready(); }
