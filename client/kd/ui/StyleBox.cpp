/*
 * Reads named styles from styles.xml and answers queries for their fonts, pens, colours, fills and
 * other values. A style holds elements by key index and a parent; find climbs the parents to the
 * nearest element, and own_for_write first puts a copy in the style itself, so a setter never
 * alters a parent. get_style shares loaded styles through a registry of counted references, and
 * destroying a style releases its parent. The grammars fix the slot numbers by which Import and
 * Export reach attributes and children, while the key tables say what an import must find.
 * Registry, folder and defaults are unlocked statics shared by all styles.
 */
#include "client/kd/ui/StyleBox.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPagedPaintDevice>
#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "client/kd/res/strings.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/tls.h"
#include "core/utils.h"

// ------------------------------------------------------------ key tables

const StyleKey kStyleKeysBase[] = {
    {kStyleFont, sk::ListFont, "ListFont"},
    {kStyleFont, sk::NewFont, "NewFont"},
    {kStyleFont, sk::StrikeFont, "StrikeFont"},
    {kStyleFont, sk::HeaderFont, "HeaderFont"},
    {kStyleFont, sk::HeaderFontEmph, "HeaderFontEmph"},
    {kStyleFont, sk::ClusterFont, "ClusterFont"},
    {kStyleFont, sk::SeqFont, "SeqFont"},
    {kStyleColor, sk::ListBgColor, "ListBgColor"},
    {kStyleColor, sk::FakeBgColor, "FakeBgColor"},
    {kStyleColor, sk::NewBgColor, "NewBgColor"},
    {kStyleColor, sk::UnpostedBgColor, "UnpostedBgColor"},
    {kStyleColor, sk::ValColor, "ValColor"},
    {kStyleColor, sk::OosColor, "OosColor"},
    {kStyleColor, sk::NonconColor, "NonconColor"},
    {kStyleColor, sk::RawColor, "RawColor"},
    {kStyleColor, sk::StruckColor, "StruckColor"},
    {kStyleColor, sk::ClusterTextColor, "ClusterTextColor"},
    {kStyleColor, sk::HeaderTextColor, "HeaderTextColor"},
    {kStyleColor, sk::HeaderHiTextColor, "HeaderHiTextColor"},
    {kStyleFill, sk::ClusterFill, "ClusterFill"},
    {kStyleFill, sk::HeaderFill, "HeaderFill"},
    {kStylePen, sk::RowPen, "RowPen"},
    {kStylePen, sk::ExtraPen, "ExtraPen"},
    {kStylePen, sk::FakePen, "FakePen"},
    {kStylePen, sk::ClusterPen, "ClusterPen"},
    {kStylePen, sk::ColPen, "ColPen"},
    {kStylePen, sk::SeqPen, "SeqPen"},
    {kStylePen, sk::HeaderPen, "HeaderPen"},
    {kStylePen, sk::DeletedPen, "DeletedPen"},
    {kStyleMargins, sk::ValMargins, "ValMargins"},
    {kStyleMargins, sk::ClusterMargins, "ClusterMargins"},
    {kStyleInt, sk::HeaderHeight, "HeaderHeight"},
    {kStyleInt, sk::DblLineWidth, "DblLineWidth"},
    {kStyleInt, sk::StrikeMargin, "StrikeMargin"},
    {kStyleInt, sk::MinWidth, "MinWidth"},
    {kStyleString, sk::QuarterClusterFmt, "QuarterClusterFmt"},
    {kStyleString, sk::MonthClusterFmt, "MonthClusterFmt"},
    {kStyleString, sk::WeekClusterFmt, "WeekClusterFmt"},
    {kStyleNone, 0, nullptr},
};

// Like the other key tables it ends with a kStyleNone row, which stops the loops in import_table
// and export_tree. The name must equal the element's key attribute in the file, and the kind picks
// both the class and the child slot to search.
const StyleKey kStyleKeysDisplay[] = {
    {kStyleColor, sk::SelectedValColor, "SelectedValColor"},
    {kStyleColor, sk::NoFocusSelValColor, "NoFocusSelValColor"},
    {kStyleColor, sk::SelectedBgColor, "SelectedBgColor"},
    {kStyleColor, sk::NoFocusSelBgColor, "NoFocusSelBgColor"},
    {kStyleColor, sk::EditorTextColor, "EditorTextColor"},
    {kStyleColor, sk::EditorBgColor, "EditorBgColor"},
    {kStyleFill, sk::ClusterSelFill, "ClusterSelFill"},
    {kStyleFill, sk::HeaderHiFill, "HeaderHiFill"},
    {kStyleFill, sk::HeaderSelFill, "HeaderSelFill"},
    {kStylePen, sk::SizingPen, "SizingPen"},
    {kStyleInt, sk::LiveWidth, "LiveWidth"},
    {kStyleInt, sk::HorizLineFactor, "HorizLineFactor"},
    {kStyleInt, sk::AnimDelay, "AnimDelay"},
    {kStyleNone, 0, nullptr},
};

const StyleKey kStyleKeysPrint[] = {
    {kStyleMargins, sk::PageMargins, "PageMargins"},
    {kStyleInt, sk::PageHeaderHeight, "PageHeaderHeight"},
    {kStyleInt, sk::PageHeaderGutter, "PageHeaderGutter"},
    {kStyleInt, sk::PageFooterHeight, "PageFooterHeight"},
    {kStyleInt, sk::PageFooterGutter, "PageFooterGutter"},
    {kStyleString, sk::PageHeaderHTML, "PageHeaderHTML"},
    {kStyleString, sk::PageFooterHTML, "PageFooterHTML"},
    {kStyleInt, sk::FillLastPage, "FillLastPage"},
    {kStyleInt, sk::MinExtraLines, "MinExtraLines"},
    {kStyleNone, 0, nullptr},
};

const StyleKey kStyleKeysTab[] = {
    {kStyleFont, sk::TabFont, "TabFont"},
    {kStyleColor, sk::TabBgColor, "TabBgColor"},
    {kStyleColor, sk::TabTextColor, "TabTextColor"},
    {kStyleColor, sk::TabBorderColor, "TabBorderColor"},
    {kStyleInt, sk::TabBorderHeight, "TabBorderHeight"},
    {kStyleNone, 0, nullptr},
};

// The closing nullptr ends the walk over the tables. import_tree needs the keys of each listed
// table; export_tree takes the first row whose index matches.
const StyleKey* const kStyleListDisplay[] = {kStyleKeysDisplay, kStyleKeysBase,
                                             nullptr};
const StyleKey* const kStyleListPrint[] = {kStyleKeysPrint, kStyleKeysBase,
                                           nullptr};
const StyleKey* const kStyleListTab[] = {kStyleKeysTab, nullptr};

// ------------------------------------------------------------ grammar

namespace {

// The position of a name is its slot number, so each array has to keep the order of the matching
// va_ enum below. In the value elements key must stay first, as export_tree writes it to slot 0.
const char* const kKeyAttrs[] = {"key", nullptr};
const char* const kFontAttrs[] = {"key", "like", "face", "size", "style",
                                  nullptr};
const char* const kPenAttrs[] = {"key", "width", "hue", "style", nullptr};
const char* const kValAttrs[] = {"key", "val", nullptr};
const char* const kColorAttrs[] = {"key", "hue", nullptr};
const char* const kMarginAttrs[] = {"key",   "left",   "top",
                                    "right", "bottom", nullptr};
const char* const kHueAttrs[] = {"hue", nullptr};
// hue is slot 0 here and in kHueAttrs; CStyleFill::Import relies on it when it reads the base
// colour through va_seg_hue.
const char* const kSegAttrs[] = {"hue", "part", nullptr};
const char* const kStyleAttrs[] = {"name", "description", "inherit", nullptr};

enum { va_font_key, va_font_like, va_font_face, va_font_size, va_font_style };
enum { va_pen_key, va_pen_width, va_pen_hue, va_pen_style };
enum { va_val_key, va_val_val };
enum { va_color_key, va_color_hue };
enum { va_margins_key, va_margins_left, va_margins_top, va_margins_right,
       va_margins_bottom };
enum { va_seg_hue, va_seg_part };
enum { va_style_name, va_style_description, va_style_inherit };
enum { kFillSlotBase, kFillSlotSeg };

// Fills slot 0 of the style's children, which makes the value elements start at 1 like their
// kinds.
const ElementGrammar eg_end = {"end", nullptr, nullptr};
const ElementGrammar eg_font = {"font", kFontAttrs, nullptr};
const ElementGrammar eg_pen = {"pen", kPenAttrs, nullptr};
const ElementGrammar eg_int = {"int", kValAttrs, nullptr};
const ElementGrammar eg_color = {"color", kColorAttrs, nullptr};
const ElementGrammar eg_num = {"num", kValAttrs, nullptr};
const ElementGrammar eg_margins = {"margins", kMarginAttrs, nullptr};
const ElementGrammar eg_string = {"string", kKeyAttrs, nullptr};
const ElementGrammar eg_base = {"base", kHueAttrs, nullptr};
const ElementGrammar eg_seg = {"seg", kSegAttrs, nullptr};
const ElementGrammar* const kFillChildren[] = {&eg_base, &eg_seg, nullptr};
const ElementGrammar eg_fill = {"fill", kKeyAttrs, kFillChildren};

// The slot of each value element equals its kind.
const ElementGrammar* const kStyleChildren[] = {
    &eg_end, &eg_font,    &eg_pen,    &eg_int,  &eg_color,
    &eg_num, &eg_margins, &eg_string, &eg_fill, nullptr};

// Indexed by kind for make_tree; entry 0 has no grammar, so make_tree must get a real value kind.
const ElementGrammar* const kKindGrammar[] = {
    nullptr, &eg_font,    &eg_pen,    &eg_int,  &eg_color,
    &eg_num, &eg_margins, &eg_string, &eg_fill};

}  // namespace

const ElementGrammar eg_style = {"style", kStyleAttrs, kStyleChildren};
namespace {
const ElementGrammar* const kStylesChildren[] = {&eg_style, nullptr};
}  // namespace
const ElementGrammar eg_styles = {"styles", nullptr, kStylesChildren};

// ------------------------------------------------------------ values

namespace {

// A decimal integer as atoi reads it: leading blanks, a sign, digits up to
// the first other character; 0 when there are none.
int read_int(const char* text) {
  if (text == nullptr) return 0;
  while (is_white(*text)) ++text;
  if (*text == '+') ++text;
  int value = 0;
  // On no digits or on overflow from_chars leaves value alone, so "12px" gives 12, while "px" and
  // "99999999999" give 0.
  std::from_chars(text, text + std::strlen(text), value);
  return value;
}

// Locale-independent, whatever the desktop's locale makes of strtod.
double read_num(const char* text) {
  if (text == nullptr) return 0.0;
  while (is_white(*text)) ++text;
  if (*text == '+') ++text;
  double value = 0.0;
  std::from_chars(text, text + std::strlen(text), value);
  return value;
}

struct SystemColorName {
  const char* name;
  int index;
};
const SystemColorName kSystemColors[] = {
    {"WINDOW", 5},          {"WINDOWTEXT", 8},       {"GRAYTEXT", 17},
    {"APPWORKSPACE", 12},   {"HIGHLIGHT", 13},       {"HIGHLIGHTTEXT", 14},
    {"NFHIGHLIGHT", 15},    {"NFHIGHLIGHTTEXT", 18}, {"BUTTONFACE", 15},
    {"BUTTONTEXT", 18},
};

// The desktop's colour for a system colour index.
QColor system_color(int index) {
  // The colour is taken from the palette when the style is imported; a later change of the
  // desktop's colours does not reach styles already loaded. Without an application object the
  // default palette serves.
  QPalette palette =
      qGuiApp != nullptr ? QGuiApplication::palette() : QPalette();
  switch (index) {
    case 5: return palette.color(QPalette::Active, QPalette::Base);
    case 8: return palette.color(QPalette::Active, QPalette::Text);
    case 12: return palette.color(QPalette::Active, QPalette::Dark);
    case 13: return palette.color(QPalette::Active, QPalette::Highlight);
    case 14: return palette.color(QPalette::Active, QPalette::HighlightedText);
    case 15: return palette.color(QPalette::Active, QPalette::Button);
    case 17: return palette.color(QPalette::Disabled, QPalette::Text);
    case 18: return palette.color(QPalette::Active, QPalette::ButtonText);
    default: return QColor(Qt::black);
  }
}

// "#RRGGBB" or a system colour name; anything else is black.
QColor read_hue(const char* text) {
  if (text == nullptr) return QColor(Qt::black);
  if (text[0] == '#') {
    // Read as one hexadecimal number: "#FF8000" is red 255, green 128, blue 0. Short forms are not
    // widened, so "#12" is blue 18 with no red or green.
    unsigned long value = std::strtoul(text + 1, nullptr, 16);
    // strtoul would skip blanks and accept a sign, and "#-1" would come out white; the first
    // character must therefore be a hexadecimal digit.
    if (!std::isxdigit(static_cast<unsigned char>(text[1]))) value = 0;
    return QColor::fromRgb(static_cast<QRgb>(value & 0xFFFFFF));
  }
  for (const SystemColorName& c : kSystemColors)
    if (std::strcmp(text, c.name) == 0) return system_color(c.index);
  return QColor(Qt::black);
}

// The 8 bytes hold "#", six digits and the final null. A colour read from a system name is written
// as plain numbers, so after an export it no longer follows the desktop.
std::string hue_text(const QColor& color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", color.red(), color.green(),
                color.blue());
  return text;
}

struct PenStyleName {
  const char* name;
  Qt::PenStyle style;
};
const PenStyleName kPenStyles[] = {
    {"null", Qt::NoPen},        {"solid", Qt::SolidLine},
    {"dash", Qt::DashLine},     {"dot", Qt::DotLine},
    {"dashdot", Qt::DashDotLine}, {"dashdotdot", Qt::DashDotDotLine},
};

std::unique_ptr<ElementTree> make_tree(int kind) {
  return std::make_unique<ElementTree>(*kKindGrammar[kind]);
}

QFont default_font() {
  return qGuiApp != nullptr ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                            : QFont();
}

// The text whose average character width measures a font.
const QString& sample_text() {
  static const QString text = QString::fromUtf8(LoadString(IDS_FONT_SAMPLE));
  return text;
}

void measure(const QFont& font, QPaintDevice* device, int& line_height,
             int& avg_width) {
  QFontMetrics fm(font, device);
  line_height = fm.lineSpacing();
  // Integer division plus 1, so the estimate lies above the true average: 50 characters measuring
  // 325 pixels give 325 / 50 = 6, then 7. The sample text must not be empty, as its length is the
  // divisor.
  avg_width = fm.horizontalAdvance(sample_text()) /
                  static_cast<int>(sample_text().size()) +
              1;
}

// The system font with its size in tenths of a point.
QFont system_font_in_tenths() {
  QFont font = default_font();
  if (font.pointSizeF() <= 0 && font.pixelSize() > 0)
    ScaleFontHeight(font, true, 100);
  return font;
}

}  // namespace

void StyleMargins::deflate(QRect& rect) const {
  rect.adjust(left, top, -right, -bottom);
}

// The first segment with part 0 is the last one in use: parts 40, 60, 0 give 3. CStyleFill::Import
// makes sure that the final segment it reads has part 0.
int StyleFill::segment_count() const {
  for (int i = 0; i < kMaxSegments; ++i)
    if (segments[i].part == 0) return i + 1;
  return kMaxSegments;
}

bool CStyleElement::Import(const ElementTree&) { return false; }
std::unique_ptr<ElementTree> CStyleElement::Export() const { return nullptr; }
std::unique_ptr<CStyleElement> CStyleElement::Clone() const { return nullptr; }

// ---- font

CStyleFont::CStyleFont() : CStyleElement(kStyleFont) {}

// Starts from the system font with like="system", or else needs both face and size; face, size and
// style then apply in either case, so a system font can be given in bold. The font is built aside
// and stored only at the end, so a refused tree leaves the element as it was.
bool CStyleFont::Import(const ElementTree& tree) {
  const char* like = tree.attribute(va_font_like);
  const char* face = tree.attribute(va_font_face);
  const char* size = tree.attribute(va_font_size);
  const char* style = tree.attribute(va_font_style);
  QFont font;
  if (like != nullptr) {
    if (std::strcmp(like, "system") != 0) return false;
    font = system_font_in_tenths();
  } else {
    if (face == nullptr || size == nullptr) return false;
    // A default QFont takes over the application's font, so weight and flags are set back to plain
    // before the style words add to them.
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setStrikeOut(false);
    font.setUnderline(false);
  }
  // The face is kept whole: nothing here limits its length.
  if (face != nullptr) font.setFamily(QString::fromUtf8(face));
  if (size != nullptr) {
    // size is in tenths of a point: "95" is 9.5 points.
    int tenths = read_int(size);
    // 0 (or less) is the default height, as for a LOGFONT.
    if (tenths > 0) font.setPointSizeF(tenths / 10.0);
  }
  if (style != nullptr) {
    std::vector<std::string_view> words;
    sliceup(style, words, ';');
    for (std::string_view word : words) {
      word = trim_blanks(word);
      // An empty word ends the list, so words after it have no effect; unknown words are passed
      // over.
      if (word.empty()) break;
      if (word == "light") font.setWeight(QFont::Light);
      else if (word == "normal") font.setWeight(QFont::Normal);
      else if (word == "bold") font.setWeight(QFont::Bold);
      else if (word == "italic") font.setItalic(true);
      else if (word == "strikeout") font.setStrikeOut(true);
      else if (word == "underline") font.setUnderline(true);
    }
  }
  set_font(font);
  return true;
}

// Writes face and size, never like, so a font taken from the desktop becomes a fixed one. Weights
// other than light and bold are written as normal.
std::unique_ptr<ElementTree> CStyleFont::Export() const {
  auto tree = make_tree(kStyleFont);
  tree->setAttribute(va_font_face, std::string_view(m_font.family().toStdString()));
  tree->setAttribute(va_font_size, height_tenths());
  std::string style = m_font.weight() == QFont::Light  ? "light"
                      : m_font.weight() == QFont::Bold ? "bold"
                                                       : "normal";
  if (m_font.italic()) style += ";italic";
  if (m_font.strikeOut()) style += ";strikeout";
  if (m_font.underline()) style += ";underline";
  tree->setAttribute(va_font_style, std::string_view(style));
  return tree;
}

std::unique_ptr<CStyleElement> CStyleFont::Clone() const {
  auto copy = std::make_unique<CStyleFont>();
  copy->m_font = m_font;
  return copy;
}

void CStyleFont::set_font(const QFont& font) {
  m_font = font;
  // Without this, metrics() would go on giving the old font's sizes.
  m_have_metrics = false;
}

// lround absorbs floating-point error, where plain truncation could lose a tenth. A font sized in
// pixels is converted through the screen resolution instead.
int CStyleFont::height_tenths() const {
  if (m_font.pointSizeF() > 0)
    return static_cast<int>(std::lround(m_font.pointSizeF() * 10));
  return ScaleFontHeight(m_font.pixelSize(), true, 100);
}

// Printers and PDF writers are measured on each call, because their resolution differs from the
// screen's and must not enter the cache. Other devices, null included, share one cached result,
// taken from the first such device asked for after set_font.
void CStyleFont::metrics(int& line_height, int& avg_width,
                         QPaintDevice* device) {
  if (dynamic_cast<QPagedPaintDevice*>(device) != nullptr) {
    measure(m_font, device, line_height, avg_width);
    return;
  }
  if (!m_have_metrics) {
    measure(m_font, device, m_line_height, m_avg_width);
    m_have_metrics = true;
  }
  line_height = m_line_height;
  avg_width = m_avg_width;
}

// ---- pen

CStylePen::CStylePen()
    : CStyleElement(kStylePen), pen(QBrush(Qt::black), 1, Qt::SolidLine) {}

bool CStylePen::Import(const ElementTree& tree) {
  const char* width = tree.attribute(va_pen_width);
  const char* hue = tree.attribute(va_pen_hue);
  const char* style = tree.attribute(va_pen_style);
  if (width == nullptr || hue == nullptr || style == nullptr) return false;
  pen.setWidth(std::max(0, read_int(width)));
  pen.setColor(read_hue(hue));
  // Stays solid when the style name is not in the table.
  pen.setStyle(Qt::SolidLine);
  for (const PenStyleName& s : kPenStyles)
    if (std::strcmp(style, s.name) == 0) pen.setStyle(s.style);
  return true;
}

std::unique_ptr<ElementTree> CStylePen::Export() const {
  auto tree = make_tree(kStylePen);
  tree->setAttribute(va_pen_width, pen.width());
  tree->setAttribute(va_pen_hue, std::string_view(hue_text(pen.color())));
  for (const PenStyleName& s : kPenStyles)
    if (pen.style() == s.style) tree->setAttribute(va_pen_style, s.name);
  return tree;
}

std::unique_ptr<CStyleElement> CStylePen::Clone() const {
  auto copy = std::make_unique<CStylePen>();
  copy->pen = pen;
  return copy;
}

// ---- int, color, num, margins, string

bool CStyleInt::Import(const ElementTree& tree) {
  // A missing val fails the import, but a val without digits is accepted as 0.
  const char* val = tree.attribute(va_val_val);
  if (val == nullptr) return false;
  value = read_int(val);
  return true;
}

std::unique_ptr<ElementTree> CStyleInt::Export() const {
  auto tree = make_tree(kStyleInt);
  tree->setAttribute(va_val_val, value);
  return tree;
}

std::unique_ptr<CStyleElement> CStyleInt::Clone() const {
  auto copy = std::make_unique<CStyleInt>();
  copy->value = value;
  return copy;
}

bool CStyleColor::Import(const ElementTree& tree) {
  const char* hue = tree.attribute(va_color_hue);
  if (hue == nullptr) return false;
  color = read_hue(hue);
  return true;
}

std::unique_ptr<ElementTree> CStyleColor::Export() const {
  auto tree = make_tree(kStyleColor);
  tree->setAttribute(va_color_hue, std::string_view(hue_text(color)));
  return tree;
}

std::unique_ptr<CStyleElement> CStyleColor::Clone() const {
  auto copy = std::make_unique<CStyleColor>();
  copy->color = color;
  return copy;
}

bool CStyleNum::Import(const ElementTree& tree) {
  const char* val = tree.attribute(va_val_val);
  if (val == nullptr) return false;
  value = read_num(val);
  return true;
}

std::unique_ptr<ElementTree> CStyleNum::Export() const {
  auto tree = make_tree(kStyleNum);
  char text[64];
  // At most 6 significant digits, with a point in any locale: 3.14159265 is written as 3.14159.
  // One byte is held back because to_chars adds no final null.
  auto [end, ec] = std::to_chars(text, text + sizeof text - 1, value,
                                 std::chars_format::general, 6);
  *end = '\0';
  tree->setAttribute(va_val_val, static_cast<const char*>(text));
  return tree;
}

std::unique_ptr<CStyleElement> CStyleNum::Clone() const {
  auto copy = std::make_unique<CStyleNum>();
  copy->value = value;
  return copy;
}

bool CStyleMargins::Import(const ElementTree& tree) {
  const char* l = tree.attribute(va_margins_left);
  const char* t = tree.attribute(va_margins_top);
  const char* r = tree.attribute(va_margins_right);
  const char* b = tree.attribute(va_margins_bottom);
  if (l == nullptr || t == nullptr || r == nullptr || b == nullptr)
    return false;
  margins = {read_int(l), read_int(t), read_int(r), read_int(b)};
  return true;
}

std::unique_ptr<ElementTree> CStyleMargins::Export() const {
  auto tree = make_tree(kStyleMargins);
  tree->setAttribute(va_margins_left, margins.left);
  tree->setAttribute(va_margins_top, margins.top);
  tree->setAttribute(va_margins_right, margins.right);
  tree->setAttribute(va_margins_bottom, margins.bottom);
  return tree;
}

std::unique_ptr<CStyleElement> CStyleMargins::Clone() const {
  auto copy = std::make_unique<CStyleMargins>();
  copy->margins = margins;
  return copy;
}

bool CStyleString::Import(const ElementTree& tree) {
  // An element without text is a valid empty string, so this import cannot fail; Export likewise
  // writes no text for an empty one.
  text = tree.text() ? tree.text() : "";
  return true;
}

std::unique_ptr<ElementTree> CStyleString::Export() const {
  auto tree = make_tree(kStyleString);
  if (!text.empty()) tree->setText(std::string_view(text));
  return tree;
}

std::unique_ptr<CStyleElement> CStyleString::Clone() const {
  auto copy = std::make_unique<CStyleString>();
  copy->text = text;
  return copy;
}

// ---- fill

bool CStyleFill::Import(const ElementTree& tree) {
  // Filled aside and copied at the end, so a refused tree leaves the old fill in place.
  StyleFill f;
  const ElementTree* base = tree.child(kFillSlotBase);
  if (base != nullptr) f.base = read_hue(base->attribute(va_seg_hue));
  const ElementTree* seg = tree.child(kFillSlotSeg);
  if (seg == nullptr) return false;
  int count = 0;
  int total = 0;
  // The parts have to add up to 100 and the last segment has none: 40, 60 and a last one without
  // part pass, while 40, 50 and a last one without part fail. A single segment without part, total
  // 0, is a plain fill.
  for (; seg != nullptr; seg = seg->next()) {
    if (count == StyleFill::kMaxSegments) return false;
    StyleFillSegment& s = f.segments[count++];
    s.color = read_hue(seg->attribute(va_seg_hue));
    s.part = read_int(seg->attribute(va_seg_part));
    total += s.part;
    if (s.part < 0 || total > 100) return false;
  }
  if (f.segments[count - 1].part != 0) return false;
  if (total != 100 && total != 0) return false;
  if (base == nullptr) f.base = f.segments[0].color;
  fill = f;
  return true;
}

std::unique_ptr<ElementTree> CStyleFill::Export() const {
  auto tree = make_tree(kStyleFill);
  auto base = std::make_unique<ElementTree>(eg_base);
  base->setAttribute(0, std::string_view(hue_text(fill.base)));
  tree->addChild(std::move(base));
  for (int i = 0; i < fill.segment_count(); ++i) {
    auto seg = std::make_unique<ElementTree>(eg_seg);
    seg->setAttribute(va_seg_hue,
                      std::string_view(hue_text(fill.segments[i].color)));
    // Part 0 is left out, and read_int turns the missing attribute back into 0 on import.
    if (fill.segments[i].part != 0)
      seg->setAttribute(va_seg_part, fill.segments[i].part);
    tree->addChild(std::move(seg));
  }
  return tree;
}

std::unique_ptr<CStyleElement> CStyleFill::Clone() const {
  auto copy = std::make_unique<CStyleFill>();
  copy->fill = fill;
  return copy;
}

// ------------------------------------------------------------ registry

namespace {

std::vector<CStyleBox*>& registry() {
  // Holds plain pointers and owns nothing: the references given out keep a style alive, and its
  // destructor takes it out of this list.
  static std::vector<CStyleBox*> styles;
  return styles;
}

// Names whose import is under way, so that a file whose styles inherit in
// a circle fails instead of recursing without end.
std::set<std::string, std::less<>>& loading() {
  static std::set<std::string, std::less<>> names;
  return names;
}

std::string& style_folder() {
  static std::string folder;
  return folder;
}

// The typed defaults a reader gives for a key the chain lacks.
struct Defaults {
  QFont font = default_font();
  QPen pen{QBrush(Qt::black), 1, Qt::SolidLine};
  std::string text;
  StyleFill fill;
};
// Getters return references into this one object, so it must last. It is built at the first call,
// and its font is the desktop's font of that moment.
Defaults& defaults() {
  static Defaults d;
  return d;
}

}  // namespace

void CStyleBox::set_folder(std::string folder) {
  style_folder() = std::move(folder);
}

const std::string& CStyleBox::folder() { return style_folder(); }

CStyleBox::CStyleBox() = default;

// Leaves the registry first, so no later get_style can find a dying object. Releasing the parent
// may destroy it in turn, and so on up the chain.
CStyleBox::~CStyleBox() {
  if (m_registered) std::erase(registry(), this);
  CStyleBox* parent = m_parent;
  m_parent = nullptr;
  release(parent);
}

// Gives a pointer without adding a reference, unlike get_style, so the caller must not release it.
CStyleBox* CStyleBox::registered(std::string_view name) {
  for (CStyleBox* style : registry())
    if (style->m_name == name) return style;
  return nullptr;
}

// Each successful call hands out one reference, to be given back with release. A style found in
// the registry is returned as it stands, without a check against keys. A new one is registered
// only after a complete import, so a failed style is tried afresh at the next call.
CStyleBox* CStyleBox::get_style(std::string_view name, StyleKeyList keys) {
  if (CStyleBox* found = registered(name)) {
    ++found->m_refs;
    return found;
  }
  std::unique_ptr<CStyleBox> style = load_from_file(name, keys);
  if (!style) return nullptr;
  style->m_registered = true;
  style->m_refs = 1;
  registry().push_back(style.get());
  return style.release();
}

std::unique_ptr<CStyleBox> CStyleBox::load_from_file(std::string_view name,
                                                     StyleKeyList keys) {
  // If A inherits B and B inherits A, loading A asks for B, which asks for A again: A is not
  // registered yet but is marked here, so B fails for lack of a parent and then A does.
  if (loading().contains(name)) return nullptr;
  std::unique_ptr<ElementTree> doc =
      load_element_tree(eg_styles, "styles.xml", style_folder());
  const ElementTree* root = ElementTree::child(doc.get(), 0);
  if (root == nullptr) return nullptr;
  for (const ElementTree* e = root->child(0); e != nullptr; e = e->next()) {
    const char* n = e->attribute(va_style_name);
    if (n == nullptr || name != n) continue;
    auto style = std::make_unique<CStyleBox>();
    // Importing may load parent styles and so add and remove other names in between; iterators of
    // a std::set stay valid through that, and the mark is erased on success and failure alike.
    auto mark = loading().emplace(name).first;
    bool ok = style->import_tree(*e, keys);
    loading().erase(mark);
    if (!ok) return nullptr;
    return style;
  }
  return nullptr;
}

void CStyleBox::release(CStyleBox* style) {
  if (style == nullptr) return;
  // Counts above 1 just drop by one; the last reference deletes the style, and one never counted
  // goes the same way.
  if (style->m_refs > 1) {
    --style->m_refs;
    return;
  }
  delete style;
}

// Makes an unregistered child of style and takes over the caller's reference to it: the count is
// not raised, yet the child's destructor releases it. A caller who goes on using style on its own
// needs a further reference. indices may be null and otherwise ends with kStyleIndexEnd.
CStyleBox* CStyleBox::derive(CStyleBox* style, const int* indices) {
  auto derived = new CStyleBox();
  derived->m_parent = style;
  for (const int* i = indices; i != nullptr && *i != kStyleIndexEnd; ++i) {
    // The child has nothing of its own at first, so find reaches the parents. The copies do not
    // follow later changes of the parent, while keys not listed still do.
    if (const CStyleElement* inherited = derived->find(*i))
      derived->put(*i, inherited->Clone());
  }
  return derived;
}

std::unique_ptr<CStyleElement> CStyleBox::new_element(int kind) {
  switch (kind) {
    case kStyleFont: return std::make_unique<CStyleFont>();
    case kStylePen: return std::make_unique<CStylePen>();
    case kStyleInt: return std::make_unique<CStyleInt>();
    case kStyleColor: return std::make_unique<CStyleColor>();
    case kStyleNum: return std::make_unique<CStyleNum>();
    case kStyleMargins: return std::make_unique<CStyleMargins>();
    case kStyleString: return std::make_unique<CStyleString>();
    case kStyleFill: return std::make_unique<CStyleFill>();
    default: DEMAND_FAILED("unknown style element type");
  }
}

// ------------------------------------------------------------ import, export

bool CStyleBox::import_tree(const ElementTree& tree, StyleKeyList keys) {
  if (!tree.is_a(eg_style)) {
    // A style kept inside another file (a grid's saved view) was read
    // without the style's grammar, so its values sit in other slots or
    // carry their attributes in file order: read it again under its own.
    OutTape tape;
    tree.emit(tape);
    const std::string text = tape.take();
    std::unique_ptr<ElementTree> doc = read_element_tree(eg_style, text);
    const ElementTree* formal = ElementTree::child(doc.get(), 0);
    if (formal == nullptr) {
      thread_log() << "kd: " << "style element <" << tree.name()
                   << "> not readable as a style\n";
      return false;
    }
    return import_tree(*formal, keys);
  }
  const char* name = tree.attribute(va_style_name);
  const char* description = tree.attribute(va_style_description);
  const char* inherit = tree.attribute(va_style_inherit);
  m_name = name ? name : "";
  m_description = description ? description : "";
  if (inherit != nullptr) {
    // The parent has to be in place before the tables are read, since import_table accepts a
    // missing key when the parent has it.
    CStyleBox* parent = get_style(inherit, keys);
    if (parent == nullptr) {
      thread_log() << "kd: " << "missing parent style " << inherit
                   << " for style " << m_name << "\n";
      return false;
    }
    // Released after the new parent is fetched: if both are the same style, its count cannot fall
    // to zero in between.
    release(m_parent);
    m_parent = parent;
  }
  bool ok = true;
  // import_table stands before "&& ok", so each table is read even after one has failed, and what
  // could be read stays in the style although the result is false.
  for (StyleKeyList table = keys; table != nullptr && *table != nullptr;
       ++table)
    ok = import_table(tree, *table) && ok;
  if (!ok) {
    thread_log() << "kd: " << " one or more missing elements from style "
                 << m_name << "\n";
  }
  return ok;
}

bool CStyleBox::import_table(const ElementTree& tree, const StyleKey* table) {
  bool ok = true;
  for (const StyleKey* key = table; key->kind != kStyleNone; ++key) {
    const ElementTree* child =
        key->kind < tree.childCount() ? tree.child(key->kind) : nullptr;
    for (; child != nullptr; child = child->next()) {
      const char* k = child->attribute(std::string_view("key"));
      if (k != nullptr && std::strcmp(k, key->name) == 0) break;
    }
    // An element that is there but cannot be read is logged and then treated like a missing one:
    // an inherited element of the right kind makes up for it.
    if (child != nullptr) {
      std::unique_ptr<CStyleElement> element = new_element(key->kind);
      if (element->Import(*child)) {
        put(key->index, std::move(element));
        continue;
      }
      TraceClient& log = thread_log();
      log << "kd: " << "failed to import element for this tree:" << "\n";
      child->emit(log);
      log << "\n";
    }
    // Present when what a reader would find there is of the key's kind.
    const CStyleElement* inherited =
        m_parent != nullptr ? m_parent->find(key->index) : nullptr;
    ok = ok && inherited != nullptr && inherited->kind() == key->kind;
  }
  return ok;
}

// Writes only the style's own elements, in index order; inherited ones are represented by the
// inherit attribute. An element whose index is in none of the given tables is left out, as it has
// no name to be written under.
std::unique_ptr<ElementTree> CStyleBox::export_tree(StyleKeyList keys) const {
  auto tree = std::make_unique<ElementTree>(eg_style);
  if (!m_name.empty()) tree->setAttribute(va_style_name, std::string_view(m_name));
  if (!m_description.empty())
    tree->setAttribute(va_style_description, std::string_view(m_description));
  if (m_parent != nullptr)
    tree->setAttribute(va_style_inherit, std::string_view(m_parent->m_name));
  for (int index = 0; index < static_cast<int>(m_elements.size()); ++index) {
    const CStyleElement* element = m_elements[index].get();
    if (element == nullptr) continue;
    const char* key_name = nullptr;
    for (StyleKeyList table = keys; table && *table && !key_name; ++table)
      for (const StyleKey* key = *table; key->kind != kStyleNone; ++key)
        if (key->index == index) {
          key_name = key->name;
          break;
        }
    if (key_name == nullptr) continue;
    std::unique_ptr<ElementTree> value = element->Export();
    if (!value) continue;
    value->setAttribute(0, key_name);
    tree->addChild(std::move(value));
  }
  return tree;
}

// ------------------------------------------------------------ lookup

const CStyleElement* CStyleBox::own_element(int index) const {
  if (index < 0 || index >= static_cast<int>(m_elements.size())) return nullptr;
  return m_elements[index].get();
}

// The element it replaces is destroyed, so references that getters gave out for this index end
// here. Growing the array moves only the owning pointers, so references for other indexes stay
// good.
void CStyleBox::put(int index, std::unique_ptr<CStyleElement> element) {
  DEMAND(index >= 0);
  if (index >= static_cast<int>(m_elements.size()))
    m_elements.resize(index + 1);
  m_elements[index] = std::move(element);
}

// The nearest element wins whatever its kind, so one of another kind hides a fitting one further
// up. Writing to the result could change a parent shared by other styles, so setters go through
// own_for_write.
CStyleElement* CStyleBox::find(int index) const {
  for (const CStyleBox* s = this; s != nullptr; s = s->m_parent)
    if (const CStyleElement* e = s->own_element(index))
      return const_cast<CStyleElement*>(e);
  return nullptr;
}

// On a missing element or a wrong kind it logs and gives null, and the getters then fall back to a
// default. The kind test is what makes their static_cast valid.
CStyleElement* CStyleBox::lookup(int index, int kind) {
  CStyleElement* e = find(index);
  if (e != nullptr && e->kind() == kind) return e;
  thread_log() << "kd: " << "missing style element " << index << "in style "
               << m_name << "\n";
  return nullptr;
}

// Copy on write: an own element of the kind is used directly, an inherited one is cloned into this
// style first, and otherwise a fresh one is made. An own element of another kind is replaced by a
// fresh one, even if a parent has a fitting value, because find stops at the own element.
CStyleElement* CStyleBox::own_for_write(int index, int kind) {
  const CStyleElement* own = own_element(index);
  if (own != nullptr && own->kind() == kind)
    return const_cast<CStyleElement*>(own);
  const CStyleElement* inherited = find(index);
  put(index, inherited != nullptr && inherited->kind() == kind
                 ? inherited->Clone()
                 : new_element(kind));
  return m_elements[index].get();
}

// The reference points into the style or one of its parents: set_font on that element shows
// through it, and it ends when the element is replaced or its style destroyed. Copy it, as
// get_logfont does, to keep it longer.
const QFont& CStyleBox::get_font(int index) {
  auto e = static_cast<CStyleFont*>(lookup(index, kStyleFont));
  return e ? e->font() : defaults().font;
}

QFont CStyleBox::get_logfont(int index) { return get_font(index); }

const QPen& CStyleBox::get_pen(int index) {
  auto e = static_cast<CStylePen*>(lookup(index, kStylePen));
  return e ? e->pen : defaults().pen;
}

int CStyleBox::get_pen_width(int index) { return get_pen(index).width(); }

void CStyleBox::get_font_metrics(int index, int& line_height, int& avg_width,
                                 QPaintDevice* device) {
  auto e = static_cast<CStyleFont*>(lookup(index, kStyleFont));
  if (e != nullptr) {
    e->metrics(line_height, avg_width, device);
    return;
  }
  measure(defaults().font, device, line_height, avg_width);
}

int CStyleBox::get_int(int index) {
  auto e = static_cast<CStyleInt*>(lookup(index, kStyleInt));
  // A missing key reads as 0, the same as a stored 0; only the log tells them apart.
  return e ? e->value : 0;
}

QColor CStyleBox::get_color(int index) {
  auto e = static_cast<CStyleColor*>(lookup(index, kStyleColor));
  return e ? e->color : QColor(Qt::black);
}

double CStyleBox::get_num(int index) {
  auto e = static_cast<CStyleNum*>(lookup(index, kStyleNum));
  return e ? e->value : 0.0;
}

StyleMargins CStyleBox::get_margins(int index) {
  auto e = static_cast<CStyleMargins*>(lookup(index, kStyleMargins));
  return e ? e->margins : StyleMargins{};
}

const std::string& CStyleBox::get_string(int index) {
  auto e = static_cast<CStyleString*>(lookup(index, kStyleString));
  return e ? e->text : defaults().text;
}

const StyleFill& CStyleBox::get_fill(int index) {
  auto e = static_cast<CStyleFill*>(lookup(index, kStyleFill));
  return e ? e->fill : defaults().fill;
}

void CStyleBox::deflate_rect(QRect& rect, int index) {
  get_margins(index).deflate(rect);
}

void CStyleBox::set_font(int index, const QFont& font) {
  // own_for_write returns an element of the kind asked for, which the cast relies on; the
  // element's set_font also drops its cached metrics.
  static_cast<CStyleFont*>(own_for_write(index, kStyleFont))->set_font(font);
}

void CStyleBox::set_fill(int index, const StyleFill& fill) {
  static_cast<CStyleFill*>(own_for_write(index, kStyleFill))->fill = fill;
}

void CStyleBox::set_color(int index, const QColor& color) {
  static_cast<CStyleColor*>(own_for_write(index, kStyleColor))->color = color;
}

void CStyleBox::set_int(int index, int value) {
  static_cast<CStyleInt*>(own_for_write(index, kStyleInt))->value = value;
}

// ------------------------------------------------------------ font heights

int StyleScreenDpi() {
  // Fixed by the first call for the rest of the run: asked before there is a screen, it stays at
  // 96.
  static const int dpi = [] {
    if (qGuiApp != nullptr && QGuiApplication::primaryScreen() != nullptr)
      return static_cast<int>(
          std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInchY()));
    return 96;
  }();
  return dpi;
}

int ScaleFontHeight(int height, bool to_tenths, int percent) {
  long long dpi = StyleScreenDpi();
  // 720 is the number of tenths of a point in an inch: at 96 dpi and 100 percent, 12 pixels give
  // 720 * 12 * 100 / 9600 = 90, or 9 points. The result is cut, not rounded, so 13 pixels give 97
  // and not 97.5; the product is 64 bits wide so that large heights do not overflow an int.
  if (to_tenths) return static_cast<int>(720LL * height * percent / (dpi * 100));
  // The way back: 96 * 90 * 100 / 72000 = 12 pixels.
  return static_cast<int>(dpi * height * percent / (720LL * 100));
}

void ScaleFontHeight(QFont& font, bool to_tenths, int percent) {
  if (to_tenths) {
    int pixels = font.pixelSize();
    if (pixels <= 0) {
      // Already in points: only the scaling applies.
      if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * percent / 100.0);
      return;
    }
    int tenths = ScaleFontHeight(pixels, true, percent);
    if (tenths > 0) font.setPointSizeF(tenths / 10.0);
  } else {
    int tenths = static_cast<int>(std::lround(font.pointSizeF() * 10));
    // A font already sized in pixels has point size -1 and returns here, unchanged and without the
    // scaling.
    if (tenths <= 0) return;
    int pixels = ScaleFontHeight(tenths, false, percent);
    if (pixels > 0) font.setPixelSize(pixels);
  }
}
