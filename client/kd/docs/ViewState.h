// View-state files: where a document's window stood and how its grids were
// laid out, kept beside the lists in the user folder ("listdir.qnl" for
// the directory, one file per list named after its identifier pair).
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <listaux>                      (the directory: <listdiraux>)
//    <lastview>
//     <window min_x=".." min_y=".." max_x=".." max_y=".."
//             left=".." top=".." right=".." bottom=".."/>
//     <grid .../>                  the grid's own definition, kept as it is
//    </lastview>
//   </listaux>
//
// The "grid" element belongs to the grid: this layer reads and writes it
// as an opaque subtree.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_VIEWSTATE_H_
#define QUARNEL_CLIENT_KD_DOCS_VIEWSTATE_H_

#include <memory>
#include <string>

#include "core/ElementTree.h"

class QRect;
class QWidget;

extern const ElementGrammar eg_listaux;
extern const ElementGrammar eg_listdiraux;
extern const ElementGrammar eg_lastview;
extern const ElementGrammar eg_window;

// Attribute indexes of "window".
enum : int {
  va_window_min_x = 0,
  va_window_min_y,
  va_window_max_x,
  va_window_max_y,
  va_window_left,
  va_window_top,
  va_window_right,
  va_window_bottom,
};
// Child slots of "lastview".
inline constexpr int kLastviewWindowSlot = 0;
inline constexpr int kLastviewGridSlot = 1;

// The file's tree: a nameless root whose child(0) is the document element
// of the grammar, read with blank text dropped. A missing, unreadable or
// broken file gives a new tree with an empty document element; the reason
// of an unreadable or broken one is logged and leaves no error behind.
std::unique_ptr<ElementTree> LoadViewStateTree(const ElementGrammar& grammar,
                                               const std::string& path);
// The declaration line, then the element and its children, written
// atomically. False, with the path and the reason logged and nothing left
// on the thread's error stack, when the file cannot be written.
bool WriteViewStateFile(const std::string& path, const ElementTree& element);

// The placement a "window" element holds. The minimised and maximised
// positions have no meaning here; they are kept as read.
struct WindowPlacement {
  int min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
};

// The window's normal geometry as the normal rectangle (right and bottom
// exclusive); the minimised and maximised positions written as 0.
void save_window_placement(const QWidget& window, ElementTree& element);
// The element's attributes; an absent or unreadable attribute gives 0.
void load_window_placement(const ElementTree& element, WindowPlacement& placement);
// Moves the window to the normal rectangle; an empty rectangle changes
// nothing. False when nothing was applied.
bool apply_window_placement(QWidget& window, const WindowPlacement& placement);
// The placement a "lastview" element keeps, applied to window; NULL or no
// placement changes nothing.
bool apply_lastview_placement(QWidget& window, const ElementTree* lastview);

// The frame rectangle of a window moved, and shrunk where it is larger, so
// that all of it lies inside available. An empty rectangle is left as it is.
QRect FitFrameWithin(const QRect& frame, const QRect& available);

#endif  // QUARNEL_CLIENT_KD_DOCS_VIEWSTATE_H_
