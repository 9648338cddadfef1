// The grid's side of the model's announcements: the queue worked off once
// per command, the view states kept per undo step, and opening groups.
#include <algorithm>
#include <memory>

#include "client/ccore/ListKinds.h"
#include "client/ccore/TCluster.h"
#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "core/Config.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "core/tls.h"

namespace {

constexpr int kDefaultViewStateMax = 5;

std::vector<const ElementTree*> tree_list(
    const std::vector<std::unique_ptr<ElementTree>>& trees) {
  std::vector<const ElementTree*> list;
  list.reserve(trees.size());
  for (const auto& t : trees) list.push_back(t.get());
  return list;
}

// Batched updates: the query is patched record by record and the lines
// rebuilt once, inside one update context.
bool RowShownInBatch(const CKDGrid& g, const GridUpdateQueue& q, int row) {
  return q.RowShown(row, g.RowToLine(row) >= 0);
}

void BeginBatchPatch(const CKDGrid& g, GridUpdateQueue& q) {
  if (!q.Begin()) return;
  g.BeginUpdateContext(q.context(), CKDGUpdateContext::kKeepRows);
}

void FlushBatchPatch(CKDGrid& g, GridUpdateQueue& q) {
  if (!q.pending()) return;
  q.Finish();
  g.RebuildLines(false);
  g.EndUpdateContext(q.context());
  q.ClearRows();
}

// Opens, closes (how 0) or toggles (how < 0) the caption line's group.
void ApplyCluster(CKDGrid& g, int line, int how) {
  const CKDGLineCluster* c = g.GetClusterLine(line);
  // The group of new rows is always open.
  if (c == nullptr || !c->openable) return;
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

void CKDGrid::OnUpdate(int hint, const Anno* anno) {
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
    case kHintAnno:
      if (anno == nullptr) return;
      if (anno->code == kAnnoStepBegins) {
        NoteViewState(anno->arg1);
        return;
      }
      // A grid that has not read its rows reads them as they are when it
      // does: only the measuring under way hears of the change.
      if (m_rebuilds == 0) {
        NoteMeasureNews(*anno);
        return;
      }
      if (m_updates.empty()) {
        std::weak_ptr<bool> alive = m_alive;
        m_host.post([this, alive] {
          if (!alive.expired()) ProcessAnnouncements();
        });
      }
      m_updates.Push(*anno);
      // The detail is readable only while the record is delivered.
      if (anno->code == kAnnoChanged)
        m_updates.NoteChangedCells(m_doc.GetChangedCells());
      break;
    case kHintReplaced:
      RemapFields();
      FullRebuild();
      break;
    default:
      break;
  }
}

void CKDGrid::ProcessAnnouncements() {
  std::vector<Anno> batch;
  std::vector<AnnoCell> changed;
  const bool changed_known = m_updates.Take(batch, changed);
  if (batch.empty()) return;
  // Pass 1: where the last records of each sort stand. The rebuild that a
  // 1 supersedes them by patches the rows that earlier records of the
  // batch named as well.
  const GridUpdateQueue::Lasts last = GridUpdateQueue::FindLasts(batch);
  const bool rebuild_known =
      changed_known &&
      GridUpdateQueue::AddSupersededCells(batch, last.L1, changed);
  // Pass 2. With batching, added, dropped and struck rows only patch the
  // query; the lines are rebuilt once, before a record that needs them
  // and at the end.
  for (int r = 1; r <= static_cast<int>(batch.size()); ++r)
    ApplyAnnouncement(batch[static_cast<size_t>(r - 1)], r, last,
                      rebuild_known ? &changed : nullptr);
  FlushBatchPatch(*this, m_updates);
  WidenSeqVield();
}

void CKDGrid::ApplyAnnouncement(const Anno& a, int r,
                                const GridUpdateQueue::Lasts& last,
                                const std::vector<AnnoCell>* changed) {
  // Even a superseded record: a rebuild that knows its cells leaves the
  // measurements to the news.
  NoteMeasureNews(a);
  if ((a.code == kAnnoCell && IsQueryColumn(a.arg2)) ||
      a.code == kAnnoRowValues)
    NoteUnplaced(a.arg1);
  switch (a.code) {
    case kAnnoRowAdded:
    case kAnnoRowState:
    case kAnnoRowValues:
    case kAnnoRowDeleted:
    case kAnnoCell:
      ApplyRowAnnouncement(a, r, last);
      return;
    case kAnnoColsBrought:
    case kAnnoColType:
    case kAnnoColName:
    case kAnnoColState:
    case kAnnoColMoved:
    case kAnnoColDeleted:
      FlushBatchPatch(*this, m_updates);
      ApplyColumnAnnouncement(a);
      return;
    default:
      FlushBatchPatch(*this, m_updates);
      break;
  }
  switch (a.code) {
    case kAnnoChanged:
      if (r == last.L1) FullRebuild(changed);
      break;
    case kAnnoWorkingOpened:
      m_host.InvalidateLines();
      break;
    case kAnnoAckseq:
    case kAnnoSaved:
    case kAnnoFetched:
      m_sel.ClearSelections(false);
      m_sel.ClearAnchor();
      UpdateSelectionStatus();
      m_host.InvalidateLines();
      break;
    case kAnnoFlattened:
      RemapFields();
      break;
    case kAnnoRowsMoved:
      if (r < last.LR) break;
      if (a.arg1 == 0) RefreshLines(0);
      break;
    case kAnnoUndone:
    case kAnnoRedone:
      RestoreForUndoStep(a);
      break;
    default:
      break;
  }
}

void CKDGrid::ApplyRowAnnouncement(const Anno& a, int r,
                                   const GridUpdateQueue::Lasts& last) {
  const bool superseded = r < last.LR;
  const bool batch_rows = m_updates.batching();
  switch (a.code) {
    case kAnnoRowAdded: {
      if (superseded) break;
      const int row = a.arg1;
      if (batch_rows) {
        if (!RowShownInBatch(*this, m_updates, row)) {
          BeginBatchPatch(*this, m_updates);
          m_query.patch_add_row(row);
          NoteUnplaced(row);
          m_updates.NoteAdded(row);
        }
      } else {
        AcceptNewRow(row, -1, false);
      }
      break;
    }
    case kAnnoRowState:
      if (superseded) break;
      if (a.arg2 == STATE_STRUCK) {
        if (r < last.LS) {
          m_query.patch_strike_row(a.arg1);
          NoteUnplaced(a.arg1);
        } else if (batch_rows) {
          BeginBatchPatch(*this, m_updates);
          m_query.patch_strike_row(a.arg1);
          NoteUnplaced(a.arg1);
        } else {
          CKDGUpdateContext context;
          BeginUpdateContext(context, CKDGUpdateContext::kKeepRows);
          m_query.patch_strike_row(a.arg1);
          NoteUnplaced(a.arg1);
          RebuildLines(false);
          EndUpdateContext(context);
        }
      } else if (r == last.LR) {
        // A row live again (undelete, a revived directory row): the
        // query places it afresh.
        RefreshLines(0);
      }
      break;
    case kAnnoRowValues: {
      if (superseded || r < last.LH) break;
      if (m_updates.pending()) {
        // The lines are rebuilt and repainted at the end of the batch.
        m_geo.row_heights.erase(a.arg1);
        break;
      }
      bool on_screen = false;
      if (!UpdateRowHeight(a.arg1, on_screen) && on_screen)
        InvalidateLine(RowToVisibleLine(a.arg1));
      break;
    }
    case kAnnoRowDeleted: {
      if (superseded) break;
      const int row = a.arg1;
      m_geo.row_heights.erase(row);
      if (batch_rows) {
        BeginBatchPatch(*this, m_updates);
        m_query.patch_drop_row(row);
        m_updates.NoteDropped(row);
      } else {
        DropRow(row);
      }
      break;
    }
    case kAnnoCell: {
      if (superseded) break;
      const int v = FieldToVield(a.arg2);
      if (r >= last.LH) {
        if (m_updates.pending()) {
          m_geo.row_heights.erase(a.arg1);
        } else {
          bool on_screen = false;
          if (!UpdateRowHeight(a.arg1, on_screen) && on_screen)
            InvalidateCell(RowToVisibleLine(a.arg1), v);
        }
      }
      break;
    }
    default:
      break;
  }
}

void CKDGrid::ApplyColumnAnnouncement(const Anno& a) {
  switch (a.code) {
    case kAnnoColsBrought:
      HandleColShift(a.arg1, a.arg2);
      break;
    case kAnnoColType: {
      const int type = m_doc.GetColumnType(a.arg1);
      const char* name = typename_from_typecode(type);
      thread_log() << "kd: "
                   << "got type change anno - column " << a.arg1
                   << " becomes type '" << (name != nullptr ? name : "?") << "'"
                   << "\n";
      const int v = FieldToVield(a.arg1);
      if (v >= 0) {
        if (GetVield(v).type != type) GetVield(v).SetType(type);
        TouchVield(v);
        InvalidateColumn(v);
        m_host.UpdateHeaderItems();
      }
      break;
    }
    case kAnnoColName:
      if (FieldToVield(a.arg1) >= 0) m_host.UpdateHeaderItems();
      break;
    case kAnnoColState:
    case kAnnoColMoved:
      ReviseView();
      break;
    case kAnnoColDeleted: {
      const int f = a.arg1;
      const int v = FieldToVield(f);
      if (v < 0) {
        RemoveHiddenVield(f);
        break;
      }
      if (f >= 0) {
        if (static_cast<size_t>(f) >= m_remembered.size())
          m_remembered.resize(static_cast<size_t>(f) + 1, -1);
        m_remembered[static_cast<size_t>(f)] = v;
      }
      EndEdit();
      RemoveVield(v);
      break;
    }
    default:
      break;
  }
}

void CKDGrid::NoteMeasureNews(const Anno& a) {
  switch (a.code) {
    case kAnnoRowAdded:
    case kAnnoRowState:  // struck rows are not measured
    case kAnnoRowValues:
    case kAnnoRowDeleted:
      m_fitter.NoteRowChanged(a.arg1);
      break;
    case kAnnoCell:
      m_fitter.NoteCellChanged(a.arg1, a.arg2);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- states

int CKDGrid::VieldStateCount() const { return m_view_states.VieldSetCount(); }

void CKDGrid::NoteViewState(int step) {
  if (step < 0) return;
  CKDGViewState state;
  CKDGCell editor;
  if (GetEditorCell(editor)) {
    state.line = editor.line;
    state.vield = editor.vield;
  }
  state.rows = m_sel.rows();
  state.columns = m_sel.columns();
  state.cells = m_sel.cells();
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
  EndEdit();
  const int set = state.vield_state;
  if (const CKDGVieldState* trees = m_view_states.VieldSet(set)) {
    thread_log() << "kd: " << "restoring vield state " << set << "\n";
    ImportVields(tree_list(*trees));
  }
  thread_log() << "kd: " << "restoring line = " << state.line
               << ", vield = " << state.vield << "\n";
  if (state.line >= 0 && state.vield >= 0) OpenEditor(state.line, state.vield);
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
    auto line_of = [&](int row) {
      const int line = RowToLine(row);
      return line >= 0 ? line : LineCount() - 1;
    };
    auto vield_of = [&](int field) {
      const int v = FieldToVield(field);
      return v >= 0 ? v : LastEditableVield();
    };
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
  if (image < 0 || m_style.anim_delay <= 0) {
    ApplyCluster(*this, line, how);
    return;
  }
  // The button shows pressed for a moment; the lines may have changed by
  // the time the window comes back, so the caption is found again.
  const CKDGLineCluster* c = GetClusterLine(line);
  const std::string label = c->has_label ? c->label : std::string();
  std::weak_ptr<bool> alive = m_alive;
  m_host.ShowClusterButton(line, image, m_style.anim_delay,
                           [this, alive, line, how, label] {
                             if (alive.expired()) return;
                             int at = label.empty() ? line
                                                    : FindClusterLine(label);
                             if (at < 0 || GetLine(at).Kind() != GLINE_CLUSTER)
                               return;
                             ApplyCluster(*this, at, how);
                           });
}

void CKDGrid::SetAllClustersOpen(bool open) {
  for (int l = 0; l < LineCount(); ++l) {
    const CKDGLineCluster* c = GetClusterLine(l);
    if (c != nullptr && c->has_label) SetClusterOpen(c->label, open);
  }
  RebuildLines(true);
}
