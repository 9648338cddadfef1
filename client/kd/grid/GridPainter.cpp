/*
 * Draws the grid's lines with QPainter: rows cell by cell, filler lines, and group lines with a
 * button and a caption. PaintGridLines settles the layout, shifts the painter by the horizontal
 * offset, hands a GridPainter its columns, clip and focus, then passes the lines that meet the
 * clip to DrawLine, which picks a method by line kind. DrawRow gathers a row's colours and state
 * in a RowLook that the cell and rule methods share. On screen, set_columns and set_clip must come
 * before DrawLine, because cells take their place from m_columns and are skipped outside m_clip.
 * The paper flag drops selection, focus, hover and cell backgrounds from the lines and scales the
 * group buttons.
 */
#include "client/kd/grid/GridPainter.h"

#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <string>

#include "client/ccore/TCluster.h"
#include "client/ccore/TSet.h"
#include "client/ccore/TVal.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/ui/KDDrawHelp.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/res/string_ids.h"
#include "client/kd/res/string_ids_grid.h"
#include "client/kd/res/string_ids_gridpaint.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"

namespace {

// The longest label, in ElideText's measure, that a group caption keeps of a value or a word.
constexpr int kCaptionChars = 32;

// A missing string becomes "", so callers can parse or join the result without a null check.
std::string load(int id) {
  const char* s = LoadString(id);
  return s != nullptr ? s : "";
}

int line_pen_key(int kind) {
  switch (kind) {
    case GLINE_ROW: return sk::RowPen;
    case GLINE_EXTRA: return sk::ExtraPen;
    case GLINE_CLUSTER: return sk::ClusterPen;
    default: return sk::FakePen;
  }
}

// The room a vield's rule takes to the right of its cell: the column pen for rule 1, the whole
// double line for rule 2, nothing for other values.
int rule_width(const StyleMetrics& m, int rule) {
  return rule == 1 ? m.col_pen : rule == 2 ? m.dbl_line_width : 0;
}

// An empty text is never compiled, and a failed compile has its result overwritten, so out ends up
// as a usable format either way.
void compile_or_default(CompiledFormat& out, const std::string& text) {
  if (text.empty() || !compile_datetime_format(out, text))
    out = timefmt_scanner().date_default();
}

// Year 0 and kTimeMissing both count as no date; without the test a group of undated rows would be
// captioned with a rendered year.
bool has_date(const CalendarDate& d) {
  return d.year != 0 && d.year != kTimeMissing;
}

}  // namespace

// ---------------------------------------------------------------- captions

CaptionTexts CaptionTexts::Load(CStyleBox& style) {
  CaptionTexts t;
  t.empty = load(IDS_CLUSTER_EMPTY);
  t.deleted = load(IDS_CLUSTER_DELETED);
  t.fresh = load(IDS_CLUSTER_NEW);
  // The order of these texts matters: a date group's code is an index into them, and the first one
  // also names year, quarter, month and week groups that have no date.
  SplitLines(load(IDS_AGE_CLUSTERS), t.ages, 1);
  compile_or_default(t.quarter, style.get_string(sk::QuarterClusterFmt));
  compile_or_default(t.month, style.get_string(sk::MonthClusterFmt));
  compile_or_default(t.week, style.get_string(sk::WeekClusterFmt));
  return t;
}

// Builds the caption in up to three pieces that DrawClusterLine draws in turn: head, value, count.
// Either the head holds the whole label, or out.value is set and the head is just the field's
// caption with a colon. A label that stays empty without a value leaves the head empty, so the
// count stands alone.
ClusterCaption MakeClusterCaption(const CKDGLineCluster& c,
                                  const std::string& field_caption,
                                  CKDTValViewer* viewer,
                                  const CaptionTexts& texts) {
  ClusterCaption out;
  const int kind = c.set != nullptr ? c.set->kind() : TCLUSTER_INVALID;
  const std::string never = texts.ages.empty() ? "" : texts.ages[0];
  // Struck and new groups clear this, since their text stands for the whole caption and takes no
  // field name in front.
  bool named = true;
  std::string label;
  switch (kind) {
    case TCLUSTER_STRUCK:
      named = false;
      label = texts.deleted;
      break;
    case TCLUSTER_NEW:
      named = false;
      label = texts.fresh;
      break;
    case TCLUSTER_BREAK: {
      const TVal* value = static_cast<const TClusterBreak*>(c.cluster)->value();
      if (value == nullptr) {
        label = texts.empty;
      } else if (viewer != nullptr && !viewer->IsGraphic() &&
                 viewer->MakeText(value, nullptr, label)) {
        // Blank cells group under their type's empty value, which reads as
        // nothing: the group is named as one without a value.
        if (label.empty()) {
          label = texts.empty;
        } else {
          // Runs of blanks are collapsed before the cut, so they don't use up the characters the
          // caption may keep.
          CollapseWhitespace(label);
          ElideText(label, kCaptionChars);
        }
      } else {
        // A graphic viewer, no viewer, or a failed MakeText ends here. The label is cleared
        // because MakeText may have written to it, and the value itself is passed on to be drawn.
        // It remains the cluster's own object, so the caption must not be used after the cluster
        // is gone.
        label.clear();
        out.value = value;
      }
      break;
    }
    case TCLUSTER_WORD: {
      label = static_cast<const TClusterWord*>(c.cluster)->word();
      if (label.empty()) {
        label = texts.empty;
      } else {
        // The dots go on after the cut and so come on top of kCaptionChars; they show that the
        // group is formed by a word and not by the full text.
        ElideText(label, kCaptionChars);
        label += " ... ";
      }
      break;
    }
    case TCLUSTER_DATEGROUP: {
      // A code outside the loaded texts leaves the label empty, and the caption is then the count
      // alone.
      const int code = static_cast<const TClusterDateGroup*>(c.cluster)->code();
      if (code >= 0 && code < static_cast<int>(texts.ages.size()))
        label = texts.ages[static_cast<size_t>(code)];
      break;
    }
    case TCLUSTER_YEAR:
    case TCLUSTER_QUARTER:
    case TCLUSTER_MONTH:
    case TCLUSTER_WEEK: {
      const CalendarDate& d =
          static_cast<const TClusterDateSpace*>(c.cluster)->date();
      if (!has_date(d)) {
        label = never;
      } else if (kind == TCLUSTER_YEAR) {
        label = std::to_string(d.year);
      } else {
        const CompiledFormat& f = kind == TCLUSTER_QUARTER ? texts.quarter
                                  : kind == TCLUSTER_MONTH ? texts.month
                                                           : texts.week;
        // The formatter wants a time as well as a date; these groups have just a date, so midnight
        // fills the gap.
        TimeOfDay midnight;
        midnight.set(0, 0, 0);
        label = render_datetime(f, d, midnight);
      }
      break;
    }
    default:
      DEMAND_IN("CKDGrid::DrawClusterLine", false, "false");
  }
  // For a field captioned "Size", a drawn value gives the head "Size: ", a label "10" gives "Size:
  // 10", and an unnamed label is taken as it stands.
  if (out.value != nullptr) {
    out.head = field_caption + ": ";
  } else if (!label.empty()) {
    out.head = named ? field_caption + ": " + label : label;
  }
  // A line without a cluster counts as 0 rows.
  const int rows =
      c.cluster != nullptr ? static_cast<int>(c.cluster->m_rows.size()) : 0;
  out.count = " (" + FormatCount(rows, texts.noun) + ") ";
  // A label that ends in a blank ("Deleted items: ") takes the count
  // without a second one.
  if (out.value == nullptr && !out.head.empty() && out.head.back() == ' ')
    out.count.erase(0, 1);
  return out;
}

// ---------------------------------------------------------------- primitives

namespace {

// A solid pen fills its band; other styles draw a flat-capped line down
// the band's middle.
void pen_line(QPainter& painter, const QPen& pen, const QRect& band,
              bool vertical) {
  // An empty band covers reversed or zero-length lines too, so callers needn't check that the end
  // lies past the start.
  if (band.isEmpty() || pen.style() == Qt::NoPen) return;
  if (pen.style() == Qt::SolidLine) {
    painter.fillRect(band, pen.color());
    return;
  }
  painter.save();
  QPen p = pen;
  // The band's thickness replaces the pen's own width, so a pen of width 0 gets the same one-unit
  // line here as in the solid case.
  p.setWidth(vertical ? band.width() : band.height());
  p.setCapStyle(Qt::FlatCap);
  painter.setPen(p);
  // QRectF puts right and bottom at the true far edges, where QRect's are one less, so the line
  // runs the full length of the band.
  const QRectF f(band);
  painter.drawLine(vertical ? QLineF(f.center().x(), f.top(), f.center().x(), f.bottom())
                            : QLineF(f.left(), f.center().y(), f.right(), f.center().y()));
  painter.restore();
}

}  // namespace

// x is the middle of the line and y1 is exclusive. The band starts at x - w / 2: with w 3 and x 10
// it covers 9, 10 and 11. A caller that wants the band to start at an edge therefore passes that
// edge plus w / 2, as the rule methods do.
void DrawPenLineV(QPainter& painter, const QPen& pen, int x, int y0, int y1) {
  const int w = std::max(1, pen.width());
  pen_line(painter, pen, QRect(x - w / 2, y0, w, y1 - y0), true);
}

void DrawPenLineH(QPainter& painter, const QPen& pen, int y, int x0, int x1) {
  const int w = std::max(1, pen.width());
  pen_line(painter, pen, QRect(x0, y - w / 2, x1 - x0, w), false);
}

// The outline is drawn inside the rectangle: drawRect reaches one unit past the given width and
// height, hence the adjustment. The pen of width 0 is cosmetic and stays one device pixel wide
// under any scaling.
void DrawFocusRect(QPainter& painter, const QRect& rect) {
  if (rect.width() < 2 || rect.height() < 2) return;
  painter.save();
  QPen pen(Qt::black, 0, Qt::DotLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
  painter.restore();
}

// Loaded at the first call and kept for the life of the process. The string gives the width of one
// image: with 16, a picture 64 wide is loaded as 4 images. Both max calls matter: text without a
// number gives width 1 instead of a division by zero, and a picture that failed to load still asks
// for one image.
const ImageStrip& GroupButtonImages() {
  static const ImageStrip strip = [] {
    ImageStrip s;
    const int width = std::max(1, std::atoi(load(IDS_GROUP_BUTTON_IMAGE).c_str()));
    QImage picture(QStringLiteral(":/quarnel/images/270.png"));
    s.load(picture, std::max(1, picture.width() / width));
    return s;
  }();
  return strip;
}

const ImageStrip& DropMarkerImage() {
  static const ImageStrip strip = [] {
    ImageStrip s;
    // sscanf leaves alone what it can't read, so these defaults hold for missing numbers.
    // DropMarkerOffset parses the same string with the same defaults; change them together.
    int width = 25, x = 0, y = 8;
    std::sscanf(load(IDS_DROP_MARKER_IMAGE).c_str(), "%d,%d,%d", &width, &x, &y);
    QImage picture(QStringLiteral(":/quarnel/images/263.png"));
    s.load(picture, std::max(1, picture.width() / std::max(1, width)));
    return s;
  }();
  return strip;
}

// The point inside the picture that is to land on the drop position; DrawDropMarker subtracts it.
// With the defaults, a marker for x 100 and y 20 is drawn at 100, 12.
QPoint DropMarkerOffset() {
  int width = 25, x = 0, y = 8;
  std::sscanf(load(IDS_DROP_MARKER_IMAGE).c_str(), "%d,%d,%d", &width, &x, &y);
  return {x, y};
}

// ---------------------------------------------------------------- painter

GridPainter::GridPainter(CKDGrid& grid, QPainter& painter, CStyleBox& style,
                         const StyleMetrics& metrics, const CaptionTexts& texts,
                         bool paper)
    : m_grid(grid),
      m_painter(painter),
      m_style(style),
      m_metrics(metrics),
      m_texts(texts),
      m_paper(paper),
      m_focused(grid.paint_state().active()),
      m_canvas(painter, style, paper) {}

GridPainter::~GridPainter() = default;

// Segments are matched to vields by index, so they must come in vield order; DrawRow stops at the
// shorter of the two.
void GridPainter::set_columns(std::vector<ColumnSegment> columns) {
  m_columns = std::move(columns);
}

QColor GridPainter::color(int key) { return m_style.get_color(key); }

void GridPainter::FillRect(const GRect& rect, const QColor& c) {
  if (!rect.empty()) m_painter.fillRect(ToQRect(rect), c);
}

// Relies on the last segment being the rightmost; the result leaves out any rule beside it.
int GridPainter::columns_end() const {
  if (m_columns.empty()) return 0;
  return m_columns.back().pos + m_columns.back().width;
}

int GridPainter::FillerNumber(int line) const {
  // -2 means not looked up yet. The walk back over the extra lines at the end is done once per
  // painter, so a painter must not be kept across a change of the grid's lines.
  if (m_first_filler == -2) {
    int first = m_grid.LineCount();
    while (first > 0 && m_grid.IsExtraLine(first - 1)) --first;
    m_first_filler = first;
  }
  return m_grid.doc().GetRowCount() + (line - m_first_filler) + 1;
}

// A line of kind GLINE_NONE is drawn as a row while the document can take new rows, which gives it
// cells and a sequence number; otherwise it is plain background.
void GridPainter::DrawLine(int line, const GRect& rect) {
  const CKDGLine& object = m_grid.GetLine(line);
  switch (object.Kind()) {
    case GLINE_NONE:
      if (!m_grid.doc().CanAddRows()) {
        DrawFakeLine(rect);
      } else {
        DrawRow(object, line, rect);
      }
      break;
    case GLINE_ROW:
    case GLINE_EXTRA:
      DrawRow(object, line, rect);
      break;
    case GLINE_CLUSTER:
      DrawClusterLine(object, line, rect);
      break;
    default:
      DEMAND_IN("CKDGrid::DrawLine", false, "unknown line type");
  }
}

void GridPainter::DrawFakeLine(const GRect& rect) {
  GRect r = rect;
  // No rule is drawn under such a line, so the fill has to cover the rule's strip as well.
  r.bottom += m_metrics.fake_pen;
  FillRect(r, color(sk::FakeBgColor));
}

// The rule lies directly below the rectangle: with bottom 40 and a pen of 3, the middle is 41 and
// the band covers 40 to 42.
void GridPainter::DrawHorizontalRule(int pen_key, const GRect& rect) {
  const QPen& pen = m_style.get_pen(pen_key);
  const int w = std::max(1, pen.width());
  DrawPenLineH(m_painter, pen, rect.bottom + w / 2, rect.left, rect.right);
}

void GridPainter::DrawRow(const CKDGLine& object, int line, const GRect& rect) {
  GridDoc& doc = m_grid.doc();
  RowLook look;
  look.line = line;
  look.kind = object.Kind();
  look.row = object.Row();
  const TRow* row_object = look.row >= 0 ? doc.GetRow(look.row) : nullptr;
  // Lines without a document row count as live, so they are never struck through.
  look.state = row_object != nullptr ? row_object->state() : STATE_LIVE;
  const bool fresh = row_object != nullptr && row_object->flag() != 0;
  const int pen_key = line_pen_key(look.kind);
  look.pen_width = m_metrics.pen_width(pen_key);

  look.text =
      color(look.state == STATE_STRUCK || (look.kind == GLINE_NONE && !m_paper)
                ? sk::StruckColor
                : sk::ValColor);
  look.background = color(sk::ListBgColor);
  look.sel_text = look.text;
  look.sel_background = look.background;
  if (!m_paper) {
    look.sel_text =
        color(m_focused ? sk::SelectedValColor : sk::NoFocusSelValColor);
    look.sel_background =
        color(m_focused ? sk::SelectedBgColor : sk::NoFocusSelBgColor);
  }
  // The canvas font is shared by the lines that follow, so the new-row font must be undone before
  // this method returns.
  const int saved_font = m_canvas.font();
  if (fresh) {
    m_canvas.set_font(sk::NewFont);
    look.flags |= kDrawNewRow;
  }
  look.row_selected = m_grid.selection().rows().test(line);
  // Vields and column segments are set separately; the smaller count keeps the index into
  // m_columns in range.
  const int count = std::min<int>(m_grid.VieldCount(),
                                  static_cast<int>(m_columns.size()));
  look.focus_cell = m_focused && m_grid.selection().focus_line() == line;
  look.seq_number = look.row < 0 && doc.CanAddRows();
  CKDGCell editor;
  // GetEditorCell is not asked on paper. When it finds no editor, editing is false and
  // editor_vield is not looked at.
  look.editing =
      !m_paper && m_grid.GetEditorCell(editor) && editor.line == line;
  look.editor_vield = editor.vield;

  for (int i = 0; i < count; ++i) DrawRowCell(look, i, rect);

  // What lies right of the last column gets the filler colour, down over the rule's strip too.
  const int end = columns_end();
  if (!m_paper && end < rect.right) {
    GRect rest{end, rect.top, rect.right, rect.bottom + look.pen_width};
    if (rest.intersects(m_clip)) FillRect(rest, color(sk::FakeBgColor));
  }
  // Rules come after all cells, because each cell on screen fills the strips to its right and
  // below it and would paint over them.
  DrawColumnRules(count, rect, look.background);
  // The rectangle ends at the last column, so the strike line and the bottom rule don't run into
  // the filler area.
  DrawRowEnd(look, pen_key,
             {rect.left, rect.top, std::min(rect.right, end), rect.bottom});
  if (fresh) m_canvas.set_font(saved_font);
}

void GridPainter::DrawRowCell(const RowLook& look, int i, const GRect& rect) {
  const CKDGVield& vield = m_grid.GetVield(i);
  const GRect cell{m_columns[i].pos, rect.top,
                   m_columns[i].pos + m_columns[i].width, rect.bottom};
  unsigned cell_flags = look.flags;
  const int line = look.line;
  const bool under_editor =
      !m_paper && look.editing && look.editor_vield == i;
  if (!m_paper) {
    // The cell's background also covers the rule beside it and the one below, so a selection shows
    // no gaps there. The clip test uses this larger area; otherwise a repaint of just a rule's
    // strip would be skipped.
    GRect extended = cell;
    extended.right += rule_width(m_metrics, vield.rule);
    extended.bottom += look.pen_width;
    if (!extended.intersects(m_clip)) return;
    // A cell is selected through its line, its column or on its own; any one is enough.
    const bool selected = look.row_selected ||
                          m_grid.selection().columns().test(i) ||
                          m_grid.selection().cells().test(line, i);
    const QColor& bg = selected ? look.sel_background : look.background;
    m_painter.setBackground(bg);
    m_canvas.set_text_color(ToGColor(selected ? look.sel_text : look.text));
    FillRect(extended, bg);
    if (m_grid.paint_state().hover().highlight && m_grid.paint_state().hover().line == line &&
        m_grid.paint_state().hover().vield == i)
      cell_flags |= kDrawHover;
    if (under_editor) {
      // The editor covers the cell's line but not the rule row below it nor
      // the rule beside it: those are the cell's as ever, else what was on
      // the screen before stays there.
      if (look.focus_cell && m_grid.selection().focus_vield() == i)
        DrawFocusRect(m_painter, ToQRect(cell));
      return;
    }
  } else {
    m_painter.setBackground(look.background);
    m_canvas.set_text_color(ToGColor(look.text));
  }
  DrawCellValue(look, vield, cell, cell_flags);
  if (look.focus_cell && m_grid.selection().focus_vield() == i && !m_paper)
    DrawFocusRect(m_painter, ToQRect(cell));
}

// Chooses what the viewer is given: the document's value and text for a real row, a running number
// in the sequence column of a line without a row, and a null value for other cells of an extra
// line. Other cells of a GLINE_NONE line get no viewer call.
void GridPainter::DrawCellValue(const RowLook& look, const CKDGVield& vield,
                                const GRect& cell, unsigned cell_flags) {
  GridDoc& doc = m_grid.doc();
  const GMargins& vm = m_metrics.val_margins;
  CKDTValViewer& viewer = vield.viewer();
  const int row = look.row;
  if (row >= 0) {
    int stripe = 0;
    // GetRevisionColor answers with a style colour key in stripe. The mark sits in the cell's left
    // margin, one unit in and half the margin wide: with a margin of 4 it covers 2 units. It is
    // drawn before the value, so the value comes out on top.
    if (m_grid.paint_state().GetRevisionColor(row, vield.field, stripe)) {
      FillRect({cell.left + 1, cell.top + vm.top, cell.left + 1 + vm.left / 2,
                cell.bottom - vm.bottom},
               color(stripe));
    }
    // Held in a local so that the pointer given to DrawValue stays valid during the call.
    const std::string raw = doc.GetCellText(row, vield.field);
    viewer.DrawValue(doc.GetCellValue(row, vield.field), raw.c_str(),
                     cell_flags, cell, m_metrics, m_canvas);
  } else if (vield.field == kColSeq && look.seq_number) {
    // The number lives on the stack, so the viewer may use it during this call only.
    const TValInt number(FillerNumber(look.line));
    viewer.DrawValue(&number, nullptr, cell_flags, cell, m_metrics, m_canvas);
  } else if (look.kind == GLINE_EXTRA) {
    viewer.DrawValue(nullptr, nullptr, cell_flags, cell, m_metrics, m_canvas);
  }
}

void GridPainter::DrawColumnRules(int count, const GRect& rect,
                                  const QColor& background) {
  // None after the last vield, whose rule the layout took back.
  const GMargins& vm = m_metrics.val_margins;
  m_painter.setBackground(background);
  for (int i = 0; i + 1 < count; ++i) {
    const int rule = m_grid.GetVield(i).rule;
    const GRect cell{m_columns[i].pos, rect.top,
                     m_columns[i].pos + m_columns[i].width, rect.bottom};
    if (rule == 1) {
      const QPen& pen = m_style.get_pen(sk::ColPen);
      const int w = std::max(1, pen.width());
      DrawPenLineV(m_painter, pen, cell.right + w / 2, cell.top + vm.top,
                   cell.bottom - vm.bottom);
    } else if (rule == 2) {
      // The two lines sit at the edges of the double rule: with a pen of 1 and a width of 4, at
      // cell.right and cell.right + 3. On screen the strip is first refilled with the row's plain
      // background, so a selection colour from DrawRowCell doesn't show between them.
      const QPen& pen = m_style.get_pen(sk::SeqPen);
      const int w = std::max(1, pen.width());
      const int width = m_metrics.dbl_line_width;
      if (!m_paper)
        FillRect({cell.right, cell.top, cell.right + width, cell.bottom},
                 background);
      DrawPenLineV(m_painter, pen, cell.right + w / 2, cell.top, cell.bottom);
      DrawPenLineV(m_painter, pen, cell.right + width - w / 2 - 1, cell.top,
                   cell.bottom);
    }
  }
}

void GridPainter::DrawRowEnd(const RowLook& look, int pen_key,
                             const GRect& row_rect) {
  // The strike runs through the middle of the row over the values already drawn, short of both
  // ends by strike_margin.
  if (look.state == STATE_STRUCK) {
    const QPen& pen = m_style.get_pen(sk::DeletedPen);
    DrawPenLineH(m_painter, pen, (row_rect.top + row_rect.bottom) / 2,
                 row_rect.left + m_metrics.strike_margin,
                 row_rect.right - m_metrics.strike_margin);
  }
  DrawHorizontalRule(pen_key, row_rect);
  // Focus on a line without a vield frames the whole row; focus on a single cell is drawn by
  // DrawRowCell.
  if (!m_paper && m_focused && m_grid.selection().focus_line() == look.line &&
      m_grid.selection().focus_vield() < 0)
    DrawFocusRect(m_painter, ToQRect(row_rect));
}

void GridPainter::DrawClusterButton(const GRect& rect, int image,
                                    bool selected) {
  const ImageStrip& images = GroupButtonImages();
  const int scale = m_paper ? kPrintScale : 1;
  const GMargins& cm = m_metrics.cluster_margins;
  const GRect box{rect.left + cm.left, rect.top + cm.top,
                  rect.left + cm.left + images.image_size().width() * scale,
                  rect.top + cm.top + images.image_size().height() * scale};
  if (!m_paper) {
    DrawGradientRect(m_painter, ToQRect(box),
                     m_style.get_fill(selected ? sk::ClusterSelFill
                                               : sk::ClusterFill),
                     true);
  }
  PrintBitmap holder;
  // On paper the image goes to the origin of the painter returned here, on screen to the box's own
  // position. EndPrintBitmap must follow the draw with the same holder.
  QPainter& p = BeginPrintBitmap(holder, m_painter, ToQRect(box), m_paper);
  images.draw(p, image, m_paper ? 0 : box.left, m_paper ? 0 : box.top);
  EndPrintBitmap(holder);
}

void GridPainter::DrawClusterLine(const CKDGLine& object, int line,
                                  const GRect& rect) {
  const CKDGLineCluster* c = m_grid.GetClusterLine(line);
  // A line whose cluster can't be found is left unpainted, band and rule included.
  if (c == nullptr) return;
  (void)object;
  const bool selected = !m_paper && m_grid.selection().rows().test(line);
  GRect band = rect;
  DrawGradientRect(m_painter, ToQRect(band),
                   m_style.get_fill(selected ? sk::ClusterSelFill
                                             : sk::ClusterFill),
                   true);
  const int saved_font = m_canvas.font();
  m_canvas.set_font(sk::ClusterFont);
  m_canvas.set_text_color(ToGColor(color(sk::ClusterTextColor)));
  const int scale = m_paper ? kPrintScale : 1;
  const GMargins& cm = m_metrics.cluster_margins;
  int x = rect.left + cm.left;
  if (c->openable) {
    // A button state set through set_button_image wins over the open or closed picture, for that
    // one line.
    const int image = m_button_line == line ? m_button_image
                      : c->open             ? kButtonOpen
                                            : kButtonClosed;
    DrawClusterButton(rect, image, selected);
    x += GroupButtonImages().image_size().width() * scale + cm.right;
  }
  Measurer& measurer = m_canvas.measurer();
  const int height = measurer.line_height(sk::ClusterFont);
  // Text is aligned to the bottom: with bottom 40, margin 2 and line height 15 it starts at 23.
  const int y = rect.bottom - m_metrics.val_margins.bottom - height;
  const int field = c->set != nullptr ? c->set->value() : -1;
  CKDTValViewer* viewer = m_grid.GetCaptionViewer(c->caption_viewer);
  const ClusterCaption caption = MakeClusterCaption(
      *c, m_grid.doc().GetColumnCaption(field), viewer, m_texts);
  // x moves on by the full text width even when the box is cut at the right edge. With x 90, right
  // edge 100 and width 30, the text is cut at 100 and x becomes 120, so the count after it is not
  // drawn.
  auto draw = [&](const std::string& text) {
    if (text.empty() || x >= rect.right) return;
    const int w = measurer.advance(sk::ClusterFont, text);
    m_canvas.draw_text({x, y, std::min(rect.right, x + w + 1), y + height},
                       text, kTfSingleLine | kTfNoPrefix);
    x += w;
  };
  draw(caption.head);
  if (caption.value != nullptr && viewer != nullptr) {
    // Measured with a very large limit, so the value takes its natural width and the count follows
    // right behind it.
    const GSize size = viewer->MeasureValue(caption.value, nullptr, 0x3FFF,
                                            m_metrics, measurer);
    const GRect box{x, rect.top, x + size.cx, rect.bottom};
    viewer->DrawValue(caption.value, nullptr, 0, box, m_metrics, m_canvas);
    x += size.cx;
  }
  draw(caption.count);
  m_canvas.set_font(saved_font);
  DrawHorizontalRule(sk::ClusterPen, rect);
  if (!m_paper && m_focused && m_grid.selection().focus_line() == line)
    DrawFocusRect(m_painter, ToQRect(rect));
}

void GridPainter::DrawDropMarker(int cell_left, int y) {
  const QPoint offset = DropMarkerOffset();
  DropMarkerImage().draw(m_painter, 0, cell_left - offset.x(), y - offset.y());
}

void GridPainter::DrawSizingLine(int x, int height) {
  DrawPenLineV(m_painter, m_style.get_pen(sk::SizingPen), x, 0, height);
}

// An index outside the columns draws nothing, which covers a focus that points past the segments
// given to set_columns.
void GridPainter::DrawColumnFocus(int vield, int top, int bottom) {
  if (vield < 0 || vield >= static_cast<int>(m_columns.size())) return;
  const ColumnSegment& s = m_columns[static_cast<size_t>(vield)];
  DrawFocusRect(m_painter, QRect(s.pos, top, s.width, bottom - top));
}

// Copies position and width from the grid's layout, so the layout must be up to date;
// PaintGridLines sees to that first.
std::vector<ColumnSegment> ScreenColumns(const CKDGrid& g) {
  std::vector<ColumnSegment> columns;
  columns.reserve(g.layout().columns.segments().size());
  for (const LayoutStrip::Segment& s : g.layout().columns.segments())
    columns.push_back({s.pos, s.width});
  return columns;
}

int PaintGridLines(CKDGrid& g, QPainter& p, CStyleBox& style,
                   const StyleMetrics& metrics, const CaptionTexts& texts,
                   const QRect& clip, bool focused, int button_line,
                   int button_image, int sizing_x) {
  // The page, the offset and the column segments are results of the layout, so they are read after
  // it has run.
  if (g.invalid_flags() != 0) g.Layout();
  const CKDGPage* page = g.current_page();
  const int offset = g.horizontal_offset();
  int drawn = 0;
  p.save();
  // From here on drawing is in content coordinates, hence the clip is moved the other way: with
  // offset 50, a clip starting at 0 becomes one starting at 50. Vertical positions are not
  // shifted.
  p.translate(-offset, 0);
  GridPainter painter(g, p, style, metrics, texts);
  painter.set_columns(ScreenColumns(g));
  const GRect content{clip.left() + offset, clip.top(),
                      clip.left() + clip.width() + offset,
                      clip.top() + clip.height()};
  painter.set_clip(content);
  // Replaces the focus state the constructor took from the grid, so the caller's view decides the
  // selection colours.
  painter.set_focused(focused);
  if (button_line >= 0) painter.set_button_image(button_line, button_image);
  // Done once before the loop, since the rows ask for revision colours cell by cell in
  // DrawCellValue.
  g.paint_state().ResetRevisionCache();
  if (page != nullptr) {
    const auto& segments = page->strip.segments();
    for (size_t i = 0; i < segments.size(); ++i) {
      const int line = page->first_line + static_cast<int>(i);
      const GRect rect{0, segments[i].pos, g.total_width(),
                       segments[i].pos + segments[i].width +
                           g.GetLinePenWidth(line)};
      if (!rect.intersects(content)) continue;
      painter.DrawLine(line, rect);
      ++drawn;
    }
  }
  if (g.selection().focus_line() < 0 && g.selection().focus_vield() >= 0 && focused)
    painter.DrawColumnFocus(g.selection().focus_vield(), g.layout().lines_rect.top, 0x7FFF);
  // Still under the shift, so sizing_x counts from the content's left edge: with offset 50, 200
  // appears at 150. A negative value means no column is being sized.
  if (sizing_x >= 0) painter.DrawSizingLine(sizing_x, 0x7FFF);
  p.restore();
  // The number of lines that met the clip and were handed to DrawLine.
  return drawn;
}
