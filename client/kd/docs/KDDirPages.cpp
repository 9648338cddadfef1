/*
 * Builds the two head pages of the directory window, each holding one HTML pane that is resized
 * with its page. The welcome pane gets its content when it is constructed; the report pane is
 * filled by RegenContent. OnDocUpdate turns the document's hints into rebuild requests, and
 * RegenContent then takes the text from dirpages::UpdatesReport and puts it into the pane.
 * BringToFront looks up the enclosing head and selects the report's tab there.
 */
#include "client/kd/docs/KDDirPages.h"

#include <QResizeEvent>

#include "client/ccore/Anno.h"
#include "client/kd/base/AppLinks.h"
#include "client/kd/docs/DocView.h"
#include "client/kd/docs/KDDirDoc.h"
#include "client/kd/docs/KDHead.h"
#include "client/kd/docs/KDListPages.h"
#include "client/kd/docs/PageRules.h"
#include "core/tls.h"
#include "core/utctime.h"
#include "platform/HtmlPane.h"

namespace {

// Shared by all instances of the Updates page, so the numbering goes on when the page is created
// again.
int g_regens = 0;

// Announcement of a finished check that changed the directory.
constexpr int kAnnoCheckResults = 39;

}  // namespace

// ------------------------------------------------------------ My Lists

CKDDirPageMyLists::CKDDirPageMyLists(QWidget* parent)
    : CKDDirPage(kTemplateDirMyLists, parent) {
  AddHtmlPane(kIdMyListsPane, QRect(7, 7, 346, 96), "@DPMYLISTS");
  SetTemplateSize(360, 110);
}

bool CKDDirPageMyLists::OnInitDialog() {
  CKDDirPage::OnInitDialog();
  if (HtmlPane* pane = IsHtmlControl(GetDlgItem(kIdMyListsPane))) pane->setOption(4, 1);
  return true;
}

void CKDDirPageMyLists::resizeEvent(QResizeEvent* event) {
  CKDDirPage::resizeEvent(event);
  // The pane's own position serves as the margin and is taken twice: at x 7, a page 360 wide gives
  // a pane of 346. A page narrower than both margins gives 0 instead of a negative width.
  if (QWidget* pane = GetDlgItem(kIdMyListsPane))
    pane->setGeometry(pane->x(), pane->y(), std::max(0, width() - 2 * pane->x()),
                      std::max(0, height() - 2 * pane->y()));
}

// ------------------------------------------------------------ Updates

CKDDirPageUpdates::CKDDirPageUpdates(QWidget* parent)
    : CKDDirPage(kTemplateDirUpdates, parent) {
  AddHtmlPane(kIdUpdatesPane, QRect(7, 7, 346, 96));
  SetTemplateSize(360, 110);
}

bool CKDDirPageUpdates::OnInitDialog() {
  CKDDirPage::OnInitDialog();
  if (HtmlPane* pane = IsHtmlControl(GetDlgItem(kIdUpdatesPane))) pane->setOption(4, 1);
  return true;
}

int CKDDirPageUpdates::regen_count() { return g_regens; }

void CKDDirPageUpdates::RegenContent(intptr_t) {
  // The increment stands inside the log statement, so regen_count() depends on this line staying.
  // A call without a document is counted too.
  thread_log() << "kd: " << "CKDDirPageUpdates::RegenContent" << " #" << ++g_regens << "\n";
  if (m_doc == nullptr) return;
  Stopwatch watch;
  std::string text = dirpages::UpdatesReport(*m_doc);
  thread_log() << "kd: " << "message generated: " << watch.text() << "\n";
  // Started again so that the second time covers filling the pane alone.
  watch.start();
  SetItemHtml(kIdUpdatesPane, text, false);
  thread_log() << "kd: " << "swt done: " << watch.text() << "\n";
}

void CKDDirPageUpdates::OnDocUpdate(int hint, const Anno* anno) {
  switch (hint) {
    case kHintRefresh:
      RequestRegen();
      break;
    case kHintAnno:
      if (anno == nullptr) break;
      if (anno->code == kAnnoChanged || anno->code == kAnnoRowAdded ||
          anno->code == kAnnoRowValues || anno->code == kAnnoRowDeleted) {
        // A list gone, renamed or made local no longer shows under its old
        // name and link; the rebuild is lazy, so many changes cost one.
        RequestRegen();
      } else if (anno->code == kAnnoCheckResults) {
        RequestRegen();
        BringToFront();
      }
      break;
    case kHintUpdateErrors:
      RequestRegen();
      BringToFront();
      break;
    default:
      break;
  }
}

void CKDDirPageUpdates::BringToFront() {
  // The nearest head wins; a page that stands in no head leaves everything as it is.
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget())
    if (auto* head = qobject_cast<CKDHead*>(w)) {
      const int index = head->FindPageById(template_id());
      if (index >= 0) head->SelectPage(index, false);
      return;
    }
}

bool CKDDirPageUpdates::OnLink(int control_id, const std::string& link, int scheme,
                               const std::string& argument) {
  if (scheme == kLinkClear) {
    if (m_doc != nullptr) m_doc->update_errors().clear();
    RequestRegen();
    return false;
  }
  return CKDDirPage::OnLink(control_id, link, scheme, argument);
}

void CKDDirPageUpdates::resizeEvent(QResizeEvent* event) {
  CKDDirPage::resizeEvent(event);
  // The margin is taken once here, not twice as on My Lists: at x 7, a page 360 wide gives a pane
  // of 353, which ends at the right edge.
  if (QWidget* pane = GetDlgItem(kIdUpdatesPane))
    pane->setGeometry(pane->x(), pane->y(), std::max(0, width() - pane->x()),
                      std::max(0, height() - pane->y()));
}

// ------------------------------------------------------------ factories

CKDDirPage* MakeDirPage(int template_id, QWidget* parent) {
  if (template_id == kTemplateDirMyLists) return new CKDDirPageMyLists(parent);
  if (template_id == kTemplateDirUpdates) return new CKDDirPageUpdates(parent);
  return new CKDDirPage(template_id, parent);
}
