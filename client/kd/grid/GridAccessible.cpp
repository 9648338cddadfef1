/*
 * Presents the grid to assistive technology as a Qt accessible table. The installed factory makes
 * a GridAccessible for a GridWidget; that table creates cell and header interfaces on demand,
 * registers them with Qt and remembers their ids by line and vield. Cells hold only a position and
 * ask the grid for text, rectangle and state at each call, so nothing is copied that could go
 * stale. A model change drops the remembered interfaces, and later requests build new ones. Table
 * rows are grid lines, cluster captions included, not document rows.
 */
#include "client/kd/grid/GridAccessible.h"

#include <QAbstractScrollArea>
#include <QAccessibleTableCellInterface>
#include <QApplication>
#include <QPointer>

#include "client/ccore/TVal.h"
#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/grid/GridPainter.h"
#include "client/kd/grid/GridWidget.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/res/string_ids_gridpaint.h"
#include "client/kd/res/strings.h"

namespace {

// A string that cannot be loaded becomes empty, since building a std::string from a null pointer
// is undefined.
std::string load(int id) {
  const char* s = LoadString(id);
  return s != nullptr ? s : "";
}

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// A picture column's value as words: a two-state cell viewer is a check
// box, a strip reads "3 of 5".
bool PictureWords(CKDTValViewer& viewer, const TVal* value, std::string& out) {
  // True means out is final, even when empty; false leaves the wording to the viewer's MakeText.
  // Viewers without an image set take that second way at once.
  auto* set = dynamic_cast<CKDTValImageSetViewer*>(&viewer);
  if (set == nullptr) return false;
  const ImageSetDesc& d = set->GetImageSetDescription();
  const bool has = value != nullptr && value->get_type() == tc_int;
  const int v = has ? static_cast<const TValInt*>(value)->value() : 0;
  // Exactly two states, such as min 0 and max 1, make a check box. A missing or non-integer value
  // reads as unchecked here, whereas the other picture viewers give empty text for it.
  if (dynamic_cast<CKDTValCellViewer*>(&viewer) != nullptr && d.max - d.min == 1) {
    out = load(has && v == d.max ? IDS_CELL_CHECKED : IDS_CELL_UNCHECKED);
    return true;
  }
  if (!has) {
    out.clear();
    return true;
  }
  if (dynamic_cast<CKDTValStripViewer*>(&viewer) != nullptr && d.max > d.min) {
    // The loaded string is the whole middle part, spaces included: value 3 with maximum 5 joins
    // "3", that string and "5".
    out = std::to_string(v) + load(IDS_CELL_OF) + std::to_string(d.max);
    return true;
  }
  return false;
}

// A negative vield asks for the whole line, which serves the row headers. The result is clipped to
// the viewport, and an empty one means nothing is on screen; state() relies on that to mark the
// cell offscreen.
QRect GlobalCellRect(GridWidget& w, int line, int vield) {
  GRect r;
  CKDGrid& g = w.grid();
  if (!(vield >= 0 ? g.GetCellRect(line, vield, r) : g.GetLineRect(line, r)))
    return {};
  const QRect local(r.left, r.top, r.right - r.left, r.bottom - r.top);
  const QRect shown = local.intersected(w.viewport()->rect());
  if (shown.isEmpty()) return {};
  return QRect(w.viewport()->mapToGlobal(shown.topLeft()), shown.size());
}

// A cell, a column header (line -1) or a row header (vield -1).
class GridCellAccessible : public QAccessibleInterface,
                           public QAccessibleTableCellInterface {
 public:
  // The position is fixed for the object's life. After lines or columns shift, the same object
  // would describe another cell, which is why GridAccessible drops its cells on a model change.
  GridCellAccessible(GridWidget* widget, int line, int vield)
      : m_widget(widget), m_line(line), m_vield(vield) {}

  // The QPointer turns null when the widget is destroyed, and the counts are read anew, so an
  // interface still held by a client becomes invalid instead of reaching past the grid. One
  // coordinate may be -1 for a header, but not both.
  bool isValid() const override {
    if (m_widget == nullptr) return false;
    CKDGrid& g = m_widget->grid();
    return m_line < g.LineCount() && m_vield < g.VieldCount() &&
           (m_line >= 0 || m_vield >= 0);
  }
  // No QObject stands behind a cell, so Qt cannot find it through one; GridAccessible::Cell
  // registers it explicitly.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return m_widget != nullptr ? m_widget->window()->windowHandle() : nullptr;
  }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(m_widget.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QAccessible::Role role() const override {
    if (m_line < 0) return QAccessible::ColumnHeader;
    if (m_vield < 0) return QAccessible::RowHeader;
    return QAccessible::Cell;
  }
  QString text(QAccessible::Text t) const override {
    if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value))
      return {};
    CKDGrid& g = m_widget->grid();
    if (m_line < 0) return q(g.GetVieldName(m_vield)).trimmed();
    if (m_vield < 0) return QString::number(m_line + 1);
    return q(GridCellAccessibleText(*m_widget, m_line, m_vield));
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    if (m_line < 0) {
      int left = 0;
      int right = 0;
      m_widget->grid().GetVieldExtent(m_vield, left, right);
      // The vield's extent does not include scrolling, so the offset is taken off: an extent of
      // 250 to 350 scrolled by 200 starts at x 50 and keeps its width of 100. The header band is
      // the top header_height pixels of the viewport.
      const int x = left - m_widget->grid().horizontal_offset();
      const QRect local(x, 0, right - left, m_widget->metrics().header_height);
      const QRect shown = local.intersected(m_widget->viewport()->rect());
      if (shown.isEmpty()) return {};
      return QRect(m_widget->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }
    return GlobalCellRect(*m_widget, m_line, m_vield);
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    if (rect().isEmpty()) s.invisible = s.offscreen = true;
    // Headers stop here, so they are never reported as focusable, selectable or checkable.
    if (m_line < 0 || m_vield < 0) return s;
    CKDGrid& g = m_widget->grid();
    s.focusable = s.selectable = true;
    s.multiSelectable = true;
    s.selected = isSelected();
    // While an in-place editor has the keyboard focus the grid itself does not, so its cell is not
    // reported as focused; focusChild then returns the editor.
    s.focused = m_widget->hasFocus() && g.selection().focus_line() == m_line &&
                g.selection().focus_vield() == m_vield;
    const int row = g.LineToRow(m_line);
    // Cluster lines have no document row and so no check box.
    if (row >= 0) {
      CKDTValViewer& viewer = g.GetVield(m_vield).viewer();
      auto* cell = dynamic_cast<CKDTValCellViewer*>(&viewer);
      if (cell != nullptr) {
        const ImageSetDesc& d = cell->GetImageSetDescription();
        if (d.max - d.min == 1) {
          s.checkable = true;
          // The state is taken from the spoken text, so the two cannot disagree: PictureWords
          // chooses the checked string only for a value equal to the maximum.
          s.checked = load(IDS_CELL_CHECKED) ==
                      GridCellAccessibleText(*m_widget, m_line, m_vield);
        }
      }
    }
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // Only real cells offer the cell interface. Headers answer null, and indexOfChild needs its
    // second search because of that.
    if (type == QAccessible::TableCellInterface && m_line >= 0 && m_vield >= 0)
      return static_cast<QAccessibleTableCellInterface*>(this);
    return nullptr;
  }

  // ---- QAccessibleTableCellInterface
  bool isSelected() const override {
    if (!isValid()) return false;
    CKDGrid& g = m_widget->grid();
    // A cell counts as selected through its whole row, its whole column or on its own;
    // selectedCells applies the same three tests.
    return g.selection().rows().test(m_line) || g.selection().columns().test(m_vield) ||
           g.selection().IsCellSelected(m_line, m_vield);
  }
  QList<QAccessibleInterface*> columnHeaderCells() const override {
    QList<QAccessibleInterface*> out;
    if (QAccessibleInterface* h = Table() ? Table()->Cell(-1, m_vield) : nullptr)
      out.push_back(h);
    return out;
  }
  QList<QAccessibleInterface*> rowHeaderCells() const override {
    QList<QAccessibleInterface*> out;
    if (QAccessibleInterface* h = Table() ? Table()->Cell(m_line, -1) : nullptr)
      out.push_back(h);
    return out;
  }
  int columnIndex() const override { return m_vield; }
  int rowIndex() const override { return m_line; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

 private:
  GridAccessible* Table() const {
    return dynamic_cast<GridAccessible*>(parent());
  }

  QPointer<GridWidget> m_widget;
  const int m_line;
  const int m_vield;
};

// Null for other objects lets Qt go on to its other factories.
QAccessibleInterface* GridFactory(const QString&, QObject* object) {
  if (auto* w = dynamic_cast<GridWidget*>(object)) return new GridAccessible(w);
  return nullptr;
}

}  // namespace

void InstallGridAccessibility() {
  // The static initialiser runs once, so repeated calls install the factory a single time.
  static const bool installed = [] {
    QAccessible::installFactory(GridFactory);
    return true;
  }();
  (void)installed;
}

std::string GridCellAccessibleText(GridWidget& widget, int line, int vield) {
  CKDGrid& g = widget.grid();
  if (line < 0 || line >= g.LineCount() || vield < 0 || vield >= g.VieldCount())
    return {};
  // A cluster line has one caption across the line. It is reported for vield 0 only, so that a
  // reader does not hear it again in every column.
  if (const CKDGLineCluster* c = g.GetClusterLine(line)) {
    if (vield != 0 || c->set == nullptr) return {};
    const int field = c->set->value();
    return MakeClusterCaption(*c, g.doc().GetColumnCaption(field),
                              g.GetCaptionViewer(c->caption_viewer),
                              widget.caption_texts())
        .text();
  }
  const int row = g.LineToRow(line);
  if (row < 0) return {};
  const CKDGVield& v = g.GetVield(vield);
  const TVal* value = g.doc().GetCellValue(row, v.field);
  std::string text;
  if (PictureWords(v.viewer(), value, text)) return text;
  const std::string raw = g.doc().GetCellText(row, v.field);
  // The document's own text is passed along with the value; an empty one goes as null, and the
  // viewer then works from the value.
  v.viewer().MakeText(value, raw.empty() ? nullptr : raw.c_str(), text);
  return text;
}

// ---------------------------------------------------------------- table

GridAccessible::GridAccessible(GridWidget* widget)
    : QAccessibleWidget(widget, QAccessible::Table) {}

GridAccessible::~GridAccessible() { DropCells(); }

GridWidget* GridAccessible::grid_widget() const {
  return static_cast<GridWidget*>(widget());
}

void GridAccessible::DropCells() {
  // The map is emptied before the interfaces are deleted, so it never holds an id whose interface
  // is already gone. Deleting also ends the life of the cell objects, so pointers from earlier
  // Cell calls must not be used afterwards.
  auto cells = std::move(m_cells);
  m_cells.clear();
  for (const auto& [key, id] : cells) QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* GridAccessible::Cell(int line, int vield) const {
  GridWidget* w = grid_widget();
  if (w == nullptr) return nullptr;
  CKDGrid& g = w->grid();
  // Bounds are checked before the cache, so a remembered cell that now lies outside the grid is
  // not handed out. A coordinate of -1 asks for a header; -1 for both is refused.
  if (line < -1 || vield < -1 || (line < 0 && vield < 0) ||
      line >= g.LineCount() || vield >= g.VieldCount())
    return nullptr;
  const auto key = std::make_pair(line, vield);
  auto it = m_cells.find(key);
  if (it != m_cells.end()) return QAccessible::accessibleInterface(it->second);
  auto* cell = new GridCellAccessible(w, line, vield);
  // Registering hands the object to Qt, which deletes it through its id in DropCells; nothing here
  // deletes the pointer directly.
  m_cells[key] = QAccessible::registerAccessibleInterface(cell);
  return cell;
}

int GridAccessible::ChildIndex(int line, int vield) const {
  const int columns = columnCount();
  if (line < 0) return vield;
  return columns + line * columns + vield;
}

void* GridAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TableInterface)
    return static_cast<QAccessibleTableInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

QAccessible::Role GridAccessible::role() const { return QAccessible::Table; }

QString GridAccessible::text(QAccessible::Text t) const {
  QString s = QAccessibleWidget::text(t);
  return s;
}

// The children: the column headers, then the cells row by row.
int GridAccessible::childCount() const {
  const int columns = columnCount();
  return columns + rowCount() * columns;
}

QAccessibleInterface* GridAccessible::child(int index) const {
  const int columns = columnCount();
  // Without columns the division below would be by zero. An index past the end needs no test, as
  // Cell refuses the line it leads to.
  if (index < 0 || columns == 0) return nullptr;
  if (index < columns) return Cell(-1, index);
  index -= columns;
  return Cell(index / columns, index % columns);
}

int GridAccessible::indexOfChild(const QAccessibleInterface* child) const {
  if (child == nullptr) return -1;
  auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
  if (cell != nullptr) return ChildIndex(cell->rowIndex(), cell->columnIndex());
  for (const auto& [key, id] : m_cells)
    if (QAccessible::accessibleInterface(id) == child && key.second >= 0)
      return ChildIndex(key.first, key.second);
  return -1;
}

QAccessibleInterface* GridAccessible::childAt(int x, int y) const {
  GridWidget* w = grid_widget();
  if (w == nullptr) return nullptr;
  // HitTest works in viewport coordinates, while Qt passes screen coordinates.
  const QPoint at = w->viewport()->mapFromGlobal(QPoint(x, y));
  CKDGCell cell;
  w->grid().HitTest(at.x(), at.y(), cell);
  if (cell.line >= 0 && cell.vield >= 0) return Cell(cell.line, cell.vield);
  return nullptr;
}

QAccessibleInterface* GridAccessible::focusChild() const {
  GridWidget* w = grid_widget();
  if (w == nullptr) return nullptr;
  // An editor opened inside the grid holds the real keyboard focus, so its own interface goes
  // ahead of the focus cell.
  if (QWidget* editor = QApplication::focusWidget(); editor && editor != w &&
                                                      w->isAncestorOf(editor))
    return QAccessible::queryAccessibleInterface(editor);
  CKDGrid& g = w->grid();
  if (g.selection().focus_line() >= 0 && g.selection().focus_vield() >= 0)
    return Cell(g.selection().focus_line(), g.selection().focus_vield());
  return nullptr;
}

QAccessibleInterface* GridAccessible::cellAt(int row, int column) const {
  // Cell would accept -1 and return a header, so negative positions are turned away first.
  if (row < 0 || column < 0) return nullptr;
  return Cell(row, column);
}

// Counting builds the full list, so it also registers an interface for each selected cell not
// asked for before.
int GridAccessible::selectedCellCount() const { return selectedCells().size(); }

QList<QAccessibleInterface*> GridAccessible::selectedCells() const {
  QList<QAccessibleInterface*> out;
  GridWidget* w = grid_widget();
  if (w == nullptr) return out;
  CKDGrid& g = w->grid();
  // With nothing selected the walk over all lines and vields is skipped.
  if (!g.selection().Any()) return out;
  for (int line = 0; line < g.LineCount(); ++line)
    for (int v = 0; v < g.VieldCount(); ++v)
      if (g.selection().rows().test(line) || g.selection().columns().test(v) || g.selection().IsCellSelected(line, v))
        out.push_back(Cell(line, v));
  return out;
}

QString GridAccessible::columnDescription(int column) const {
  GridWidget* w = grid_widget();
  if (w == nullptr || column < 0 || column >= columnCount()) return {};
  return q(w->grid().GetVieldName(column)).trimmed();
}

QString GridAccessible::rowDescription(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  return QString::number(row + 1);
}

int GridAccessible::columnCount() const {
  GridWidget* w = grid_widget();
  return w != nullptr ? w->grid().VieldCount() : 0;
}

int GridAccessible::rowCount() const {
  GridWidget* w = grid_widget();
  return w != nullptr ? w->grid().LineCount() : 0;
}

int GridAccessible::selectedColumnCount() const { return selectedColumns().size(); }
int GridAccessible::selectedRowCount() const { return selectedRows().size(); }

// Only columns selected as a whole count; selecting each cell of a column one by one does not add
// it. Rows follow the same rule.
QList<int> GridAccessible::selectedColumns() const {
  QList<int> out;
  for (int v = 0; v < columnCount(); ++v)
    if (isColumnSelected(v)) out.push_back(v);
  return out;
}

QList<int> GridAccessible::selectedRows() const {
  QList<int> out;
  GridWidget* w = grid_widget();
  // Testing the row set first avoids walking every line of a long grid when no row is selected.
  if (w == nullptr || !w->grid().selection().rows().any()) return out;
  for (int line = 0; line < rowCount(); ++line)
    if (isRowSelected(line)) out.push_back(line);
  return out;
}

bool GridAccessible::isColumnSelected(int column) const {
  GridWidget* w = grid_widget();
  return w != nullptr && column >= 0 && column < columnCount() &&
         w->grid().selection().columns().test(column);
}

bool GridAccessible::isRowSelected(int row) const {
  GridWidget* w = grid_widget();
  return w != nullptr && row >= 0 && row < rowCount() && w->grid().selection().rows().test(row);
}

// Selecting goes through the grid's keys and mouse, as the user's own.
bool GridAccessible::selectRow(int) { return false; }
bool GridAccessible::selectColumn(int) { return false; }
bool GridAccessible::unselectRow(int) { return false; }
bool GridAccessible::unselectColumn(int) { return false; }

// The event's details are ignored: an insertion or removal can shift any remembered position, so
// all are dropped, whatever the change.
void GridAccessible::modelChange(QAccessibleTableModelChangeEvent*) { DropCells(); }
