// GridPainter: paints the grid's lines into any QPainter (the window, a
// QImage, a printer) with the colours, fonts, pens, fills and margins of a
// style: rows with their selection, revision stripes, rules and strike
// line; group captions with their button and text; fake lines; focus
// rectangles; the drop marker and the sizing line.
//
// The caller hands the painter what the layout decided: the vields'
// column segments (content x) and, on screen, the clip. Lines are drawn in
// content coordinates: on screen the caller has shifted the painter by the
// horizontal scroll offset.
//
// Ownership: a painter refers to the grid, the QPainter and the style for
// its lifetime; make one per paint.
//
// Threads: the user-interface thread only.
#ifndef QUARNEL_CLIENT_KD_GRID_GRIDPAINTER_H_
#define QUARNEL_CLIENT_KD_GRID_GRIDPAINTER_H_

#include <QPen>
#include <QRect>

#include <string>
#include <vector>

#include "client/ccore/timemaker.h"
#include "client/kd/grid/model/GridGeom.h"
#include "client/kd/grid/QtGridSeams.h"
#include "client/kd/grid/model/StyleMetrics.h"

class CKDGLine;
class CKDGVield;
class CKDGrid;
class CKDTValViewer;
class CStyleBox;
class QPainter;
class TVal;
struct CKDGLineCluster;

// ---------------------------------------------------------------- captions

// What group captions are made of: the string table's texts and the
// style's three compiled date formats.
struct CaptionTexts {
  std::string empty;    // "(empty)"
  std::string deleted;  // "Deleted items: "
  std::string fresh;    // "Newly-entered items:"
  std::vector<std::string> ages;  // "Never", "Older", ... by date group
  std::string noun = "item";
  CompiledFormat quarter{};
  CompiledFormat month{};
  CompiledFormat week{};

  // From the string table and style's QuarterClusterFmt, MonthClusterFmt
  // and WeekClusterFmt (a format that does not compile renders as the
  // default date format).
  static CaptionTexts Load(CStyleBox& style);
};

// A caption: head is drawn first; when value is set the viewer draws it
// right after head (a picture viewer, or one that makes no text of it);
// then count.
struct ClusterCaption {
  std::string head;
  const TVal* value = nullptr;
  std::string count;
  std::string text() const { return head + count; }
};

// The caption of a group line. field_caption is the document's caption of
// the group's column; viewer the group's caption viewer (may be NULL).
// REQUIRES: the group's set is of a caption kind (3 .. 11; demand failure
// "false").
ClusterCaption MakeClusterCaption(const CKDGLineCluster& cluster,
                                  const std::string& field_caption,
                                  CKDTValViewer* viewer,
                                  const CaptionTexts& texts);

// ---------------------------------------------------------------- primitives

// A pen's line the way a Windows pen of width w draws it: across x - w / 2
// .. x - w / 2 + w - 1 (vertical) from y0 up to y1, and the same sideways.
void DrawPenLineV(QPainter& painter, const QPen& pen, int x, int y0, int y1);
void DrawPenLineH(QPainter& painter, const QPen& pen, int y, int x0, int x1);
// A dotted rectangle just inside rect.
void DrawFocusRect(QPainter& painter, const QRect& rect);

// One vield's column: content x and width.
struct ColumnSegment {
  int pos = 0;
  int width = 0;
};

// The group button's images (bitmap 270, six of 20 pixels).
enum GroupButtonImage : int {
  kButtonOpen = 0,
  kButtonClosed = 1,
  kButtonKeyTurn = 2,
  kButtonOpenHot = 3,
  kButtonClosedHot = 4,
  kButtonClickTurn = 5,
};
const ImageStrip& GroupButtonImages();
// The drop marker (bitmap 263) and its placement (string 263).
const ImageStrip& DropMarkerImage();
QPoint DropMarkerOffset();

class GridPainter {
 public:
  // paper: painter is a printer's, in print units (15 to a pixel); style
  // is then the print style. metrics are the style's numbers.
  GridPainter(CKDGrid& grid, QPainter& painter, CStyleBox& style,
              const StyleMetrics& metrics, const CaptionTexts& texts,
              bool paper = false);
  ~GridPainter();
  GridPainter(const GridPainter&) = delete;
  GridPainter& operator=(const GridPainter&) = delete;

  void set_columns(std::vector<ColumnSegment> columns);
  const std::vector<ColumnSegment>& columns() const { return m_columns; }
  // Only cells that meet the clip are filled and drawn (on screen).
  void set_clip(const GRect& clip) { m_clip = clip; }
  // The grid has the focus: selections in their focused colours, focus
  // rectangles drawn. Defaults to the grid's IsActive.
  void set_focused(bool focused) { m_focused = focused; }
  // A caption line whose button shows another image (hot, turning).
  void set_button_image(int line, int image) {
    m_button_line = line;
    m_button_image = image;
  }

  // A line of any kind across rect (x 0 .. total width, y its segment plus
  // its pen). REQUIRES: a known line kind ("unknown line type").
  void DrawLine(int line, const GRect& rect);
  void DrawRow(const CKDGLine& object, int line, const GRect& rect);
  void DrawClusterLine(const CKDGLine& object, int line, const GRect& rect);
  void DrawFakeLine(const GRect& rect);
  // The pen's line at rect bottom + width / 2 from rect left to right.
  void DrawHorizontalRule(int pen_key, const GRect& rect);
  // The group button of a caption line across rect, with image.
  void DrawClusterButton(const GRect& rect, int image, bool selected);
  // The drop marker at the top (y) of a line, at content x cell_left.
  void DrawDropMarker(int cell_left, int y);
  // The sizing line at content x, from 0 to height.
  void DrawSizingLine(int x, int height);
  // A dotted rectangle around a column from top to bottom.
  void DrawColumnFocus(int vield, int top, int bottom);

  // The right end of the last column (content x).
  int columns_end() const;
  // The would-be sequence number of a line without a row.
  int FillerNumber(int line) const;
  QtValueCanvas& canvas() { return m_canvas; }

 private:
  QColor color(int key);
  void FillRect(const GRect& rect, const QColor& color);

  // What DrawRow works out once for all the cells of a row.
  struct RowLook {
    int line = -1;
    int kind = 0;
    int row = -1;
    int state = 0;
    int pen_width = 0;
    QColor text;
    QColor background;
    QColor sel_text;
    QColor sel_background;
    unsigned flags = 0;  // kDraw...
    bool row_selected = false;
    bool focus_cell = false;
    bool seq_number = false;  // a filler line shows its would-be number
    bool editing = false;     // the editor is on the line, at editor_vield
    int editor_vield = -1;
  };
  // DrawRow's parts: a cell's background, value and focus; the value
  // with its revision stripe; the rules between the columns; the strike
  // line, the line's rule and a line focus across the columns.
  void DrawRowCell(const RowLook& look, int vield, const GRect& rect);
  void DrawCellValue(const RowLook& look, const CKDGVield& vield,
                     const GRect& cell, unsigned cell_flags);
  void DrawColumnRules(int count, const GRect& rect, const QColor& background);
  void DrawRowEnd(const RowLook& look, int pen_key, const GRect& row_rect);

  CKDGrid& m_grid;
  QPainter& m_painter;
  CStyleBox& m_style;
  const StyleMetrics& m_metrics;
  const CaptionTexts& m_texts;
  bool m_paper;
  bool m_focused;
  QtValueCanvas m_canvas;
  std::vector<ColumnSegment> m_columns;
  GRect m_clip{-0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF};
  int m_button_line = -1;
  int m_button_image = 0;
  mutable int m_first_filler = -2;  // line of the first filler, cached
};

// The laid-out grid's column segments, as the painter takes them.
std::vector<ColumnSegment> ScreenColumns(const CKDGrid& grid);

// Paints the grid's lines on screen as the window does for clip (client
// coordinates): lays the grid out when it is invalid, shifts by the
// horizontal offset, draws each line on screen that meets the clip, and a
// focused column's focus rectangle. Answers the number of lines drawn.
// button_line shows button_image (-1: none).
int PaintGridLines(CKDGrid& grid, QPainter& painter, CStyleBox& style,
                   const StyleMetrics& metrics, const CaptionTexts& texts,
                   const QRect& clip, bool focused, int button_line = -1,
                   int button_image = 0, int sizing_x = -1);

#endif  // QUARNEL_CLIENT_KD_GRID_GRIDPAINTER_H_
