// Styles: named sets of visual values that the grid, its printing and the
// heads' tab control draw with.
//
// A style holds fonts, pens, integers, colours, numbers, margins, strings
// and gradient fills, each under a small key index. Styles come from
// "styles.xml" in the system folder, inherit from one another (a key a
// style does not hold is read from its parent, grandparent and so on) and
// are shared through one registry with reference counts. The grid works on
// a private style derived from a shared one, changes it copy-on-write and
// saves it inside its grid definition with export_tree / import_tree.
//
// Which key indices a style has and what kind each one is comes from a key
// list: an ordered list of StyleKey tables. Indices 40 to 48 mean different
// kinds in display and print styles, so every reader checks the kind of the
// element it finds; a wrong kind reads like a missing key.
//
// Ownership: get_style hands out one reference of a registered style, which
// the caller gives back with release (or holds in a StylePtr). derive
// takes over the reference of the style it derives from; the derived style
// is unregistered and dies on its first release. A style holds one
// reference of its parent and owns its elements.
//
// Threads: the user-interface thread only; nothing here is locked.

#ifndef QUARNEL_CLIENT_KD_UI_STYLEBOX_H_
#define QUARNEL_CLIENT_KD_UI_STYLEBOX_H_

#include <QColor>
#include <QFont>
#include <QPen>
#include <QRect>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/kd/base/StyleKeys.h"

class ElementTree;
class QPaintDevice;
struct ElementGrammar;

// The value kinds; each is also its element's child slot in a style element.
enum StyleKind : int {
  kStyleNone = 0,
  kStyleFont = 1,
  kStylePen = 2,
  kStyleInt = 3,
  kStyleColor = 4,
  kStyleNum = 5,
  kStyleMargins = 6,
  kStyleString = 7,
  kStyleFill = 8,
};

struct StyleMargins {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  // Left and top move in by the left and top margins, right and bottom by
  // the right and bottom margins.
  void deflate(QRect& rect) const;
  bool operator==(const StyleMargins&) const = default;
};

struct StyleFillSegment {
  QColor color{Qt::black};
  int part = 0;  // percent
  bool operator==(const StyleFillSegment&) const = default;
};

// A gradient: a base colour and up to six segments; the segments in use
// end with the first one whose part is 0.
struct StyleFill {
  static constexpr int kMaxSegments = 6;
  QColor base{Qt::black};
  std::array<StyleFillSegment, kMaxSegments> segments{};

  // The segments in use, the ending one (part 0) included.
  int segment_count() const;
  bool operator==(const StyleFill&) const = default;
};

// One key: a kind, an index and a name as the style file writes it.
// A table ends with an entry of kind 0; a key list is an array of tables
// ending with NULL.
struct StyleKey {
  int kind;
  int index;
  const char* name;
};
using StyleKeyList = const StyleKey* const*;

extern const StyleKey kStyleKeysBase[];
extern const StyleKey kStyleKeysDisplay[];
extern const StyleKey kStyleKeysPrint[];
extern const StyleKey kStyleKeysTab[];
// {display, base}, {print, base} and {tab}.
extern const StyleKey* const kStyleListDisplay[];
extern const StyleKey* const kStyleListPrint[];
extern const StyleKey* const kStyleListTab[];

// Ends the index list of CStyleBox::derive.
inline constexpr int kStyleIndexEnd = 0x7FFF;


// The grammar of a style element, for files that embed one.
extern const ElementGrammar eg_style;
extern const ElementGrammar eg_styles;

// ------------------------------------------------------------ elements

// One value. The base imports nothing and exports and clones nothing.
class CStyleElement {
 public:
  explicit CStyleElement(int kind) : m_kind(kind) {}
  virtual ~CStyleElement() = default;
  CStyleElement(const CStyleElement&) = delete;
  CStyleElement& operator=(const CStyleElement&) = delete;

  int kind() const { return m_kind; }
  // Reads the element's attributes; false when a required one is missing
  // or the value is refused.
  virtual bool Import(const ElementTree& tree);
  // A new element tree of the value; NULL when the kind writes nothing.
  virtual std::unique_ptr<ElementTree> Export() const;
  // A new element with the same value and no cached objects.
  virtual std::unique_ptr<CStyleElement> Clone() const;

 private:
  int m_kind;
};

// A font: the face, the size in tenths of a point, weight and flags, as a
// QFont; the screen's metrics are cached once measured.
class CStyleFont : public CStyleElement {
 public:
  CStyleFont();
  bool Import(const ElementTree& tree) override;
  std::unique_ptr<ElementTree> Export() const override;
  std::unique_ptr<CStyleElement> Clone() const override;

  const QFont& font() const { return m_font; }
  // Drops the cached metrics.
  void set_font(const QFont& font);
  // The size in tenths of a point.
  int height_tenths() const;

  // Line height and average character width on the device (the screen for
  // NULL). A screen's first measurement is kept; a printer is measured on
  // every call and leaves the kept values alone.
  void metrics(int& line_height, int& avg_width, QPaintDevice* device);

 private:
  QFont m_font;
  bool m_have_metrics = false;
  int m_line_height = 0;
  int m_avg_width = 0;
};

class CStylePen : public CStyleElement {
 public:
  CStylePen();
  bool Import(const ElementTree& tree) override;
  std::unique_ptr<ElementTree> Export() const override;
  std::unique_ptr<CStyleElement> Clone() const override;
  QPen pen;
};

class CStyleInt : public CStyleElement {
 public:
  CStyleInt() : CStyleElement(kStyleInt) {}
  bool Import(const ElementTree& tree) override;
  std::unique_ptr<ElementTree> Export() const override;
  std::unique_ptr<CStyleElement> Clone() const override;
  int value = 0;
};

class CStyleColor : public CStyleElement {
 public:
  CStyleColor() : CStyleElement(kStyleColor) {}
  bool Import(const ElementTree& tree) override;
  std::unique_ptr<ElementTree> Export() const override;
  std::unique_ptr<CStyleElement> Clone() const override;
  QColor color{Qt::black};
};

class CStyleNum : public CStyleElement {
 public:
  CStyleNum() : CStyleElement(kStyleNum) {}
  bool Import(const ElementTree& tree) override;
  std::unique_ptr<ElementTree> Export() const override;
  std::unique_ptr<CStyleElement> Clone() const override;
  double value = 0.0;
};

class CStyleMargins : public CStyleElement {
 public:
  CStyleMargins() : CStyleElement(kStyleMargins) {}
  bool Import(const ElementTree& tree) override;
  std::unique_ptr<ElementTree> Export() const override;
  std::unique_ptr<CStyleElement> Clone() const override;
  StyleMargins margins;
};

// Text is UTF-8, as everywhere.
class CStyleString : public CStyleElement {
 public:
  CStyleString() : CStyleElement(kStyleString) {}
  bool Import(const ElementTree& tree) override;
  std::unique_ptr<ElementTree> Export() const override;
  std::unique_ptr<CStyleElement> Clone() const override;
  std::string text;
};

class CStyleFill : public CStyleElement {
 public:
  CStyleFill() : CStyleElement(kStyleFill) {}
  bool Import(const ElementTree& tree) override;
  std::unique_ptr<ElementTree> Export() const override;
  std::unique_ptr<CStyleElement> Clone() const override;
  StyleFill fill;
};

// ------------------------------------------------------------ styles

class CStyleBox {
 public:
  // An empty, unregistered style with no references (see release).
  CStyleBox();
  // Releases the parent. Use release for styles from get_style.
  virtual ~CStyleBox();
  CStyleBox(const CStyleBox&) = delete;
  CStyleBox& operator=(const CStyleBox&) = delete;

  // The folder whose "styles.xml" get_style reads; set at start-up.
  static void set_folder(std::string folder);
  static const std::string& folder();

  // One more reference of the registered style of that name, loading it
  // (and its ancestors) from the file when none is registered. A style
  // found registered is returned whatever key list is asked. NULL when the
  // file lacks the style, cannot be read (its error stays on the thread's
  // stack) or the import fails.
  static CStyleBox* get_style(std::string_view name, StyleKeyList keys);
  // The registered style of that name without taking a reference; NULL
  // when none.
  static CStyleBox* registered(std::string_view name);
  // Drops one reference; at none the style leaves the registry, releases
  // its parent and is deleted. A style without references (derived or
  // made by hand) is deleted at once. NULL is ignored.
  static void release(CStyleBox* style);
  // A new unregistered style whose parent is style (its reference handed
  // over) holding its own copies of the listed indices (ended by
  // kStyleIndexEnd; indices may be NULL).
  static CStyleBox* derive(CStyleBox* style, const int* indices);
  // An empty element of a kind. REQUIRES: kind 1..8 (demand failure).
  static std::unique_ptr<CStyleElement> new_element(int kind);

  // Reads a "style" element: name, description, the parent named by
  // inherit, then every table of the list. An element read under another
  // grammar (or none) is read again under the style's own first. False
  // (with a log line) when the parent is missing or a key of the list is
  // present nowhere in the chain.
  bool import_tree(const ElementTree& tree, StyleKeyList keys);
  // A "style" element of the values this style holds itself whose index
  // the list names; inherited values are not written.
  std::unique_ptr<ElementTree> export_tree(StyleKeyList keys) const;

  const std::string& name() const { return m_name; }
  const std::string& description() const { return m_description; }
  CStyleBox* parent() const { return m_parent; }
  int ref_count() const { return m_refs; }
  // The element this style holds itself at index; NULL when none.
  const CStyleElement* own_element(int index) const;

  // Readers, looking up the parent chain. A key no style of the chain
  // holds, or holds as another kind, is logged and reads as the kind's
  // default: the system font, a solid one-pixel black pen, 0, black, 0.0,
  // no margins, empty text, one black segment.
  const QFont& get_font(int index);
  // The font as stored (its point size the tenths of the file / 10).
  QFont get_logfont(int index);
  const QPen& get_pen(int index);
  int get_pen_width(int index);
  // On device, the screen for NULL.
  void get_font_metrics(int index, int& line_height, int& avg_width,
                        QPaintDevice* device = nullptr);
  int get_int(int index);
  QColor get_color(int index);
  double get_num(int index);
  StyleMargins get_margins(int index);
  const std::string& get_string(int index);
  const StyleFill& get_fill(int index);
  void deflate_rect(QRect& rect, int index);

  // Copy-on-write: the inherited value is cloned into this style first.
  void set_font(int index, const QFont& font);
  void set_fill(int index, const StyleFill& fill);
  void set_color(int index, const QColor& color);
  void set_int(int index, int value);

 private:
  // The first element of the chain at index; NULL when none.
  CStyleElement* find(int index) const;
  // find(), checked to be of kind; logs and returns NULL otherwise.
  CStyleElement* lookup(int index, int kind);
  // The element at index held by this style, cloned from the chain (or
  // made) of kind when it holds none of that kind.
  CStyleElement* own_for_write(int index, int kind);
  void put(int index, std::unique_ptr<CStyleElement> element);
  bool import_table(const ElementTree& tree, const StyleKey* table);
  static std::unique_ptr<CStyleBox> load_from_file(std::string_view name,
                                                   StyleKeyList keys);

  std::string m_name;
  std::string m_description;
  int m_refs = 0;
  bool m_registered = false;
  CStyleBox* m_parent = nullptr;
  std::vector<std::unique_ptr<CStyleElement>> m_elements;
};

// Holds one reference of a style and releases it.
struct StyleReleaser {
  void operator()(CStyleBox* style) const { CStyleBox::release(style); }
};
using StylePtr = std::unique_ptr<CStyleBox, StyleReleaser>;

// The screen's pixels per logical inch, read once per run (96 without a
// screen).
int StyleScreenDpi();
// A font height converted between pixels and tenths of a point and scaled
// by percent, in truncating integer arithmetic.
int ScaleFontHeight(int height, bool to_tenths, int percent = 100);
// The font's size: to_tenths turns a pixel size into a point size, else a
// point size into a pixel size; both scaled by percent.
void ScaleFontHeight(QFont& font, bool to_tenths, int percent = 100);

#endif  // QUARNEL_CLIENT_KD_UI_STYLEBOX_H_
