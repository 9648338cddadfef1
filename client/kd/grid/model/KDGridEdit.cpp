// The grid as its in-place edit's target (the edit's verbs are
// GridEditSession's), and the editor verbs the commands and the update
// path ask of the grid.

#include <string>

#include "client/ccore/TSet.h"
#include "client/kd/grid/model/CellEditor.h"
#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/res/string_ids_gridedit.h"
#include "core/tls.h"

void CKDGrid::OpenEditor(int line, int vield) { m_edit.Open(line, vield); }

bool CKDGrid::TellStruckCell(int line, int vield) {
  if (line < 0 || line >= LineCount() || vield < 0 || vield >= VieldCount())
    return false;
  const CKDGLine& l = GetLine(line);
  if (!l.IsRow() || m_doc.GetRowState(l.Row()) != STATE_STRUCK ||
      !m_doc.IsColumnEditable(VieldToField(vield)))
    return false;
  m_host.SetStatusText(m_host.LoadString(IDS_STRUCK_NOT_EDITABLE));
  m_host.Beep();
  return true;
}

void CKDGrid::EndEdit() { m_edit.End(); }

bool CKDGrid::GetEditorCell(CKDGCell& cell) const {
  return m_edit.GetCell(cell);
}

void CKDGrid::EditorCaretToEnd() { m_edit.CaretToEnd(); }

std::string CKDGrid::CellTextAbove(int line, int vield) const {
  if (line <= 0 || vield < 0 || vield >= VieldCount()) return {};
  const int row = LineToRow(line - 1);
  return row >= 0 ? m_doc.GetCellText(row, VieldToField(vield)) : std::string();
}

// ---- what the commands ask of the editor

bool CKDGrid::HasEditor() const { return m_edit.editor() != nullptr; }

bool CKDGrid::EditorCan(int action) const { return m_edit.Can(action); }

void CKDGrid::EditorAction(int action) { m_edit.Do(action); }

void CKDGrid::EditorReplaceSelection(const std::string& text) {
  m_edit.ReplaceSelection(text);
}

void CKDGrid::EditorSetText(const std::string& text) { m_edit.SetText(text); }

void CKDGrid::EditorReport(int action) { m_edit.Report(action); }

// ---- the screen under the editor

void CKDGrid::ShowCellWhole(int line, int vield) {
  // A new editor's cell: it does not pan itself yet.
  m_scroll.panning_vield = -1;
  m_scroll.last_line_rule = false;
  EnsureCellVisible(line, vield);
  m_scroll.last_line_rule = true;
}

bool CKDGrid::PanToPoint(GPoint c) {
  if (c.x >= 0 && c.x < m_client_width && c.y >= 0 && c.y < m_geo.client_height)
    return false;
  thread_log() << "kd: " << " PanForCaret() - caret at " << c.x << ", " << c.y
               << ", rect size is " << m_client_width << ", "
               << m_geo.client_height << " -- panning" << "\n";
  int dx = 0;
  if (c.x < 0) {
    dx = c.x - 100;
  } else if (c.x >= m_client_width) {
    dx = c.x - m_client_width + 100;
  }
  if (dx == 0 || !SetHorizontalOffset(m_geo.hoffset + dx)) return false;
  m_scroll.panning_vield = m_edit.vield();
  return true;
}

bool CKDGrid::GrowCellForEditor(int line, int vield, int width, int height) {
  bool grew = false;
  CKDGVield& v = GetVield(vield);
  if (width > v.width) {
    v.width = width;
    grew = true;
    // Wider than the window, the cell cannot show whole: scrolling to it
    // would jump away from the caret, which the editor follows instead.
    if (width > m_client_width) m_scroll.panning_vield = vield;
    EnsureVieldVisible(vield);
  }
  const int row = LineToRow(line);
  if (row < 0) {
    if (height > m_geo.editor_height) {
      SetEditorHeight(line, height);
      grew = true;
    }
  } else if (height > GetRowHeight(row)) {
    // The row keeps this height until it is measured again.
    m_geo.row_heights[row] = height;
    grew = true;
  }
  if (!grew) return false;
  Invalidate(kInvalidLines | kInvalidLayout);
  EnsureLineVisible(line);
  return true;
}
