// The grid's column header: one item per shown vield, painted by the grid
// in the style's header keys, plus a filler item that fills the row to the
// window's right edge.
//
// Our own widget rather than QHeaderView: it needs no model, and a divider
// drag only shows where the column will end (the grid resizes it when the
// drag ends) instead of resizing live. Dragging an item moves its column;
// a click selects it (the listener decides); the divider of an item can be
// dragged or double-clicked.
//
// Items are in content coordinates: the grid places the header at x =
// -scroll offset, offset + client width wide.
//
// Ownership: the header holds the grid and the style (set by the grid's
// ApplyStyle), both outliving it, and tells a listener (the grid window)
// what the user did.
//
// Threads: the user-interface thread only.
#ifndef QUARNEL_CLIENT_KD_GRID_KDGHEADER_H_
#define QUARNEL_CLIENT_KD_GRID_KDGHEADER_H_

#include <QWidget>

#include <string>
#include <vector>

#include "client/kd/ui/KDDrawHelp.h"

class CKDGrid;
class CStyleBox;

// What the user did in the header.
class HeaderListener {
 public:
  virtual ~HeaderListener() = default;
  // width: the item width the divider would give (x - item left).
  virtual void OnHeaderBeginTrack(int item, int width) = 0;
  virtual void OnHeaderTrack(int item, int width) = 0;
  virtual void OnHeaderEndTrack(int item, int width) = 0;
  virtual void OnHeaderDividerDblClick(int item) = 0;
  virtual void OnHeaderItemClick(int item, Qt::KeyboardModifiers modifiers) = 0;
  // The item was dropped at position order (0 .. items - 1).
  virtual void OnHeaderEndDrag(int item, int order) = 0;
};

class CKDGHeader : public QWidget {
 public:
  // The item lParam of the filler item.
  static constexpr int kFillerRule = 99;
  // Half the width of the zone around a divider that grabs it.
  static constexpr int kDividerGrip = 4;

  struct Item {
    int width = 0;
    std::string text;
    int align = 1;   // viewer alignment (1 left, 2 centre, 4 right)
    int rule = 0;    // the vield's rule; kFillerRule for the filler
    int image = -1;  // sort mark: 0 ascending, 1 descending, -1 none
  };

  CKDGHeader(CKDGrid& grid, QWidget* parent = nullptr);
  ~CKDGHeader() override;
  CKDGHeader(const CKDGHeader&) = delete;
  CKDGHeader& operator=(const CKDGHeader&) = delete;

  void set_listener(HeaderListener* listener) { m_listener = listener; }
  // The style the items are drawn and measured with; NULL draws nothing.
  void set_style(CStyleBox* style);

  // One item per shown vield and the filler; keeps the vield items' total
  // width.
  void RebuildItems();
  // Item i (a vield) again from its vield: sort mark, title, width.
  void UpdateItem(int i);
  void InvalidateItem(int i);
  // The item under a point of the header; false over none (or the filler).
  bool HitTestItem(const QPoint& point, int& i) const;
  // What item i's label needs: its width in HeaderFont, four blanks and the
  // sort mark when it shows one.
  int MeasureItemWidth(int i);
  void DrawItem(int i, QPainter& painter, const QRect& rect);

  int item_count() const { return static_cast<int>(m_items.size()); }
  const Item& item(int i) const { return m_items.at(static_cast<size_t>(i)); }
  // Item i's rectangle in the header.
  QRect ItemRect(int i) const;
  int total_width() const { return m_total; }
  // -2 while the mouse is outside, -1 over no item, else the item.
  int hot_item() const { return m_hot; }
  bool tracking() const { return m_mode == Mode::kTrack; }
  // The sort marks' images (bitmap 280 cut into four).
  const ImageStrip& sort_images() const { return m_sort_images; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  enum class Mode { kNone, kPress, kTrack, kDrag };

  Item MakeItem(int vield) const;
  void UpdateFiller();
  // The item whose right divider is near x; -1 when none.
  int DividerAt(int x) const;
  int ItemAt(int x) const;
  void SetHot(int hot);
  // The tracked item's width with the divider at p.
  int TrackWidth(const QPoint& p) const;
  int space_width();

  CKDGrid& m_grid;
  CStyleBox* m_style = nullptr;
  HeaderListener* m_listener = nullptr;
  std::vector<Item> m_items;
  int m_total = 0;
  int m_space_width = -1;
  int m_hot = -2;
  ImageStrip m_sort_images;
  QSize m_sort_size;

  Mode m_mode = Mode::kNone;
  int m_press_item = -1;
  QPoint m_press_point;
  int m_drop_x = -1;  // drag: where the item would go
};

#endif  // QUARNEL_CLIENT_KD_GRID_KDGHEADER_H_
