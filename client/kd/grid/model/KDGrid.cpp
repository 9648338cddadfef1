/*
 * Turns a document into the lines and columns a grid shows and keeps both up to date as the
 * document changes. RefreshLines runs the query over the rows and RebuildLines makes lines of its
 * result; PatchLines moves just the rows named as changed, and FullRebuild tries that before a
 * full run. Columns live in two lists, shown and hidden, and an index leads from a field to its
 * shown position, so it must be rebuilt when that list or a field number changes. A refresh, a
 * dropped row or a moved column first notes the selection and focus by row and field, then puts
 * them back at their new positions.
 */
#include "client/kd/grid/model/KDGrid.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "client/ccore/TSet.h"
#include "client/ccore/TVal.h"
#include "client/ccore/VSpec.h"
#include "client/kd/base/ErrorCodes.h"
#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "client/kd/res/string_ids_gridmodel.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "core/tls.h"

namespace {

// Fields start at the pseudo-columns; the field index is offset by this.
constexpr int kFieldBias = 8;
// The debug test's mark on the group captions: a teal no style uses.
constexpr uint32_t kTestClusterColor = 0x288080;


// The default viewer of a type: its default definition's, else a plain
// text viewer.
std::unique_ptr<CKDTValViewer> default_viewer(int type) {
  const int index = vspec_registry().find_by_type(type);
  std::unique_ptr<CKDTValViewer> v;
  // Creation by index may yield nothing even for a registered type, so the text viewer is the last
  // resort. The result is thus not null, which SetViewer relies on.
  if (index >= 0) v = CreateViewerByIndex(index);
  if (!v) v = std::make_unique<CKDTValTextViewer>(type);
  return v;
}

std::string format_int(const std::string& format, int value) {
  std::string out;
  const size_t at = format.find("%d");
  if (at == std::string::npos) return format;
  // Replaces the first %d by hand rather than through printf, so other percent signs in a loaded
  // text do no harm: "Column %d" with 3 gives "Column 3", and a text without %d comes back as it
  // is.
  return format.substr(0, at) + std::to_string(value) + format.substr(at + 2);
}

// The update context begins once, at the first change that needs it.
void BeginChange(const CKDGrid& g, CKDGUpdateContext& context, bool& begun) {
  if (begun) return;
  begun = true;
  // The context translates screen positions through the present vields, so it has to begin before
  // the first erase, insert or swap. Beginning twice would read positions that have already
  // shifted.
  g.BeginUpdateContext(context, CKDGUpdateContext::kKeepColumns);
}

}  // namespace

// ---------------------------------------------------------------- vields

CKDGVield::CKDGVield(int f, int t, int r, std::unique_ptr<CKDTValViewer> v)
    : rule(r), field(f), type(t), m_viewer(std::move(v)) {
  DEMAND(m_viewer != nullptr);
  // cluster_mode starts at 0, which need not be a mode this type offers; it is settled here from
  // field and type, both set by now.
  ValidateClusterMode();
}

CKDGVield::~CKDGVield() = default;

// The order matters beyond the menu: ValidateClusterMode takes the first entry as the default, so
// dates fall back to kClusterAge, strings to kClusterWord and other types to kClusterBreak.
std::vector<int> CKDGVield::GetClusterModes() const {
  if (field == kColSeq) return {};
  std::vector<int> modes;
  if (type == tc_date || type == tc_timepoint)
    modes = {kClusterAge, kClusterYear, kClusterQuarter, kClusterMonth,
             kClusterWeek};
  if (type == tc_string) modes.push_back(kClusterWord);
  modes.push_back(kClusterBreak);
  modes.push_back(kClusterNone);
  return modes;
}

void CKDGVield::ValidateClusterMode() {
  const std::vector<int> modes = GetClusterModes();
  if (std::find(modes.begin(), modes.end(), cluster_mode) != modes.end())
    return;
  cluster_mode = modes.empty() ? 0 : modes.front();
}

void CKDGVield::SetType(int t) {
  if (t == type) {
    thread_log() << "kd: " << "unnecessary " << "CKDGVield::SetType" << "\n";
    return;
  }
  // The type is set before the viewer is replaced, since SetViewer reads it both for the default
  // viewer and for the modes. A string column grouped by kClusterWord that becomes a number falls
  // back to kClusterBreak.
  type = t;
  SetViewer(nullptr);
}

void CKDGVield::SetViewer(std::unique_ptr<CKDTValViewer> v) {
  m_viewer = v ? std::move(v) : default_viewer(type);
  ValidateClusterMode();
}

// ---------------------------------------------------------------- grid

CKDGrid::CKDGrid(GridDoc& doc, GridHost& host, Measurer& measurer,
                 const StyleMetrics& style)
    : m_doc(doc), m_host(host), m_measurer(measurer), m_style(style) {
  ResetSort();
  // The installed style's caption formats, until a style is applied.
  const ClusterDateFormats dates{"\"Q\"q yyyy", "mmmm yyyy",
                                 "\"Week of \"mmm d, yyyy"};
  ApplyStyle(nullptr, &dates);
}

CKDGrid::~CKDGrid() {
  // Without committing, and without asking the window for anything.
  m_edit.Discard();
}

// Walks only the lines on the screen, so -1 means the row is not in view, not that it has no line.
// A first_line below 0 is taken as 0.
int CKDGrid::RowToVisibleLine(int row) const {
  for (int line = std::max(0, m_scroll.first_line);
       line <= m_scroll.last_line; ++line)
    if (m_lines.Get(line).MatchesRow(row)) return line;
  return -1;
}

// The strict access: a bad index fails the demand instead of returning. RemoveVield, MoveVield and
// HideVield call it first just for this check, before they change something.
CKDGVield& CKDGrid::GetVield(int vield) const {
  if (vield < 0 || vield >= VieldCount())
    DEMAND_FAILED("IndArray subscript out of range");
  return *m_vields[static_cast<size_t>(vield)];
}

const CKDGVield& CKDGrid::GetHiddenVield(int index) const {
  if (index < 0 || index >= HiddenVieldCount())
    DEMAND_FAILED("IndArray subscript out of range");
  return *m_hidden[static_cast<size_t>(index)];
}

// The lenient counterpart of GetVield: a position outside the shown columns, such as -1 for no
// focus, gives -1 instead of a failed demand.
int CKDGrid::VieldToField(int vield) const {
  if (vield < 0 || vield >= VieldCount()) return -1;
  return m_vields[static_cast<size_t>(vield)]->field;
}

int CKDGrid::FieldToVield(int field) const {
  // Pseudo-columns have negative field numbers, which the bias moves into the index: field -8
  // reads slot 0, field 0 slot 8 and field 3 slot 11. Fields outside the table have no shown
  // vield.
  const long i = static_cast<long>(field) + kFieldBias;
  if (i < 0 || static_cast<size_t>(i) >= m_field_vield.size()) return -1;
  return m_field_vield[static_cast<size_t>(i)];
}

void CKDGrid::RebuildFieldIndex() {
  // The table keeps its size and is filled with -1, so a field that lost its vield answers -1. It
  // grows below for higher fields and does not shrink.
  m_field_vield.assign(m_field_vield.size(), -1);
  for (int v = 0; v < VieldCount(); ++v) {
    const long i = static_cast<long>(m_vields[static_cast<size_t>(v)]->field) +
                   kFieldBias;
    if (i < 0) continue;
    if (static_cast<size_t>(i) >= m_field_vield.size())
      m_field_vield.resize(static_cast<size_t>(i) + 1, -1);
    // When two vields show the same field, the leftmost one is the answer.
    if (m_field_vield[static_cast<size_t>(i)] < 0)
      m_field_vield[static_cast<size_t>(i)] = v;
  }
  m_column_menu_dirty = true;
}

std::string CKDGrid::GetVieldName(int vield) const {
  return m_doc.GetColumnCaption(VieldToField(vield));
}

std::string CKDGrid::GetUnnamedColumnTitle(int field) const {
  // Fields count from 0 but titles from 1, so field 0 is shown as number 1.
  return format_int(m_host.LoadString(IDS_GRID_UNNAMED_COLUMN), field + 1);
}

CKDTValViewer* CKDGrid::GetFieldViewer(int field, bool same_type) const {
  const int v = FieldToVield(field);
  if (v >= 0) return &GetVield(v).viewer();
  if (!same_type) return nullptr;
  const int type = m_doc.GetColumnType(field);
  // For a field that is not shown, same_type lets the leftmost shown column of the same type lend
  // its viewer. The grid keeps ownership, and the pointer lasts only as long as that vield keeps
  // this viewer.
  for (const auto& vield : m_vields)
    if (vield->type == type) return &vield->viewer();
  return nullptr;
}

std::string CKDGrid::GetCellText(int row, int field) const {
  return m_doc.GetCellText(row, field);
}

int CKDGrid::FindClusterLine(const std::string& label) const {
  return m_lines.FindClusterLine(label);
}

bool CKDGrid::IsClusterOpen(const std::string& label) const {
  // Only closed groups are stored, so a group that appears for the first time is open.
  return m_closed.count(label) == 0;
}

void CKDGrid::SetClusterOpen(const std::string& label, bool open) {
  if (open) {
    m_closed.erase(label);
  } else {
    m_closed.insert(label);
  }
}

void CKDGrid::Invalidate(int flags) {
  // The host is asked once, when the first flag goes up; until the flags are cleared, further
  // calls just add their bits. Many changes in one command thus cost one request.
  if (m_invalid == 0 && flags != 0) m_host.InvalidateLines();
  m_invalid |= flags;
}

// ---------------------------------------------------------------- lines

void CKDGrid::RebuildLines(bool keep) {
  CKDGUpdateContext context;
  // keep is for a caller without a context of its own. RefreshLines, PatchLines, AcceptNewRow and
  // DropRow pass false, because theirs must begin before the query changes and end after this
  // rebuild.
  if (keep) BeginUpdateContext(context, CKDGUpdateContext::kKeepRows);
  m_lines.Clear();
  m_caption_viewers.clear();
  // The callback answers with an index into m_caption_viewers, which is why that list is emptied
  // together with the lines: an index from an earlier build would point at another viewer.
  m_lines.Build(&m_query.root(), 0, m_show_struck, m_closed, [this](int field) {
    std::unique_ptr<CKDTValViewer> v = MakeCaptionViewer(field);
    v->SetAlignment(kAlignLeft);
    m_caption_viewers.push_back(std::move(v));
    return static_cast<int>(m_caption_viewers.size()) - 1;
  });
  if (keep) EndUpdateContext(context);
  ++m_rebuilds;
  // The anchor is a screen position that no context notes, and after a rebuild its line may show
  // another row, so a Shift click must not extend from it.
  m_sel.ClearAnchor();
  Invalidate(kInvalidLines);
  UpdateVerticalScrollBar();
}

void CKDGrid::RefreshLines(int flags) {
  // The edit ends first, while its line and row still belong together.
  EndEdit();
  CKDGUpdateContext context;
  BeginUpdateContext(context, CKDGUpdateContext::kKeepRows);
  // Defaults: an empty cell sorts as its type's empty value where the
  // column's viewer says so.
  TSortSpec spec = m_query.sort();
  // The fields are copied before the sort is cleared and added back one by one, since the default
  // for empty cells has to be read again from the viewers the columns have now.
  m_query.sort().clear();
  for (const TSortField& f : spec.fields()) {
    const TVal* def = nullptr;
    const int v = FieldToVield(f.col);
    if (v >= 0 && GetVield(v).viewer().EmptyIsValue())
      def = &emptyval_from_typecode(GetVield(v).type);
    m_query.sort().add_sortfield(1, f.col, f.dir, def, f.param);
  }
  // Grouping needs a shown primary sort column, as the mode is kept in its vield; with m_cluster
  // off or that column hidden the mode stays 0.
  int mode = 0;
  if (m_cluster) {
    const int v = FieldToVield(m_query.sort().primary_column());
    if (v >= 0) mode = GetVield(v).cluster_mode;
  }
  m_query.set_mode(mode);
  m_query.set_hide_struck(false);
  m_doc.RunQuery(m_query, flags);
  // A run without bit 1 in flags places every row, so the notes about rows out of place, and an
  // overflow of them, are settled. With the bit set they are kept.
  if ((flags & 1) == 0) {
    m_unplaced.clear();
    m_unplaced_overflow = false;
  }
  RebuildLines(false);
  EndUpdateContext(context);
}

void CKDGrid::NoteUnplaced(int row) {
  if (m_unplaced_overflow) return;
  // Past the cap the single rows no longer matter: the list is dropped and the flag makes
  // PatchLines refuse until a full run or a new start clears it. A row may be noted twice.
  if (m_unplaced.size() >= kPatchCellCap) {
    m_unplaced_overflow = true;
    m_unplaced.clear();
    return;
  }
  m_unplaced.push_back(row);
}

bool CKDGrid::IsQueryColumn(int col) const {
  // A filter may read any column; the first sort field also groups.
  if (!m_query.filter().empty()) return true;
  for (const TSortField& f : m_query.sort().fields())
    if (f.col == col) return true;
  return false;
}

// False means that the caller has to run the query. The checks up to EndEdit leave the grid as it
// was. Example: cell (5, 2) changed; sorted by column 2, row 5 is placed again, while sorted by
// column 3 without a filter it keeps its line and a repaint is enough.
bool CKDGrid::PatchLines(const std::vector<AnnoCell>& changed) {
  if (m_unplaced_overflow ||
      changed.size() + m_unplaced.size() > kPatchCellCap)
    return false;
  // The new marks change with every arriving update, noted or not. A
  // query whose defaults or grouping the vields no longer give is set up
  // afresh by the run.
  for (const TSortField& f : m_query.sort().fields()) {
    if (f.col == kColNewmark) return false;
    const int v = FieldToVield(f.col);
    const TVal* def = nullptr;
    if (v >= 0 && GetVield(v).viewer().EmptyIsValue())
      def = &emptyval_from_typecode(GetVield(v).type);
    // Compared by address, not by value, so this relies on emptyval_from_typecode giving the same
    // object for a type each time.
    if (f.def != def) return false;
  }
  int mode = 0;
  if (m_cluster) {
    const int v = FieldToVield(m_query.sort().primary_column());
    if (v >= 0) mode = GetVield(v).cluster_mode;
  }
  // The mode is worked out as RefreshLines does it; if the two differed, a patch could keep lines
  // that a full run would group otherwise.
  if (mode != m_query.mode() || m_query.hide_struck()) return false;
  // Rows made, removed, struck, revived or moved come as whole rows.
  std::vector<int> moved(m_unplaced);
  for (const AnnoCell& c : changed) {
    // A changed cell can change the row's height even where the row keeps its line, so the kept
    // height goes in both cases.
    m_geo.row_heights.erase(c.row);
    if (c.col < 0 || IsQueryColumn(c.col)) moved.push_back(c.row);
  }
  // Empty lines at the end are no part of the query. When there are some, the lines are rebuilt
  // even if no row moved, which removes them.
  const bool extras = m_lines.size() > 0 && IsExtraLine(m_lines.size() - 1);
  EndEdit();
  CKDGUpdateContext context;
  BeginUpdateContext(context, CKDGUpdateContext::kKeepRows);
  if (moved.empty() && !extras) {
    // Every row keeps its line: a repaint is enough. The context still
    // settles the selections and the focus as a rebuild would.
    m_sel.ClearAnchor();
    EndUpdateContext(context);
    return true;
  }
  // With no moved rows the query is left alone and just the lines are rebuilt. If the patch is
  // refused, the context still ends, on the old lines, and the RefreshLines that follows notes the
  // selection anew.
  const bool patched = moved.empty() || m_doc.PatchQuery(m_query, moved);
  if (patched) {
    m_unplaced.clear();
    RebuildLines(false);
  }
  EndUpdateContext(context);
  return patched;
}

void CKDGrid::FullRebuild(const std::vector<AnnoCell>* changed) {
  Invalidate(kInvalidLines | kInvalidLayout);
  if (m_vields.empty()) {
    // The default columns first: the query takes their sorting and
    // grouping rules.
    BuildDefaultVields();
    RefreshLines(0);
    return;
  }
  // The kept column measurements are checked row by row, not thrown away;
  // when the changed cells are known, those alone.
  if (changed == nullptr) {
    // Unknown changes mark all rows for checking; a known list passes on its own entries, where a
    // column below 0 stands for the whole row.
    m_fitter.NoteAllRowsChanged();
  } else {
    for (const AnnoCell& c : *changed)
      NoteMeasureNews(c.col < 0 ? Anno{kAnnoRowValues, c.row, 0, 0}
                                : Anno{kAnnoCell, c.row, c.col, 0});
  }
  if (changed == nullptr || m_vields.empty() || !PatchLines(*changed))
    RefreshLines(0);
  // Comes after the rows, as the change may also have added, retyped, moved or removed columns.
  // The branch for a grid without vields needs no such step, having just built them from the
  // document.
  ReviseView();
}

int CKDGrid::InsertRow(int line, bool after) {
  const int row = m_doc.AddRow();
  if (row < 0) return -1;
  // LineToRow gives -1 for a line that holds no row; the new row then has no anchor and the query
  // chooses its place. A failed AddRow has already returned, with nothing changed.
  AcceptNewRow(row, LineToRow(line), after);
  return row;
}

void CKDGrid::AcceptNewRow(int row, int anchor_row, bool after) {
  const int shown = RowToLine(row);
  if (shown >= 0) {
    thread_log() << "kd: " << "CKDGrid::AcceptNewRow: we appear to have row "
                 << row << " already on line " << shown << "\n";
    return;
  }
  CKDGUpdateContext context;
  BeginUpdateContext(context, CKDGUpdateContext::kKeepRows);
  // The row goes where it was asked for, not where the sort order would put it, so it is noted for
  // the next patch to place properly.
  NoteUnplaced(row);
  if (anchor_row < 0) {
    m_query.patch_add_row(row);
  } else {
    const int d = GetSeqSortDirection();
    if (d != 0) {
      const int seq = m_doc.GetRow(anchor_row)->seq();
      // In a grid sorted by sequence the new row takes a number beside the anchor's. With the
      // anchor at 4 and ascending order, after gives 5 and before gives 4; in descending order
      // higher numbers stand above, so before gives 5 and after gives 4.
      m_doc.MoveRow(row, seq + (((d > 0) == after) ? 1 : 0));
    }
    m_query.patch_insert_row(row, anchor_row, after);
  }
  RebuildLines(false);
  EndUpdateContext(context);
}

void CKDGrid::DropRow(int row) {
  CKDGUpdateContext context;
  // Begun before the row leaves the query, while its line still exists. The dropped row finds no
  // line at the end and so falls out of the selection by itself.
  BeginUpdateContext(context, CKDGUpdateContext::kKeepRows);
  m_query.patch_drop_row(row);
  RebuildLines(false);
  EndUpdateContext(context);
}

int CKDGrid::LineToRowOrNew(int line) {
  if (line < 0) return -1;
  const CKDGLine& l = m_lines.Get(line);
  if (l.IsRow()) return l.Row();
  if (l.Kind() != GLINE_EXTRA) return -1;
  int n = 0;
  for (int i = line; i >= 0 && IsExtraLine(i); --i) ++n;
  int row = -1;
  for (int i = 0; i < n; ++i) {
    const int added = m_doc.AddRow();
    // When the document refuses a row, the last one added is returned, or -1 if there was none.
    if (added < 0) break;
    row = added;
  }
  return row;
}

void CKDGrid::EnsureLine(int line) {
  while (m_lines.size() <= line) {
    m_lines.AppendExtra();
    Invalidate(kInvalidLines);
  }
  for (int i = m_lines.size() - 1; i > line; --i) {
    if (!IsExtraLine(i) || m_sel.rows().test(i) || m_sel.cells().row_any(i))
      break;
    m_lines.PopExtra();
  }
}

bool CKDGrid::IsLineEditable(int line) const {
  const CKDGLine& l = m_lines.Get(line);
  switch (l.Kind()) {
    case GLINE_EXTRA:
    case GLINE_NONE:
      return true;
    case GLINE_ROW:
      return m_doc.GetRowState(l.Row()) == STATE_LIVE;
    default:
      return false;
  }
}

int CKDGrid::NextEditableLine(int from, int step, bool include_from) const {
  if (include_from && from >= 0 && IsLineEditable(from)) return from;
  if (step == 0) return -1;
  // Lines beyond the last are empty lines, which qualify: a forward
  // search always ends.
  for (int i = from + step; i >= 0; i += step)
    if (IsLineEditable(i)) return i;
  return -1;
}

int CKDGrid::LastEditableVield() const {
  // Starts one past the last column, so that the first one tried is the last.
  return NextEditableVield(VieldCount(), -1, false);
}

int CKDGrid::NextEditableVield(int from, int step, bool include_from) const {
  auto ok = [&](int v) {
    return v >= 0 && v < VieldCount() &&
           m_doc.IsColumnEditable(VieldToField(v));
  };
  if (include_from && ok(from)) return from;
  if (step == 0) return -1;
  // Unlike the search over lines this one is bounded on both sides, since no columns exist beyond
  // the last.
  for (int v = from + step; v >= 0 && v < VieldCount(); v += step)
    if (ok(v)) return v;
  return -1;
}

// ---------------------------------------------------------------- vields

std::unique_ptr<CKDTValViewer> CKDGrid::MakeFieldViewer(int field) const {
  const int type = field == kColSeq || field == kColNewmark
                       ? tc_int
                       : m_doc.GetColumnType(field);
  const std::string name = m_doc.GetColumnViewerName(field);
  if (name.empty()) return default_viewer(type);
  std::unique_ptr<CKDTValViewer> v = CreateViewerByName(name);
  // A viewer named in the document may be meant for another type, for instance after the column's
  // type changed. It is logged and replaced, so the viewer fits the type the vield is made with.
  if (v && v->type() != type) {
    thread_log() << "kd: " << "defined viewer '" << name
                 << "' incompatible with field type '"
                 << (typename_from_typecode(type) ? typename_from_typecode(type)
                                                  : "?")
                 << "' -- reverting to default viewer for field type\n";
    v.reset();
  }
  return v ? std::move(v) : default_viewer(type);
}

// Returns a viewer of the caller's own, not the column's: RebuildLines sets its alignment to the
// left, which must not show in the column.
std::unique_ptr<CKDTValViewer> CKDGrid::MakeCaptionViewer(int field) const {
  const int v = FieldToVield(field);
  if (v >= 0) {
    // Through its saved definition, so that format and alignment follow
    // the column.
    std::unique_ptr<ElementTree> def = GetVield(v).viewer().SaveDefinition();
    if (def) {
      VSpec spec(*def);
      std::unique_ptr<CKDTValViewer> copy = CreateViewer(&spec);
      if (copy) return copy;
    }
  }
  // Reached when the column is not shown, or when its viewer cannot be saved or made again; the
  // caption then follows the document's definition.
  return MakeFieldViewer(field);
}

std::unique_ptr<CKDGVield> CKDGrid::MakeVield(int field) const {
  int type = tc_int;
  int rule = 1;
  if (field == kColSeq) {
    // Rule 2 gives the sequence column the double line that GetRuleWidth measures; the other
    // columns keep the single pen of rule 1.
    rule = 2;
  } else if (field != kColNewmark) {
    type = m_doc.GetColumnType(field);
  }
  return std::make_unique<CKDGVield>(field, type, rule, MakeFieldViewer(field));
}

// Columns without a stored position come first, in default order, then the others by position.
// Fields 0, 1 and 2 at positions 0, 3 and 1 are shown as 0, 2, 1. Every column the document lists
// beyond the defaults becomes a hidden vield, except kColExtra and kColFake.
void CKDGrid::BuildDefaultVields(bool fit) {
  m_vields.clear();
  std::vector<int> all;
  std::vector<int> defaults;
  m_doc.GetAllColumns(all);
  m_doc.GetDefaultColumns(defaults);
  std::vector<int> unpositioned;
  std::vector<std::vector<int>> positioned;
  for (int f : defaults) {
    // What is left in all at the end is the hidden list. A default column with state 1 is put back
    // there, while one with another state than 0 or 1 lands in neither list.
    all.erase(std::remove(all.begin(), all.end(), f), all.end());
    if (m_doc.GetColumnState(f) != 0) {
      if (m_doc.GetColumnState(f) == 1) all.push_back(f);
      continue;
    }
    const int pos = m_doc.GetColumnPos(f);
    if (pos < 1) {
      unpositioned.push_back(f);
    } else {
      if (static_cast<size_t>(pos) >= positioned.size())
        positioned.resize(static_cast<size_t>(pos) + 1);
      // Two columns of one stored position both show, in default order.
      positioned[static_cast<size_t>(pos)].push_back(f);
    }
  }
  for (int f : unpositioned) m_vields.push_back(MakeVield(f));
  for (const auto& at : positioned)
    for (int f : at) m_vields.push_back(MakeVield(f));
  m_hidden.clear();
  for (int f : all)
    if (f != kColExtra && f != kColFake) m_hidden.push_back(MakeVield(f));
  RebuildFieldIndex();
  if (fit) FitVields(1);
}

// Answers 0 when nothing changed, 1 when the type was replaced and with it the viewer, and 2 when
// the column is gone. In the last case the vield is left for the caller to remove.
int CKDGrid::CheckVieldType(CKDGVield& vield) {
  const int f = vield.field;
  if (f == kColSeq || f == kColNewmark) return 0;
  if (!m_doc.IsColumnAlive(f)) return 2;
  const int type = m_doc.GetColumnType(f);
  if (type == vield.type) return 0;
  vield.SetType(type);
  return 1;
}

// Brings the columns in line with the document in four steps: default columns are checked or
// added, dead ones leave the hidden list, dead ones leave the shown list, and the rest is ordered
// by stored position. The order comes last so that added columns take part in it. Answers whether
// the shown columns changed.
bool CKDGrid::ReviseView() {
  CKDGUpdateContext context;
  bool begun = false;
  bool changed = false;
  std::vector<int> defaults;
  m_doc.GetDefaultColumns(defaults);
  {
    auto& log = thread_log();
    log << "kd: " << "viewable fields: ";
    for (int f : defaults) log << f << " ";
    log << "\n";
  }
  for (int f : defaults) {
    if (f < 0) continue;
    const int v = FieldToVield(f);
    if (v >= 0) {
      const int check = CheckVieldType(GetVield(v));
      if (check == 1) {
        thread_log() << "kd: " << "data type for field " << f << " changed to "
                     << typename_from_typecode(GetVield(v).type) << "\n";
        BeginChange(*this, context, begun);
        changed = true;
      } else if (check == 2) {
        BeginChange(*this, context, begun);
        m_vields.erase(m_vields.begin() + v);
        RebuildFieldIndex();
        changed = true;
      }
    } else if (m_doc.GetColumnState(f) != 1 && m_doc.IsColumnAlive(f) &&
               (m_doc.CanMoveColumns() || !IsFieldHidden(f))) {
      // A document that stores no hidden states (the directory) keeps
      // them in the grid's hidden vields: a column hidden there stays so.
      BeginChange(*this, context, begun);
      // A column that the loop over orphans below once removed returns to the position remembered
      // for it, provided the grid still has that many columns; otherwise it goes to the end.
      int at = VieldCount();
      if (static_cast<size_t>(f) < m_remembered.size() &&
          m_remembered[static_cast<size_t>(f)] >= 0 &&
          m_remembered[static_cast<size_t>(f)] <= VieldCount())
        at = m_remembered[static_cast<size_t>(f)];
      m_vields.insert(m_vields.begin() + at, MakeVield(f));
      // Rebuilt inside the loop, because the next field is looked up through the index, and the
      // insertion has shifted the columns to its right.
      RebuildFieldIndex();
      thread_log() << "kd: " << "adding new vield for " << f << "\n";
      changed = true;
    }
  }
  // Runs backwards so that an erasure does not move the entries still to be visited.
  for (size_t i = m_hidden.size(); i-- > 0;) {
    const int f = m_hidden[i]->field;
    if (f >= 0 && !m_doc.IsColumnAlive(f)) {
      thread_log() << "kd: " << "removing dead field " << f
                   << " from hidden list\n";
      m_hidden.erase(m_hidden.begin() + static_cast<long>(i));
    }
  }
  // From right to left, so v is still the position the column had before this loop: dead columns
  // to its left have not been removed yet.
  for (int v = VieldCount() - 1; v >= 0; --v) {
    const int f = GetVield(v).field;
    if (f >= 0 && !m_doc.IsColumnAlive(f)) {
      thread_log() << "kd: " << "orphaned vield on field " << f << "\n";
      BeginChange(*this, context, begun);
      if (static_cast<size_t>(f) >= m_remembered.size())
        m_remembered.resize(static_cast<size_t>(f) + 1, -1);
      m_remembered[static_cast<size_t>(f)] = v;
      m_vields.erase(m_vields.begin() + v);
      changed = true;
    }
  }
  RebuildFieldIndex();
  if (m_vields.empty()) changed = true;
  thread_log() << "kd: " << "ReviseView - check field positions\n";
  // An exchange sort over the stored positions: 3, 1, 2 becomes 1, 3, 2 and then 1, 2, 3.
  // Pseudo-columns and columns with a position below 1 take no part and stay where they are. Both
  // fields are read again in the inner loop, since a swap changes the one at k.
  for (int k = 0; k < VieldCount(); ++k) {
    for (int l = k + 1; l < VieldCount(); ++l) {
      const int fk = GetVield(k).field;
      const int fl = GetVield(l).field;
      if (fk < 0 || fl < 0) continue;
      const int pk = m_doc.GetColumnPos(fk);
      const int pl = m_doc.GetColumnPos(fl);
      if (pl >= 1 && pk >= 1 && pl < pk) {
        BeginChange(*this, context, begun);
        std::swap(m_vields[static_cast<size_t>(k)],
                  m_vields[static_cast<size_t>(l)]);
        thread_log() << "kd: " << "swapped vields " << k << " and " << l
                     << "\n";
        changed = true;
      }
    }
  }
  RebuildFieldIndex();
  m_column_menu_dirty = true;
  if (changed) {
    FitVields(1);
    // An empty grid counts as changed without a context having begun. Ending it then would restore
    // nothing but still reset the context and mark the lines, so it is tied to begun.
    if (begun) EndUpdateContext(context);
  }
  return changed;
}

// The map leads from old field numbers to new ones, with a negative entry for a field that went:
// under 0, -1, 1 field 2 becomes 1 and field 1 is removed. Negative fields, the pseudo-columns,
// pass unchanged. An empty map gives nothing to follow, so columns and query start from the
// defaults.
void CKDGrid::RemapFields() {
  const std::vector<int>& map = m_doc.GetColumnRemap();
  if (!map.empty()) {
    auto remap = [&](int f) {
      if (f < 0) return f;
      if (static_cast<size_t>(f) >= map.size()) return -1;
      return map[static_cast<size_t>(f)];
    };
    for (size_t i = m_vields.size(); i-- > 0;) {
      const int f = remap(m_vields[i]->field);
      if (m_vields[i]->field >= 0 && f < 0) {
        m_vields.erase(m_vields.begin() + static_cast<long>(i));
      } else {
        m_vields[i]->field = f;
      }
    }
    TSortSpec spec = m_query.sort();
    m_query.sort().clear();
    bool reset = false;
    for (const TSortField& s : spec.fields()) {
      const int f = remap(s.col);
      // One lost sort column ends the whole order: the remaining fields are not tried and
      // ResetSort takes over.
      if (s.col >= 0 && f < 0) {
        reset = true;
        break;
      }
      m_query.sort().add_sortfield(1, f, s.dir, s.def, s.param);
    }
    if (reset) ResetSort();
    // The filter is not translated to the new numbers but dropped.
    m_query.filter().clear();
    std::set<std::string> closed;
    for (const std::string& label : m_closed) {
      std::string mapped = RemapClusterLabel(label, remap);
      // Group labels carry field numbers and are translated as well. A label whose field went
      // comes back empty and is left out, so it does not stay behind among the closed ones.
      if (!mapped.empty()) closed.insert(mapped);
    }
    m_closed = std::move(closed);
    RebuildFieldIndex();
  } else {
    BuildDefaultVields();
    ClearQuery();
  }
  // The hidden vields still carry old field numbers, so they are made anew from the document. This
  // needs the finished field index, which tells which columns are already shown.
  m_hidden.clear();
  AddMissingHiddenVields();
}

void CKDGrid::AddMissingHiddenVields() {
  std::vector<int> all;
  m_doc.GetAllColumns(all);
  for (int f : all) {
    if (f == kColExtra || f == kColFake) continue;
    // Keeps a field from standing in both lists, or twice in the hidden one.
    if (FieldToVield(f) >= 0 || IsFieldHidden(f)) continue;
    if (f >= 0 && !m_doc.IsColumnAlive(f)) continue;
    m_hidden.push_back(MakeVield(f));
  }
  m_column_menu_dirty = true;
}

void CKDGrid::ReviewFieldOrder() {
  // Meant for a document that lets columns move but has no positions stored yet; it writes down
  // the order the view shows now.
  if (!m_doc.CanMoveColumns() || m_doc.HasColumnPositions()) return;
  bool changed = false;
  thread_log() << "kd: " << "REVIEWING FIELD ORDER\n";
  bool increasing = true;
  int last = 0;
  for (int v = 0; v < VieldCount(); ++v) {
    const int f = GetVield(v).field;
    const int p = m_doc.GetColumnPos(f);
    thread_log() << "kd: " << " Field " << f << " at pos " << p << "\n";
    if (f < 0) continue;
    // Positions must rise from at least 1. 1, 4, 9 passes despite its gaps, while 1, 3, 3 or a
    // leading 0 does not and is numbered 1, 2, 3.
    if (p <= last) increasing = false;
    last = p;
  }
  if (!increasing) {
    int pos = 1;
    for (int v = 0; v < VieldCount(); ++v) {
      const int f = GetVield(v).field;
      if (f < 0) continue;
      m_doc.SetColumnPos(f, pos++);
    }
    changed = true;
  } else {
    thread_log() << "kd: " << "NO FIXPOS NEEDED for this view\n";
  }
  std::vector<int> all;
  m_doc.GetAllColumns(all);
  for (int f : all) {
    // A live column that is not shown and not marked hidden in the document gets the hidden state
    // there, so that the document agrees with the view.
    if (f < 0 || FieldToVield(f) >= 0) continue;
    if (!m_doc.IsColumnAlive(f) || m_doc.GetColumnState(f) == 1) continue;
    m_doc.SetColumnState(f, 1);
    thread_log() << "kd: " << "hidden field " << f << " needed to be struck\n";
    changed = true;
  }
  // The document is saved just when something was written, and the warning follows only for a
  // posted one.
  if (changed) {
    m_host.SaveDocument();
    if (m_doc.IsPosted())
      m_host.ShowWarning(IDS_GRID_COLPOS_WARNING,
                         m_host.LoadString(IDS_GRID_COLPOS_WARNING));
  }
}

// Renumbers the fields from first_field on: with first_field 3 and delta 2, field 5 becomes 7 and
// field 2 stays. The vields keep their positions, so the selection and focus, held by position,
// need no context. Shown and hidden vields, the sort and the closed groups have to shift together.
void CKDGrid::HandleColShift(int first_field, int delta) {
  auto shift = [&](int f) { return f >= first_field ? f + delta : f; };
  for (int v = 0; v < VieldCount(); ++v) {
    CKDGVield& vield = GetVield(v);
    if (vield.field < first_field || vield.field < 0) continue;
    thread_log() << "kd: " << "shifting vield " << v << " to "
                 << shift(vield.field) << "\n";
    vield.field = shift(vield.field);
  }
  for (auto& h : m_hidden) {
    if (h->field < first_field || h->field < 0) continue;
    thread_log() << "kd: " << "shifting hidden field " << h->field << " to "
                 << shift(h->field) << "\n";
    h->field = shift(h->field);
  }
  TSortSpec spec = m_query.sort();
  m_query.sort().clear();
  for (const TSortField& s : spec.fields()) {
    int col = s.col;
    if (col >= first_field && col >= 0) {
      thread_log() << "kd: " << "shifting sort col " << col << " to "
                   << shift(col) << "\n";
      col = shift(col);
    }
    m_query.sort().add_sortfield(1, col, s.dir, s.def, s.param);
  }
  // The keys of a set cannot be changed in place, so the labels go into a new one. Negative fields
  // are left as they are.
  std::set<std::string> closed;
  for (const std::string& label : m_closed)
    closed.insert(RemapClusterLabel(
        label, [&](int f) { return f >= 0 ? shift(f) : f; }));
  m_closed = std::move(closed);
  RebuildFieldIndex();
}

// REQUIRES: a valid position, which RemoveVield and MoveVield have checked through GetVield. The
// column shown there is gone on return and the index already follows, so the caller holds the
// vield alone.
std::unique_ptr<CKDGVield> CKDGrid::TakeVield(int position) {
  std::unique_ptr<CKDGVield> v =
      std::move(m_vields[static_cast<size_t>(position)]);
  m_vields.erase(m_vields.begin() + position);
  RebuildFieldIndex();
  return v;
}

void CKDGrid::PutVield(std::unique_ptr<CKDGVield> vield, int position) {
  // A position past either end is moved to that end instead of failing.
  position = std::clamp(position, 0, VieldCount());
  m_vields.insert(m_vields.begin() + position, std::move(vield));
  RebuildFieldIndex();
}

bool CKDGrid::InsertVield(std::unique_ptr<CKDGVield> vield, int position) {
  // The vield belongs to this call from here on: when its field is gone, the error is queued and
  // the vield is destroyed on return.
  if (CheckVieldType(*vield) == 2) {
    add_error(kErrFieldGone);
    return false;
  }
  CKDGUpdateContext context;
  BeginUpdateContext(context, CKDGUpdateContext::kKeepColumns);
  PutVield(std::move(vield), position);
  // Finds the slot PutVield used, now that there is one column more: with 3 columns before and
  // position 9, the vield went to 3, and 9 limited to 4 - 1 gives 3 again.
  const int at = std::clamp(position, 0, VieldCount() - 1);
  // Width 0 marks a vield that was not measured yet; one that brings its width keeps it unless the
  // fit below changes it.
  if (GetVield(at).width == 0) GetVield(at).width = MeasureVield(at);
  FitOrInvalidate(1);
  EndUpdateContext(context);
  return true;
}

std::unique_ptr<CKDGVield> CKDGrid::RemoveVield(int position) {
  GetVield(position);
  CKDGUpdateContext context;
  BeginUpdateContext(context, CKDGUpdateContext::kKeepColumns);
  std::unique_ptr<CKDGVield> v = TakeVield(position);
  FitOrInvalidate(1);
  EndUpdateContext(context);
  // The context does not note the anchor, so an anchor on the removed column gives up its vield
  // here and keeps its line.
  if (m_sel.anchor_vield() == position)
    m_sel.SetAnchor(m_sel.anchor_line(), -1);
  return v;
}

// The target counts positions without the moved column, as it is taken out first: moving 0 to 2
// turns A B C D into B C A D.
void CKDGrid::MoveVield(int from, int to) {
  if (from == to) return;
  GetVield(from);
  CKDGUpdateContext context;
  BeginUpdateContext(context, CKDGUpdateContext::kKeepColumns);
  std::unique_ptr<CKDGVield> v = TakeVield(from);
  const int field = v->field;
  PutVield(std::move(v), to);
  Invalidate(kInvalidLines | kInvalidLayout);
  EndUpdateContext(context);
  if (m_doc.CanMoveColumns() && field >= 0) {
    const int at = FieldToVield(field);
    int left = 0;
    // Looks left for the nearest real column, skipping pseudo-columns, which have no position to
    // go by. If there is none, left stays 0.
    for (int k = at - 1; k >= 0; --k) {
      if (GetVield(k).field >= 0) {
        left = m_doc.GetColumnPos(GetVield(k).field);
        break;
      }
    }
    int p = left + 1;
    const int old = m_doc.GetColumnPos(field);
    // A column that comes from further left frees its old number, so the target moves down by one.
    // With A to D at 1 to 4, A moved behind C gets 3 + 1 - 1 = 3; D moved behind A gets 1 + 1 = 2.
    if (old >= 0 && old < p) --p;
    if (p < 1) p = 1;
    thread_log() << "kd: " << "setting pos for field " << field << " to " << p
                 << "\n";
    m_doc.SetColumnPos(field, p);
  }
}

void CKDGrid::HideVield(int position) {
  GetVield(position);
  // The last shown column cannot be hidden. The error is queued and the edit goes on, as nothing
  // has been touched yet.
  if (VieldCount() == 1) {
    add_error(kErrHideLastColumn);
    return;
  }
  EndEdit();
  std::unique_ptr<CKDGVield> v = RemoveVield(position);
  const int field = v->field;
  // An older hidden vield of the same field is removed first, so the field stands in the hidden
  // list once, with the viewer and width it was last shown with.
  RemoveHiddenVield(field);
  m_hidden.push_back(std::move(v));
  m_doc.SetColumnState(field, 1);
  m_column_menu_dirty = true;
  if (field >= 0 && m_doc.GetColumnTitle(field).empty()) {
    std::string text = m_host.LoadString(IDS_GRID_HIDE_UNNAMED);
    const size_t at = text.find("%s");
    // A text without %s is shown unchanged. Otherwise the column is called by its number, since it
    // has no title of its own.
    if (at != std::string::npos)
      text.replace(at, 2, GetUnnamedColumnTitle(field));
    m_host.ShowWarning(IDS_GRID_HIDE_UNNAMED, text);
  }
  // The edit cell is a position, so if the hidden column was being edited, the editor now opens on
  // the column that moved up from the right. If the position is past the last column, the edit
  // cell is forgotten.
  if (m_edit.edit_line() >= 0 && m_edit.edit_line() < LineCount() &&
      m_edit.edit_vield() >= 0 && m_edit.edit_vield() < VieldCount()) {
    OpenEditor(m_edit.edit_line(), m_edit.edit_vield());
  } else {
    m_edit.ClearEditCell();
  }
}

void CKDGrid::RemoveHiddenVield(int field) {
  for (size_t i = m_hidden.size(); i-- > 0;)
    if (m_hidden[i]->field == field)
      m_hidden.erase(m_hidden.begin() + static_cast<long>(i));
}

bool CKDGrid::IsFieldHidden(int field) const {
  for (const auto& h : m_hidden)
    if (h->field == field) return true;
  return false;
}

void CKDGrid::DeleteVieldField(int position) {
  const int field = GetVield(position).field;
  // A pseudo-column exists only in the view and is removed from it at once. For a real column the
  // document's state is set to 2, and the vield is left in place here.
  if (field < 0) {
    RemoveVield(position);
  } else {
    m_doc.SetColumnState(field, 2);
  }
}

void CKDGrid::SetVieldWidth(int position, int width) {
  // A negative width is stored as 0; GetVieldWidth still raises what is used to the style's
  // minimum.
  GetVield(position).width = std::max(0, width);
  Invalidate(kInvalidLines | kInvalidLayout);
}

// In order of preference: left of the first selected column, right of the column being edited, at
// the end. The sequence column stays first, so position 0 before it becomes 1.
int CKDGrid::GetInsertColumnPosition() const {
  int at = VieldCount();
  int first = 0;
  if (m_sel.columns().first(first) && first >= 0) {
    at = first;
  } else if (m_edit.edit_vield() >= 0 && m_edit.edit_vield() < VieldCount()) {
    at = m_edit.edit_vield() + 1;
  }
  if (at == 0 && VieldToField(0) == kColSeq) at = 1;
  return at;
}

int CKDGrid::HeaderLabelWidth(int vield) const {
  // The label in HeaderFont (or its emphasis, which the header draws
  // under the mouse), four blanks around it, and the sort mark, which
  // only the first sort field shows.
  const std::string name = GetVieldName(vield);
  int width = std::max(m_measurer.advance(sk::HeaderFont, name),
                       m_measurer.advance(sk::HeaderFontEmph, name)) +
              m_measurer.advance(sk::HeaderFont, "    ");
  int place = 0;
  int direction = 0;
  if (GetSortPosition(vield, place, direction) && place == 0)
    width += m_sort_mark_width;
  return width;
}

// Joins the identities of both value fonts and the side margins into one string, which differs as
// soon as one of them does.
std::string CKDGrid::MeasuredFonts() {
  return m_measurer.font_identity(sk::ListFont) + "\n" +
         m_measurer.font_identity(sk::NewFont) + "\n" +
         std::to_string(m_style.val_margins.left) + " " +
         std::to_string(m_style.val_margins.right);
}

void CKDGrid::MeasureColumn(int vield, ColumnMeasure& m) {
  // Cleared first, so that without a table the caller gets an empty measure and not an old one;
  // MeasureVield then goes by the header.
  m = ColumnMeasure();
  if (m_table == nullptr) return;
  m = m_fitter.MeasureColumn(*m_table, VieldToField(vield), GetVield(vield).viewer(), m_style,
                             m_measurer);
}

int CKDGrid::MeasureVield(int position) {
  ColumnMeasure m;
  MeasureColumn(position, m);
  return std::max(HeaderLabelWidth(position), m.full);
}

int CKDGrid::GetVieldWidth(int position) const {
  // Every column is entitled to an equal share of the client width. At 900 and 3 columns the share
  // is 300: a column of 120 is used at 300, one of 450 stays at 450. The check for 0 columns
  // guards the division.
  const int share = VieldCount() > 0 ? m_client_width / VieldCount() : 0;
  return std::max({GetVield(position).width, share, m_style.min_width,
                   m_style.live_width});
}

CKDGVield& CKDGrid::TouchVield(int position) {
  CKDGVield& v = GetVield(position);
  // What a style affects is kept in two places, the viewer and the fitter's measurements of the
  // field, so both are told before the vield is handed out.
  v.viewer().NoteStyleChanged();
  m_fitter.NoteStyleChanged(v.field);
  return v;
}

void CKDGrid::TouchAllVields() {
  for (auto& v : m_vields) v->viewer().NoteStyleChanged();
  m_fitter.NoteStyleChanged();
}

// ---------------------------------------------------------------- fitting

int CKDGrid::GetRuleWidth(int rule) const {
  // A rule other than 1 and 2 takes no room.
  return rule == 1 ? m_style.col_pen : rule == 2 ? m_style.dbl_line_width : 0;
}

void CKDGrid::FitVields(int method) {
  // The columns are added in their shown order, and Fit names them and returns their widths by the
  // same index, so this loop must not skip one. Locked columns are added too but are left out of
  // the reading ahead.
  m_fitter.Begin(1, m_style.min_width);
  std::vector<std::pair<CKDTValViewer*, int>> measured;
  std::vector<std::pair<const CKDTValViewer*, int>> shown;
  for (const auto& v : m_vields) {
    m_fitter.Add(v->width, v->lock, GetRuleWidth(v->rule));
    if (!v->lock) measured.emplace_back(&v->viewer(), v->field);
    shown.emplace_back(&v->viewer(), v->field);
  }
  // What was kept of columns no longer shown goes.
  m_fitter.KeepColumns(shown);
  // The columns not yet measured are read in one run, not one run each.
  if (m_table != nullptr) m_fitter.ReadTogether(measured, *m_table, m_measurer);
  std::vector<int> widths =
      m_fitter.Fit(method, m_client_width, [this](int v, int& header, ColumnMeasure& m) {
        // Fit asks for a column's header and values through this callback, which keeps the fitter
        // free of captions and sort marks.
        header = HeaderLabelWidth(v);
        MeasureColumn(v, m);
      });
  for (size_t i = 0; i < widths.size() && i < m_vields.size(); ++i)
    m_vields[i]->width = widths[i];
  Invalidate(kInvalidLines | kInvalidLayout);
}

void CKDGrid::FitOrInvalidate(int method) {
  // A method below 0 or switched-off fitting leaves the widths alone. The layout is marked in both
  // branches, since FitVields does it itself.
  if (method >= 0 && m_auto_fit) {
    FitVields(method);
  } else {
    Invalidate(kInvalidLines | kInvalidLayout);
  }
}

// ---------------------------------------------------------------- selections

void CKDGrid::BeginUpdateContext(CKDGUpdateContext& c, uint32_t flags) const {
  // Cells and focus need both directions, so either of kKeepRows and kKeepColumns notes selected
  // lines and selected columns. Lines are noted as rows or group labels and columns as fields,
  // because these outlast a rebuild while positions do not.
  c.flags |= flags;
  if (flags & (CKDGUpdateContext::kRows | CKDGUpdateContext::kCells |
               CKDGUpdateContext::kFocus)) {
    int line = 0;
    for (bool ok = m_sel.rows().first(line); ok; ok = m_sel.rows().next(line)) {
      // A selected empty line has neither a row nor a label, so it is not noted and drops out of
      // the selection.
      const CKDGLine& l = m_lines.Get(line);
      if (l.IsRow()) {
        c.rows.set(l.Row());
      } else if (const CKDGLineCluster* cl = m_lines.Cluster(line)) {
        if (cl->has_label) c.labels.push_back(cl->label);
      }
    }
  }
  if (flags & (CKDGUpdateContext::kColumns | CKDGUpdateContext::kCells |
               CKDGUpdateContext::kFocus)) {
    int v = 0;
    for (bool ok = m_sel.columns().first(v); ok; ok = m_sel.columns().next(v)) {
      const int f = VieldToField(v);
      // Pseudo-columns have negative fields, so the limit is the lowest bit a Boolset holds, not
      // 0.
      if (f >= Boolset::kLowestBit && v < VieldCount()) c.fields.set(f);
    }
  }
  if (flags & CKDGUpdateContext::kCells) {
    int line = 0;
    int v = 0;
    for (bool ok = m_sel.cells().first(line, v); ok;
         ok = m_sel.cells().next(line, v)) {
      const int row = LineToRow(line);
      const int f = VieldToField(v);
      // A cell on a caption or an empty line has no row to be found by and is left out.
      if (row >= 0 && v >= 0 && v < VieldCount()) c.cells.set(row, f);
    }
  }
  if (flags & CKDGUpdateContext::kFocus) {
    const CKDGLineCluster* cl = m_lines.Cluster(m_sel.focus_line());
    // The focus on a group caption is found again by its label alone; the column is not noted and
    // comes back as -1.
    if (cl != nullptr && cl->has_label) {
      c.focus_on_label = true;
      c.focus_label = cl->label;
    } else {
      c.focus_row = LineToRow(m_sel.focus_line());
      c.focus_field = VieldToField(m_sel.focus_vield());
    }
  }
}

void CKDGrid::EndUpdateContext(CKDGUpdateContext& c) {
  // The sets still hold the old positions here, so this is the count from before the change, for
  // the comparison at the end.
  const int selected_before = m_sel.Count();
  if (c.flags & (CKDGUpdateContext::kRows | CKDGUpdateContext::kCells |
                 CKDGUpdateContext::kFocus)) {
    m_sel.rows().clear();
    int row = 0;
    for (bool ok = c.rows.first(row); ok; ok = c.rows.next(row)) {
      const int line = RowToLine(row);
      if (line >= 0) m_sel.rows().set(line);
    }
    for (const std::string& label : c.labels) {
      const int line = FindClusterLine(label);
      if (line >= 0) m_sel.rows().set(line);
    }
  }
  if (c.flags & (CKDGUpdateContext::kColumns | CKDGUpdateContext::kCells |
                 CKDGUpdateContext::kFocus)) {
    m_sel.columns().clear();
    int f = 0;
    for (bool ok = c.fields.first(f); ok; ok = c.fields.next(f)) {
      const int v = FieldToVield(f);
      if (v >= 0) m_sel.columns().set(v);
    }
    m_column_menu_dirty = true;
  }
  if (c.flags & CKDGUpdateContext::kCells) {
    m_sel.cells().clear();
    int row = 0;
    int f = 0;
    for (bool ok = c.cells.first(row, f); ok; ok = c.cells.next(row, f)) {
      const int line = RowToLine(row);
      const int v = FieldToVield(f);
      if (line >= 0 && v >= 0) m_sel.cells().set(line, v);
    }
  }
  if (c.flags & CKDGUpdateContext::kFocus) {
    if (c.focus_on_label) {
      m_sel.SetFocus(FindClusterLine(c.focus_label), -1);
    } else {
      // Here -1 means no field, while other negative numbers are pseudo-columns that can have a
      // vield. Row and field are looked up separately, so the focus may keep one when the other
      // went.
      m_sel.SetFocus(c.focus_row >= 0 ? RowToLine(c.focus_row) : -1,
                     c.focus_field != -1 ? FieldToVield(c.focus_field) : -1);
    }
  }
  // Emptied after use, so that a context used again does not carry old rows into the next round.
  c = CKDGUpdateContext();
  Invalidate(kInvalidLines);
  // A row that went (hidden, closed in a group) leaves the selection.
  if (m_sel.Count() != selected_before) UpdateSelectionStatus();
}

// ---------------------------------------------------------------- sorting

void CKDGrid::ResetSort() {
  m_query.sort().add_sortfield(2, kColSeq, 1);
  m_query.set_mode(0);
}

void CKDGrid::ClearQuery() {
  // The cleared query gets the sequence order back at once, so the rows are not left without an
  // order.
  m_query.clear();
  ResetSort();
}

void CKDGrid::SortByVield(int position, int direction) {
  const CKDGVield& v = GetVield(position);
  m_query.sort().add_sortfield(v.field == kColSeq ? 2 : -1, v.field, direction);
  m_query.set_mode(v.cluster_mode);
  RefreshLines(0);
  // The marks follow the sort that was just run. The view moves last: the refresh has put the
  // focus on its row's new line, which may be far off the screen.
  m_host.UpdateSortMarks();
  ShowFocusOrTop();
}

void CKDGrid::ShowFocusOrTop() {
  // The focus line is -1 when its row has no line after the refresh, and the list then starts from
  // the top.
  if (m_sel.focus_line() >= 0 && m_sel.focus_line() < LineCount()) {
    EnsureLineVisible(m_sel.focus_line());
  } else {
    ScrollToLine(0);
  }
}

// place counts from 0 for the primary sort column. When the answer is false, place and direction
// keep what the caller put in.
bool CKDGrid::GetSortPosition(int position, int& place, int& direction) const {
  const int field = VieldToField(position);
  const TSortSpec& spec = m_query.sort();
  for (int i = 0; i < spec.size(); ++i) {
    if (spec.field(i).col == field) {
      place = i;
      direction = spec.field(i).dir;
      return true;
    }
  }
  return false;
}

int CKDGrid::GetSeqSortDirection() const {
  const TSortField* p = m_query.sort().primary();
  // 0 means that the rows do not stand in sequence order; AcceptNewRow then gives a new row no
  // number beside its neighbour.
  return p != nullptr && p->col == kColSeq ? p->dir : 0;
}

int CKDGrid::RunAddColumnDialog(int position) {
  GridDialogs* dialogs = m_host.Dialogs();
  return dialogs != nullptr ? dialogs->RunAddColumnDialog(*this, position) : 0;
}

int CKDGrid::RunSortDialog(int direction) {
  GridDialogs* dialogs = m_host.Dialogs();
  if (dialogs == nullptr) return 0;
  // names, fields and seq are parallel lists and must grow together, because the dialog answers
  // with an index into them. Entry 0 stands for no column, then come the shown columns and after
  // them the live hidden ones, marked as such.
  SortDialogData data;
  data.names.push_back(m_host.LoadString(IDS_GRID_SORT_NONE));
  data.fields.push_back(-1);
  data.seq.push_back(false);
  for (const auto& v : m_vields) {
    data.names.push_back(m_doc.GetColumnCaption(v->field));
    data.fields.push_back(v->field);
    data.seq.push_back(v->field == kColSeq);
  }
  std::vector<int> all;
  m_doc.GetAllColumns(all);
  const std::string hidden = m_host.LoadString(IDS_GRID_SORT_HIDDEN);
  for (int f : all) {
    if (f == kColExtra || f == kColFake || FieldToVield(f) >= 0) continue;
    if (f >= 0 && !m_doc.IsColumnAlive(f)) continue;
    data.names.push_back(m_doc.GetColumnCaption(f) + hidden);
    data.fields.push_back(f);
    data.seq.push_back(f == kColSeq);
  }
  auto index_of = [&](int field) {
    // Starts at 1 so that entry 0, with its field of -1, is not found by accident; 0 is the answer
    // for a column not in the list.
    for (size_t i = 1; i < data.fields.size(); ++i)
      if (data.fields[i] == field) return static_cast<int>(i);
    return 0;
  };
  int k = 0;
  int v = 0;
  // Selected columns are offered as keys, up to three from the left with the direction asked for;
  // without a selection the present sort is offered.
  if (m_sel.columns().any()) {
    for (bool ok = m_sel.columns().first(v); ok && k < 3;
         ok = m_sel.columns().next(v)) {
      if (v < 0 || v >= VieldCount()) continue;
      data.keys[k] = index_of(VieldToField(v));
      data.dirs[k] = direction;
      ++k;
    }
  } else {
    const TSortSpec& spec = m_query.sort();
    for (int i = 0; i < spec.size() && k < 3; ++i, ++k) {
      data.keys[k] = index_of(spec.field(i).col);
      data.dirs[k] = spec.field(i).dir;
    }
  }
  const int answer = dialogs->RunSortDialog(data);
  // The query has not been touched so far, so an answer other than 1 leaves the order as it was.
  if (answer != 1) return answer;
  m_query.sort().clear();
  for (int i = 0; i < 3; ++i) {
    const int key = data.keys[i];
    // Keys left at none are skipped and the later ones move up: keys 4, 0, 2 sort by entry 4 and
    // then by entry 2. A direction of 0 counts as 1.
    if (key <= 0 || static_cast<size_t>(key) >= data.fields.size()) continue;
    m_query.sort().add_sortfield(1, data.fields[static_cast<size_t>(key)],
                                 data.dirs[i] != 0 ? data.dirs[i] : 1);
  }
  const int pv = FieldToVield(m_query.sort().primary_column());
  if (pv >= 0) m_query.set_mode(GetVield(pv).cluster_mode);
  RefreshLines(0);
  m_host.UpdateSortMarks();
  // As after SortByVield, the focused row is brought into view at its new place.
  ShowFocusOrTop();
  return answer;
}

// ---- what the commands ask of the grid

void CKDGrid::OnTest(int) { m_host.SetClusterFillColor(kTestClusterColor); }

// REQUIRES: an index within m_hidden. The kept vield serves only to tell its field and is
// destroyed at the end; the shown one is made anew.
void CKDGrid::RestoreHiddenVield(size_t index) {
  std::unique_ptr<CKDGVield> v = std::move(m_hidden[index]);
  m_hidden.erase(m_hidden.begin() + static_cast<long>(index));
  const int field = v->field;
  RemoveHiddenVield(field);
  m_column_menu_dirty = true;
  if (field == kColSeq || field == kColNewmark) {
    // The document shows no pseudo-column: the grid puts it back itself,
    // the sequence column first and the flag column after it.
    const int at = field == kColSeq ? 0 : (VieldToField(0) == kColSeq ? 1 : 0);
    InsertVield(MakeVield(field), at);
  } else {
    // For a real column the document is told first, and its announcements, worked off at once,
    // bring the column back into the view.
    m_doc.SetColumnState(field, 0);
    AfterDocumentChange();
  }
  // InsertVield queues its error instead of showing it, so what is pending is reported here.
  m_host.ReportPendingErrors();
}

// The document's announcements of the command are worked off before the
// command goes on (the editor opens on lines that are up to date).
void CKDGrid::AfterDocumentChange() { ProcessAnnouncements(); }

int CKDGrid::RunAddColumnQuick(int position) {
  return m_commands.RunAddColumnQuick(position);
}

// ---- printing

std::string CKDGrid::SubstitutePrintVariables(const std::string& html,
                                              int page) const {
  return SubstitutePageVariables(html, m_print.PageVars(page));
}
