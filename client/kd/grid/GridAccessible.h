// GridAccessible: the grid as a screen reader sees it. A GridWidget (the
// list's and the directory's grid) is a table whose rows are the grid's
// lines (group captions read as rows with their caption in the first
// column) and whose columns are the shown vields; each cell reads the text
// its viewer shows, a picture column its value in words.
//
// Cells and headers are made on demand and kept by the table until the
// grid's lines or vields change (DropCells); a cell reads the grid live, so
// it never holds stale text.
//
// Ownership: Qt's accessibility registry owns every interface; the table
// remembers its cells' ids only.
//
// Threads: the user-interface thread only.
#ifndef QUARNEL_CLIENT_KD_GRID_GRIDACCESSIBLE_H_
#define QUARNEL_CLIENT_KD_GRID_GRIDACCESSIBLE_H_

#include <QAccessibleWidget>

#include <map>
#include <string>
#include <utility>

class GridWidget;

// Installs the factory that gives every GridWidget its table; once per
// process, later calls do nothing.
void InstallGridAccessibility();

// What a reader says for the cell at (line, vield): the shown text, a
// group caption's text in the first column, a check box or a strip of
// pictures in words.
std::string GridCellAccessibleText(GridWidget& widget, int line, int vield);

class GridAccessible : public QAccessibleWidget,
                       public QAccessibleTableInterface {
 public:
  explicit GridAccessible(GridWidget* widget);
  ~GridAccessible() override;

  GridWidget* grid_widget() const;
  // Every cell and header made so far is forgotten (and unregistered).
  void DropCells();
  // The registered interface of the cell (line, vield), made when needed;
  // line -1 is the column header, vield -1 the row header. NULL outside
  // the grid.
  QAccessibleInterface* Cell(int line, int vield) const;
  // The child index of the cell in this table's children.
  int ChildIndex(int line, int vield) const;

  // ---- QAccessibleInterface
  void* interface_cast(QAccessible::InterfaceType type) override;
  QAccessible::Role role() const override;
  QString text(QAccessible::Text t) const override;
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;

  // ---- QAccessibleTableInterface
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override;
  int selectedCellCount() const override;
  QList<QAccessibleInterface*> selectedCells() const override;
  QString columnDescription(int column) const override;
  QString rowDescription(int row) const override;
  int columnCount() const override;
  int rowCount() const override;
  int selectedColumnCount() const override;
  int selectedRowCount() const override;
  QList<int> selectedColumns() const override;
  QList<int> selectedRows() const override;
  bool isColumnSelected(int column) const override;
  bool isRowSelected(int row) const override;
  bool selectRow(int row) override;
  bool selectColumn(int column) override;
  bool unselectRow(int row) override;
  bool unselectColumn(int column) override;
  void modelChange(QAccessibleTableModelChangeEvent* event) override;

 private:
  mutable std::map<std::pair<int, int>, QAccessible::Id> m_cells;
};

#endif  // QUARNEL_CLIENT_KD_GRID_GRIDACCESSIBLE_H_
