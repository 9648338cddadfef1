// The grid's saved definition: CKDGrid's state to and from the elements of
// GridDefinition.h.
#include <string>

#include "client/ccore/TSet.h"
#include "client/ccore/TVal.h"
#include "client/ccore/VSpec.h"
#include "client/kd/base/ErrorCodes.h"
#include "client/kd/grid/model/GridDefinition.h"
#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"

namespace {

constexpr char kDefaultStyle[] = "disp-default";

// A viewer made from a saved "viewer" element, formal or not; NULL when
// it makes none.
std::unique_ptr<CKDTValViewer> viewer_from(const ElementTree* element) {
  if (element == nullptr) return nullptr;
  if (element->is_a(eg_viewer)) {
    VSpec spec(*element);
    return CreateViewer(&spec);
  }
  // Kept as an opaque tree by the document: read it again by its grammar.
  StrTape tape;
  element->emit(tape, -1);
  std::unique_ptr<ElementTree> root = read_element_tree(eg_viewer, tape.str());
  if (!root) {
    pop_error();  // the parse error: a damaged viewer gives the field's own
    return nullptr;
  }
  if (root->child(0) == nullptr) return nullptr;
  VSpec spec(*root->child(0));
  return CreateViewer(&spec);
}

}  // namespace

std::unique_ptr<CKDGVield> CKDGrid::VieldFromTree(const GridVieldDef& def) {
  const int field = m_doc.ColumnFromKey(def.source);
  if (field == kColExtra || field == kColFake) return nullptr;
  if (field == -1) {
    // A column the document no longer knows: the import drops it.
    return std::make_unique<CKDGVield>(
        -1, tc_void, 1, std::make_unique<CKDTValViewer>(tc_void));
  }
  const int type = (field == kColSeq || field == kColNewmark)
                       ? tc_int
                       : m_doc.GetColumnType(field);
  if (typecode_from_typename(def.type) != type ||
      def.type != (typename_from_typecode(type) ? typename_from_typecode(type)
                                                : ""))
    return MakeVield(field);
  std::unique_ptr<CKDTValViewer> viewer = viewer_from(def.viewer_in);
  if (viewer && viewer->type() != type) viewer.reset();
  if (!viewer) viewer = MakeFieldViewer(field);
  auto v = std::make_unique<CKDGVield>(field, type, def.rule, std::move(viewer));
  v->width = def.width;
  v->lock = def.lock;
  v->cluster_mode = def.cluster;
  v->ValidateClusterMode();
  return v;
}

bool CKDGVield::ToDef(const GridDoc& doc, GridVieldDef& d) const {
  d.source = doc.GetColumnKey(field);
  const char* type_name = typename_from_typecode(type);
  if (d.source.empty() || type_name == nullptr) return false;
  d.type = type_name;
  d.width = width;
  d.cluster = cluster_mode;
  d.lock = lock;
  d.rule = rule;
  d.viewer = m_viewer->SaveDefinition();
  return true;
}

std::unique_ptr<ElementTree> CKDGVield::ExportTree(const GridDoc& doc) const {
  GridVieldDef d;
  if (!ToDef(doc, d)) return nullptr;
  return MakeVieldElement(d);
}

bool CKDGVield::MatchesTree(const GridDoc& doc, const ElementTree& tree) const {
  std::unique_ptr<ElementTree> mine = ExportTree(doc);
  return mine && mine->equals(&tree);
}

std::vector<std::unique_ptr<ElementTree>> CKDGrid::ExportVields() const {
  std::vector<std::unique_ptr<ElementTree>> list;
  for (const auto& v : m_vields)
    if (std::unique_ptr<ElementTree> e = v->ExportTree(m_doc))
      list.push_back(std::move(e));
  return list;
}

void CKDGrid::ImportVields(const std::vector<const ElementTree*>& list) {
  CKDGUpdateContext context;
  BeginUpdateContext(context, CKDGUpdateContext::kKeepColumns);
  std::vector<std::unique_ptr<CKDGVield>> old;
  old.swap(m_vields);
  for (const ElementTree* e : list) {
    if (e == nullptr) continue;
    std::unique_ptr<CKDGVield> v = VieldFromTree(ReadVieldElement(*e));
    if (!v || CheckVieldType(*v) == 2) continue;
    // Widths are the view's, not the step's: a column keeps the width it
    // has now, so that undo and redo do not make the columns jump.
    for (const auto& o : old)
      if (o != nullptr && o->field == v->field) {
        v->width = o->width;
        break;
      }
    // A field shown before through an equal viewer keeps that viewer and
    // its column measurement: an undo puts the vields back, and the re-fit
    // after it should measure only what changed.
    const std::unique_ptr<ElementTree> mine = v->viewer().SaveDefinition();
    for (auto& o : old) {
      if (o == nullptr || o->field != v->field || o->type != v->type) continue;
      if (!o->viewer().SaveDefinition()->equals(mine.get())) continue;
      v->SwapViewer(*o);
      o.reset();
      break;
    }
    m_vields.push_back(std::move(v));
  }
  RebuildFieldIndex();
  EndUpdateContext(context);
  Invalidate(kInvalidLines | kInvalidLayout);
}

bool CKDGrid::VieldsMatch(const std::vector<const ElementTree*>& list) const {
  if (list.size() != m_vields.size()) return false;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == nullptr || !m_vields[i]->MatchesTree(m_doc, *list[i]))
      return false;
  return true;
}

void CKDGrid::ExportTree(ElementTree* view) {
  if (view == nullptr) return;
  GridDefinition def;
  def.style = m_host.ExportStyle();
  auto save = [&](const CKDGVield& v, std::vector<GridVieldDef>& list) {
    GridVieldDef d;
    if (!v.ToDef(m_doc, d)) {
      expect(false, "Unable to save vield definition");
      return;
    }
    list.push_back(std::move(d));
  };
  for (const auto& v : m_vields) save(*v, def.shown);
  for (const auto& v : m_hidden) save(*v, def.hidden);
  def.closed.assign(m_closed.begin(), m_closed.end());
  for (const TSortField& f : m_query.sort().fields())
    def.sort.push_back({m_doc.GetColumnKey(f.col), f.dir, f.param});
  def.cluster = m_cluster;
  def.struck = m_show_struck;
  def.fit = m_auto_fit;
  WriteGridDefinition(def, *view);
}

bool CKDGrid::ImportTree(const ElementTree* view) {
  if (view == nullptr) return false;
  GridDefinition def;
  if (!ReadGridDefinition(*view, def)) return false;

  m_sel.ClearSelections();
  // The fitter keeps the columns' measurements for the new vields of the
  // same fields while the fonts stay: opening a list with its saved view
  // then measures its cells once.
  m_vields.clear();
  const std::string fonts_before = MeasuredFonts();
  if (def.style_in != nullptr) m_host.ImportStyle(*def.style_in);
  // Else what the fitter kept was measured in other fonts.
  if (fonts_before != MeasuredFonts()) m_fitter.NoteStyleChanged();
  bool refit = false;
  for (const GridVieldDef& d : def.shown) {
    std::unique_ptr<CKDGVield> v = VieldFromTree(d);
    if (!v || CheckVieldType(*v) == 2) {
      refit = true;
      continue;
    }
    m_vields.push_back(std::move(v));
  }
  RebuildFieldIndex();
  m_hidden.clear();
  for (const GridVieldDef& d : def.hidden) {
    std::unique_ptr<CKDGVield> v = VieldFromTree(d);
    if (!v || v->field == -1 || IsFieldHidden(v->field)) continue;
    m_hidden.push_back(std::move(v));
  }
  m_closed = std::set<std::string>(def.closed.begin(), def.closed.end());

  ClearQuery();
  if (def.has_sort) {
    m_query.sort().clear();
    for (const GridSortDef& s : def.sort) {
      const int col = m_doc.ColumnFromKey(s.source);
      if (col == -1) {
        expect(false, "Unknown field in imported sort specification");
        continue;
      }
      m_query.sort().add_sortfield(1, col, s.order, nullptr, s.param);
    }
  } else {
    ResetSort();
  }
  m_cluster = def.cluster;
  m_show_struck = def.struck;
  m_auto_fit = def.fit;
  m_column_menu_dirty = true;
  if (refit) FitVields(1);
  return true;
}

int CKDGrid::OnGridDefinitionMessage(int wparam, ElementTree* view) {
  if (wparam == 2) {
    ExportTree(view);
  } else if (wparam == 1 && view != nullptr && ImportTree(view)) {
    ReviewFieldOrder();
    ReviseView();
    // Widths the user gave are kept as saved.
    FitOrInvalidate(1);
    WidenSeqVield();
    RefreshLines(0);
  } else if (wparam == 0 || wparam == 1) {
    if (!m_host.LoadStyle(kDefaultStyle)) add_error(kErrUnknownStyle, kDefaultStyle);
    BuildDefaultVields(false);
    m_closed.clear();
    ClearQuery();
    RefreshLines(0);
    m_auto_fit = true;
    FitVields(1);
  }
  m_host.ReportPendingErrors();
  return 0;
}
