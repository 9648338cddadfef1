/*
 * Runs the grid's modal dialogs and carries their results back to the caller. Each run method
 * loads a dialog from its arguments, describes it in a PromptRequest and hands both to
 * prompter().box, whose answer it returns. Sort, rename, go-to-line and font write their in-out
 * arguments only on IDOK, so a cancel leaves them as they were. The add-column dialog instead
 * works on the grid through a CKDGridColumnSite.
 */
#include "client/kd/docs/KDGridDialogs.h"

#include <QComboBox>
#include <QFontDialog>

#include <cmath>

#include "client/kd/text/TextHelpers.h"
#include "client/kd/docs/KDColumnDlgs.h"
#include "client/kd/grid/model/GridCommands.h"
#include "client/kd/grid/model/KDGrid.h"
#include "platform/BoxStyle.h"
#include "platform/Prompter.h"

int CKDGridDialogs::RunSortDialog(SortDialogData& data) {
  CKDSortDlg dlg(m_parent);
  dlg.m_names = data.names;
  for (size_t i = 0; i < data.seq.size(); ++i)
    if (data.seq[i]) dlg.m_sequence_names.set(static_cast<int>(i));
  const int count = static_cast<int>(data.names.size());
  for (int k = 0; k < 3; ++k) {
    // In the caller's data 0 means no key, so name 0 can't be a sort key; the dialog uses -1 for
    // none. With 5 names, keys 3, 0, 7 become 3, -1, -1, the 7 being out of range.
    const bool chosen = data.keys[k] > 0 && data.keys[k] < count;
    dlg.m_keys[k].index = chosen ? data.keys[k] : -1;
    dlg.m_keys[k].direction = chosen ? data.dirs[k] : 0;
  }
  dlg.Prepare();
  PromptRequest request;
  request.id = kTemplateSort;
  request.caption = dlg.windowTitle().toStdString();
  request.style = MB_OKCANCEL;
  const int answer = prompter().box(request, [&] { return dlg.DoModal(); });
  if (answer != IDOK) return answer;
  for (int k = 0; k < 3; ++k) {
    // Maps the dialog's -1 back to the caller's 0.
    data.keys[k] = dlg.m_keys[k].index < 0 ? 0 : dlg.m_keys[k].index;
    data.dirs[k] = dlg.m_keys[k].direction;
  }
  return answer;
}

int CKDGridDialogs::RunRenameDialog(int mode, std::string& name,
                                    const std::vector<std::string>& suggestions) {
  CKDRenameColumnDlg dlg(mode, m_parent);
  dlg.SetColumnName(name);
  dlg.m_suggestions = suggestions;
  PromptRequest request;
  request.id = kTemplateRenameColumn;
  request.caption = dlg.windowTitle().toStdString();
  request.text = name;
  request.style = MB_OKCANCEL;
  const int answer = prompter().box(request, [&] { return dlg.DoModal(); });
  if (answer == IDOK) name = dlg.name();
  return answer;
}

int CKDGridDialogs::RunGotoLineDialog(int64_t& line) {
  CGotoLineDlg dlg(m_parent);
  PromptRequest request;
  request.id = kTemplateGotoLine;
  request.caption = dlg.windowTitle().toStdString();
  request.style = MB_OKCANCEL;
  const int answer = prompter().box(request, [&] { return dlg.DoModal(); });
  if (answer == IDOK) line = dlg.m_line;
  return answer;
}

int CKDGridDialogs::RunAddColumnDialog(CKDGrid& grid, int position) {
  // The dialog holds no grid of its own: it reaches this one through the site, which must
  // therefore outlive it.
  CKDGridColumnSite site(grid);
  CKDAddColumnQuickDlg dlg(site, position, m_parent);
  PromptRequest request;
  request.id = kTemplateAddColumnQuick;
  request.caption = dlg.windowTitle().toStdString();
  request.style = MB_OKCANCEL;
  return prompter().box(request, [&] { return dlg.DoModal(); });
}

// The leading :: picks the global function; without it this method would call itself without end.
void CKDGridDialogs::RememberColumnName(const std::string& kind,
                                        const std::string& name) {
  ::RememberColumnName(kind, name);
}

CKDGridColumnSite::CKDGridColumnSite(CKDGrid& grid)
    : CKDDocColumnSite(grid.doc()), m_grid(grid) {}

int CKDGridColumnSite::GetInsertColumnPosition() {
  return m_grid.GetInsertColumnPosition();
}

// A place is the position just after its column, hence v + 1. Vields without a field are skipped
// but still count: if vield 1 of 3 has none, the positions are 1 and 3.
std::vector<CKDAddColumnSite::Place> CKDGridColumnSite::GetInsertPlaces() {
  std::vector<Place> places;
  for (int v = 0; v < m_grid.VieldCount(); ++v)
    if (m_grid.VieldToField(v) >= 0) places.push_back({m_grid.GetVieldName(v), v + 1});
  return places;
}

bool CKDGridColumnSite::InsertColumn(const VSpec& spec, int position,
                                     const std::string& name) {
  // The command's result is negative when no column was inserted.
  return m_grid.commands().InsertColumn(&spec, position, name) >= 0;
}

int CKDGridDialogs::RunFontDialog(std::string& face, int& tenths) {
  QFont initial(QString::fromStdString(face));
  // Sizes travel in tenths of a point, 105 being 10.5; zero or less keeps Qt's default size.
  if (tenths > 0) initial.setPointSizeF(tenths / 10.0);
  QFontDialog dlg(initial, m_parent);
  PromptRequest request;
  request.id = gcmd::kViewFont;
  request.caption = dlg.windowTitle().toStdString();
  request.text = face;
  request.style = MB_OKCANCEL;
  const int answer = prompter().box(
      request, [&] { return dlg.exec() == QDialog::Accepted ? IDOK : IDCANCEL; });
  if (answer != IDOK) return answer;
  const QFont chosen = dlg.selectedFont();
  face = chosen.family().toStdString();
  // A font sized in pixels reports -1 points, and the old size then stays. Rounding keeps a
  // product just under a whole number from losing a tenth.
  if (chosen.pointSizeF() > 0) tenths = static_cast<int>(std::lround(chosen.pointSizeF() * 10));
  return answer;
}
