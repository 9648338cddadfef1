// GridFitter.h: the column fitter that chooses the widths of a grid's
// shown vields for a given width, and keeps what it measured of their
// columns between fits.
//
// A fit: Begin (or the constructor), one Add per shown vield (its width,
// lock and rule), then Fit runs one method and answers the widths, one per
// vield. The measurements come from a callback, so that the fitting needs
// neither viewers nor a device: the grid measures a column through
// MeasureColumn and the header label through its Measurer. Only
// adjustable (unlocked) entries are measured, each at most once.
//
// Methods:
//   0 natural: every column its widest value or its label.
//   1 fit to a width: columns whose values wrap share what the others
//     leave, in proportion to their typical widths.
//   2 adjust to a width (after a resize): grow towards the preferred
//     widths, or shrink to the minimum widths, one unit at a time.
//   3 minimum and share: wrapping columns start at the minimum and share
//     the rest evenly.
//
// The columns: for each field and way of making its cells' texts (the
// viewer's kind, type and format) the fitter owns a width engine
// (ColumnWidths), made at the column's first measurement and kept until
// ForgetColumns or a KeepColumns without it; the row and style news reach
// every engine kept. A grid keeps one fitter for its life, so that a fit
// after a small change measures only what changed, also across a view
// applied afresh over the same columns; a print makes one of its own.
// Viewers are only used during a call: they make the texts and measure
// the columns of other kinds (CKDTValViewer::ColumnTexts).
//
// Threads: the user-interface thread calls every method. During
// MeasureColumn and ReadTogether the engines read the table's cells, make
// texts and measure them also on the measurer's helper threads, each with
// a maker and meter of its own; the call returns after every helper is
// done (ColumnWidths.h). Between pieces the measurer may let events run,
// which may bring news through the Note calls.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDFITTER_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDFITTER_H_

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/kd/grid/model/ColumnWidths.h"

class CKDTValViewer;
class Measurer;
class TSet;
struct StyleMetrics;

class CKDGFitter {
 public:
  // Fills the header label width and the column measurement of a vield.
  using MeasureFn = std::function<void(int vield, int& header, ColumnMeasure& m)>;

  // A fitter for many fits, each started by Begin.
  CKDGFitter();
  // One fit, begun: Begin(scale, min_width).
  CKDGFitter(int scale, int min_width);
  ~CKDGFitter();
  CKDGFitter(const CKDGFitter&) = delete;
  CKDGFitter& operator=(const CKDGFitter&) = delete;

  // Starts a fit without entries. scale multiplies widths (15 when
  // printing, else 1); min_width is the style's MinWidth, in the same units
  // as the widths.
  void Begin(int scale, int min_width);
  // Adds the next shown vield.
  void Add(int width, bool locked, int rule_width);

  // Runs a method for the width W and answers one width per vield added.
  // REQUIRES: method 0..3 (demand failure "unknown fitting method").
  std::vector<int> Fit(int method, int W, const MeasureFn& measure);

  // The sum of locked widths and of the rules between vields.
  int fixed_width() const;

  // ---- the columns

  // The column field of table as viewer draws it: for a kind with texts,
  // the widths of its cells' texts by the engine kept for the field and
  // those texts (ColumnWidths::Measure), on paper measured afresh; for
  // other kinds the viewer's own (CKDTValViewer::MeasureColumn).
  ColumnMeasure MeasureColumn(const TSet& table, int field, CKDTValViewer& viewer,
                              const StyleMetrics& style, Measurer& measurer);
  // Reads the text columns of a large table that a fit measures next in
  // one run of the measurer (ColumnWidths::ReadTogether), instead of a run
  // for each. The viewers are those of the shown columns with their fields.
  void ReadTogether(const std::vector<std::pair<CKDTValViewer*, int>>& columns,
                    const TSet& table, Measurer& measurer);

  // Row by row news, for every column kept. A removed row is one whose
  // slot now holds no row.
  void NoteRowChanged(int row);
  // The news of one cell, for the columns of its field.
  void NoteCellChanged(int row, int field);
  // Every row may have changed: the next measurements check each row
  // against what was kept.
  void NoteAllRowsChanged();
  // Fonts or margins changed: everything kept is measured again; for one
  // field, or for all.
  void NoteStyleChanged(int field);
  void NoteStyleChanged();
  // Lets go of the engines of columns other than these (viewers and their
  // fields), and, with ForgetColumns, of all (another table).
  void KeepColumns(const std::vector<std::pair<const CKDTValViewer*, int>>& columns);
  void ForgetColumns();
  // The times the engine kept for the column read it whole (to make its
  // widths or to check every row); 0 while none is kept.
  int WholeReads(const CKDTValViewer& viewer, int field) const;

 private:
  struct Entry {
    int width = 0;
    bool adjustable = true;
    bool shares_extra = true;
    int header = 0;
    ColumnMeasure m;
  };
  // A column's engine, by its field and the way its texts are made.
  struct Kept {
    int field;
    int kind;
    int type;
    std::string format;
    std::unique_ptr<ColumnWidths> widths;
  };

  // The engine for the column, made when make and there is none; NULL for
  // a viewer without texts.
  ColumnWidths* Engine(const CKDTValViewer& viewer, int field, bool make);
  const Kept* Find(const CKDTValViewer& viewer, int field) const;

  void MeasureAll(const MeasureFn& measure);
  int Preferred(const Entry& e) const;
  int Minimum(const Entry& e) const;
  void ShareExtra(int extra);
  void FitToWidth(int W);
  void AdjustToWidth(int W);
  void MinimumAndShare(int W);

  std::vector<Entry> m_entries;
  std::vector<int> m_rules;
  int m_scale = 1;
  int m_min_width = 0;
  std::vector<Kept> m_kept;
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDFITTER_H_
