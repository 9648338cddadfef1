// GridFitter.h: the column fitter that chooses the widths of a grid's
// shown vields for a given width.
//
// A CKDGFitter is made on the stack for one fit: the grid adds one entry
// per shown vield (its width, lock and rule), then Fit runs one method and
// answers the widths, one per vield. The measurements come from a callback
// so that the fitter needs neither viewers nor a device: the grid measures
// a column through its viewer and the header label through its Measurer.
// Only adjustable (unlocked) entries are measured, each at most once.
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
// Threads: any; the object is used by one thread.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDFITTER_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDFITTER_H_

#include <functional>
#include <vector>

#include "client/kd/grid/model/ColumnWidths.h"

class CKDGFitter {
 public:
  // Fills the header label width and the column measurement of a vield.
  using MeasureFn = std::function<void(int vield, int& header, ColumnMeasure& m)>;

  // scale multiplies widths (15 when printing, else 1); min_width is the
  // style's MinWidth, in the same units as the widths.
  CKDGFitter(int scale, int min_width);
  CKDGFitter(const CKDGFitter&) = delete;
  CKDGFitter& operator=(const CKDGFitter&) = delete;

  // Adds the next shown vield.
  void Add(int width, bool locked, int rule_width);

  // Runs a method for the width W and answers one width per vield added.
  // REQUIRES: method 0..3 (demand failure "unknown fitting method").
  std::vector<int> Fit(int method, int W, const MeasureFn& measure);

  // The sum of locked widths and of the rules between vields.
  int fixed_width() const;

 private:
  struct Entry {
    int width = 0;
    bool adjustable = true;
    bool shares_extra = true;
    int header = 0;
    ColumnMeasure m;
  };

  void MeasureAll(const MeasureFn& measure);
  int Preferred(const Entry& e) const;
  int Minimum(const Entry& e) const;
  void ShareExtra(int extra);
  void FitToWidth(int W);
  void AdjustToWidth(int W);
  void MinimumAndShare(int W);

  std::vector<Entry> m_entries;
  std::vector<int> m_rules;
  int m_scale;
  int m_min_width;
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDFITTER_H_
