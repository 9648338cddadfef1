// The grid's side of the model's announcements: the queue worked off once
// per command, the view states kept per undo step, and opening groups.
#include <algorithm>
#include <memory>

#include "client/ccore/ListKinds.h"
#include "client/ccore/TCluster.h"
#include "client/ccore/TSet.h"
#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "core/Config.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "core/tls.h"

namespace {

// Keeps the grid in step with its document. Change records are queued as they arrive, and the
// first one in an empty queue posts a single call that later applies the whole batch through
// UpdateLayout, the adapter between queue and grid. The start of an undo step is not queued: the
// editor cell, selections and columns are saved at once under the step's number, and undo looks
// them up again by that number. Group captions are opened and closed here too, which changes the
// set of lines and therefore needs a rebuild.
constexpr int kDefaultViewStateMax = 5;

// The list only borrows the trees, so it must not outlive the vector that owns them.
std::vector<const ElementTree*> tree_list(
    const std::vector<std::unique_ptr<ElementTree>>& trees) {
  std::vector<const ElementTree*> list;
  list.reserve(trees.size());
  for (const auto& t : trees) list.push_back(t.get());
  return list;
}

// Opens, closes (how 0) or toggles (how < 0) the caption line's group.
void ApplyCluster(CKDGrid& g, int line, int how) {
  // This points into the line data, so it is not used any more once RebuildLines has run.
  const CKDGLineCluster* c = g.GetClusterLine(line);
  // The group of new rows is always open.
  if (c == nullptr || !c->openable) return;
  // For example, how -1 on an open group closes it, and how 1 on the same group changes nothing
  // and returns below.
  const bool open = how < 0 ? !c->open : how > 0;
  if (open == c->open) return;
  if (!c->has_label) return;
  g.SetClusterOpen(c->label, open);
  // The rows keep their selection by row number.
  const int anchor_line = g.selection().anchor_line();
  const int anchor_vield = g.selection().anchor_vield();
  g.RebuildLines(true);
  if (anchor_line >= 0 && anchor_line <= line)
    g.selection().SetAnchor(anchor_line, anchor_vield);
  g.Invalidate(CKDGrid::kInvalidLines | CKDGrid::kInvalidLayout);
}

}  // namespace

// ---------------------------------------------------------------- queue

void CKDGrid::OnUpdate(int hint) {
  switch (hint) {
    case kHintRefresh:
      m_updates.PushUnknownChange();
      ProcessAnnouncements();
      break;
    case kHintInitial:
      // The lines and the kept measurements were made over the rows as
      // they are: only what arrived since is checked again. A grid that
      // has not read its rows yet takes it as a refresh.
      if (m_rebuilds == 0)
        m_updates.PushUnknownChange();
      else
        m_updates.PushNoChange();
      ProcessAnnouncements();
      break;
    case kHintReplaced:
      // The vields must point at the right fields of the replaced document before the rebuild
      // reads rows through them.
      RemapFields();
      FullRebuild();
      break;
    default:
      break;
  }
}

void CKDGrid::ListenToSet(TSet* set) {
  m_set_ear.listen_to(set != nullptr ? &set->sender() : nullptr);
}

// Takes one record from the document. The work is put off until the posted call, so that a command
// making many changes costs one pass.
void CKDGrid::OnAnnouncement(const Anno& anno) {
  if (anno.code == kAnnoStepBegins) {
    // Saved at once, because the state is wanted as it was before the step's own changes.
    NoteViewState(anno.arg1);
    return;
  }
  // A grid that has not read its rows reads them as they are when it
  // does: only the measuring under way hears of the change.
  if (m_rebuilds == 0) {
    NoteMeasureNews(anno);
    return;
  }
  // Must be tested before Push, since only the record that finds the queue empty posts the call.
  // Three records in a row therefore post once.
  if (m_updates.empty()) {
    // The grid may be destroyed before the posted call runs. The weak pointer tells the call so
    // before it touches the grid.
    std::weak_ptr<bool> alive = m_alive;
    m_host.post([this, alive] {
      if (!alive.expired()) ProcessAnnouncements();
    });
  }
  m_updates.Push(anno);
  // The detail is readable only while the record is delivered.
  if (anno.code == kAnnoChanged) m_updates.NoteChangedCells(m_doc.GetChangedCells());
}

// The grid's layout as its queue applies a batch through it.
class CKDGrid::UpdateLayout final : public GridUpdateLayout {
 public:
  explicit UpdateLayout(CKDGrid& grid) : g(grid) {}

  void NoteMeasureNews(const Anno& a) override { g.NoteMeasureNews(a); }
  bool IsQueryColumn(int col) const override { return g.IsQueryColumn(col); }
  void NoteUnplaced(int row) override { g.NoteUnplaced(row); }
  bool RowOnLine(int row) const override { return g.RowToLine(row) >= 0; }
  TQuery& query() override { return g.m_query; }
  // Begin and End form a pair around a change to the query's rows and must get the same context.
  // The lines are rebuilt before the context is closed.
  void BeginRowPatch(CKDGUpdateContext& context) override {
    g.BeginUpdateContext(context, CKDGUpdateContext::kKeepRows);
  }
  void EndRowPatch(CKDGUpdateContext& context) override {
    g.RebuildLines(false);
    g.EndUpdateContext(context);
  }
  void AcceptNewRow(int row) override { g.AcceptNewRow(row, -1, false); }
  // Patches the struck row in the query itself, so it brings its own Begin and End pair and must
  // not be called inside another one.
  void StrikeRow(int row) override {
    CKDGUpdateContext context;
    BeginRowPatch(context);
    g.m_query.patch_strike_row(row);
    g.NoteUnplaced(row);
    EndRowPatch(context);
  }
  void DropRow(int row) override { g.DropRow(row); }
  void RefreshLines() override { g.RefreshLines(0); }
  void FullRebuild(const std::vector<AnnoCell>* changed) override { g.FullRebuild(changed); }
  // Drops the kept height, so that the row is measured afresh when it is next needed.
  void ForgetRowHeight(int row) override { g.m_geo.row_heights.erase(row); }
  void RowChanged(int row, int col) override {
    bool on_screen = false;
    // Stops when UpdateRowHeight returns true or the row is off the screen; on_screen is filled in
    // by that same call.
    if (g.UpdateRowHeight(row, on_screen) || !on_screen) return;
    const int line = g.RowToVisibleLine(row);
    // A negative col means the whole row. A field with no vield also redraws the whole line,
    // through the negative vield in InvalidateCell.
    if (col < 0)
      g.InvalidateLine(line);
    else
      g.InvalidateCell(line, g.FieldToVield(col));
  }
  void InvalidateLines() override { g.m_host.InvalidateLines(); }
  void ApplyColumnRecord(const Anno& a) override;
  // The anchor goes along with the selections, and the status text has to be renewed because it
  // shows their counts.
  void ClearSelections() override {
    g.m_sel.ClearSelections(false);
    g.m_sel.ClearAnchor();
    g.UpdateSelectionStatus();
    g.m_host.InvalidateLines();
  }
  void RemapFields() override { g.RemapFields(); }
  void RestoreForUndoStep(const Anno& record) override { g.RestoreForUndoStep(record); }
  void WidenSeqVield() override { g.WidenSeqVield(); }

 private:
  CKDGrid& g;
};

// Works off everything queued so far. The adapter lives only for this call.
void CKDGrid::ProcessAnnouncements() {
  UpdateLayout layout(*this);
  m_updates.Apply(layout);
}

void CKDGrid::UpdateLayout::ApplyColumnRecord(const Anno& a) {
  switch (a.code) {
    case kAnnoColsBrought:
      g.HandleColShift(a.arg1, a.arg2);
      break;
    case kAnnoColType: {
      const int type = g.m_doc.GetColumnType(a.arg1);
      // The name can be null for a type code without a name, and the log then shows a question
      // mark.
      const char* name = typename_from_typecode(type);
      thread_log() << "kd: "
                   << "got type change anno - column " << a.arg1
                   << " becomes type '" << (name != nullptr ? name : "?") << "'"
                   << "\n";
      const int v = g.FieldToVield(a.arg1);
      if (v >= 0) {
        // SetType is called only for a real change of type; the vield is touched and redrawn
        // either way.
        if (g.GetVield(v).type != type) g.GetVield(v).SetType(type);
        g.TouchVield(v);
        g.InvalidateColumn(v);
        g.m_host.UpdateHeaderItems();
      }
      break;
    }
    case kAnnoColName:
      if (g.FieldToVield(a.arg1) >= 0) g.m_host.UpdateHeaderItems();
      break;
    case kAnnoColState:
    case kAnnoColMoved:
      g.ReviseView();
      break;
    case kAnnoColDeleted: {
      const int f = a.arg1;
      const int v = g.FieldToVield(f);
      // A deleted column that is not shown has no place to remember and no editor to close.
      if (v < 0) {
        g.RemoveHiddenVield(f);
        break;
      }
      if (f >= 0) {
        // The table grows up to this field, with -1 for places not known. If it has 3 entries and
        // field 7 is deleted, it grows to 8 and entries 3 to 6 are -1.
        if (static_cast<size_t>(f) >= g.m_remembered.size())
          g.m_remembered.resize(static_cast<size_t>(f) + 1, -1);
        g.m_remembered[static_cast<size_t>(f)] = v;
      }
      // The editor is closed while its vield number is still right; RemoveVield shifts the vields
      // after it.
      g.EndEdit();
      g.RemoveVield(v);
      break;
    }
    default:
      break;
  }
}

// Tells the viewers which rows their measurements no longer hold for. A change to a row concerns
// all vields, a change to one cell only the vield of its field.
void CKDGrid::NoteMeasureNews(const Anno& a) {
  switch (a.code) {
    case kAnnoRowAdded:
    case kAnnoRowState:  // struck rows are not measured
    case kAnnoRowValues:
      for (auto& v : m_vields) v->viewer().NoteRowChanged(a.arg1);
      break;
    case kAnnoRowDeleted:
      for (auto& v : m_vields) v->viewer().NoteRowRemoved(a.arg1);
      break;
    case kAnnoCell: {
      const int v = FieldToVield(a.arg2);
      if (v >= 0) GetVield(v).viewer().NoteRowChanged(a.arg1);
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------- states

int CKDGrid::VieldStateCount() const { return m_view_states.VieldSetCount(); }

void CKDGrid::NoteViewState(int step) {
  // A negative step comes from a document without undo steps, and RestoreForUndoStep does not look
  // one up.
  if (step < 0) return;
  CKDGViewState state;
  CKDGCell editor;
  // Without an open editor, line and vield keep their defaults.
  if (GetEditorCell(editor)) {
    state.line = editor.line;
    state.vield = editor.vield;
  }
  state.rows = m_sel.rows();
  state.columns = m_sel.columns();
  state.cells = m_sel.cells();
  // Many steps leave the columns alone, so a state holds only the number of a column set. A set
  // that matches the present columns is shared, and they are exported only when none does.
  state.vield_state = m_view_states.FindOrKeepVieldSet(
      [this](const CKDGVieldState& set) { return VieldsMatch(tree_list(set)); },
      [this] { return ExportVields(); });
  thread_log() << "kd: " << "NoteViewState for step " << step
               << " - line = " << state.line << ", vield = " << state.vield
               << ", vs = " << state.vield_state << "\n";
  const int max = m_host.Settings().get_int("Settings", "ViewStateMax",
                                            kDefaultViewStateMax);
  m_view_states.Note(step, std::move(state), max);
}

// Returns false without changing the view when nothing was kept for the step, so that the caller
// can fall back on the undo record.
bool CKDGrid::RestoreViewState(int step) {
  thread_log() << "kd: " << "CKDGrid::RestoreViewState" << " for step "
               << step << "-- ";
  const CKDGViewState* found = m_view_states.Find(step);
  if (found == nullptr) {
    thread_log() << "no saved state" << "\n";
    return false;
  }
  thread_log() << "\n";
  const CKDGViewState& state = *found;
  // The editor is closed before the columns are replaced, as its cell is given by a vield number.
  EndEdit();
  const int set = state.vield_state;
  if (const CKDGVieldState* trees = m_view_states.VieldSet(set)) {
    thread_log() << "kd: " << "restoring vield state " << set << "\n";
    ImportVields(tree_list(*trees));
  }
  thread_log() << "kd: " << "restoring line = " << state.line
               << ", vield = " << state.vield << "\n";
  // The editor is opened before the selections are compared, so whatever opening it does to them
  // is put right below.
  if (state.line >= 0 && state.vield >= 0) OpenEditor(state.line, state.vield);
  // Each kind of selection is compared first, so that one already in place causes no redraw.
  if (!m_sel.rows().equals(state.rows)) {
    m_host.InvalidateLines();
    m_sel.rows() = state.rows;
    m_host.InvalidateLines();
  }
  if (!m_sel.columns().equals(state.columns)) {
    m_host.InvalidateLines();
    m_sel.columns() = state.columns;
    m_header_stale = true;
    m_column_menu_dirty = true;
    m_host.InvalidateLines();
  }
  if (!m_sel.cells().equals(state.cells)) {
    m_host.InvalidateLines();
    m_sel.cells() = state.cells;
    m_host.InvalidateLines();
  }
  return true;
}

void CKDGrid::RestoreForUndoStep(const Anno& record) {
  // The step is the list's total act count; a negative one (a document
  // without undo steps) was never noted.
  const int step = m_doc.GetChangeCount();
  if (step < 0 || !RestoreViewState(step)) {
    const int b = record.arg2;
    const int c = record.arg3;
    // A row that is on no line, for instance because undo removed it, leads to the last line. In
    // an empty grid this gives -1, which the cases below have to bear.
    auto line_of = [&](int row) {
      const int line = RowToLine(row);
      return line >= 0 ? line : LineCount() - 1;
    };
    auto vield_of = [&](int field) {
      const int v = FieldToVield(field);
      return v >= 0 ? v : LastEditableVield();
    };
    // Without a kept view, the record itself tells where the change was: arg1 is the kind of act,
    // arg2 the row or column, and for a value arg2 is the row and arg3 the column.
    switch (record.arg1) {
      case act_row:
        EnsureLineVisible(line_of(b));
        break;
      case act_col:
        EnsureVieldVisible(vield_of(b));
        ReviseView();
        break;
      case act_val: {
        const int line = line_of(b);
        const int v = vield_of(c);
        if (line < 0 || v < 0) {
          EndEdit();
        } else {
          OpenEditor(line, v);
          EditorCaretToEnd();
        }
        break;
      }
      default:
        break;
    }
  }
  FitOrInvalidate(1);
}

// ---------------------------------------------------------------- groups

void CKDGrid::OpenCluster(int line, int how, int image) {
  DEMAND_MSG(GetLine(line).Kind() == GLINE_CLUSTER,
             "gline.kind() == GLINE_CLUSTER");
  // Without a button image or a delay there is nothing to show, and the group changes at once.
  if (image < 0 || m_style.anim_delay <= 0) {
    ApplyCluster(*this, line, how);
    return;
  }
  // The button shows pressed for a moment; the lines may have changed by
  // the time the window comes back, so the caption is found again.
  const CKDGLineCluster* c = GetClusterLine(line);
  // The label is copied because the callback runs later, when the line data behind c may have been
  // rebuilt.
  const std::string label = c->has_label ? c->label : std::string();
  std::weak_ptr<bool> alive = m_alive;
  m_host.ShowClusterButton(line, image, m_style.anim_delay,
                           [this, alive, line, how, label] {
                             if (alive.expired()) return;
                             // A group without a label can only be looked for at its old line
                             // number, so the kind of that line is checked before use.
                             int at = label.empty() ? line
                                                    : FindClusterLine(label);
                             if (at < 0 || GetLine(at).Kind() != GLINE_CLUSTER)
                               return;
                             ApplyCluster(*this, at, how);
                           });
}

// The lines are rebuilt once after the loop. Rebuilding inside it would shift the line numbers it
// runs over.
void CKDGrid::SetAllClustersOpen(bool open) {
  for (int l = 0; l < LineCount(); ++l) {
    const CKDGLineCluster* c = GetClusterLine(l);
    if (c != nullptr && c->has_label) SetClusterOpen(c->label, open);
  }
  RebuildLines(true);
}
