// The in-place edit's verbs: opening an editor over a cell, committing its
// text through the document, and what the editor's actions do.

#include "client/kd/grid/model/GridEditSession.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "client/kd/grid/model/CellEditor.h"
#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/model/GridLines.h"
#include "client/kd/grid/model/GridSelection.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/res/string_ids_gridedit.h"
#include "core/tls.h"

namespace {
constexpr int kAnswerNo = 7;
}  // namespace

// A row that Enter added for the editor and that was left without a
// value is taken back (its act undone), unless the editor opens again on
// it (next_row).
bool GridEditSession::DropAbandonedRow(int next_row) {
  const int row = m_new_row;
  if (row < 0 || row == next_row) return false;
  m_new_row = -1;
  // Only while the row's own act is the last one, nothing typed into it.
  if (m_doc.GetChangeCount() != m_new_row_acts || m_doc.GetUndoLevel() != 0)
    return false;
  if (m_doc.GetRowState(row) != 0) return false;
  for (int field = 0; field < m_doc.GetColumnCount(); ++field)
    if (m_doc.GetCellValue(row, field) != nullptr) return false;
  if (!m_doc.UndoForGood()) return false;
  m_grid.ProcessAnnouncements();
  return true;
}

// The editor closes to open again on next_row (-1: none). True when an
// abandoned new row was taken back.
bool GridEditSession::CloseFor(int next_row) {
  if (CellEditor* e = m_editor) {
    m_editor = nullptr;
    e->Release();
  }
  SetCell(-1, -1);
  m_grid.SetEditorHeight(-1, 0);
  return DropAbandonedRow(next_row);
}

void GridEditSession::Forget(CellEditor* editor) {
  if (m_editor != editor) return;
  m_editor = nullptr;
  SetCell(-1, -1);
}

// The editor's tick: a caret that moved is panned to.
void GridEditSession::OnCaretTimer() {
  if (m_editor == nullptr || !m_editor->HasFocus()) return;
  const GPoint caret = m_editor->CaretPos();
  if (caret == m_caret_seen) return;
  // Where the pan left it: a caret that comes back to where it was before
  // the pan has moved.
  m_caret_seen = PanForCaret() ? m_editor->CaretPos() : caret;
}

void GridEditSession::End() {
  Commit();
  Close();
}

void GridEditSession::Close() { CloseFor(-1); }

void GridEditSession::Discard() {
  m_new_row = -1;
  if (CellEditor* e = m_editor) {
    m_editor = nullptr;
    e->Release();
  }
}

void GridEditSession::Open(int line, int vield) {
  GridEditTarget& g = m_grid;
  const int wanted_row =
      line >= 0 && line < g.LineCount() ? g.LineToRow(line) : -1;
  const int lines_before = g.LineCount();
  Commit();
  if (CloseFor(wanted_row)) {
    // The abandoned row's line went: the target keeps its row, or a filler
    // line its place below the rows.
    if (wanted_row >= 0) {
      line = g.RowToLine(wanted_row);
    } else if (line >= 0) {
      line -= lines_before - g.LineCount();
    }
  }
  if (vield >= 0 && vield < g.VieldCount() && line >= 0) g.EnsureLine(line);
  const bool valid = line >= 0 && line < g.LineCount() && vield >= 0 &&
                     vield < g.VieldCount();
  if (!valid || !g.IsLineEditable(line) ||
      (g.LineToRow(line) < 0 && !m_doc.CanAddRows()) ||
      !m_doc.IsColumnEditable(g.VieldToField(vield))) {
    thread_log() << "kd: " << "editor set on non-editable cell?" << "\n";
    return;
  }
  // A filler line is as tall as a new row while the editor is on it.
  g.SetEditorHeight(line, g.LineToRow(line) < 0 ? g.GetRowHeight(-1) : 0);
  g.Layout();
  SetCell(line, vield);
  SetEditCell(line, vield);
  GRect rect;
  g.GetCellRect(line, vield, rect);
  thread_log().put_level(3);
  thread_log() << "kd: " << "Creating editor" << "\n";
  CKDGVield& v = g.GetVield(vield);
  CellEditor* e = m_factory != nullptr
                      ? v.viewer().CreateEditor(rect, *m_factory, v.lock)
                      : nullptr;
  if (e == nullptr) {
    thread_log() << "kd: " << "couldn't create editor window" << "\n";
    SetCell(-1, -1);
    return;
  }
  m_editor = e;
  CellEditorEvents events;
  events.action = [this](int code, int x, int y) { Move(code, x, y); };
  events.resize = [this](int w, int h) { Resize(w, h); };
  events.quote = [this] { Quote(); };
  events.tick = [this] { OnCaretTimer(); };
  events.change = [this] { m_grid.OnEditorChange(); };
  events.gone = [this, e] { Forget(e); };
  e->SetEvents(std::move(events));
  const int row = g.LineToRow(line);
  e->SetText(row >= 0 ? m_doc.GetCellText(row, g.VieldToField(vield)) : "");
  e->SetModified(false);
  g.ShowCellWhole(line, vield);
  if (m_sel.focus_line() != line || m_sel.focus_vield() != vield)
    m_sel.SetFocusCell(line, vield);
  m_caret_seen = GPoint();
  m_host.NameEditor(*e, line, vield);
  e->ShowAndFocus();
}

std::vector<int> GridEditSession::TargetLines(int vield) const {
  const GridEditTarget& g = m_grid;
  std::vector<int> lines;
  if (m_line >= 0) lines.push_back(m_line);
  auto add = [&](int line) {
    if (line < 0 || line >= g.LineCount() || line == m_line) return;
    const int kind = g.GetLine(line).Kind();
    if (kind != GLINE_ROW && kind != GLINE_EXTRA) return;
    if (g.IsLineEditable(line)) lines.push_back(line);
  };
  if (vield >= 0 && m_sel.columns().test(vield)) {
    // The column's rows only: a filler line would become a new row.
    for (int line = 0; line < g.LineCount(); ++line)
      if (g.GetLine(line).IsRow()) add(line);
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

int GridEditSession::Commit() {
  if (m_editor == nullptr || !m_editor->IsModified()) return -1;
  GridEditTarget& g = m_grid;
  CellEditor* e = m_editor;
  e->SetModified(false);
  const std::string text = e->GetText();
  const int editor_line = m_line;
  const int field = g.VieldToField(m_vield);
  const int mark = m_doc.BeginChangeGroup();
  std::vector<int> targets = TargetLines(m_vield);
  if (targets.size() > 1) {
    e->SetHold(true);
    const int answer = m_host.ShowQuestion(
        IDS_CHANGEALL_QUESTION, m_host.LoadString(IDS_CHANGEALL_QUESTION));
    // The question may have ended the editor (its window went).
    if (m_editor == e) e->SetHold(false);
    if (answer == kAnswerNo) targets = {editor_line};
  }
  int result = -1;
  int previous = -1;
  if (targets.size() == 1) {
    // The same value again, or nothing typed on a filler line, is no change.
    const int row = g.LineToRow(editor_line);
    if (row >= 0 ? m_doc.GetCellText(row, field) == text : text.empty()) {
      m_doc.EndChangeGroup(mark);
      g.OnEditEnded(false);
      return row;
    }
  }
  for (int line : targets) {
    if (previous >= 0) {
      // Filler lines between two targets become rows, so that the later
      // target's line keeps its place.
      for (int l = previous + 1; l < line; ++l)
        if (g.GetLine(l).Kind() == GLINE_EXTRA) m_doc.AddRow();
    }
    previous = line;
    int row = g.LineToRow(line);
    if (row >= 0) {
      m_doc.SetCellText(row, field, text.c_str());
    } else {
      row = m_doc.AddRowWithValues({field}, {text});
    }
    if (line == editor_line) result = row;
  }
  m_doc.EndChangeGroup(mark);
  g.OnEditEnded(true);
  g.ProcessAnnouncements();
  return result;
}

int GridEditSession::EditColumn() {
  const int v = m_edit_column;
  if (v >= 0 && v < m_grid.VieldCount() &&
      m_doc.IsColumnEditable(m_grid.VieldToField(v)))
    return v;
  int next = m_grid.NextEditableVield(v, 1, false);
  if (next < 0) next = m_grid.NextEditableVield(-1, 1, false);
  m_edit_column = next;
  return next;
}

// Move's steps: commit (the editor's line afterwards, as its row
// re-sorted); the actions that end the edit or keep the editor in place;
// the moves over the screen; the moves that add a row or a column first;
// then the editor opened where the move goes. The plans answer false for
// an action that is not theirs.
int GridEditSession::CommitForAction(int line) {
  const int row = Commit();
  if (row >= 0) {
    const int now = m_grid.RowToLine(row);
    if (now >= 0 && now != line) {
      // The list re-sorted: the editor follows its row.
      Close();
      return now;
    }
  }
  return line;
}

bool GridEditSession::EndAction(int code, int line, int vield) {
  switch (code) {
    case kEditCancel:
      ClearEditCell();
      if (m_editor != nullptr && m_editor->IsModified())
        m_grid.OnEditEnded(false);
      Close();
      return true;
    case kEditFocusToGrid:
      Close();
      return true;
    case kEditFocusElsewhere:
      m_grid.SetActive(false);
      Close();
      return true;
    case kEditCommitStay:
      if (m_editor == nullptr) Open(line, vield);
      return true;
    case kEditDragOut:
      m_sel.SelectCellsTo(line, vield, m_host.SelectModifiers());
      Close();
      m_grid.BeginRangeDrag();
      return true;
    default:
      return false;
  }
}

bool GridEditSession::PlanMove(int code, int line, int vield,
                               GridEditMove& move) {
  GridEditTarget& g = m_grid;
  const int last_vield = g.NextEditableVield(g.VieldCount(), -1, false);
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
      move.vield = last_vield;
      break;
    case kEditTopLeft:
      move.line = 0;
      move.vield = g.NextEditableVield(-1, 1, false);
      break;
    case kEditBottomRight:
      move.line = std::max(0, g.LineCount() - 1);
      move.vield = last_vield;
      break;
    case kEditBackTab: {
      int v = g.NextEditableVield(vield, -1, false);
      if (v < 0) {
        if (g.NextEditableLine(line, -1, false) < 0) {
          // Before the first cell: the keyboard goes to the other pane.
          Close();
          m_host.FocusOtherPane();
          move.outcome = GridEditMove::kDone;
          break;
        }
        move.line = line - 1;
        v = last_vield;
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

bool GridEditSession::PlanInsert(int code, int line, int vield,
                                 GridEditMove& move) {
  GridEditTarget& g = m_grid;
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
        NoteNewRow(added, m_doc.GetChangeCount());
      }
      move.line = line + 1;
      move.vield = EditColumn();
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
      move.vield = EditColumn();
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

void GridEditSession::MoveTo(GridEditMove move, int line, int x) {
  m_grid.ScrollToLine(move.first);
  if (move.vield < 0) {
    Close();
    return;
  }
  const int target =
      m_grid.NextEditableLine(move.line, move.line < line ? -1 : 1, true);
  if (target < 0) {
    Close();
    return;
  }
  m_sel.SelectCellsTo(target, move.vield, m_host.SelectModifiers());
  Open(target, move.vield);
  CellEditor* e = m_editor;
  if (e == nullptr) return;
  if (move.caret_mode != 0 && x != 0 && e->IsTextEditor()) {
    const GRect r = e->Rect();
    const int at = e->CharFromPos(x, move.caret_mode > 0 ? 0 : r.height() - 1);
    if (at >= 0) move.sel_start = at;
  }
  if (move.sel_end == INT_MIN) move.sel_end = move.sel_start;
  e->SetSelection(move.sel_start, move.sel_end);
}

void GridEditSession::Move(int code, int x, int /*y*/) {
  if (code == kEditNothing) return;
  int line = m_line;
  const int vield = m_vield;
  if (line < 0 || vield < 0) return;
  if (code != kEditCancel) line = CommitForAction(line);
  if (EndAction(code, line, vield)) return;
  GridEditMove move;
  move.line = line;
  move.vield = vield;
  move.first = m_grid.first_line();
  if (!PlanMove(code, line, vield, move) &&
      !PlanInsert(code, line, vield, move))
    return;
  switch (move.outcome) {
    case GridEditMove::kStay:
      // The editor stays on its cell (a re-sort may have closed it).
      if (m_editor == nullptr) Open(line, vield);
      return;
    case GridEditMove::kDone:
      return;
    case GridEditMove::kMove:
      break;
  }
  MoveTo(move, line, x);
}

void GridEditSession::Quote() {
  if (m_editor == nullptr) return;
  SetText(m_grid.CellTextAbove(m_line, m_vield));
}

void GridEditSession::Resize(int width, int height) {
  if (m_editor == nullptr || m_vield < 0) return;
  m_grid.GrowCellForEditor(m_line, m_vield, width, height);
}

void GridEditSession::Position() {
  if (m_editor == nullptr) return;
  GRect r;
  if (!m_grid.GetCellRect(m_line, m_vield, r)) {
    End();
    return;
  }
  m_editor->SetRect(r);
}

bool GridEditSession::PanForCaret() {
  if (m_editor == nullptr || !m_editor->HasFocus()) return false;
  const GPoint c = m_editor->CaretPos();
  if (c.x == 0 && c.y == 0) {
    thread_log() << "kd: " << "no caret yet - no pan" << "\n";
    return false;
  }
  return m_grid.PanToPoint(c);
}

// ---- what the commands ask of the editor

bool GridEditSession::Can(int action) const {
  return m_editor != nullptr && m_editor->CanDo(action);
}

void GridEditSession::Do(int action) {
  if (m_editor != nullptr) m_editor->Do(action);
}

void GridEditSession::ReplaceSelection(const std::string& text) {
  if (m_editor != nullptr) m_editor->ReplaceSelection(text);
}

void GridEditSession::SetText(const std::string& text) {
  if (m_editor == nullptr) return;
  m_editor->SetText(text);
  m_editor->SetModified(true);
  m_grid.OnEditorChange();
}

void GridEditSession::Report(int action) {
  if (m_editor != nullptr) m_editor->NotifyAction(action);
}

void GridEditSession::CaretToEnd() {
  if (m_editor != nullptr && m_editor->IsTextEditor())
    m_editor->SetSelection(CellEditor::kTextEnd, CellEditor::kTextEnd);
}

bool GridEditSession::GetCell(CKDGCell& cell) const {
  if (m_editor == nullptr) return false;
  cell = {m_line, m_vield};
  return true;
}
