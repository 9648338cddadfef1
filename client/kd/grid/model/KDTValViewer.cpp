// Layout: kind names and the picture table; the base viewer; the text
// kinds (their columns' widths kept by the fitter, GridFitter.h); the image sets; the
// factory.
#include "client/kd/grid/model/KDTValViewer.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "client/ccore/TSet.h"
#include "client/ccore/TVal.h"
#include "client/ccore/VSpec.h"
#include "client/kd/base/StyleKeys.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "client/kd/grid/model/ValueCanvas.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "core/tls.h"

namespace {

// Turns a viewer definition into an object that draws, measures and saves the cells of one grid
// field. CreateViewer checks the kind and the field type, builds the matching class and returns it
// only if its Configure accepts the definition. Text kinds then format through a value maker,
// which Configure creates and the raw kind goes without. Picture kinds work from the shared
// description m_desc, whose sizes are read from the pictures at the first measuring or drawing.
// Alignment is held in the base and mirrored into the text format or into m_desc, so changes must
// go through the virtual SetAlignment.
const char* const kKindNames[] = {"void", "raw", "text", "seq", "strip",
                                  "cell"};

struct PictureName {
  const char* name;
  int id;
};
// No entry may use id 0, because ImageIdForName returns 0 for an unknown name and its callers test
// for that.
const PictureName kPictures[] = {
    {"checkbox", 133}, {"flag", 134}, {"star", 135}, {"backbox", 136}};

std::string text_or_empty(const char* text) { return text ? text : ""; }


// A whole decimal integer; false for anything else.
bool read_decimal(const char* text, int& value) {
  // std::from_chars accepts a minus but no plus, so one leading plus is dropped first. "+5" gives
  // 5; "5x" fails because parsing stops before the end, and an overflowing number fails through
  // the error code. After "5x" value already holds 5, so callers must not use it when the result
  // is false.
  if (text == nullptr) return false;
  std::string_view s = trim_blanks(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Leaving out an empty text loses nothing: the readers here pass a missing attribute through
// text_or_empty and get the same empty string.
void set_if_not_empty(ElementTree& e, int index, const std::string& text) {
  if (!text.empty()) e.setAttribute(index, std::string_view(text));
}

// The type code is checked before the cast, so a value of another type comes back as null, just
// like no value at all.
const TValInt* as_int(const TVal* value) {
  return value != nullptr && value->get_type() == tc_int
             ? static_cast<const TValInt*>(value)
             : nullptr;
}


}  // namespace

// The names are indexed by the ViewerKind code, so their order must follow the enum, and a kind
// added after kViewerCell needs this bound and the one in ViewerKindFromName moved too.
const char* ViewerKindName(int kind) {
  return kind >= 0 && kind <= kViewerCell ? kKindNames[kind] : nullptr;
}

int ViewerKindFromName(NullableText name) {
  // Null is answered before the loop because view() is only meaningful for a name that is present.
  if (name.is_null()) return -1;
  for (int k = 0; k <= kViewerCell; ++k)
    if (name.view() == kKindNames[k]) return k;
  return -1;
}

int ImageIdForName(std::string_view name) {
  for (const PictureName& p : kPictures)
    if (name == p.name) return p.id;
  return 0;
}

// ---------------------------------------------------------------- base

CKDTValViewer::CKDTValViewer(int type) : CKDTValViewer(type, kViewerVoid) {}

CKDTValViewer::CKDTValViewer(int type, int kind)
    : m_kind(kind), m_type(type) {}

CKDTValViewer::~CKDTValViewer() = default;

void CKDTValViewer::EraseBackground(const GRect& rect, ValueCanvas& canvas) {
  canvas.fill(rect, canvas.background());
}

void CKDTValViewer::DrawValue(const TVal*, const char*, unsigned,
                              const GRect&, const StyleMetrics&,
                              ValueCanvas&) {}

bool CKDTValViewer::MakeText(const TVal*, const char*, std::string& out) {
  // The text is cleared even though the answer is false, so a string the caller reuses does not
  // keep the previous cell's text.
  out.clear();
  return false;
}

GSize CKDTValViewer::MeasureValue(const TVal*, const char*, int width,
                                  const StyleMetrics& style,
                                  Measurer& measurer) {
  const int margins = style.val_margins.top + style.val_margins.bottom;
  // Paper heights are measured on each call and never stored, since m_line_height holds the screen
  // height and one cache for both would mix the two scales.
  if (measurer.is_paper())
    return {width, measurer.line_height(sk::ListFont) + margins};
  // A negative height means not measured yet. The stored number includes the margins: a line of 16
  // with margins of 1 and 1 is kept as 18, so a change of font or margins makes it stale until
  // NoteStyleChanged resets it.
  if (m_line_height < 0)
    m_line_height = measurer.line_height(sk::ListFont) + margins;
  return {width, m_line_height};
}

ColumnMeasure CKDTValViewer::MeasureColumn(const TSet&, int,
                                           const StyleMetrics&, Measurer&) {
  return {};
}

void CKDTValViewer::NoteStyleChanged() { m_line_height = -1; }

bool CKDTValViewer::SetAlignment(int alignment) {
  m_align = alignment;
  return true;
}

bool CKDTValViewer::Configure(const VSpec& definition) {
  m_description = text_or_empty(definition.get_description());
  m_format = text_or_empty(definition.get_format());
  m_name = text_or_empty(definition.get_name());
  m_draw_empty = definition.drawempty() != 0;
  // An alignment of 0 in the definition leaves the current one in place. The call is virtual, so a
  // text viewer updates its format flags and a picture viewer its description at the same time.
  if (definition.align() != 0) SetAlignment(definition.align());
  return true;
}

// Description, alignment and the draw-empty flag are not compared, so a definition that differs
// only in these still matches.
bool CKDTValViewer::MatchesDefinition(const VSpec& definition) const {
  return ViewerKindFromName(definition.get_class()) == m_kind &&
         definition.type() == m_type &&
         text_or_empty(definition.get_name()) == m_name &&
         text_or_empty(definition.get_format()) == m_format;
}

CellEditor* CKDTValViewer::CreateEditor(const GRect& rect,
                                        EditorFactory& factory, bool locked) {
  const EditorKind kind = EditorKindOf();
  // Kinds without an editor stop here, so the factory is never asked for kEditorNone.
  if (kind == kEditorNone) return nullptr;
  return factory.CreateEditor(kind, *this, rect, locked);
}

std::unique_ptr<ElementTree> CKDTValViewer::SaveDefinition() const {
  auto e = std::make_unique<ElementTree>(eg_viewer);
  e->setAttribute(va_viewer_class, ViewerKindName(m_kind));
  e->setAttribute(va_viewer_type, typename_from_typecode(m_type));
  set_if_not_empty(*e, va_viewer_format, m_format);
  e->setAttribute(va_viewer_align, alignment_names().name_of(m_align));
  set_if_not_empty(*e, va_viewer_description, m_description);
  set_if_not_empty(*e, va_viewer_name, m_name);
  // Written in both cases, unlike the texts above, so that a saved definition states the flag
  // explicitly.
  e->setAttribute(va_viewer_drawempty, m_draw_empty ? 1 : 0);
  // The hook runs last and lets a picture kind add its child element; the base adds none.
  SaveDefinitionDetails(*e);
  return e;
}

void CKDTValViewer::SaveDefinitionDetails(ElementTree&) const {}

// ---------------------------------------------------------------- text


CKDTValTextViewer::CKDTValTextViewer(int type)
    : CKDTValTextViewer(type, kViewerText) {}

CKDTValTextViewer::CKDTValTextViewer(int type, int kind)
    : CKDTValViewer(type, kind) {}

// Defined here because the header only forward-declares TValMaker, and the unique_ptr member needs
// the complete type to delete it.
CKDTValTextViewer::~CKDTValTextViewer() = default;

// The maker is used only when there is both a value and a maker. A value that did not parse, or a
// viewer not yet configured, falls back to the raw text. Drawing, copying and measuring all come
// through here and so agree on the text.
std::string CKDTValTextViewer::CellText(const TVal* value, const char* raw) {
  if (value != nullptr && m_maker) return m_maker->make_str(*value);
  return text_or_empty(raw);
}

int CKDTValTextViewer::TextFont() const { return sk::ListFont; }

void CKDTValTextViewer::DrawValue(const TVal* value, const char* raw,
                                  unsigned, const GRect& rect,
                                  const StyleMetrics& style,
                                  ValueCanvas& canvas) {
  const std::string text = CellText(value, raw);
  if (text.empty()) return;
  const GColor color = canvas.text_color();
  // No value but a maker means that the entered text did not convert to the type. An empty cell
  // has already returned above, so only real text gets this colour.
  const bool unparsed = value == nullptr && m_maker != nullptr;
  if (unparsed) canvas.set_text_color(canvas.style_color(sk::NonconColor));
  GMargins m = style.val_margins;
  // The bottom margin is dropped for drawing only, which leaves the text that much more height;
  // MeasureValue still counts it.
  m.bottom = 0;
  canvas.draw_text(rect.deflated(m), text, m_text_format);
  // The canvas is shared with the cells drawn next, so the colour found on entry is put back.
  if (unparsed) canvas.set_text_color(color);
}

bool CKDTValTextViewer::MakeText(const TVal* value, const char* raw,
                                 std::string& out) {
  out = CellText(value, raw);
  return true;
}

GSize CKDTValTextViewer::MeasureValue(const TVal* value, const char* raw,
                                      int width, const StyleMetrics& style,
                                      Measurer& measurer) {
  const std::string text = CellText(value, raw);
  // An empty cell asks for no room at all, not even its margins, so it cannot make a row higher.
  if (text.empty()) return {0, 0};
  const GMargins& m = style.val_margins;
  // The text is wrapped in the width left between the margins, which are then added back. With
  // width 100, side margins 2 and 3 and vertical margins 1 and 1, it wraps within 95, and a box of
  // 60 by 32 is answered as 65 by 34.
  const GSize box = measurer.text_box(TextFont(), text,
                                      width - m.left - m.right, m_text_format);
  return {box.cx + m.left + m.right, box.cy + m.top + m.bottom};
}


// Both pointers refer to members of this viewer, which keeps ownership, so they hold only while
// the viewer lives. The maker is null before Configure.
ColumnWidths::Texts CKDTValTextViewer::ColumnTexts() {
  return {m_maker.get(), &m_maker_format};
}

bool CKDTValTextViewer::SetAlignment(int alignment) {
  CKDTValViewer::SetAlignment(alignment);
  // Only the alignment bits are replaced; word break, tab expansion and the other flags stay as
  // they were.
  m_text_format = (m_text_format & ~kTfAlignMask) |
                  AlignmentToTextFormat(alignment);
  return true;
}

bool CKDTValTextViewer::Configure(const VSpec& definition) {
  CKDTValViewer::Configure(definition);
  // The maker depends only on the type, which is fixed at construction, so a second Configure
  // keeps it and just gives it the new format.
  if (!m_maker) {
    m_maker = maker_from_typecode(type());
    m_maker_format.clear();
  }
  if (!m_maker->set_format(format().c_str())) return false;
  // Recorded only once the maker has accepted the format, so after a refusal this still names the
  // last format accepted.
  m_maker_format = format();
  return true;
}

bool CKDTValTextViewer::EmptyIsValue() const {
  return m_maker ? m_maker->is_textual() : true;
}

// ---------------------------------------------------------------- raw

CKDTValTextRawViewer::CKDTValTextRawViewer(int type)
    : CKDTValTextViewer(type, kViewerRaw) {}

// The value is ignored, so the inherited MeasureValue sizes exactly the text that this kind draws.
std::string CKDTValTextRawViewer::CellText(const TVal*, const char* raw) {
  return text_or_empty(raw);
}

void CKDTValTextRawViewer::DrawValue(const TVal*, const char* raw, unsigned,
                                     const GRect& rect,
                                     const StyleMetrics& style,
                                     ValueCanvas& canvas) {
  if (raw == nullptr || *raw == 0) return;
  const GColor color = canvas.text_color();
  canvas.set_text_color(canvas.style_color(sk::RawColor));
  GMargins m = style.val_margins;
  m.bottom = 0;
  canvas.draw_text(rect.deflated(m), raw, text_format());
  canvas.set_text_color(color);
}

bool CKDTValTextRawViewer::MakeText(const TVal*, const char* raw,
                                    std::string& out) {
  out = text_or_empty(raw);
  return true;
}

// Skips the text viewer's Configure on purpose: no maker is created, so maker() stays null and
// EmptyIsValue answers true. Alignment still reaches the text format, because the base calls the
// virtual SetAlignment.
bool CKDTValTextRawViewer::Configure(const VSpec& definition) {
  return ConfigureBase(definition);
}

// ---------------------------------------------------------------- seq

CKDTValTextSeqViewer::CKDTValTextSeqViewer()
    : CKDTValTextViewer(tc_int, kViewerSeq) {}

// Must name the font that DrawValue selects, or the inherited MeasureValue would size the numbers
// in another font.
int CKDTValTextSeqViewer::TextFont() const { return sk::SeqFont; }

void CKDTValTextSeqViewer::DrawValue(const TVal* value, const char*,
                                     unsigned, const GRect& rect,
                                     const StyleMetrics& style,
                                     ValueCanvas& canvas) {
  const TValInt* n = as_int(value);
  // The raw text is not used as a fallback here: a cell without an integer, or with 0, stays
  // blank.
  if (n == nullptr || n->value() == 0 || maker() == nullptr) return;
  const int font = canvas.font();
  canvas.set_font(sk::SeqFont);
  GMargins m = style.val_margins;
  m.bottom = 0;
  canvas.draw_text(rect.deflated(m), maker()->make_str(*n), text_format());
  // Puts back the caller's font, since later cells are drawn on the same canvas.
  canvas.set_font(font);
}

ColumnMeasure CKDTValTextSeqViewer::MeasureColumn(const TSet& table, int,
                                                  const StyleMetrics& style,
                                                  Measurer& measurer) {
  int digits = 1;
  // Counts the decimal digits of twice the row count, widened to 64 bits so that the doubling
  // cannot overflow. 60 rows give 120, which is 3 digits and 5 characters; 5000 rows give 10000,
  // which is 5 digits and 7 characters. An empty table counts one digit and gets the minimum of 5.
  for (int64_t n = 2 * static_cast<int64_t>(table.row_count()); n >= 10;
       n /= 10)
    ++digits;
  const int chars = digits < 3 ? 5 : digits + 2;
  const int w =
      chars * measurer.avg_char_width(sk::SeqFont) + style.val_margins_h();
  return {false, w, w, w};
}

// ---------------------------------------------------------------- pictures

int ImageSetDesc::LitCount(int32_t value) const {
  // Widened to 64 bits because value - min can exceed an int. The division drops the remainder:
  // with min 0, max 100 and count 5, a value of 50 lights 2 pictures, 19 lights none and 100
  // lights all 5. The clamp catches values outside the limits, such as 150, which would otherwise
  // give 7.
  const int64_t lit =
      (static_cast<int64_t>(value) - min) * count / (static_cast<int64_t>(max) - min);
  return static_cast<int>(std::clamp<int64_t>(lit, 0, count));
}

// The first three images are reserved for the special cases, so the picture for min sits at index
// 3. With min 0 and max 2, no value gives 0, -1 gives 1, 5 gives 2 and the value 1 gives 4.
int ImageSetDesc::ImageForValue(const TVal* value) const {
  const TValInt* n = as_int(value);
  if (n == nullptr) return 0;
  if (n->value() < min) return 1;
  if (n->value() > max) return 2;
  return n->value() - min + 3;
}

void ImageSetDesc::ResolveSizes(Measurer& measurer) {
  // The sizes are read once and kept; only TakePictures clears the flag, so code that changes pic,
  // back or images directly must clear it as well.
  if (sized) return;
  const GSize p = measurer.image_size(pic);
  // The images lie side by side in one bitmap, so a picture 96 wide with 6 images gives 16 for
  // each. The test keeps a count of 0 from dividing.
  pic_width = images > 0 ? p.cx / images : 0;
  pic_height = p.cy;
  back_width = back_height = 0;
  if (!back.empty() && ImageIdForName(back) != 0) {
    const GSize b = measurer.image_size(back);
    // The back bitmap holds a left and a right end, so half its width is one end; NeededWidth adds
    // both.
    back_width = b.cx / 2;
    back_height = b.cy;
  }
  sized = true;
}

bool CKDTValImageSetViewer::MakeText(const TVal* value, const char*,
                                     std::string& out) {
  out.clear();
  if (value == nullptr) return true;
  // Copying demands an integer, whereas drawing goes through as_int and shows a value of another
  // type as if there were none.
  DEMAND_MSG(value->get_type() == tc_int, "pVal->get_type() == tc_int");
  out = std::to_string(static_cast<const TValInt*>(value)->value());
  return true;
}

// The size depends on the pictures alone, not on the value or the offered width. Five pictures of
// 16 with back ends of 4 need 5 * 16 + 2 * 4 = 88, multiplied by kPrintScale on paper.
GSize CKDTValImageSetViewer::MeasureValue(const TVal*, const char*, int,
                                          const StyleMetrics&,
                                          Measurer& measurer) {
  m_desc.ResolveSizes(measurer);
  const int scale = measurer.is_paper() ? kPrintScale : 1;
  return {m_desc.NeededWidth() * scale, m_desc.pic_height * scale};
}

ColumnMeasure CKDTValImageSetViewer::MeasureColumn(const TSet&, int,
                                                   const StyleMetrics& style,
                                                   Measurer& measurer) {
  // Null arguments and width 0 will do because MeasureValue above reads neither value, text nor
  // width.
  const int w = MeasureValue(nullptr, nullptr, 0, style, measurer).cx;
  return {false, w, w, w};
}

void CKDTValImageSetViewer::DrawValue(const TVal* value, const char*,
                                      unsigned state, const GRect& rect,
                                      const StyleMetrics&,
                                      ValueCanvas& canvas) {
  // Must come before NeededWidth and the heights are used, as they are 0 until resolved.
  m_desc.ResolveSizes(canvas.measurer());
  // An empty strip is hidden when the definition turns draw-empty off, but appears under the
  // mouse. A cell viewer is not held back here and draws its no-value image.
  if (value == nullptr && kind() == kViewerStrip && !draw_empty() &&
      (state & kDrawHover) == 0)
    return;
  // Positions below are relative to the area returned here, not to rect, and end_pictures must
  // follow on every path, so there is no return in between.
  const GRect area = canvas.begin_pictures(rect);
  // Spare room is never negative, so pictures wider than the cell start at its left edge. In an
  // area of 100 with 88 needed, 12 is spare: centring moves x by 6, right alignment by 12.
  const int spare = std::max(0, area.width() - m_desc.NeededWidth());
  int x = area.left;
  if (m_desc.align == kAlignCenter) x += spare / 2;
  if (m_desc.align == kAlignRight) x += spare;
  auto top_for = [&](int height) {
    return area.top + std::max(0, (area.height() - height) / 2);
  };
  // The frame of the back pictures belongs to the editor: a cell keeps
  // their place, so that the pictures stay put when its editor opens.
  x += m_desc.back_width;
  DrawPictures(value, state, x, top_for(m_desc.pic_height), canvas);
  canvas.end_pictures();
}

bool CKDTValImageSetViewer::SetAlignment(int alignment) {
  CKDTValViewer::SetAlignment(alignment);
  // Drawing reads the alignment from m_desc, so the copy must follow the base's value.
  m_desc.align = alignment;
  return true;
}

bool CKDTValImageSetViewer::MatchesDefinition(const VSpec& definition) const {
  if (!CKDTValViewer::MatchesDefinition(definition)) return false;
  // DetailSlot picks the strip or cell child, so this one function serves both kinds; a definition
  // without that child cannot match.
  const ElementTree* child = definition.element().child(DetailSlot());
  if (child == nullptr) return false;
  return text_or_empty(child->attribute(va_strip_pic)) == m_desc.pic &&
         text_or_empty(child->attribute(va_strip_back)) == m_desc.back &&
         MatchesDetails(*child);
}

// pic must not be null, which both Configure methods check first. An unknown pic changes nothing,
// while an unknown back is accepted and later gets no width in ResolveSizes.
bool CKDTValImageSetViewer::TakePictures(const char* pic, const char* back) {
  if (!expect(ImageIdForName(pic) != 0, "unknown image name lookup"))
    return false;
  m_desc.pic = pic;
  m_desc.back = text_or_empty(back);
  // Sizes read from the previous pictures no longer apply and are read again at the next use.
  m_desc.sized = false;
  return true;
}

// MatchesDefinition reads a cell's child with the strip's attribute indexes; if the two sets
// differed, cells would be compared on the wrong attributes.
static_assert(va_strip_pic == va_cell_pic && va_strip_back == va_cell_back,
              "strip and cell share the picture attributes");

// ---------------------------------------------------------------- strip

CKDTValStripViewer::CKDTValStripViewer()
    : CKDTValImageSetViewer(tc_int, kViewerStrip) {
  // Drawing uses images 0 and 1 for unlit and lit, and 4 and 5 for the same two under the mouse.
  m_desc.images = 6;
}

int CKDTValStripViewer::DetailSlot() const { return ve_viewer_strip; }

bool CKDTValStripViewer::Configure(const VSpec& definition) {
  CKDTValViewer::Configure(definition);
  const ElementTree* strip = definition.get_strip();
  if (strip == nullptr) return false;
  // The numbers are read into locals first, so a refused definition leaves the description's
  // limits as they were. The base fields have been taken by then, which is why CreateViewer
  // discards a viewer whose Configure fails.
  int min = 0, max = 0, range = 0;
  if (!read_decimal(strip->attribute(va_strip_min), min) ||
      !read_decimal(strip->attribute(va_strip_max), max) ||
      !read_decimal(strip->attribute(va_strip_range), range) ||
      strip->attribute(va_strip_pic) == nullptr)
    return false;
  // The lit count divides by max - min, the editor by the range.
  if (range < 1 || max <= min) return false;
  if (!TakePictures(strip->attribute(va_strip_pic),
                    strip->attribute(va_strip_back)))
    return false;
  m_desc.min = min;
  m_desc.max = max;
  m_desc.count = range;
  m_desc.images = 6;
  // Taken from the base because SetAlignment was not called if the definition's alignment was 0.
  m_desc.align = GetAlignment();
  return true;
}

bool CKDTValStripViewer::MatchesDetails(const ElementTree& child) const {
  int min = 0, max = 0, range = 0;
  // A number that is missing or unreadable counts as no match.
  return read_decimal(child.attribute(va_strip_min), min) &&
         read_decimal(child.attribute(va_strip_max), max) &&
         read_decimal(child.attribute(va_strip_range), range) &&
         min == m_desc.min && max == m_desc.max && range == m_desc.count;
}

void CKDTValStripViewer::DrawPictures(const TVal* value, unsigned state,
                                      int x, int y, ValueCanvas& canvas) {
  const TValInt* n = as_int(value);
  // Without a value all the pictures are drawn unlit, so the strip still shows its full length.
  const int lit = n != nullptr ? m_desc.LitCount(n->value()) : 0;
  // With count 5 and 2 lit, the images drawn are 1, 1, 0, 0, 0; the hover offset turns them into
  // 5, 5, 4, 4, 4.
  const int hot = (state & kDrawHover) ? 4 : 0;
  for (int i = 0; i < m_desc.count; ++i)
    canvas.draw_image(m_desc.pic, m_desc.images, (i < lit ? 1 : 0) + hot,
                      x + i * m_desc.pic_width, y);
}

void CKDTValStripViewer::SaveDefinitionDetails(ElementTree& viewer) const {
  // Writes the attributes that Configure reads, so a saved strip can be loaded again; ownership of
  // the child passes to the viewer element in setChild.
  auto strip = std::make_unique<ElementTree>(eg_strip, &viewer);
  set_if_not_empty(*strip, va_strip_pic, m_desc.pic);
  strip->setAttribute(va_strip_min, m_desc.min);
  strip->setAttribute(va_strip_max, m_desc.max);
  strip->setAttribute(va_strip_range, m_desc.count);
  set_if_not_empty(*strip, va_strip_back, m_desc.back);
  viewer.setChild(ve_viewer_strip, std::move(strip));
}

// ---------------------------------------------------------------- cell

CKDTValCellViewer::CKDTValCellViewer()
    : CKDTValImageSetViewer(tc_int, kViewerCell) {}

int CKDTValCellViewer::DetailSlot() const { return ve_viewer_cell; }

bool CKDTValCellViewer::Configure(const VSpec& definition) {
  CKDTValViewer::Configure(definition);
  const ElementTree* cell = definition.get_cell();
  if (cell == nullptr) return false;
  int npics = 0;
  if (cell->attribute(va_cell_pic) == nullptr ||
      !read_decimal(cell->attribute(va_cell_npics), npics))
    return false;
  // The editor divides by the number of values.
  if (npics < 1) return false;
  if (!TakePictures(cell->attribute(va_cell_pic),
                    cell->attribute(va_cell_back)))
    return false;
  m_desc.count = 1;
  // Three images for no value, below and above come before the value images. With npics 4 the
  // bitmap holds 7 images, and the values 0 to 3 use images 3 to 6.
  m_desc.images = npics + 3;
  m_desc.min = 0;
  m_desc.max = npics - 1;
  m_desc.align = GetAlignment();
  return true;
}

bool CKDTValCellViewer::MatchesDetails(const ElementTree& child) const {
  int npics = 0;
  return read_decimal(child.attribute(va_cell_npics), npics) &&
         npics == m_desc.images - 3;
}

void CKDTValCellViewer::DrawPictures(const TVal* value, unsigned, int x,
                                     int y, ValueCanvas& canvas) {
  // The state is not used, so a cell looks the same under the mouse as elsewhere.
  canvas.draw_image(m_desc.pic, m_desc.images, m_desc.ImageForValue(value), x,
                    y);
}

void CKDTValCellViewer::SaveDefinitionDetails(ElementTree& viewer) const {
  auto cell = std::make_unique<ElementTree>(eg_cell, &viewer);
  set_if_not_empty(*cell, va_cell_pic, m_desc.pic);
  cell->setAttribute(va_cell_npics, m_desc.images - 3);
  set_if_not_empty(*cell, va_cell_back, m_desc.back);
  viewer.setChild(ve_viewer_cell, std::move(cell));
}

// ---------------------------------------------------------------- factory

std::unique_ptr<CKDTValViewer> CreateViewer(const VSpec* definition) {
  // No error is recorded for a null definition, so an unsuccessful lookup by name ends as a plain
  // null.
  if (definition == nullptr) return nullptr;
  const char* cls = definition->get_class();
  const int kind = ViewerKindFromName(cls);
  if (kind < 0) {
    add_error(kErrUnknownViewerClass, cls);
    return nullptr;
  }
  const int type = definition->type();
  // These three classes take no type and always construct themselves as tc_int, so another field
  // type must be refused before they are built.
  if ((kind == kViewerSeq || kind == kViewerStrip || kind == kViewerCell) &&
      type != tc_int) {
    const char* args[] = {cls, typename_from_typecode(type)};
    set_error(std::make_unique<ErrorContext>(kErrViewerFieldType, 2, args));
    return nullptr;
  }
  std::unique_ptr<CKDTValViewer> viewer;
  switch (kind) {
    case kViewerVoid: viewer = std::make_unique<CKDTValViewer>(type); break;
    case kViewerRaw:
      viewer = std::make_unique<CKDTValTextRawViewer>(type);
      break;
    case kViewerText: viewer = std::make_unique<CKDTValTextViewer>(type); break;
    case kViewerSeq: viewer = std::make_unique<CKDTValTextSeqViewer>(); break;
    case kViewerStrip: viewer = std::make_unique<CKDTValStripViewer>(); break;
    // kind is already known to lie between kViewerVoid and kViewerCell, so only the cell kind gets
    // here; a new kind needs its own case or it would become a cell viewer.
    default: viewer = std::make_unique<CKDTValCellViewer>(); break;
  }
  // A refused definition is written to the thread's log together with its element, and the
  // half-configured viewer is destroyed on return. Unlike the two checks above, this branch pushes
  // no error itself.
  if (!viewer->Configure(*definition)) {
    TraceClient& log = thread_log();
    log << "kd: viewer configuration failed: ";
    definition->element().emit(log);
    log << "\n";
    return nullptr;
  }
  return viewer;
}

std::unique_ptr<CKDTValViewer> CreateViewerByIndex(const VSpecSet& set,
                                                   int index) {
  // Indexes run from 0 to size() - 1; anything else gives null before the set is touched.
  if (index < 0 || index >= set.size()) return nullptr;
  return CreateViewer(set.get(index));
}

std::unique_ptr<CKDTValViewer> CreateViewerByIndex(int index) {
  return CreateViewerByIndex(vspec_registry(), index);
}

std::unique_ptr<CKDTValViewer> CreateViewerByName(const VSpecSet& set,
                                                  NullableText name) {
  return CreateViewer(set.find_by_name(name));
}

std::unique_ptr<CKDTValViewer> CreateViewerByName(NullableText name) {
  return CreateViewerByName(vspec_registry(), name);
}
