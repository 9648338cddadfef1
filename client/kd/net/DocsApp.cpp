/*
 * Gives the inert answers of a port with no application behind it: false, empty, null or -1, so a
 * holder can call it without a check for null. Two calls return references, which need a real
 * object, so each hands out a function-local static. A request task or thread passed in is still
 * taken over, and is destroyed here.
 */
#include "client/kd/net/DocsApp.h"

#include "client/ccore/Accounts.h"
#include "client/kd/base/ShellHosts.h"
#include "client/kd/net/KDRequestTask.h"
#include "client/kd/net/KDThread.h"
#include "client/kd/base/ErrorCodes.h"
#include "core/ErrorContext.h"
#include "core/tls.h"

CKDDocsApp::~CKDDocsApp() = default;

bool CKDDocsApp::OnAppCommand(int) { return false; }
bool CKDDocsApp::ShowHelpTopic(std::string_view) { return false; }
void CKDDocsApp::SetDisabledReason(int, int) {}
std::string CKDDocsApp::CommandTip(int, bool) const { return {}; }
MenuLists CKDDocsApp::GetMenuLists() { return {}; }

bool CKDDocsApp::OpenLink(const std::string&) { return false; }
bool CKDDocsApp::OpenList(DestID) { return false; }
bool CKDDocsApp::GetListByReference(const std::string&) { return false; }

// One set serves all callers for the life of the program, so an account put into it by one caller
// would be seen by the next.
AccountSet& CKDDocsApp::accounts() {
  static AccountSet none;
  return none;
}
int32_t CKDDocsApp::ChooseAccount(QWidget*, ID) { return 0; }
CKDDialogHost& CKDDocsApp::dialogs_host() {
  static CKDDialogHost stand_in;
  return stand_in;
}
int32_t CKDDocsApp::NewAccount(const Account*, QWidget*) { return 0; }
bool CKDDocsApp::EditAccount(int, QWidget*) { return false; }

int CKDDocsApp::QueueRequestTask(std::unique_ptr<CKDRequestTask>) {
  DEMAND_MSG(false, "no application to queue a request task");
  return -1;
}
// The caller gives up the thread even though the result is -1, so the pointer must not be used
// afterwards.
int CKDDocsApp::AddThread(CKDThread* thread) {
  delete thread;
  return -1;
}
bool CKDDocsApp::CancelThread(int) { return true; }
CKDThread* CKDDocsApp::ThreadAt(int) const { return nullptr; }

void CKDDocsApp::SetDialogParentHook(std::function<Target()>) {}
void CKDDocsApp::SetDirColumnViewerHook(DirColumnViewerHook) {}
CKDTValViewer* CKDDocsApp::GetDirColumnViewer(int, bool) const { return nullptr; }
void CKDDocsApp::SetResignHook(ResignHook) {}
// The temporary from str() lives until the add_error call ends, so its c_str() is good for that
// call only.
bool CKDDocsApp::ResignList(const DestID& pair) {
  add_error(kErrListNotFound, pair.is_ok() ? pair.str().c_str() : "");
  return false;
}

std::shared_ptr<CKDDocsApp> NoApplication() {
  static const std::shared_ptr<CKDDocsApp> none = std::make_shared<CKDDocsApp>();
  return none;
}
