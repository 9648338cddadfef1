// In-place editing: opening an editor over a cell, committing its text
// through the document, and what the editor's actions do.

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "client/ccore/TSet.h"
#include "client/kd/grid/model/CellEditor.h"
#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/res/string_ids_gridedit.h"
#include "core/tls.h"

namespace {

constexpr int kAnswerNo = 7;

// A row that Enter added for the editor and that was left without a
// value is taken back (its act undone), unless the editor opens again on
// it (next_row).
bool DropAbandonedRow(CKDGrid& g, GridEditSession& edit, int next_row) {
  GridDoc& doc = g.doc();
  const int row = edit.new_row();
  if (row < 0 || row == next_row) return false;
  edit.ForgetNewRow();
  // Only while the row's own act is the last one, nothing typed into it.
  if (doc.GetChangeCount() != edit.new_row_acts() || doc.GetUndoLevel() != 0)
    return false;
  if (doc.GetRowState(row) != 0) return false;
  for (int field = 0; field < doc.GetColumnCount(); ++field)
    if (doc.GetCellValue(row, field) != nullptr) return false;
  if (!doc.UndoForGood()) return false;
  g.ProcessAnnouncements();
  return true;
}

// The editor closes to open again on next_row (-1: none). True when an
// abandoned new row was taken back.
bool CloseEditorFor(CKDGrid& g, GridEditSession& edit, int next_row) {
  if (CellEditor* e = edit.Take()) e->Release();
  edit.SetCell(-1, -1);
  g.SetEditorHeight(-1, 0);
  return DropAbandonedRow(g, edit, next_row);
}

// The editor's tick: a caret that moved is panned to.
void OnCaretTimer(CKDGrid& g, GridEditSession& edit) {
  if (edit.editor() == nullptr || !edit.editor()->HasFocus()) return;
  const GPoint caret = edit.editor()->CaretPos();
  if (!edit.CaretMoved(caret)) return;
  g.PanForCaret();
  edit.NoteCaret(caret);
}

GRect EditorCellRect(const CKDGrid& g, int line, int vield) {
  GRect r;
  g.GetCellRect(line, vield, r);
  return r;
}

// The editor's cell shows whole, even on the cut-off last line.
void EditCellVisible(CKDGrid& g, int line, int vield) {
  g.set_last_line_rule(false);
  g.EnsureCellVisible(line, vield);
  g.set_last_line_rule(true);
}

// OnEditorAction's steps: commit (the editor's line afterwards, as its
// row re-sorted); the actions that end the edit or keep the editor in
// place; the moves over the screen; the moves that add a row or a column
// first; then the editor opened where the move goes. The plans answer
// false for an action that is not theirs.
int CommitForEditorAction(CKDGrid& g, int line) {
  const int row = g.CommitEdit();
  if (row >= 0) {
    const int now = g.RowToLine(row);
    if (now >= 0 && now != line) {
      // The list re-sorted: the editor follows its row.
      g.CloseEditor();
      return now;
    }
  }
  return line;
}

bool EndEditorAction(CKDGrid& g, GridEditSession& edit, GridHost& host,
                     int code, int line, int vield) {
  switch (code) {
    case kEditCancel:
      edit.ClearEditCell();
      if (edit.editor() != nullptr && edit.editor()->IsModified())
        g.OnEditEnded(false);
      g.CloseEditor();
      return true;
    case kEditFocusToGrid:
      g.CloseEditor();
      return true;
    case kEditFocusElsewhere:
      g.SetActive(false);
      g.CloseEditor();
      return true;
    case kEditCommitStay:
      if (edit.editor() == nullptr) g.OpenEditor(line, vield);
      return true;
    case kEditDragOut:
      g.selection().SelectCellsTo(line, vield, host.SelectModifiers());
      g.CloseEditor();
      g.set_mouse_mode(2);  // a cell range drag
      return true;
    default:
      return false;
  }
}

bool PlanEditorMove(CKDGrid& g, GridHost& host, int code, int line, int vield,
                    GridEditMove& move) {
  const int span = std::max(0, g.last_line() - g.first_line());
  switch (code) {
    case kEditLeft: {
      const int v = g.NextEditableVield(vield, -1, false);
      if (v < 0) {
        move.outcome = GridEditMove::kStay;
        break;
      }
      move.vield = v;
      move.sel_start = CellEditor::kTextEnd;
      break;
    }
    case kEditRight:
      move.vield = g.NextEditableVield(vield, 1, false);
      break;
    case kEditUp:
      if (line == 0) {
        move.outcome = GridEditMove::kStay;
        break;
      }
      move.line = line - 1;
      move.caret_mode = -1;
      break;
    case kEditDown:
      move.line = line + 1;
      move.caret_mode = 1;
      break;
    case kEditPageUp:
      move.first = std::max(0, move.first - span);
      move.line = std::max(0, line - span);
      break;
    case kEditPageDown:
      move.first = g.last_line();
      move.line = std::max(0, std::min(g.LineCount() - 1, line + span));
      break;
    case kEditFirstLine:
      move.line = 0;
      break;
    case kEditAfterLast:
      move.line = g.LineCount();
      break;
    case kEditFirstVield:
      move.vield = g.NextEditableVield(-1, 1, false);
      break;
    case kEditLastVield:
      move.vield = g.LastEditableVield();
      break;
    case kEditTopLeft:
      move.line = 0;
      move.vield = g.NextEditableVield(-1, 1, false);
      break;
    case kEditBottomRight:
      move.line = std::max(0, g.LineCount() - 1);
      move.vield = g.LastEditableVield();
      break;
    case kEditBackTab: {
      int v = g.NextEditableVield(vield, -1, false);
      if (v < 0) {
        if (g.NextEditableLine(line, -1, false) < 0) {
          // Before the first cell: the keyboard goes to the other pane.
          g.CloseEditor();
          host.FocusOtherPane();
          move.outcome = GridEditMove::kDone;
          break;
        }
        move.line = line - 1;
        v = g.LastEditableVield();
      }
      move.vield = v;
      move.sel_start = CellEditor::kTextEnd;
      break;
    }
    case kEditTab:
    case kEditTabAfterDitto: {
      int v = g.NextEditableVield(vield, 1, false);
      if (v < 0) {
        move.line = line + 1;
        v = g.NextEditableVield(-1, 1, false);
      }
      move.vield = v;
      move.sel_end = CellEditor::kTextEnd;
      break;
    }
    default:
      return false;
  }
  return true;
}

bool PlanEditorInsert(CKDGrid& g, GridEditSession& edit, int code, int line,
                      int vield, GridEditMove& move) {
  switch (code) {
    case kEditEnter:
      if (!g.IsLineEditable(line + 1)) {
        const int added = g.InsertRow(line, true);
        if (added < 0) {
          // No new row: the value is in, the editor stays.
          move.outcome = GridEditMove::kStay;
          break;
        }
        g.ProcessAnnouncements();
        // Until a value is typed into it, the row may be taken back.
        edit.NoteNewRow(added, g.doc().GetChangeCount());
      }
      move.line = line + 1;
      move.vield = g.GetEditColumn();
      move.sel_end = CellEditor::kTextEnd;
      break;
    case kEditInsertBefore:
      if (g.InsertRow(line, false) < 0) {
        move.outcome = GridEditMove::kStay;
        break;
      }
      g.ProcessAnnouncements();
      break;
    case kEditInsertAfter:
      if (g.InsertRow(line, true) < 0) {
        move.outcome = GridEditMove::kStay;
        break;
      }
      g.ProcessAnnouncements();
      move.line = line + 1;
      move.vield = g.GetEditColumn();
      break;
    case kEditAddColumn:
      if (g.RunAddColumnQuick(vield + 1) != 1) {
        move.outcome = GridEditMove::kStay;
        break;
      }
      g.ProcessAnnouncements();
      move.vield = std::min(vield + 1, g.VieldCount() - 1);
      break;
    default:
      return false;
  }
  return true;
}

void MoveEditor(CKDGrid& g, GridHost& host, GridEditMove move, int line,
                int x) {
  g.ScrollToLine(move.first);
  if (move.vield < 0) {
    g.CloseEditor();
    return;
  }
  const int target =
      g.NextEditableLine(move.line, move.line < line ? -1 : 1, true);
  if (target < 0) {
    g.CloseEditor();
    return;
  }
  g.selection().SelectCellsTo(target, move.vield, host.SelectModifiers());
  g.OpenEditor(target, move.vield);
  CellEditor* e = g.editor();
  if (e == nullptr) return;
  if (move.caret_mode != 0 && x != 0 && e->IsTextEditor()) {
    const GRect r = e->Rect();
    const int at = e->CharFromPos(x, move.caret_mode > 0 ? 0 : r.height() - 1);
    if (at >= 0) move.sel_start = at;
  }
  if (move.sel_end == INT_MIN) move.sel_end = move.sel_start;
  e->SetSelection(move.sel_start, move.sel_end);
}

}  // namespace

void CKDGrid::EndEdit() {
  CommitEdit();
  CloseEditor();
}

void CKDGrid::CloseEditor() { CloseEditorFor(*this, m_edit, -1); }

void CKDGrid::OpenEditor(int line, int vield) {
  const int wanted_row = line >= 0 && line < LineCount() ? LineToRow(line) : -1;
  const int lines_before = LineCount();
  CommitEdit();
  if (CloseEditorFor(*this, m_edit, wanted_row)) {
    // The abandoned row's line went: the target keeps its row, or a filler
    // line its place below the rows.
    if (wanted_row >= 0) {
      line = RowToLine(wanted_row);
    } else if (line >= 0) {
      line -= lines_before - LineCount();
    }
  }
  if (vield >= 0 && vield < VieldCount() && line >= 0) EnsureLine(line);
  const bool valid = line >= 0 && line < LineCount() && vield >= 0 &&
                     vield < VieldCount();
  if (!valid || !IsLineEditable(line) ||
      (LineToRow(line) < 0 && !m_doc.CanAddRows()) ||
      !m_doc.IsColumnEditable(VieldToField(vield))) {
    thread_log() << "kd: " << "editor set on non-editable cell?" << "\n";
    return;
  }
  // A filler line is as tall as a new row while the editor is on it.
  SetEditorHeight(line, LineToRow(line) < 0 ? GetRowHeight(-1) : 0);
  Layout();
  m_edit.SetCell(line, vield);
  m_edit.SetEditCell(line, vield);
  const GRect rect = EditorCellRect(*this, line, vield);
  thread_log().put_level(3);
  thread_log() << "kd: " << "Creating editor" << "\n";
  CKDGVield& v = GetVield(vield);
  CellEditor* e = m_edit.factory() != nullptr
                      ? v.viewer().CreateEditor(rect, *m_edit.factory(), v.lock)
                      : nullptr;
  if (e == nullptr) {
    thread_log() << "kd: " << "couldn't create editor window" << "\n";
    m_edit.SetCell(-1, -1);
    return;
  }
  m_edit.Open(e);
  CellEditorEvents events;
  events.action = [this](int code, int x, int y) { OnEditorAction(code, x, y); };
  events.resize = [this](int w, int h) { OnEditorResize(w, h); };
  events.quote = [this] { OnEditorQuote(); };
  events.tick = [this] { OnCaretTimer(*this, m_edit); };
  events.change = [this] { OnEditorChange(); };
  events.gone = [this, e] { m_edit.Forget(e); };
  e->SetEvents(std::move(events));
  const int row = LineToRow(line);
  e->SetText(row >= 0 ? m_doc.GetCellText(row, VieldToField(vield)) : "");
  e->SetModified(false);
  EditCellVisible(*this, line, vield);
  if (m_sel.focus_line() != line || m_sel.focus_vield() != vield)
    m_sel.SetFocusCell(line, vield);
  m_edit.NoteCaret(GPoint());
  m_host.NameEditor(*e, line, vield);
  e->ShowAndFocus();
}

std::vector<int> CKDGrid::EditTargetLines(int vield) const {
  std::vector<int> lines;
  if (m_edit.line() >= 0) lines.push_back(m_edit.line());
  auto add = [&](int line) {
    if (line < 0 || line >= LineCount() || line == m_edit.line()) return;
    const int kind = GetLine(line).Kind();
    if (kind != GLINE_ROW && kind != GLINE_EXTRA) return;
    if (IsLineEditable(line)) lines.push_back(line);
  };
  if (vield >= 0 && m_sel.columns().test(vield)) {
    // The column's rows only: a filler line would become a new row.
    for (int line = 0; line < LineCount(); ++line)
      if (GetLine(line).IsRow()) add(line);
  } else {
    int line = 0;
    for (bool ok = m_sel.rows().first(line); ok; ok = m_sel.rows().next(line))
      add(line);
    int v = 0;
    for (bool ok = m_sel.cells().first(line, v); ok;
         ok = m_sel.cells().next(line, v))
      if (v == vield) add(line);
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

int CKDGrid::CommitEdit() {
  if (m_edit.editor() == nullptr || !m_edit.editor()->IsModified()) return -1;
  CellEditor* e = m_edit.editor();
  e->SetModified(false);
  const std::string text = e->GetText();
  const int editor_line = m_edit.line();
  const int field = VieldToField(m_edit.vield());
  const int mark = m_doc.BeginChangeGroup();
  std::vector<int> targets = EditTargetLines(m_edit.vield());
  if (targets.size() > 1) {
    e->SetHold(true);
    const int answer = m_host.ShowQuestion(
        IDS_CHANGEALL_QUESTION, m_host.LoadString(IDS_CHANGEALL_QUESTION));
    // The question may have ended the editor (its window went).
    if (m_edit.editor() == e) e->SetHold(false);
    if (answer == kAnswerNo) targets = {editor_line};
  }
  int result = -1;
  int previous = -1;
  if (targets.size() == 1) {
    // The same value again, or nothing typed on a filler line, is no change.
    const int row = LineToRow(editor_line);
    if (row >= 0 ? m_doc.GetCellText(row, field) == text : text.empty()) {
      m_doc.EndChangeGroup(mark);
      OnEditEnded(false);
      return row;
    }
  }
  for (int line : targets) {
    if (previous >= 0) {
      // Filler lines between two targets become rows, so that the later
      // target's line keeps its place.
      for (int l = previous + 1; l < line; ++l)
        if (IsExtraLine(l)) m_doc.AddRow();
    }
    previous = line;
    int row = LineToRow(line);
    if (row >= 0) {
      m_doc.SetCellText(row, field, text.c_str());
    } else {
      row = m_doc.AddRowWithValues({field}, {text});
    }
    if (line == editor_line) result = row;
  }
  m_doc.EndChangeGroup(mark);
  OnEditEnded(true);
  ProcessAnnouncements();
  return result;
}

int CKDGrid::GetEditColumn() {
  const int v = m_edit.edit_column();
  if (v >= 0 && v < VieldCount() && m_doc.IsColumnEditable(VieldToField(v)))
    return v;
  int next = NextEditableVield(v, 1, false);
  if (next < 0) next = NextEditableVield(-1, 1, false);
  m_edit.set_edit_column(next);
  return next;
}

void CKDGrid::OnEditorAction(int code, int x, int /*y*/) {
  if (code == kEditNothing) return;
  int line = m_edit.line();
  const int vield = m_edit.vield();
  if (line < 0 || vield < 0) return;
  if (code != kEditCancel) line = CommitForEditorAction(*this, line);
  if (EndEditorAction(*this, m_edit, m_host, code, line, vield)) return;
  GridEditMove move;
  move.line = line;
  move.vield = vield;
  move.first = m_scroll.first_line;
  if (!PlanEditorMove(*this, m_host, code, line, vield, move) &&
      !PlanEditorInsert(*this, m_edit, code, line, vield, move))
    return;
  switch (move.outcome) {
    case GridEditMove::kStay:
      // The editor stays on its cell (a re-sort may have closed it).
      if (m_edit.editor() == nullptr) OpenEditor(line, vield);
      return;
    case GridEditMove::kDone:
      return;
    case GridEditMove::kMove:
      break;
  }
  MoveEditor(*this, m_host, move, line, x);
}

bool CKDGrid::GetEditorCell(CKDGCell& cell) const {
  if (m_edit.editor() == nullptr) return false;
  cell = {m_edit.line(), m_edit.vield()};
  return true;
}

void CKDGrid::EditorCaretToEnd() {
  if (m_edit.editor() != nullptr && m_edit.editor()->IsTextEditor())
    m_edit.editor()->SetSelection(CellEditor::kTextEnd, CellEditor::kTextEnd);
}

std::string CKDGrid::CellTextAbove(int line, int vield) const {
  if (line <= 0 || vield < 0 || vield >= VieldCount()) return {};
  const int row = LineToRow(line - 1);
  return row >= 0 ? m_doc.GetCellText(row, VieldToField(vield)) : std::string();
}

void CKDGrid::OnEditorQuote() {
  if (m_edit.editor() == nullptr) return;
  EditorSetText(CellTextAbove(m_edit.line(), m_edit.vield()));
}

// ---- what the commands ask of the editor

bool CKDGrid::HasEditor() const { return m_edit.editor() != nullptr; }

bool CKDGrid::EditorCan(int action) const {
  return m_edit.editor() != nullptr && m_edit.editor()->CanDo(action);
}

void CKDGrid::EditorAction(int action) {
  if (m_edit.editor() != nullptr) m_edit.editor()->Do(action);
}

void CKDGrid::EditorReplaceSelection(const std::string& text) {
  if (m_edit.editor() != nullptr) m_edit.editor()->ReplaceSelection(text);
}

void CKDGrid::EditorSetText(const std::string& text) {
  if (m_edit.editor() == nullptr) return;
  m_edit.editor()->SetText(text);
  m_edit.editor()->SetModified(true);
  OnEditorChange();
}

void CKDGrid::EditorReport(int action) {
  if (m_edit.editor() != nullptr) m_edit.editor()->NotifyAction(action);
}

// ---- placing, growing and following the caret

void CKDGrid::PlaceEditor() { PositionEditor(); }

void CKDGrid::PositionEditor() {
  if (m_edit.editor() == nullptr) return;
  GRect r;
  if (!GetCellRect(m_edit.line(), m_edit.vield(), r)) {
    EndEdit();
    return;
  }
  m_edit.editor()->SetRect(r);
}

bool CKDGrid::PanForCaret() {
  if (m_edit.editor() == nullptr || !m_edit.editor()->HasFocus()) return false;
  const GPoint c = m_edit.editor()->CaretPos();
  if (c.x == 0 && c.y == 0) {
    thread_log() << "kd: " << "no caret yet - no pan" << "\n";
    return false;
  }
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
  return dx != 0 && SetHorizontalOffset(m_geo.hoffset + dx);
}

void CKDGrid::OnEditorResize(int width, int height) {
  if (m_edit.editor() == nullptr || m_edit.vield() < 0) return;
  bool grew = false;
  CKDGVield& v = GetVield(m_edit.vield());
  if (width > v.width) {
    v.width = width;
    grew = true;
    EnsureVieldVisible(m_edit.vield());
  }
  const int row = LineToRow(m_edit.line());
  if (row < 0) {
    if (height > m_geo.editor_height) {
      SetEditorHeight(m_edit.line(), height);
      grew = true;
    }
  } else if (height > GetRowHeight(row)) {
    // The row keeps this height until it is measured again.
    m_geo.row_heights[row] = height;
    grew = true;
  }
  if (!grew) return;
  Invalidate(kInvalidLines | kInvalidLayout);
  EnsureLineVisible(m_edit.line());
}
