// The style values the grid's logic reads, as plain numbers: margins,
// widths and pen widths. Colours and fonts stay with the canvas and the
// measurer, which know the style by its keys.
//
// Filled from a CStyleBox by StyleMetricsFrom (QtGridSeams.h, kdgrid), for
// the display or the print style; the defaults are those of the display
// style the program installs, so tests may start from them.
#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_STYLEMETRICS_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_STYLEMETRICS_H_

#include "client/kd/base/StyleKeys.h"
#include "client/kd/grid/model/GridGeom.h"

struct StyleMetrics {
  GMargins val_margins{4, 2, 4, 2};
  GMargins cluster_margins{6, 3, 6, 3};
  int header_height = 0;
  int dbl_line_width = 3;
  int strike_margin = 2;
  int min_width = 24;
  // Display style only (0 in a print style).
  int live_width = 4;
  int horiz_line_factor = 1;
  int anim_delay = 250;
  // Print style only (0 in the display style).
  GMargins page_margins{};
  int page_header_height = 0;
  int page_header_gutter = 0;
  int page_footer_height = 0;
  int page_footer_gutter = 0;

  // Pen widths by their keys.
  int row_pen = 1;
  int extra_pen = 1;
  int fake_pen = 1;
  int cluster_pen = 1;
  int col_pen = 1;
  int seq_pen = 1;
  int header_pen = 1;
  int deleted_pen = 1;
  int sizing_pen = 1;

  // The width of the pen of a style key; 0 for a key that is no pen.
  int pen_width(int key) const {
    switch (key) {
      case sk::RowPen: return row_pen;
      case sk::ExtraPen: return extra_pen;
      case sk::FakePen: return fake_pen;
      case sk::ClusterPen: return cluster_pen;
      case sk::ColPen: return col_pen;
      case sk::SeqPen: return seq_pen;
      case sk::HeaderPen: return header_pen;
      case sk::DeletedPen: return deleted_pen;
      case sk::SizingPen: return sizing_pen;
      default: return 0;
    }
  }
  // Both horizontal ValMargins.
  int val_margins_h() const { return val_margins.left + val_margins.right; }
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_STYLEMETRICS_H_
