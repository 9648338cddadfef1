// GridWidget: the grid's window. It owns a CKDGrid, is its GridHost, and
// turns Qt's events into the grid's handlers: paint, size, scroll bars,
// wheel, keys, focus, the mouse (hover, cursors, tips, clicks and drags),
// the middle-button origin scroller and the column header's notifications.
//
// Client coordinates are the viewport's: the column header (a child of the
// viewport) covers the top HeaderHeight pixels, the lines the rest, as the
// grid's layout places them. The vertical scroll bar counts lines, the
// horizontal one pixels.
//
// Everything a handler or a queued call throws is caught and shown over
// the grid (RunGuarded); nothing crosses the event loop.
//
// Ownership: the widget owns the grid, its style copy, the header and the
// origin scroller; the document, dialogs and settings it is given outlive
// it.
//
// Threads: the user-interface thread only.
#ifndef QUARNEL_CLIENT_KD_GRID_GRIDWIDGET_H_
#define QUARNEL_CLIENT_KD_GRID_GRIDWIDGET_H_

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPoint>
#include <QRegion>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "client/kd/ui/StyleBox.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/GridPainter.h"
#include "client/kd/grid/KDGHeader.h"
#include "client/kd/grid/model/KeyMapper.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "platform/MenuModel.h"
#include "core/IniConfig.h"

class CDragscroller;
class CKDDragThing;
class CKDGrid;
class CKDGridTipCtrl;
class ElementTree;
class QtEditorFactory;
class GridDoc;
class OriginScroller;

// A measurer whose fonts can be read afresh: the grid keeps a reference to
// it for its whole life while the style behind it changes.
class StyleMeasurer : public Measurer {
 public:
  void Reset(CStyleBox& style);
  GSize text_box(int font, std::string_view text, int width,
                 unsigned flags) override;
  int line_height(int font) override;
  int avg_char_width(int font) override;
  int advance(int font, std::string_view text) override;
  int piece_workers(size_t items) override;
  bool measure_pieces(size_t items, const std::vector<int>& fonts, const Piece& piece,
                      const std::function<bool()>& go_on) override;
  GSize image_size(std::string_view name) override;
  bool is_paper() const override { return false; }
  std::string font_identity(int font) override;

 private:
  std::unique_ptr<Measurer> m_inner;
};

// The grid's key for a Qt key code.
int GridKeyFromQt(int qt_key);

// Scroll requests, as the scroll bars and the keys send them.
enum GridScroll : int {
  kScrollLineUp = 0,
  kScrollLineDown = 1,
  kScrollPageUp = 2,
  kScrollPageDown = 3,
  kScrollThumb = 5,
  kScrollTop = 6,
  kScrollBottom = 7,
};

class GridWidget : public QAbstractScrollArea,
                   public GridHost,
                   public HeaderListener {
 public:
  using GridFactory = std::function<std::unique_ptr<CKDGrid>(
      GridDoc&, GridHost&, Measurer&, const StyleMetrics&)>;

  // Makes the grid (a plain CKDGrid without a factory) and applies the
  // style "disp-default" (error 1111 when there is none).
  explicit GridWidget(GridDoc& doc, QWidget* parent = nullptr,
                      const GridFactory& make = {});
  // Saves the definition (OnDestroy) first.
  ~GridWidget() override;

  CKDGrid& grid() { return *m_grid; }
  CKDGHeader& header() { return *m_header; }
  CStyleBox& style() { return *m_style; }
  const StyleMetrics& metrics() const { return m_metrics; }
  const CaptionTexts& caption_texts() const { return m_texts; }

  // ---- what the documents' side gives the grid
  void set_dialogs(GridDialogs* dialogs) { m_dialogs = dialogs; }
  void set_settings(Config* settings) { m_settings = settings; }
  void set_status_sink(std::function<void(const std::string&)> fn) {
    m_status = std::move(fn);
  }
  void set_save_document(std::function<void()> fn) { m_save = std::move(fn); }
  // The document's saved view element, which OnDestroy exports into (NULL
  // when there is none).
  void set_view_element(std::function<ElementTree*()> fn) {
    m_view_element = std::move(fn);
  }
  // Runs a command by id (Delete is 278); false when nothing handled it.
  // Without a handler the grid's own table runs it.
  void set_command_handler(std::function<bool(int)> fn) {
    m_command = std::move(fn);
  }
  bool RunCommand(int id);
  // Shift+Tab before the first cell hands the focus to the frame's other
  // pane (the head) through fn.
  void set_other_pane(std::function<void()> fn) { m_other_pane = std::move(fn); }
  // Escape asks fn first (a request to cancel); true when it took the key.
  void set_escape_handler(std::function<bool()> fn) { m_escape = std::move(fn); }
  // Shows menu at a global point and answers the command chosen (0 for
  // none); by default a pop-up menu, tests answer themselves.
  using PopupRunner = std::function<int(const MenuModel& menu, const QPoint& at)>;
  void set_popup_runner(PopupRunner fn) { m_popup = std::move(fn); }
  // The context menu at a viewport point (-1, -1 from the keyboard): over
  // the header the column menu, its item selected as a column first and
  // every selection cleared once the chosen command has run; elsewhere
  // the cell menu.
  void OnContextMenu(const QPoint& point);
  // Where the Menu key's menu opens (viewport coordinates).
  QPoint KeyboardMenuPoint() const;

  // ---- the window's operations
  // The named style's derived copy becomes the grid's; false (error 1111
  // pushed) when there is no such style.
  bool ApplyStyleByName(const std::string& name);
  // The current style read again after a change.
  void ApplyStyle();
  bool IsActive() const;
  void SetActive(bool active);
  int GetFirstSelectedVield();
  // Exports the definition into the view element.
  void OnDestroy();
  // 0x8066: the frame tabs into the grid: an editor on the first
  // editable cell.
  void OnOpenEditorMessage();
  // 0x8070: the queued announcements worked off from the event loop.
  void PostProcessAnnouncements();
  // 0x8072: all selections cleared once the current command has run.
  void PostClearSelection();
  // A caption line's button shows image until the next paint of the line
  // with image -1.
  void DrawClusterButton(int line, int image) override;
  CKDGridTipCtrl& tip() { return *m_tip; }
  // Runs fn; what it throws is shown over the grid. False when it threw.
  bool RunGuarded(const std::function<void()>& fn);

  // ---- input, as the events deliver it (public for tests and editors)
  void OnSize(int width, int height);
  void OnVScroll(int code, int position = 0);
  // text: what the key types ("" for none).
  void OnKeyDown(int qt_key, Qt::KeyboardModifiers modifiers,
                 const QString& text = {});
  // The vield F2 and typing edit: the focus vield, else (a focus row) the
  // edit column; -1 when none.
  int FocusEditVield();
  // F2: an editor on the focus cell (the edit column for a focus row);
  // false when none opened.
  bool OpenFocusEditor();
  // Enter with no editor open: the focus cell's editor, or the line below
  // when it cannot be edited; false when the grid has no focus cell.
  bool EnterOnFocusCell();
  void OnKeyUp(int qt_key, Qt::KeyboardModifiers modifiers = {});
  void OnMButtonDown(const QPoint& point);
  OriginScroller& origin_scroller() { return *m_origin; }

  // What the last paints drew, for tests and the debug tint.
  struct PaintStats {
    int paints = 0;
    int lines = 0;
    QRegion region;
  };
  const PaintStats& paint_stats() const { return m_stats; }
  void ResetPaintStats() { m_stats = PaintStats(); }
  // Paints the visible lines into painter as paintEvent does for clip.
  void PaintGrid(QPainter& painter, const QRect& clip);

  // ---- GridHost
  void InvalidateLines() override;
  void UpdateSortMarks() override;
  std::string LoadString(int id) override;
  int ShowWarning(int id, const std::string& text) override;
  void ReportPendingErrors() override;
  GridDialogs* Dialogs() override { return m_dialogs; }
  void post(std::function<void()> fn) override;
  std::unique_ptr<ElementTree> ExportStyle() override;
  bool ImportStyle(const ElementTree& style) override;
  bool LoadStyle(const std::string& name) override;
  bool ChooseListFont() override;
  void SetClusterFillColor(uint32_t rgb) override;
  void SaveDocument() override;
  void SetStatusText(const std::string& text) override;
  std::string MakePlural(const std::string& noun, int count) override;
  void PlaySoundEffect(int id) override;
  void Beep() override;
  Config& Settings() override;
  int64_t NowMs() override;
  uint32_t Random() override;
  void InvalidateRect(const GRect& rect) override;
  void InvalidateAll() override;
  void ScrollLines(int dx, int dy) override;
  void SetScrollBar(bool vertical, int min, int max, int page,
                    int pos) override;
  void PlaceHeader(int x, int width, int height) override;
  void UpdateHeaderItems() override;
  void InvalidateHeaderItem(int item) override;
  void ShowClusterButton(int line, int image, int ms,
                         std::function<void()> fn) override;
  int ShowQuestion(int id, const std::string& text) override;
  int SelectModifiers() override;
  void FocusOtherPane() override;
  void NoteFocusCell() override;
  void NameEditor(CellEditor& editor, int line, int vield) override;
  void SetCursor(int shape) override;
  void ShowTip(const std::string& text, const GRect& rect) override;
  void TrackHover(bool on) override;
  void StartDragScroll(const GRect& area) override;
  void TrackDragScroll(int x, int y) override;
  void StopDragScroll() override;
  // How long the mouse rests before the hovered cell is drawn hot.
  static constexpr int kHoverMs = 400;
  bool hover_pending() const { return m_hover_timer.isActive(); }
  bool ShowRowDragImage(int line, const RowDragImage& image) override;
  void MoveRowDragImage(int x, int y) override;
  void HideRowDragImage() override;
  void AnimateRowDrop(const RowDropAnimation& animation) override;
  CKDDragThing& drag_thing() { return *m_drag_thing; }

  // ---- HeaderListener
  void OnHeaderBeginTrack(int item, int width) override;
  void OnHeaderTrack(int item, int width) override;
  void OnHeaderEndTrack(int item, int width) override;
  void OnHeaderDividerDblClick(int item) override;
  void OnHeaderItemClick(int item, Qt::KeyboardModifiers modifiers) override;
  void OnHeaderEndDrag(int item, int order) override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  bool HandleGroupKey(int qt_key, Qt::KeyboardModifiers modifiers);
  void MoveFocus(int code, bool ctrl, bool shift);
  // The sizing line at content x (-1: none) is drawn over the lines.
  void SetSizingLine(int x);
  int TrackX(int item, int width) const;
  // The grid's selection modifiers of a mouse or key event.
  static int MouseModifiers(Qt::KeyboardModifiers modifiers);
  // Shift or Ctrl changed: the hovered cell's cursor is chosen again.
  void RefreshCursor(Qt::KeyboardModifiers modifiers);
  void FollowDrag();
  void RetrackHoverLater();
  // With a reader listening: the focus and selection events of the focus
  // cell once the current input is over, and a table change when the
  // lines or vields have changed since the reader last heard.
  void AnnounceLater();
  // Without a focus cell the first line (its first cell where cells are
  // chosen) becomes current and is shown.
  void MakeCurrentCell();
  void Announce();

  GridDoc& m_doc;
  StylePtr m_style;
  StyleMetrics m_metrics;
  StyleMeasurer m_measurer;
  CaptionTexts m_texts;
  std::unique_ptr<CKDGrid> m_grid;
  CKDGHeader* m_header = nullptr;
  OriginScroller* m_origin = nullptr;
  CKDDragThing* m_drag_thing = nullptr;
  // The in-place editors, children of the viewport.
  std::unique_ptr<QtEditorFactory> m_editors;

  GridDialogs* m_dialogs = nullptr;
  Config* m_settings = nullptr;
  IniConfig m_own_settings;
  std::function<void(const std::string&)> m_status;
  std::function<void()> m_save;
  std::function<ElementTree*()> m_view_element;
  std::function<bool(int)> m_command;
  std::function<void()> m_other_pane;
  std::function<bool()> m_escape;
  PopupRunner m_popup;

  QElapsedTimer m_clock;
  bool m_setting_bars = false;
  bool m_destroyed = false;
  int m_sizing_x = -1;
  int m_button_line = -1;
  int m_button_image = -1;
  PaintStats m_stats;

  // The mouse: the tip, the hover timer (armed by TrackHover, restarted
  // by each move), a press that may become a drag, the drag scroller.
  CKDGridTipCtrl* m_tip = nullptr;
  QTimer m_hover_timer;
  bool m_detecting = false;
  QPoint m_press_point;
  QPoint m_mouse_point;
  bool m_mouse_inside = false;
  bool m_menu_key_seen = false;
  bool m_retrack_posted = false;
  bool m_announce_posted = false;
  bool m_focus_moved = false;
  int m_announced_lines = -1;
  int m_announced_vields = -1;
  std::unique_ptr<CDragscroller> m_scroller;
};

#endif  // QUARNEL_CLIENT_KD_GRID_GRIDWIDGET_H_
