/*
 * Adapts CKDGrid to the two documents: the directory's grid opens the lists of its selected rows,
 * and a list's grid adds cell tips, tracking of the modified mark and the add-column dialog. Both
 * fill in "$title$" for printing and then leave the other variables to CKDGrid. OnEditorChange and
 * OnEditEnded work as a pair through m_modified_before_edit, which holds the list's mark from the
 * first change of an edit until that edit ends. Errors gathered on the way are shown through the
 * host when a user action finishes.
 */
#include "client/kd/docs/KDDocGrids.h"

#include <cstdio>
#include <memory>

#include "client/ccore/DTSet.h"
#include "client/ccore/TSet.h"
#include "client/ccore/TVal.h"
#include "client/ccore/UpdateInfo.h"
#include "client/kd/net/DocsApp.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/docs/KDAddColumnDlg.h"
#include "client/kd/docs/KDDirDoc.h"
#include "client/kd/docs/KDGridDialogs.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/model/GridPrint.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/res/string_ids_docs.h"
#include "client/kd/res/strings.h"
#include "core/Boolset.h"
#include "core/Tape.h"
#include "platform/BoxStyle.h"
#include "platform/Prompter.h"

namespace {

std::string timepoint_text(int64_t seconds) {
  std::unique_ptr<TValMaker> maker = maker_from_typecode(tc_timepoint);
  TValTimepoint value(seconds);
  // The type's maker gives the preferred text; with no maker, or a null or empty text from it, the
  // value's own text is used.
  if (maker != nullptr) {
    const char* text = maker->make_str(value);
    if (text != nullptr && *text != '\0') return text;
  }
  return value.get_text();
}

}  // namespace

// ------------------------------------------------------------ directory

CKDDirGrid::CKDDirGrid(CKDDirDoc& doc, GridHost& host, Measurer& measurer,
                       const StyleMetrics& style)
    : CKDGrid(doc, host, measurer, style), m_dir(doc), m_grid_host(host) {}

void CKDDirGrid::OpenSelectedRows() {
  const Boolset rows = GetSelectedRows();
  int row = 0;
  for (bool more = rows.first(row); more; more = rows.next(row)) {
    // Checked against the current row count on each pass, since the selection was taken before the
    // loop and opening a list may change the directory.
    if (row < 0 || row >= m_dir.GetRowCount()) continue;
    if (m_dir.GetRowState(row) == STATE_STRUCK) m_dir.SetRowState(row, STATE_LIVE);
    const DestID pair = m_dir.GetListIdAt(row);
    m_dir.app().OpenList(pair);
  }
}

void CKDDirGrid::OnLineDblClk(int line, int, int, int, GPoint) {
  // The line only decides whether anything opens; what opens is the whole selection. Pending
  // errors are reported even for a click outside the lines.
  if (line >= 0 && line < LineCount()) OpenSelectedRows();
  m_grid_host.ReportPendingErrors();
}

std::string CKDDirGrid::SubstitutePrintVariables(const std::string& html, int page) const {
  std::string text = html;
  const char* title = LoadString(IDS_DIR_DOC_TITLE);
  ReplaceAll(text, "$title$", PrintVariableValue(title != nullptr ? title : ""));
  return CKDGrid::SubstitutePrintVariables(text, page);
}

std::string CKDDirGrid::GetPrintTitle() const {
  const char* title = LoadString(IDS_DIR_DOC_TITLE);
  return title != nullptr ? title : "";
}

// ------------------------------------------------------------ list

CKDListGrid::CKDListGrid(CKDListDoc& doc, GridHost& host, Measurer& measurer,
                         const StyleMetrics& style)
    : CKDGrid(doc, host, measurer, style), m_list(doc), m_grid_host(host) {}

std::string CKDListGrid::GetCellTipText(int row, int field) const {
  if (row < 0 || field < 0) return {};
  const int revision = m_list.GetCellRevision(row, field);
  TUpdateInfo info;
  // No tip when no update has set the cell or when the revision's details cannot be had.
  if (revision <= 0 || !m_list.GetRevisionInfo(revision, info)) return {};
  // The time reads as the directory's "Updated" column shows it.
  std::string when;
  if (CKDTValViewer* viewer = m_list.app().GetDirColumnViewer(kDirUpdated, true)) {
    const TValTimepoint value(info.time);
    if (!viewer->MakeText(&value, nullptr, when)) when.clear();
  }
  // Covers both a missing viewer and one that could not make a text.
  if (when.empty()) when = timepoint_text(info.time);
  // Holds only the fixed words and one int, at most 25 characters with the terminator; the name,
  // whose length is open, is added to the string instead.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "revision %d by ", revision);
  // The tip is HTML; the poster's name comes from another member.
  std::string tip = buffer + html_escape(info.user) + "<br>from " + html_escape(when);
  // One's own change stands over it: say what the other member set.
  std::string theirs;
  // Shown only if the other member's value came with the very revision the tip names. For revision
  // 12 by Ann, who set 5, the tip gains "Ann set: 5" and "your value stands".
  if (m_list.GetCellNews(row, field, &theirs) == revision)
    tip += "<br>" + html_escape(info.user) + " set: " + html_escape(theirs.empty() ? "(empty)" : theirs) +
           "<br>your value stands";
  return tip;
}

std::string CKDListGrid::SubstitutePrintVariables(const std::string& html, int page) const {
  std::string text = html;
  ReplaceAll(text, "$title$", PrintVariableValue(m_list.GetListTitle()));
  return CKDGrid::SubstitutePrintVariables(text, page);
}

std::string CKDListGrid::GetPrintTitle() const { return m_list.GetDisplayTitle(); }

void CKDListGrid::OnEditorChange() {
  if (edit().editor() == nullptr || !edit().editor()->IsModified()) return;
  // Only the first change records the mark: the next line sets it to true, so a later reading
  // would always give 1. On an unmodified list, typing two letters stores 0 once and keeps it.
  if (m_modified_before_edit < 0) m_modified_before_edit = m_list.IsModified() ? 1 : 0;
  m_list.SetModifiedFlag(true);
}

void CKDListGrid::OnEditEnded(bool changed) {
  // With 0 stored, an edit that changed nothing clears the mark again; with 1 stored the list
  // stays modified. A real change leaves the mark set.
  if (!changed && m_modified_before_edit >= 0) m_list.SetModifiedFlag(m_modified_before_edit == 1);
  m_modified_before_edit = -1;
}

void CKDListGrid::OnAddNewColumn(QWidget* parent) {
  // The open edit goes in before the dialog can add columns and shift positions under it.
  EndEdit();
  CKDGridColumnSite site(*this);
  CKDAddColumnDlg dlg(site, parent);
  PromptRequest request;
  request.id = kTemplateAddColumn;
  request.text = dlg.windowTitle().toStdString();
  const int answer = prompter().box(request, [&] { return dlg.DoModal(); });
  if (answer != IDCANCEL) {
    const int position = dlg.GetFirstAddedPosition();
    // VieldCount() is read after the dialog, so it counts the added columns; a negative position
    // means there is no column to go to.
    if (position >= 0 && position < VieldCount()) {
      edit().SetEditCell(selection().focus_line(), position);
      // Without a current line the focus line is negative: the edit cell is set, but no editor
      // opens.
      if (selection().focus_line() >= 0) OpenEditor(selection().focus_line(), position);
    }
  }
  m_grid_host.ReportPendingErrors();
}
