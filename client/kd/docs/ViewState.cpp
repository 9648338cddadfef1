/*
 * Turns a window's rectangle into eight integer attributes and back, and loads and saves the XML
 * trees that hold them. Loading ends with a tree that has a document element even when the file
 * fails, so callers need no separate path for a first run. Attributes are written by index but
 * read by name, which makes the attribute table the link between saving and loading.
 */
#include "client/kd/docs/ViewState.h"

#include <QRect>
#include <QWidget>

#include <charconv>
#include <string_view>

#include "client/kd/text/TextHelpers.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/fileutils.h"
#include "core/tls.h"

namespace {

// The order must stay that of the va_window_ enum: save_window_placement writes by index 0 to 7,
// while loading looks up names. The null entry ends the table.
const char* const kWindowAttrs[] = {"min_x", "min_y", "max_x",  "max_y", "left",
                                    "top",   "right", "bottom", nullptr};
// The grid's definition is the grid's: any element, kept whole.
const ElementGrammar* const kLastviewChildren[] = {&eg_window, &eg_any, nullptr};
const ElementGrammar* const kAuxChildren[] = {&eg_lastview, nullptr};

// What a claimed stack holds, for the log.
std::string describe(ErrorStack& errors) {
  std::string text;
  for (int i = 0; i < errors.size(); ++i) {
    if (!text.empty()) text += "; ";
    text += errors.get(i)->get_text();
  }
  return text;
}

// The number must fill the whole attribute: "120" gives 120 and "-8" gives -8, but "120px", "+5"
// and a value too large for int give 0, the same as an absent attribute.
int read_int(const ElementTree& element, std::string_view name) {
  const char* text = element.attribute(name);
  if (text == nullptr) return 0;
  std::string_view v(text);
  int value = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  return ec == std::errc() && end == v.data() + v.size() ? value : 0;
}

}  // namespace

const ElementGrammar eg_window = {"window", kWindowAttrs, nullptr};
const ElementGrammar eg_lastview = {"lastview", nullptr, kLastviewChildren};
const ElementGrammar eg_listaux = {"listaux", nullptr, kAuxChildren};
const ElementGrammar eg_listdiraux = {"listdiraux", nullptr, kAuxChildren};

std::unique_ptr<ElementTree> LoadViewStateTree(const ElementGrammar& grammar,
                                               const std::string& path) {
  std::unique_ptr<ElementTree> tree;
  ErrorStack errors;
  {
    // A thrown client_error is turned into a stacked error while the claim is still open, so
    // thrown and reported failures end up in the same log line.
    ErrorClaim claim(errors);
    try {
      tree = load_element_tree(grammar, path, "");
    } catch (const client_error& e) {
      set_error(e.context());
      tree.reset();
    }
  }
  if (!errors.empty())
    thread_log() << "kd: view state " << path << " not read: " << describe(errors) << "\n";
  // Errors alone do not discard a tree; only a null tree or one without a document element is
  // replaced.
  if (tree == nullptr || tree->child(0) == nullptr) {
    tree = std::make_unique<ElementTree>("");
    tree->addChild(std::make_unique<ElementTree>(grammar, tree.get()));
  }
  tree->dropBlankText(true);
  return tree;
}

bool WriteViewStateFile(const std::string& path, const ElementTree& element) {
  OutTape tape;
  write_xml_declaration(tape);
  element.emit(tape, 0);
  ErrorStack errors;
  bool ok;
  {
    ErrorClaim claim(errors);
    ok = safe_write_file(path, TapeToString(tape));
  }
  if (!ok)
    thread_log() << "kd: view state " << path << " not written: " << describe(errors) << "\n";
  return ok;
}

void save_window_placement(const QWidget& window, ElementTree& element) {
  QRect r = window.normalGeometry();
  if (!r.isValid()) r = window.geometry();
  // QRect::right() is left + width - 1, so the exclusive edge is computed instead: left 100 and
  // width 800 store right 900, and applying takes 900 - 100 to get 800 back.
  const int values[] = {0, 0, 0, 0, r.left(), r.top(), r.left() + r.width(),
                        r.top() + r.height()};
  for (int i = 0; i < 8; ++i) element.setAttribute(i, std::to_string(values[i]));
}

void load_window_placement(const ElementTree& element, WindowPlacement& p) {
  p.min_x = read_int(element, "min_x");
  p.min_y = read_int(element, "min_y");
  p.max_x = read_int(element, "max_x");
  p.max_y = read_int(element, "max_y");
  p.left = read_int(element, "left");
  p.top = read_int(element, "top");
  p.right = read_int(element, "right");
  p.bottom = read_int(element, "bottom");
}

bool apply_window_placement(QWidget& window, const WindowPlacement& p) {
  // Absent attributes read as 0, so an empty "window" element gives right <= left and the window
  // keeps the geometry it has.
  if (p.empty()) return false;
  window.setGeometry(p.left, p.top, p.right - p.left, p.bottom - p.top);
  return true;
}

bool apply_lastview_placement(QWidget& window, const ElementTree* lastview) {
  const ElementTree* element = lastview != nullptr ? lastview->child(kLastviewWindowSlot) : nullptr;
  if (element == nullptr) return false;
  WindowPlacement placement;
  load_window_placement(*element, placement);
  return apply_window_placement(window, placement);
}

QRect FitFrameWithin(const QRect& frame, const QRect& available) {
  if (frame.isEmpty() || available.isEmpty()) return frame;
  // Shrinking comes first, so the later moves to the left and top edges cannot push the far side
  // out again. With 1000 x 800 available at 0,0, a 300 x 200 frame at 900,100 has right() 1199; it
  // moves to right() 999, so its left becomes 700.
  QRect r(frame.topLeft(), frame.size().boundedTo(available.size()));
  if (r.right() > available.right()) r.moveRight(available.right());
  if (r.bottom() > available.bottom()) r.moveBottom(available.bottom());
  if (r.left() < available.left()) r.moveLeft(available.left());
  if (r.top() < available.top()) r.moveTop(available.top());
  return r;
}
