/*
 * Puts a CKDGrid into a Qt scroll area and stands between the two. Qt's paint, mouse, key, focus
 * and scroll events become calls on the grid, usually inside RunGuarded, and the grid calls back
 * into the same object to repaint, scroll, set the bars, show tips and ask questions. A style
 * change runs through ApplyStyle, which brings metrics, texts, editors and header into line with
 * m_style. Some callbacks can come while the grid is still being built, so they test for members
 * not yet set. Once OnDestroy has set m_destroyed, painting, sizing and work still queued on the
 * event loop do nothing.
 */
#include "client/kd/grid/GridWidget.h"

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

#include "client/kd/base/ErrorCodes.h"
#include "client/kd/ui/Backstop.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/ui/DragScroller.h"
#include "client/kd/ui/ErrorBox.h"
#include "client/kd/ui/KDMessageBox.h"
#include "client/kd/ui/PaletteColours.h"
#include "client/kd/ui/WndHelpers.h"
#include "client/kd/grid/GridAccessible.h"
#include "client/kd/grid/model/GridCommands.h"
#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/grid/KDDragThing.h"
#include "client/kd/grid/KDGridEditors.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/KDGridTipCtrl.h"
#include "client/kd/grid/OriginScroller.h"
#include "client/kd/grid/QtGridSeams.h"
#include "client/kd/res/string_ids_gridpaint.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "core/tls.h"
#include "platform/MenuRealize.h"

namespace {

constexpr int kCommandDelete = 278;
constexpr int kSoundDropEnd = 265;
constexpr int kSoundDropStart = 266;
// Holds only the end mark, so a style derived with it is given no indices.
const int kNoIndices[] = {kStyleIndexEnd};

}  // namespace

// ---------------------------------------------------------------- measurer

void StyleMeasurer::Reset(CStyleBox& style) {
  // The measurer for the old style is dropped whole and a new one built. The forwarding methods
  // below use m_inner without a test, so Reset has to run before anything is measured. The grid is
  // handed the outer object, which stays the same across style changes.
  m_inner = std::make_unique<QtMeasurer>(style);
}
GSize StyleMeasurer::text_box(int font, std::string_view text, int width,
                              unsigned flags) {
  return m_inner->text_box(font, text, width, flags);
}
int StyleMeasurer::line_height(int font) { return m_inner->line_height(font); }
int StyleMeasurer::avg_char_width(int font) {
  return m_inner->avg_char_width(font);
}
int StyleMeasurer::advance(int font, std::string_view text) {
  return m_inner->advance(font, text);
}

int StyleMeasurer::piece_workers(size_t items) { return m_inner->piece_workers(items); }
bool StyleMeasurer::measure_pieces(size_t items, const std::vector<int>& fonts, const Piece& piece,
                                   const std::function<bool()>& go_on) {
  return m_inner->measure_pieces(items, fonts, piece, go_on);
}
std::string StyleMeasurer::font_identity(int font) {
  return m_inner->font_identity(font);
}
GSize StyleMeasurer::image_size(std::string_view name) {
  return m_inner->image_size(name);
}

// A key with no code of its own is shifted by kGridKeyOther rather than folded into one value, so
// two different Qt keys still give two different numbers to the key mapper.
int GridKeyFromQt(int key) {
  switch (key) {
    case Qt::Key_Left: return kGridKeyLeft;
    case Qt::Key_Right: return kGridKeyRight;
    case Qt::Key_Up: return kGridKeyUp;
    case Qt::Key_Down: return kGridKeyDown;
    case Qt::Key_PageUp: return kGridKeyPageUp;
    case Qt::Key_PageDown: return kGridKeyPageDown;
    case Qt::Key_Home: return kGridKeyHome;
    case Qt::Key_End: return kGridKeyEnd;
    case Qt::Key_Tab: return kGridKeyTab;
    case Qt::Key_Backtab: return kGridKeyBacktab;
    default: return kGridKeyOther + key;
  }
}

// ---------------------------------------------------------------- window

GridWidget::GridWidget(GridDoc& doc, QWidget* parent, const GridFactory& make)
    : QAbstractScrollArea(parent), m_doc(doc) {
  // A name for accessibility and the journeys' tooling.
  setObjectName(QStringLiteral("grid"));
  InstallGridAccessibility();
  // Started before the grid is made, since the grid gets its time from NowMs, which reads this
  // clock.
  m_clock.start();
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the viewport before a paint, which avoids flicker but means that PaintGrid
  // has to cover the whole clip: whatever it leaves out keeps its old pixels.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  // Without tracking, Qt sends mouse moves only while a button is held, and hover, tips and cursor
  // shapes would not follow a free pointer.
  viewport()->setMouseTracking(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  // A style before the grid: the grid's metrics start from it.
  CStyleBox* base = CStyleBox::get_style("disp-default", kStyleListDisplay);
  // A missing default style is recorded as an error and replaced by a plain CStyleBox, because the
  // lines below and ApplyStyle use m_style without testing it.
  if (base == nullptr) {
    add_error(kErrUnknownStyle, "disp-default");
    m_style.reset(new CStyleBox());
  } else {
    // The widget owns this derived style. Later changes, such as a font from ChooseListFont or a
    // colour from SetClusterFillColor, are written to it and not to the named base.
    m_style.reset(CStyleBox::derive(base, kNoIndices));
  }
  m_metrics = StyleMetricsFrom(*m_style, true);
  m_measurer.Reset(*m_style);
  m_texts = CaptionTexts::Load(*m_style);
  // The constructor of the grid may already call back into this widget, at a time when m_grid,
  // m_tip and m_header are still null. That is why SetScrollBar, InvalidateLines, ShowTip and
  // PlaceHeader test them.
  m_grid = make ? make(doc, *this, m_measurer, m_metrics)
                : std::make_unique<CKDGrid>(doc, *this, m_measurer, m_metrics);
  m_tip = new CKDGridTipCtrl(*m_grid, this);
  m_scroller = std::make_unique<CDragscroller>();
  // A timeout means that the mouse was held still for kHoverMs: mouseMoveEvent restarts a running
  // timer, so while the pointer keeps moving the shot is put off.
  m_hover_timer.setSingleShot(true);
  QObject::connect(&m_hover_timer, &QTimer::timeout, this, [this] {
    RunGuarded([&] { m_grid->mouse().OnMouseHover(); });
  });

  m_editors = std::make_unique<QtEditorFactory>(viewport(),
                                                EditorLookFrom(*m_style));
  // An Undo the editor cannot take itself is the document's.
  m_editors->SetDocumentUndo([this] {
    // Goes straight to the grid's commands, whereas the paste below passes through RunCommand and
    // so through m_command when one is set.
    RunGuarded([&] { m_grid->commands().RunCommand(gcmd::kEditUndo); });
    ReportPendingErrors();
  });
  m_editors->SetGridPaste([this] { RunCommand(gcmd::kEditPaste); });
  m_editors->SetErrorReporter([this] { ReportPendingErrors(); });
  m_grid->edit().set_factory(m_editors.get());
  m_header = new CKDGHeader(*m_grid, viewport());
  m_header->set_listener(this);
  m_drag_thing = new CKDDragThing(viewport());
  m_origin = new OriginScroller(
      viewport(),
      [this](int delta) {
        RunGuarded([&] { m_grid->ScrollToLine(m_grid->first_line() + delta); });
      });

  // Qt sends actionTriggered after it has moved the slider position but before the value follows.
  // The step is taken here in grid lines, and setSliderPosition then puts in the line the grid
  // really reached, so Qt's own step is not applied as well.
  QObject::connect(verticalScrollBar(), &QAbstractSlider::actionTriggered,
                   this, [this](int action) {
                     int code = -1;
                     switch (action) {
                       case QAbstractSlider::SliderSingleStepAdd: code = kScrollLineDown; break;
                       case QAbstractSlider::SliderSingleStepSub: code = kScrollLineUp; break;
                       case QAbstractSlider::SliderPageStepAdd: code = kScrollPageDown; break;
                       case QAbstractSlider::SliderPageStepSub: code = kScrollPageUp; break;
                       case QAbstractSlider::SliderToMinimum: code = kScrollTop; break;
                       case QAbstractSlider::SliderToMaximum: code = kScrollBottom; break;
                       // A slider dragged by hand ends here and is handled by valueChanged below,
                       // which carries the position.
                       default: return;
                     }
                     RunGuarded([&] { OnVScroll(code); });
                     verticalScrollBar()->setSliderPosition(m_grid->first_line());
                     FollowDrag();
                   });
  QObject::connect(verticalScrollBar(), &QAbstractSlider::valueChanged, this,
                   [this](int value) {
                     // Set while SetScrollBar writes the grid's own position into the bar. Without
                     // this test that write would come back as a scroll request.
                     if (m_setting_bars) return;
                     RunGuarded([&] { OnVScroll(kScrollThumb, value); });
                   });
  QObject::connect(horizontalScrollBar(), &QAbstractSlider::valueChanged, this,
                   [this](int value) {
                     if (m_setting_bars) return;
                     RunGuarded([&] { m_grid->SetHorizontalOffset(value); });
                     FollowDrag();
                   });
  // Comes last because ApplyStyle uses m_header without a test and passes the editor look on to
  // m_editors, so both must exist by now.
  ApplyStyle();
}

GridWidget::~GridWidget() {
  // A window going away takes no focus back from its editor.
  setFocusPolicy(Qt::NoFocus);
  // The view is exported while the grid and its header still stand. It also sets m_destroyed,
  // which stops any paint or resize that the teardown below brings about.
  OnDestroy();
  // The header and the scroller are children: gone before the grid.
  delete m_header;
  // The grid outlives the header by a little, being a member. Callbacks such as InvalidateAll and
  // InvalidateHeaderItem test for null, so one made in that time finds no dangling pointer.
  m_header = nullptr;
  delete m_origin;
  m_origin = nullptr;
  delete m_drag_thing;
  m_drag_thing = nullptr;
}

bool GridWidget::RunGuarded(const std::function<void()>& fn) {
  // The leading colons pick the free function, which gets this widget as its window; without them
  // the method would call itself without end.
  return ::RunGuarded(this, fn);
}

// When m_command is set it gets every id in place of the grid's own commands, so it has to pass on
// what it does not handle. If the guarded call breaks off, the answer stays false; pending errors
// are shown either way.
bool GridWidget::RunCommand(int id) {
  bool handled = false;
  RunGuarded([&] { handled = m_command ? m_command(id) : m_grid->commands().RunCommand(id); });
  ReportPendingErrors();
  return handled;
}

void GridWidget::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
  // Tells keyPressEvent that this Menu key has already opened its menu. A menu opened with the
  // mouse clears the mark, so it cannot swallow a later Menu key.
  m_menu_key_seen = keyboard;
  OnContextMenu(keyboard ? QPoint(-1, -1) : viewport()->mapFromGlobal(event->globalPos()));
}

// Takes a viewport point, or (-1, -1) for a menu asked for by keyboard. The menu is built inside
// the guard but shown and run outside it, and a failure or an empty menu ends the call before
// anything appears.
void GridWidget::OnContextMenu(const QPoint& asked) {
  MenuModel menu;
  bool column_menu = false;
  QPoint point = asked;
  const bool keyboard = point == QPoint(-1, -1);
  const bool ok = RunGuarded([&] {
    // The edit ends first, so the menu and the focus rectangle are taken from the grid as it is
    // after the commit.
    m_grid->EndEdit();
    if (keyboard) point = KeyboardMenuPoint();
    const QPoint in_header = m_header->mapFrom(viewport(), point);
    if (!keyboard && m_header->isVisible() && m_header->rect().contains(in_header)) {
      int item = -1;
      // A click in the header beside its items leaves the menu empty, and the test after the guard
      // then shows nothing.
      if (!m_header->HitTestItem(in_header, item) || item < 0 || item >= m_grid->VieldCount())
        return;
      // A column already in the selection keeps it, so a menu command can act on several columns;
      // any other column is selected first, with Ctrl and Shift taken into account.
      if (!m_grid->selection().columns().test(item)) m_grid->selection().SelectColumnsTo(item, SelectModifiers());
      menu = m_grid->BuildVieldMenu();
      column_menu = true;
    } else {
      m_grid->BuildCellContextMenu(menu);
    }
  });
  if (!ok || menu.empty()) return;
  const QPoint global = viewport()->mapToGlobal(point);
  int id = 0;
  if (m_popup) {
    id = m_popup(menu, global);
  } else {
    QMenu popup(this);
    realize(menu, &popup);
    id = menu_action_id(popup.exec(global));
  }
  if (id != 0) RunCommand(id);
  // The column menu's selection goes once its command has run.
  if (column_menu) PostClearSelection();
}

QPoint GridWidget::KeyboardMenuPoint() const {
  // At the focus cell (or line), below the header; the lines' top left
  // when there is none or it is out of view.
  CKDGrid& g = *m_grid;
  const QPoint top_left(10, m_metrics.header_height + 10);
  GRect r;
  const bool shown =
      g.selection().focus_line() >= 0 &&
      (g.selection().focus_vield() >= 0 ? g.GetCellRect(g.selection().focus_line(), g.selection().focus_vield(), r)
                            : g.GetLineRect(g.selection().focus_line(), r));
  if (!shown) return top_left;
  // The cell is cut to the part in view below the header, so the menu opens on something the user
  // can see even when the cell is half scrolled away.
  const QRect cell = ToQRect(r).intersected(
      viewport()->rect().adjusted(0, m_metrics.header_height, 0, 0));
  if (cell.isEmpty()) return top_left;
  // Half the width, but at most 20 pixels in: a cell 30 wide at x 100 gives 115, one 200 wide
  // gives 120. Vertically it is the middle of the visible part.
  return QPoint(cell.left() + std::min(cell.width() / 2, 20),
                cell.top() + cell.height() / 2);
}

bool GridWidget::ApplyStyleByName(const std::string& name) {
  CStyleBox* base = CStyleBox::get_style(name, kStyleListDisplay);
  // An unknown name leaves the present style in use. The error is added here but not shown here.
  if (base == nullptr) {
    add_error(kErrUnknownStyle, name.c_str());
    return false;
  }
  m_style.reset(CStyleBox::derive(base, kNoIndices));
  ApplyStyle();
  return true;
}

// Order matters. The palette is worked into the style first, because metrics, measurer, texts and
// looks are all read from it. The grid gets the button size before the new metrics, and the header
// gets the style before its sort images are asked for their width. Call it after any change to
// m_style, or the grid goes on with the old measures.
void GridWidget::ApplyStyle() {
  AdaptGridStyle(*m_style, palette());
  m_metrics = StyleMetricsFrom(*m_style, true);
  m_measurer.Reset(*m_style);
  m_texts = CaptionTexts::Load(*m_style);
  CKDGrid::ClusterDateFormats formats{
      m_style->get_string(sk::QuarterClusterFmt),
      m_style->get_string(sk::MonthClusterFmt),
      m_style->get_string(sk::WeekClusterFmt)};
  const QSize button = GroupButtonImages().image_size();
  m_grid->SetClusterButtonSize({button.width(), button.height()});
  m_grid->ApplyStyle(&m_metrics, &formats);
  if (m_editors) m_editors->SetLook(EditorLookFrom(*m_style));
  m_grid->TouchAllVields();
  m_header->set_style(m_style.get());
  m_grid->SetSortMarkWidth(m_header->sort_images().image_size().width());
  viewport()->update();
}

// True also while a child, such as an open cell editor, holds the focus, so the grid does not look
// inactive during an edit. Focus on the grid itself is not tested here: focusInEvent sets the
// active flag for that.
bool GridWidget::IsActive() const {
  if (m_grid->paint_state().active()) return true;
  const QWidget* focus = QApplication::focusWidget();
  return focus != nullptr && focus != this && isAncestorOf(focus);
}

void GridWidget::SetActive(bool active) { m_grid->SetActive(active); }

int GridWidget::GetFirstSelectedVield() {
  // The marked flags read below are brought up to date with the selection first. Without a marked
  // vield the answer is -1.
  m_grid->SyncVieldSelection();
  for (int v = 0; v < m_grid->VieldCount(); ++v)
    if (m_grid->GetVield(v).marked) return v;
  return -1;
}

void GridWidget::OnDestroy() {
  if (m_destroyed) return;
  // Set before the export, so a second call, such as the one from the destructor after an earlier
  // one, neither exports nor logs again.
  m_destroyed = true;
  ElementTree* view = m_view_element ? m_view_element() : nullptr;
  if (view == nullptr) {
    thread_log() << "kd: " << "no document to save view for CKDGrid" << "\n";
    return;
  }
  RunGuarded([&] { m_grid->ExportTree(view); });
}

void GridWidget::OnOpenEditorMessage() {
  RunGuarded([&] {
    const int vield = m_grid->NextEditableVield(0, 1, true);
    if (vield >= 0) m_grid->OpenEditor(0, vield);
  });
}

void GridWidget::PostProcessAnnouncements() {
  // The queue is tested when the event loop gets here, not when the work is posted: MoveFocus, for
  // one, may have worked it off in the meantime.
  post([this] {
    if (m_grid->QueuedAnnouncements() > 0) m_grid->ProcessAnnouncements();
  });
}

void GridWidget::PostClearSelection() {
  post([this] { m_grid->selection().ClearSelections(); });
}

// A negative image takes the button away. Both the line that had it and the line that gets it are
// repainted, so no old picture is left behind. It uses repaint rather than update so that the
// picture is on the screen before ShowClusterButton starts to count its time.
void GridWidget::DrawClusterButton(int line, int image) {
  const int old = m_button_line;
  m_button_line = image < 0 ? -1 : line;
  m_button_image = image;
  // The box holds content x and a y measured from the top of the line, hence the scroll offset
  // taken off below and the line's top added.
  const GRect& box = m_grid->cluster_button_box();
  for (const int l : {old, line}) {
    GRect r;
    if (l >= 0 && m_grid->GetLineRect(l, r))
      viewport()->repaint(QRect(box.left - m_grid->horizontal_offset(),
                                r.top + box.top, box.width(), box.height()));
  }
}

// ---------------------------------------------------------------- painting

void GridWidget::PaintGrid(QPainter& p, const QRect& clip) {
  m_stats.lines += PaintGridLines(*m_grid, p, *m_style, m_metrics, m_texts,
                                  clip, IsActive(), m_button_line,
                                  m_button_image, m_sizing_x);
  GPoint at;
  // Drawn after the lines so that it lies on top of them. Its x is a content position and is
  // shifted by the horizontal offset; its y is used as it comes.
  if (m_grid->row_drag().GetDropMarker(at)) {
    const QPoint offset = DropMarkerOffset();
    DropMarkerImage().draw(p, 0, at.x - m_grid->horizontal_offset() - offset.x(),
                           at.y - offset.y());
  }
}

void GridWidget::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  const QRect clip = event->rect();
  if (m_destroyed) return;  // a closing window draws no document
  ++m_stats.paints;
  m_stats.region += event->region();
  RunGuarded([&] { PaintGrid(p, clip); });
  if (m_grid->show_redraw_area()) {
    // Each repainted area tinted and numbered, so the repaints show.
    p.fillRect(clip, QColor(0xC0, 0xC0, 0xFF, 90));
    p.setPen(Qt::black);
    p.drawText(clip.left() + 10, clip.top() + 10 + p.fontMetrics().ascent(),
               QStringLiteral("#%1").arg(m_grid->paint_state().NextPaintNumber()));
  }
}

// ---------------------------------------------------------------- size, scrolling

void GridWidget::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (m_destroyed) return;
  RunGuarded([&] { OnSize(viewport()->width(), viewport()->height()); });
}

// Keeps the columns sensible as the window changes. Growing first uses up the columns hidden on
// the right, then scrolls back to the left; auto fit is switched on when the columns come to fill
// the window or just stop fitting in it. The old size must be read before SetClientSize overwrites
// it.
void GridWidget::OnSize(int width, int height) {
  CKDGrid& g = *m_grid;
  const int old_width = g.client_width();
  const int old_height = g.client_height();
  if (width <= 0 || height <= 0 || isMinimized() || g.VieldCount() == 0) {
    g.SetClientSize(std::max(0, width), std::max(0, height));
    // The header takes the width now: the vields that come later (a list
    // being opened) bring no resize of their own.
    if (width != old_width)
      PlaceHeader(-g.horizontal_offset(), g.horizontal_offset() + std::max(0, width),
                  m_metrics.header_height);
    return;
  }
  // The content width read next is only valid after a layout, so an outstanding one is done now.
  if (g.invalid_flags() & CKDGrid::kInvalidLayout) g.Layout();
  const int content = g.layout().columns.pos();
  const int offset = g.horizontal_offset();
  g.SetClientSize(width, height);
  if (width != old_width) {
    if (g.auto_fit()) g.FitVields(2);
    if (width > old_width) {
      // What lies hidden to the right of the old window. Content 900, offset 100 and old width 500
      // give 900 - 100 - 500 - 1 = 299.
      const int hidden = std::max(0, content - offset - old_width - 1);
      const int growth = width - old_width;
      // The window grew by more than was hidden, so the rest is taken from the left. With 299
      // hidden and a growth of 350 the offset goes from 100 to 49; with a growth of 500 it would
      // go below zero and is held at 0.
      if (hidden < growth) {
        const int new_offset = std::max(0, offset - (growth - hidden));
        g.Layout();
        g.SetHorizontalOffset(new_offset);
        // Everything is in view now, though part of it was scrolled away or hidden before, so from
        // here on the columns stretch with the window.
        if (g.horizontal_offset() == 0 && (offset > 0 || hidden > 0) &&
            !g.auto_fit()) {
          g.set_auto_fit(true);
          g.FitVields(2);
        }
      }
    } else if (!(offset > 0 || content >= old_width || content < width)) {
      // Reached when nothing was scrolled, the content left room in the old width and no longer
      // does in the new one. Content 480 going from 500 to 450 turns auto fit on; content 440
      // still fits and is left as it is.
      g.set_auto_fit(true);
      g.FitVields(2);
    }
    g.Invalidate(CKDGrid::kInvalidLines | CKDGrid::kInvalidLayout);
    // The header is shifted left with the content and made wider by the same amount. Offset 100
    // and width 500 give x -100 and width 600, so its right edge still meets the window's at 500.
    PlaceHeader(-g.horizontal_offset(), g.horizontal_offset() + width,
                m_metrics.header_height);
  }
  if (height != old_height) {
    g.Invalidate(CKDGrid::kInvalidLines);
    g.Layout();
    const int first = g.first_line();
    g.ScrollToLine(first);
    viewport()->update();
  }
}

void GridWidget::scrollContentsBy(int, int) {
  // The grid scrolls itself (ScrollLines).
}

void GridWidget::OnVScroll(int code, int position) {
  CKDGrid& g = *m_grid;
  const int first = g.first_line();
  const int last = g.last_line();
  int target = first;
  switch (code) {
    case kScrollLineUp: target = first - 1; break;
    case kScrollLineDown: target = first + 1; break;
    case kScrollPageUp: target = 2 * first - last; break;
    case kScrollPageDown: target = last; break;
    case kScrollThumb: target = position; break;
    case kScrollTop: target = 0; break;
    case kScrollBottom: target = g.LineCount() + 1; break;
    default: return;
  }
  g.ScrollToLine(std::max(0, target));
}

void GridWidget::wheelEvent(QWheelEvent* event) {
  event->accept();
  RunGuarded([&] {
    const int lines = m_grid->paint_state().TakeWheelLines(event->angleDelta().y());
    if (lines != 0) m_grid->ScrollToLine(std::max(0, m_grid->first_line() + lines));
  });
}

// ---------------------------------------------------------------- mouse

int GridWidget::MouseModifiers(Qt::KeyboardModifiers m) {
  return (m & Qt::ControlModifier ? CKDGrid::kModCtrl : 0) |
         (m & Qt::ShiftModifier ? CKDGrid::kModShift : 0);
}

bool GridWidget::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Leave) {
    // RetrackHoverLater tests this mark. Without it a scroll after the pointer has left would
    // hover the line under its last known point.
    m_mouse_inside = false;
    RunGuarded([&] { m_grid->mouse().OnMouseLeave(); });
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void GridWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  const int mods = MouseModifiers(event->modifiers());
  m_mouse_point = p;
  event->accept();
  switch (event->button()) {
    case Qt::MiddleButton:
      OnMButtonDown(p);
      return;
    case Qt::LeftButton: {
      // The grid answers whether this press may turn into a drag. If so, mouseMoveEvent holds back
      // the moves until the pointer has gone far enough from m_press_point.
      bool detect = false;
      RunGuarded([&] { detect = m_grid->mouse().OnLButtonDown(p.x(), p.y(), mods); });
      m_detecting = detect;
      m_press_point = p;
      ReportPendingErrors();
      return;
    }
    case Qt::RightButton:
      RunGuarded([&] { m_grid->mouse().OnRButtonDown(p.x(), p.y(), mods); });
      ReportPendingErrors();
      return;
    default:
      QAbstractScrollArea::mousePressEvent(event);
  }
}

void GridWidget::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  const QPoint p = event->position().toPoint();
  m_mouse_point = p;
  m_mouse_inside = true;
  // Only a running timer is restarted; starting one is left to TrackHover and RetrackHoverLater.
  if (m_hover_timer.isActive()) m_hover_timer.start(kHoverMs);
  if (m_detecting) {
    // The button is up although no release was seen here, so the wait for a drag is over and the
    // move counts as a plain one.
    if (!(event->buttons() & Qt::LeftButton)) {
      m_detecting = false;
    } else if ((p - m_press_point).manhattanLength() >=
               QApplication::startDragDistance()) {
      m_detecting = false;
      // The drag is reported at the point of the press, not where the pointer is now, so it takes
      // hold of what was pressed. The code then goes on to OnMouseMove, which brings the grid to
      // the present point.
      RunGuarded([&] {
        m_grid->mouse().OnDragDetected(m_press_point.x(), m_press_point.y());
      });
    } else {
      return;
    }
  }
  const int mods = MouseModifiers(event->modifiers());
  RunGuarded([&] { m_grid->mouse().OnMouseMove(p.x(), p.y(), mods); });
}

void GridWidget::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  m_detecting = false;
  RunGuarded([&] { m_grid->mouse().OnLButtonUp(); });
  ReportPendingErrors();
}

void GridWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  const QPoint p = event->position().toPoint();
  const int mods = MouseModifiers(event->modifiers());
  RunGuarded([&] { m_grid->mouse().OnLButtonDblClk(p.x(), p.y(), mods); });
  ReportPendingErrors();
}

void GridWidget::FollowDrag() {
  // The range or the dragged row follows the lines scrolling under a
  // mouse held still.
  if (m_grid->mouse().mode() == 0) return;
  const int mods = MouseModifiers(QGuiApplication::keyboardModifiers());
  RunGuarded([&] {
    m_grid->mouse().OnMouseMove(m_mouse_point.x(), m_mouse_point.y(), mods);
  });
}

// Pressing or letting go of Shift or Ctrl brings no mouse move, so the cursor is worked out again
// for the place last hovered, with the modifiers passed in.
void GridWidget::RefreshCursor(Qt::KeyboardModifiers modifiers) {
  CKDGrid& g = *m_grid;
  g.mouse().UpdateCursor(g.paint_state().hover().line, g.paint_state().hover().vield, g.paint_state().hover().part,
                 MouseModifiers(modifiers));
}

void GridWidget::SetCursor(int shape) {
  viewport()->setCursor(GridCursorFor(shape));
}

void GridWidget::ShowTip(const std::string& text, const GRect&) {
  if (m_tip == nullptr) return;  // the grid's constructor
  if (text.empty()) {
    m_tip->HideTip();
  } else {
    m_tip->ShowTip(text, true);
  }
}

void GridWidget::TrackHover(bool on) {
  if (on) {
    m_hover_timer.start(kHoverMs);
  } else {
    m_hover_timer.stop();
  }
}

void GridWidget::StartDragScroll(const GRect& area) {
  m_scroller->Start(this, ToQRect(area));
}

void GridWidget::TrackDragScroll(int x, int y) { m_scroller->Track(x, y); }

void GridWidget::StopDragScroll() { m_scroller->Stop(); }

void GridWidget::OnMButtonDown(const QPoint& point) { m_origin->Start(point); }

// ---------------------------------------------------------------- keys, focus

bool GridWidget::event(QEvent* e) {
  // A new desktop palette: the colours follow it.
  if (e->type() == QEvent::PaletteChange && m_style != nullptr) ApplyStyle();
  // Tab moves between vields, not out of the grid.
  if (e->type() == QEvent::KeyPress) {
    // QWidget::event would use Tab to move the focus before keyPressEvent saw it, so both Tab keys
    // are passed on from here.
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
      // With no cell to move among (an empty list) Tab is no trap: it
      // leaves for the head.
      if (m_grid->selection().focus_line() < 0 && m_grid->LineCount() == 0 &&
          (k->modifiers() & Qt::ControlModifier) == 0) {
        k->accept();
        FocusOtherPane();
        return true;
      }
      keyPressEvent(k);
      return true;
    }
  }
  return QAbstractScrollArea::event(e);
}

void GridWidget::keyPressEvent(QKeyEvent* event) {
  event->accept();
  const bool menu_key = event->key() == Qt::Key_Menu ||
                        (event->key() == Qt::Key_F10 &&
                         (event->modifiers() & Qt::ShiftModifier));
  if (menu_key) {
    // Under X the Menu key comes as a context menu event first; its key
    // press then opens nothing more.
    if (event->key() == Qt::Key_Menu && m_menu_key_seen) {
      m_menu_key_seen = false;
      return;
    }
    OnContextMenu(QPoint(-1, -1));
    return;
  }
  RunGuarded([&] { OnKeyDown(event->key(), event->modifiers(), event->text()); });
}

int GridWidget::FocusEditVield() {
  CKDGrid& g = *m_grid;
  // A row chosen from the margin edits in the edit column.
  return g.selection().focus_vield() >= 0 ? g.selection().focus_vield() : g.edit().EditColumn();
}

// Opens an editor on the focus cell. The answer is read from the grid afterwards, since asking for
// an editor does not mean that the cell accepts one.
bool GridWidget::OpenFocusEditor() {
  CKDGrid& g = *m_grid;
  if (g.selection().focus_line() < 0) return false;
  const int vield = FocusEditVield();
  if (vield < 0) return false;
  g.OpenEditor(g.selection().focus_line(), vield);
  return g.edit().editor() != nullptr;
}

// False means that Enter was not used up, and OnKeyDown then opens the selected rows: this is so
// without cell selection, without a focus line and on a cluster line. It is true even when the
// move down finds no further line.
bool GridWidget::EnterOnFocusCell() {
  CKDGrid& g = *m_grid;
  if (!g.AllowsCellSelection() || g.selection().focus_line() < 0 ||
      g.GetClusterLine(g.selection().focus_line()) != nullptr)
    return false;
  // As in a spreadsheet: an editable cell opens for typing, with the caret
  // after its text; any other goes on to the line below.
  if (OpenFocusEditor()) {
    if (g.edit().editor()->IsTextEditor()) g.EditorCaretToEnd();
  } else {
    MoveFocus(kNavDown, false, false);
  }
  return true;
}

void GridWidget::keyReleaseEvent(QKeyEvent* event) {
  event->accept();
  OnKeyUp(event->key(), event->modifiers());
}

void GridWidget::OnKeyUp(int key, Qt::KeyboardModifiers modifiers) {
  // Platforms differ on whether the key's own modifier comes with it.
  if (key == Qt::Key_Shift)
    RunGuarded([&] { RefreshCursor(modifiers & ~Qt::ShiftModifier); });
  if (key == Qt::Key_Control)
    RunGuarded([&] { RefreshCursor(modifiers & ~Qt::ControlModifier); });
}

// Space passes -1 whichever way the cluster stands, keypad plus passes 1 to a closed one and
// keypad minus 0 to an open one. A plus on an open cluster is not used up and goes on to the
// navigation keys.
bool GridWidget::HandleGroupKey(int key, Qt::KeyboardModifiers modifiers) {
  CKDGrid& g = *m_grid;
  const int line = g.selection().focus_line();
  const CKDGLineCluster* c = g.GetClusterLine(line);
  if (c == nullptr || !c->openable) return false;
  const bool keypad = modifiers & Qt::KeypadModifier;
  int how = 0;
  if (key == Qt::Key_Space) {
    how = -1;
  } else if (keypad && key == Qt::Key_Plus && !c->open) {
    how = 1;
  } else if (keypad && key == Qt::Key_Minus && c->open) {
    how = 0;
  } else {
    return false;
  }
  g.OpenCluster(line, how, kButtonKeyTurn);
  return true;
}

// Keys are tried in a fixed order: those with a meaning of their own, then typed characters, then
// scrolling when nothing has the focus, then cluster keys, then navigation. A step that takes the
// key returns, so moving one changes which meaning wins.
void GridWidget::OnKeyDown(int key, Qt::KeyboardModifiers modifiers,
                           const QString& text) {
  CKDGrid& g = *m_grid;
  KeyMapper& mapper = grid_key_mapper();
  const bool ctrl = modifiers & Qt::ControlModifier;
  const bool shift = modifiers & Qt::ShiftModifier;
  const int gkey = GridKeyFromQt(key);
  // Told of every key that gets here, before any branch can return, as the mapper is given the
  // time of the press along with the double click interval.
  mapper.NoteKeyDown(gkey, NowMs(),
                     QGuiApplication::styleHints()->mouseDoubleClickInterval());
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (EnterOnFocusCell()) return;
      g.OpenSelectedRows();
      ReportPendingErrors();
      return;
    case Qt::Key_Shift:
      RefreshCursor(modifiers | Qt::ShiftModifier);
      return;
    case Qt::Key_Control:
      RefreshCursor(modifiers | Qt::ControlModifier);
      return;
    case Qt::Key_Escape:
      // The m_escape hook is asked first and can take the key. Otherwise a mouse action in mode 1
      // is cancelled and the selection kept; only without one is the selection cleared, together
      // with its anchor.
      if (m_escape && m_escape()) return;
      if (g.mouse().mode() == 1) {
        g.mouse().OnCancelMode();
      } else {
        g.selection().ClearSelections();
        g.selection().SetAnchor(-1, -1);
      }
      return;
    case Qt::Key_Delete:
      RunCommand(kCommandDelete);
      return;
    case Qt::Key_F2:
      // As in a spreadsheet: the caret after the text, to add to it.
      if (OpenFocusEditor()) {
        if (g.edit().editor()->IsTextEditor()) g.EditorCaretToEnd();
      } else {
        g.TellStruckCell(g.selection().focus_line(), FocusEditVield());
      }
      return;
    default:
      break;
  }
  // Reached with the keyboard, the grid has no cell yet: typing begins on
  // its first line (the new row's line when the list has no rows), in the
  // edit column, as a click there would.
  const bool typed = !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
                     !text.isEmpty() && text.at(0).isPrint();
  if (typed && g.selection().focus_line() < 0 && g.selection().focus_vield() < 0) {
    if (const int vield = g.edit().EditColumn(); vield >= 0) g.selection().SetFocusCell(0, vield);
  }
  // Typing over a cell starts its edit with what was typed; a deleted
  // row's cell says why it does not.
  if (typed && g.TellStruckCell(g.selection().focus_line(), FocusEditVield())) return;
  // Cluster lines are left out, so a Space or a keypad sign on one gets through to HandleGroupKey
  // further down.
  if (typed && g.selection().focus_line() >= 0 &&
      g.GetClusterLine(g.selection().focus_line()) == nullptr && OpenFocusEditor()) {
    if (g.edit().editor()->IsTextEditor()) {
      // The typed character replaces what the editor was opened with; the caret goes behind it so
      // that the next key adds to it.
      g.EditorSetText(text.toStdString());
      g.EditorCaretToEnd();
    } else if (QWidget* editor = QApplication::focusWidget(); editor != this &&
               editor != nullptr && isAncestorOf(editor)) {
      // A picture editor takes the key itself (Space toggles a check box).
      QKeyEvent again(QEvent::KeyPress, key, modifiers, text);
      // The tests above make sure that the receiver is a child and not this widget: the key would
      // otherwise come back into keyPressEvent and start all over again.
      QApplication::sendEvent(editor, &again);
    }
    return;
  }
  // With neither a line nor a vield in focus there is nothing to move, so the vertical keys scroll
  // the view and the sideways ones do nothing.
  if (g.selection().focus_line() < 0 && g.selection().focus_vield() < 0) {
    switch (gkey) {
      case kGridKeyPageUp: OnVScroll(kScrollPageUp); break;
      case kGridKeyPageDown: OnVScroll(kScrollPageDown); break;
      case kGridKeyHome: OnVScroll(kScrollTop); break;
      case kGridKeyEnd: OnVScroll(kScrollBottom); break;
      case kGridKeyUp: OnVScroll(kScrollLineUp); break;
      case kGridKeyDown: OnVScroll(kScrollLineDown); break;
      default: break;
    }
    mapper.ClearConsumed();
    return;
  }
  if (g.selection().focus_line() >= 0 && HandleGroupKey(key, modifiers)) return;
  const int code = mapper.MapNavigationKey(gkey, ctrl, shift);
  if (code != kNavNone) MoveFocus(code, ctrl, shift);
  mapper.ClearConsumed();
}

// Works out a new line and vield from the focus, each held within its limits, and then selects
// there. A focus part that is -1 stays so unless a case below sets it, which is how row and column
// selections survive a move.
void GridWidget::MoveFocus(int code, bool ctrl, bool shift) {
  CKDGrid& g = *m_grid;
  const int fl = g.selection().focus_line();
  const int fv = g.selection().focus_vield();
  int line = fl;
  int vield = fv;
  if (fl >= 0) {
    const int span = std::max(1, g.last_line() - g.first_line());
    const int last = std::max(0, g.LineCount() - 1);
    // Below the last row a cell goes on to the empty line a new row is
    // typed into; Page Down and End stop at the last line.
    const int below = fv >= 0 && g.doc().CanAddRows() ? g.FirstFillerLine() : last;
    switch (code) {
      case kNavUp: line = std::max(0, fl - 1); break;
      case kNavDown: line = std::max(fl, std::min(below, fl + 1)); break;
      case kNavPageUp: line = std::max(0, fl - span); break;
      case kNavPageDown: line = std::min(last, fl + span); break;
      case kNavTop:
      case kNavFirstCell: line = 0; break;
      case kNavBottom:
      case kNavLastCell: line = last; break;
      default: break;
    }
  }
  if (fv < 0 && fl >= 0 && g.VieldCount() > 0) {
    // A row chosen from the margin: sideways keys go into its cells.
    switch (code) {
      case kNavRight:
      case kNavNextVield:
      case kNavFirstVield:
        // When no vield can be edited the search gives a negative number, and the focus goes to
        // the first one.
        vield = std::max(0, g.NextEditableVield(-1, 1, false));
        break;
      case kNavLastVield: vield = g.VieldCount() - 1; break;
      default: break;
    }
  } else if (fv >= 0) {
    const int last = std::max(0, g.VieldCount() - 1);
    switch (code) {
      case kNavLeft:
      case kNavPrevVield: vield = std::max(0, fv - 1); break;
      case kNavRight:
      case kNavNextVield: vield = std::min(last, fv + 1); break;
      case kNavFirstVield:
      case kNavFirstCell: vield = 0; break;
      case kNavLastVield:
      case kNavLastCell: vield = last; break;
      case kNavAddColumn:
        // The new column is meant to come right after the focus one. Any result but 1 leaves the
        // focus where it is.
        if (m_dialogs != nullptr && m_dialogs->RunAddColumnDialog(g, fv + 1) == 1) {
          // The new column exists once the queued news are worked off.
          g.ProcessAnnouncements();
          // Held to the last column in case the count has not grown.
          vield = std::min(g.VieldCount() - 1, fv + 1);
        }
        break;
      default: break;
    }
  }
  if (code == kNavPrevVield && fl <= 0 && fv <= 0) {
    // Shift+Tab before the first cell leaves the grid for the head.
    FocusOtherPane();
    return;
  }
  if (line == fl && vield == fv) return;
  const int mods = grid_key_mapper().GetSelectModifiers(ctrl, shift);
  // A missing vield means that whole rows are selected, a missing line whole columns, so the kind
  // of selection is kept.
  if (vield < 0) {
    g.selection().SelectRowsTo(line, mods);
  } else if (line < 0) {
    g.selection().SelectColumnsTo(vield, mods);
  } else {
    g.selection().SelectCellsTo(line, vield, mods);
  }
}

void GridWidget::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  SetActive(true);
  // Keys reach no cell without a current one: tabbed into (Tab, Shift+Tab,
  // F6) the grid makes its first cell current; a click makes its own.
  const Qt::FocusReason reason = event->reason();
  if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
      reason == Qt::ShortcutFocusReason)
    RunGuarded([&] { MakeCurrentCell(); });
  m_header->update();
  // Set although the cell may be the same as before, so that a screen reader is told where the
  // focus has landed.
  m_focus_moved = true;
  AnnounceLater();
}

void GridWidget::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  const QWidget* to = QApplication::focusWidget();
  // Focus going to a child, such as an opening cell editor, is not a departure: the grid is told
  // which case it is, and the header keeps its look.
  const bool to_child = to != nullptr && isAncestorOf(to);
  m_detecting = false;
  RunGuarded([&] {
    m_grid->ClearHover();
    m_grid->mouse().OnKillFocus(to_child);
  });
  if (!to_child) m_header->update();
}

// ---------------------------------------------------------------- host

void GridWidget::InvalidateLines() {
  if (m_grid) m_grid->ClearHover();
  AnnounceLater();
  const int top = m_metrics.header_height;
  viewport()->update(QRect(0, top, viewport()->width(),
                           std::max(0, viewport()->height() - top)));
}

void GridWidget::InvalidateRect(const GRect& rect) {
  if (!rect.empty()) viewport()->update(ToQRect(rect));
}

void GridWidget::InvalidateAll() {
  viewport()->update();
  if (m_header != nullptr) m_header->update();
  RetrackHoverLater();
}

void GridWidget::ScrollLines(int dx, int dy) {
  const int top = m_metrics.header_height;
  // Given a rectangle, QWidget::scroll moves the pixels in it and leaves child widgets where they
  // are, so the header stays put; an editor has to be moved by other means.
  viewport()->scroll(dx, dy, QRect(0, top, viewport()->width(),
                                   std::max(0, viewport()->height() - top)));
  RetrackHoverLater();
}

void GridWidget::RetrackHoverLater() {
  // The lines moved under a pointer held still: what it rests on is
  // hovered (and drawn hot in time) as if it had moved there.
  if (!m_mouse_inside || m_retrack_posted) return;
  // Several scrolls in one go lead to a single check, made once control is back in the event loop.
  m_retrack_posted = true;
  QTimer::singleShot(0, this, [this] {
    m_retrack_posted = false;
    // Tested again because things may have changed since posting: the window closed, the pointer
    // left or a drag began.
    if (m_destroyed || !m_mouse_inside || m_grid->mouse().mode() != 0) return;
    const int mods = MouseModifiers(QGuiApplication::keyboardModifiers());
    RunGuarded([&] {
      m_grid->mouse().OnMouseMove(m_mouse_point.x(), m_mouse_point.y(), mods);
    });
    // A pointer at rest sends no moves that could start the timer, so it is started here unless
    // the place is already highlighted.
    if (!m_grid->paint_state().hover().highlight) m_hover_timer.start(kHoverMs);
  });
}

void GridWidget::SetScrollBar(bool vertical, int min, int max, int page,
                              int pos) {
  QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
  // Covers all the calls below, as setRange can also change the value and send valueChanged.
  m_setting_bars = true;
  // The grid counts max as the last position shown, Qt as the last one the page can start at. From
  // 0 to 99 with a page of 20 this gives 99 - 20 + 1 = 80. A page larger than the content gives an
  // empty range and not a negative one.
  bar->setRange(min, std::max(min, max - page + 1));
  bar->setPageStep(std::max(1, page));
  const int width = m_grid ? m_grid->client_width() : 0;
  // Vertically one line; horizontally a fraction of the width, so 600 with a factor of 10 steps by
  // 60. A factor of zero counts as 1, and the step is at least 1.
  bar->setSingleStep(vertical ? 1
                              : std::max(1, width /
                                                std::max(1, m_metrics.horiz_line_factor)));
  bar->setValue(pos);
  m_setting_bars = false;
}

void GridWidget::PlaceHeader(int x, int width, int height) {
  if (m_header == nullptr) return;  // the grid's constructor
  m_header->setGeometry(x, 0, width, height);
  m_header->setVisible(height > 0);
}

void GridWidget::ShowClusterButton(int line, int image, int ms,
                                   std::function<void()> fn) {
  // With nothing to show, fn runs at once, inside the caller's call. Otherwise it runs ms later
  // from the event loop, so a caller cannot count on its work being done on return.
  if (image < 0 || ms <= 0) {
    fn();
    return;
  }
  DrawClusterButton(line, image);
  QTimer::singleShot(ms, this, [this, fn = std::move(fn)] {
    // When the window has closed in the meantime fn is dropped, not run late.
    if (m_destroyed) return;
    DrawClusterButton(-1, -1);
    RunGuarded(fn);
    ReportPendingErrors();
  });
}

void GridWidget::InvalidateHeaderItem(int item) {
  if (m_header != nullptr) m_header->InvalidateItem(item);
}

void GridWidget::UpdateHeaderItems() {
  if (m_header != nullptr) m_header->RebuildItems();
}

void GridWidget::UpdateSortMarks() {
  if (m_header == nullptr) return;
  // All items are renewed, since a sort can take the mark from one column and give it to another.
  for (int i = 0; i < m_grid->VieldCount(); ++i) m_header->UpdateItem(i);
}

std::string GridWidget::LoadString(int id) { return LoadMessageString(id); }

int GridWidget::ShowWarning(int id, const std::string& text) {
  return ShowWarningBox(this, id, text, 0);
}

int GridWidget::ShowQuestion(int id, const std::string& text) {
  constexpr unsigned kYesNoQuestion = 0x4 | 0x20;
  return ShowWarningBox(this, id, text, kYesNoQuestion);
}

int GridWidget::SelectModifiers() {
  // Asks for the keys held right now; keyboardModifiers would give the state as of the last event
  // handled, and there is no event at hand here.
  const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  return grid_key_mapper().GetSelectModifiers(m & Qt::ControlModifier,
                                              m & Qt::ShiftModifier);
}

void GridWidget::ReportPendingErrors() { ShowErrorBox(this); }

void GridWidget::FocusOtherPane() {
  if (m_other_pane) m_other_pane();
}

// ---------------------------------------------------------------- readers

void GridWidget::MakeCurrentCell() {
  CKDGrid& g = *m_grid;
  // A focus line already there is kept, and an empty list is left without a current cell.
  if (g.selection().focus_line() >= 0 || g.LineCount() == 0) return;
  // The first cell a person can type into, not the line numbers.
  const int editable = g.VieldCount() > 0 ? g.NextEditableVield(0, 1, true) : -1;
  // Without an editable vield the first one is taken; without any vields the focus is on the line
  // alone, with -1 as its vield.
  g.selection().SetFocusCell(0, editable >= 0 ? editable : (g.VieldCount() > 0 ? 0 : -1));
}

void GridWidget::NoteFocusCell() {
  m_focus_moved = true;
  AnnounceLater();
}

void GridWidget::NameEditor(CellEditor& editor, int line, int vield) {
  // Not every CellEditor has to be a widget; one that is not has no accessible name to set.
  auto* w = dynamic_cast<QWidget*>(&editor);
  if (w == nullptr) return;
  // "Item, row 3": the column and the line a reader's user is editing.
  w->setAccessibleName(QString::fromStdString(
      m_grid->GetVieldName(vield) + LoadString(IDS_CELL_EDITOR_ROW) +
      std::to_string(line + 1)));
}

void GridWidget::AnnounceLater() {
  // Without a reader the grid pays nothing.
  if (m_announce_posted || m_destroyed || !QAccessible::isActive()) return;
  // Many changes made in one go are gathered into a single Announce, which then sees the final
  // state.
  m_announce_posted = true;
  QTimer::singleShot(0, this, [this] {
    m_announce_posted = false;
    Announce();
  });
}

void GridWidget::Announce() {
  if (m_destroyed || !QAccessible::isActive()) return;
  CKDGrid& g = *m_grid;
  // The first call, with the remembered count still negative, only stores the numbers. Later any
  // difference is told as a reset of the whole table, ahead of the focus event, so that its child
  // index fits the new size.
  if (g.LineCount() != m_announced_lines || g.VieldCount() != m_announced_vields) {
    const bool first = m_announced_lines < 0;
    m_announced_lines = g.LineCount();
    m_announced_vields = g.VieldCount();
    if (!first) {
      QAccessibleTableModelChangeEvent change(
          this, QAccessibleTableModelChangeEvent::ModelReset);
      QAccessible::updateAccessibility(&change);
    }
  }
  if (!m_focus_moved) return;
  m_focus_moved = false;
  const int line = g.selection().focus_line();
  const int vield = g.selection().focus_vield();
  // The mark is already cleared, so a focus outside the counted cells is passed over and not
  // announced later.
  if (line < 0 || vield < 0 || line >= g.LineCount() || vield >= g.VieldCount())
    return;
  auto* table = dynamic_cast<GridAccessible*>(QAccessible::queryAccessibleInterface(this));
  if (table == nullptr) return;
  const int child = table->ChildIndex(line, vield);
  // While an editor is open the focus is with the editor, and announcing a cell as focused would
  // be wrong. The selection event below is sent in both cases.
  if (hasFocus()) {
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(child);
    QAccessible::updateAccessibility(&focus);
  }
  QAccessibleEvent selection(this, g.selection().Any() ? QAccessible::Selection
                                                    : QAccessible::SelectionRemove);
  selection.setChild(child);
  QAccessible::updateAccessibility(&selection);
}

// ---------------------------------------------------------------- row drag

bool GridWidget::ShowRowDragImage(int line, const RowDragImage& image) {
  const QRect r = ToQRect(image.rect);
  GRect line_rect;
  // Tested before BeginImage, so a line without a rectangle leaves no image half begun.
  if (!m_grid->GetLineRect(line, line_rect)) return false;
  QPainter& p = m_drag_thing->BeginImage(r);
  {
    // The inner block ends this painter before EndImage closes the image that it draws into.
    GridPainter painter(*m_grid, p, *m_style, m_metrics, m_texts);
    painter.set_columns(ScreenColumns(*m_grid));
    painter.set_focused(IsActive());
    p.save();
    // The line is drawn at its full width but moved left, so the image shows the part that starts
    // at content_left. The restore below takes the shift off again, because the edge is drawn in
    // the image's own coordinates.
    p.translate(-image.content_left, 0);
    painter.DrawLine(line, {0, 0, m_grid->total_width(),
                            line_rect.height() + m_grid->GetLinePenWidth(line)});
    p.restore();
  }
  DrawBumpEdge(p, QRect(0, 0, r.width(), r.height()), image.left_edge, true,
               image.right_edge, image.bottom_edge);
  m_drag_thing->EndImage();
  m_drag_thing->StartDrag(r.left(), r.top());
  return true;
}

void GridWidget::MoveRowDragImage(int x, int y) { m_drag_thing->MoveDrag(x, y); }

void GridWidget::HideRowDragImage() { m_drag_thing->EndDrag(); }

void GridWidget::AnimateRowDrop(const RowDropAnimation& a) {
  // A band wholly out of view gets neither an animation nor its sounds.
  const QRect band = ToQRect(a.band).intersected(viewport()->rect());
  if (band.isEmpty()) return;
  // The lines as they are before the row moves: the still that slides.
  QPixmap still(band.size());
  // Rendered without the DrawChildren flag, so the header and any open editor are not part of the
  // picture.
  viewport()->render(&still, QPoint(), QRegion(band),
                     QWidget::DrawWindowBackground);
  PlaySoundEffect(kSoundDropStart);
  RowDropAnimation shown = a;
  // QRect::right is the last pixel inside, while the band's right edge lies one past it: left 10
  // and width 100 give 109, stored as 110. The same goes for the bottom.
  shown.band = {band.left(), band.top(), band.right() + 1, band.bottom() + 1};
  m_drag_thing->Animate(shown, still, m_style->get_color(sk::FakeBgColor),
                        [this] { PlaySoundEffect(kSoundDropEnd); });
}

void GridWidget::post(std::function<void()> fn) {
  // Work queued before the window left its document (an update a redo
  // announced, a selection to clear) would read a document that is gone.
  QTimer::singleShot(0, this, [this, fn = std::move(fn)] {
    if (m_destroyed) return;
    RunGuarded(fn);
    // Queued work has no input handler around it that would report afterwards, so its errors are
    // shown here.
    ReportPendingErrors();
  });
}

std::unique_ptr<ElementTree> GridWidget::ExportStyle() {
  std::unique_ptr<ElementTree> tree = m_style->export_tree(kStyleListDisplay);
  // A formal tree always has its slots: only a value in one makes a style.
  if (tree == nullptr) return nullptr;
  for (int slot = 0; slot < tree->childCount(); ++slot)
    if (tree->child(slot) != nullptr) return tree;
  return nullptr;
}

bool GridWidget::ImportStyle(const ElementTree& tree) {
  CStyleBox* base = CStyleBox::get_style("disp-default", kStyleListDisplay);
  if (base == nullptr) return false;
  // The tree is read into a style of its own, and a failed import leaves the present one alone. It
  // starts from the default style and not from the current one, so earlier changes to the current
  // style do not carry over.
  StylePtr style(CStyleBox::derive(base, kNoIndices));
  if (!style->import_tree(tree, kStyleListDisplay)) return false;
  m_style = std::move(style);
  ApplyStyle();
  return true;
}

bool GridWidget::LoadStyle(const std::string& name) {
  return ApplyStyleByName(name);
}

bool GridWidget::ChooseListFont() {
  if (m_dialogs == nullptr) return false;
  const QFont list = m_style->get_font(sk::ListFont);
  std::string face = list.family().toStdString();
  // A font set in pixels has no point size, and Qt then gives -1, so its pixel height is converted
  // instead. Sizes are kept in tenths: 9.5 becomes 95, rounded so that a value just below does not
  // lose a tenth.
  int tenths = list.pointSizeF() > 0 ? static_cast<int>(std::lround(list.pointSizeF() * 10))
                                     : ScaleFontHeight(list.pixelSize(), true);
  if (m_dialogs->RunFontDialog(face, tenths) != 1 || face.empty() || tenths <= 0) return false;
  // Each font is read, changed and written back, so only face and size become alike; bold, italic
  // or strike-out stay as that font had them.
  for (const int key : {sk::ListFont, sk::NewFont, sk::StrikeFont, sk::SeqFont}) {
    QFont font = m_style->get_font(key);
    font.setFamily(QString::fromStdString(face));
    font.setPointSizeF(tenths / 10.0);
    m_style->set_font(key, font);
  }
  ApplyStyle();
  return true;
}

void GridWidget::SetClusterFillColor(uint32_t rgb) {
  StyleFill fill = m_style->get_fill(sk::ClusterFill);
  // Only the base colour changes and the rest of the fill is kept. QColor::fromRgb ignores the
  // alpha part of the number.
  fill.base = QColor::fromRgb(rgb);
  m_style->set_fill(sk::ClusterFill, fill);
  ApplyStyle();
}

void GridWidget::SaveDocument() {
  if (m_save) m_save();
}

void GridWidget::SetStatusText(const std::string& text) {
  if (m_status) m_status(text);
}

std::string GridWidget::MakePlural(const std::string& noun, int count) {
  return ::MakePlural(noun, count);
}

void GridWidget::PlaySoundEffect(int id) { ::PlaySoundEffect(id); }

void GridWidget::Beep() { QApplication::beep(); }

Config& GridWidget::Settings() {
  // Falls back on settings owned by the widget, so callers get a usable reference even when none
  // were supplied.
  return m_settings != nullptr ? *m_settings : m_own_settings;
}

int64_t GridWidget::NowMs() { return m_clock.elapsed(); }

uint32_t GridWidget::Random() { return QRandomGenerator::global()->generate(); }

// ---------------------------------------------------------------- header

int GridWidget::TrackX(int item, int width) const {
  // The last pixel of the column at this width: left 100 and width 50 give 149. The header is
  // placed at minus the scroll offset, so its coordinates are content coordinates.
  return m_header->ItemRect(item).left() + width - 1;
}

void GridWidget::SetSizingLine(int x) {
  // Half the strip to repaint, wider than the pen on both sides: a pen of 1 gives 3, a strip of 6.
  // It is done for the old place and the new one, which wipes the old line; a negative x leaves no
  // line at all.
  const int w = std::max(1, m_metrics.sizing_pen) + 2;
  const int offset = m_grid->horizontal_offset();
  if (m_sizing_x >= 0)
    viewport()->update(QRect(m_sizing_x - offset - w, 0, 2 * w, height()));
  m_sizing_x = x;
  if (m_sizing_x >= 0)
    viewport()->update(QRect(m_sizing_x - offset - w, 0, 2 * w, height()));
}

void GridWidget::OnHeaderBeginTrack(int item, int width) {
  SetSizingLine(TrackX(item, width));
}

void GridWidget::OnHeaderTrack(int item, int width) {
  // Held at the same minimum as OnHeaderEndTrack, so the line stops where the column will.
  const int x = TrackX(item, std::max(width, m_metrics.min_width));
  if (x != m_sizing_x) SetSizingLine(x);
}

void GridWidget::OnHeaderEndTrack(int item, int width) {
  // Taken away before the item is checked, so the line is gone even when the item no longer
  // exists.
  SetSizingLine(-1);
  RunGuarded([&] {
    if (item < 0 || item >= m_grid->VieldCount()) return;
    const CKDGVield& v = m_grid->GetVield(item);
    // The header's width includes the rule, the vield's does not: 120 with a rule of 2 is stored
    // as 118.
    const int w = std::max(width, m_metrics.min_width) - m_grid->GetRuleWidth(v.rule);
    // A divider let go where it started changes nothing, and auto fit stays on.
    if (w != v.width) {
      m_grid->set_auto_fit(false);
      m_grid->SetVieldWidth(item, w);
    }
  });
}

void GridWidget::OnHeaderDividerDblClick(int item) {
  RunGuarded([&] {
    if (item < 0 || item >= m_grid->VieldCount()) return;
    // A width the user chose, as a drag gives one: the window's size no
    // longer sets it.
    m_grid->set_auto_fit(false);
    m_grid->SetVieldWidth(item, m_grid->MeasureVield(item));
    m_grid->Layout();
  });
}

void GridWidget::OnHeaderItemClick(int item, Qt::KeyboardModifiers modifiers) {
  RunGuarded([&] {
    if (item < 0 || item >= m_grid->VieldCount()) return;
    m_grid->EndEdit();
    // Alt with the click sorts by the column. Without it Ctrl and Shift decide, through the key
    // mapper, how the column joins the selection.
    if (modifiers & Qt::AltModifier) {
      m_grid->SortByVield(item, 0);
    } else {
      m_grid->selection().SelectColumnsTo(
          item, grid_key_mapper().GetSelectModifiers(
                    modifiers & Qt::ControlModifier, modifiers & Qt::ShiftModifier));
    }
  });
  ReportPendingErrors();
}

void GridWidget::OnHeaderEndDrag(int item, int order) {
  RunGuarded([&] {
    if (item < 0 || item >= m_grid->VieldCount()) return;
    // Typed text is kept: the edit ends with its commit.
    m_grid->EndEdit();
    // A drop beyond the ends counts as the nearest place: with five vields, 7 becomes 4. The test
    // above ensures at least one vield, which clamp needs for valid bounds.
    m_grid->MoveVield(item, std::clamp(order, 0, m_grid->VieldCount() - 1));
  });
  ReportPendingErrors();
}
