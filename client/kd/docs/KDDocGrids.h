// The grids of the two document windows. CKDDirGrid shows the list
// directory: it selects whole lines only and opens the lists of the
// selected rows (a struck row is made live again first). CKDListGrid
// shows one list: its cell tip tells which update last set a cell and by
// whom, it writes an open cell edit into the document before the document
// acts, and it adds new columns through the add-column dialog.
//
// Ownership: the grid window owns its grid; a grid points at its
// document and host, which outlive it. Threads: the user-interface thread
// only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDDOCGRIDS_H_
#define QUARNEL_CLIENT_KD_DOCS_KDDOCGRIDS_H_

#include <string>

#include "client/kd/grid/model/KDGrid.h"

class CKDDirDoc;
class CKDListDoc;
class GridHost;
class Measurer;
struct StyleMetrics;
class QWidget;

class CKDDirGrid : public CKDGrid {
 public:
  CKDDirGrid(CKDDirDoc& doc, GridHost& host, Measurer& measurer, const StyleMetrics& style);

  bool AllowsCellSelection() const override { return false; }
  // Every selected row: struck ones live again, then its list opens.
  void OpenSelectedRows() override;
  // A line inside the grid opens the selection; then the pending errors.
  void OnLineDblClk(int line, int vield, int part, int modifiers, GPoint point) override;
  // "$title$" is "My Lists"; then the grid's variables.
  std::string SubstitutePrintVariables(const std::string& html, int page) const override;
  std::string GetPrintTitle() const override;

 private:
  CKDDirDoc& m_dir;
  GridHost& m_grid_host;
};

class CKDListGrid : public CKDGrid {
 public:
  CKDListGrid(CKDListDoc& doc, GridHost& host, Measurer& measurer, const StyleMetrics& style);

  // "revision %d by %s<br>from %s" for a cell an update set; "" otherwise.
  std::string GetCellTipText(int row, int field) const override;
  // "$title$" is the list's title, escaped; then the grid's variables.
  std::string SubstitutePrintVariables(const std::string& html, int page) const override;
  std::string GetPrintTitle() const override;
  // The debug test is the directory's only.
  void OnTest(int /*id*/) override {}
  // The document is about to act: an open cell edit goes in.
  void OnCommitEdits() { EndEdit(); }
  // Typing into a cell marks the list modified before the value goes in.
  void OnEditorChange() override;
  // An edit that put nothing new in gives the list back the modified mark
  // it had before the typing.
  void OnEditEnded(bool changed) override;
  // The add-column dialog over this grid (parent: the frame); a column
  // it added gets the in-place editor on the current line.
  void OnAddNewColumn(QWidget* parent);

 private:
  CKDListDoc& m_list;
  GridHost& m_grid_host;
  // The mark before the open edit's first change; -1 while none.
  int m_modified_before_edit = -1;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_KDDOCGRIDS_H_
