// Value viewers: what formats, measures and draws the values of one vield
// of the grid, chooses their alignment and asks for their in-place editor.
//
// Six kinds: void 0 (draws nothing), raw 1 (the text as entered), text 2
// (the value through its type's value maker), seq 3 (the row numbers),
// strip 4 (an integer as a row of lit and unlit pictures) and cell 5 (an
// integer as one picture per value). Viewers are made from viewer
// definitions (VSpec) by CreateViewer and write their definition back with
// SaveDefinition.
//
// The viewers use no Qt: they draw through a ValueCanvas, measure through a
// Measurer and read the style's numbers from StyleMetrics; colours and
// fonts are named by style keys. Editors come from an EditorFactory that
// the editing side supplies.
//
// Ownership: the caller owns the viewers the factory makes. A viewer owns
// its value maker; the widths of a text column's cells are kept by the
// grid's fitter (GridFitter.h), which asks the viewer how its texts are
// made. The table a viewer measures is only read during the call.
//
// Threads: the user-interface thread; the makers a viewer hands the fitter
// (ColumnTexts) make texts on the fitter's measuring threads while it
// measures.
#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_KDTVALVIEWER_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_KDTVALVIEWER_H_

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/kd/base/ErrorCodes.h"
#include "client/kd/grid/model/ColumnWidths.h"
#include "client/kd/grid/model/DrawAlign.h"
#include "client/kd/grid/model/GridGeom.h"
#include "core/utils.h"

class ElementTree;
class Measurer;
class TSet;
class TVal;
class TValMaker;
class ValueCanvas;
class VSpec;
class VSpecSet;
struct StyleMetrics;

enum ViewerKind : int {
  kViewerVoid = 0,
  kViewerRaw = 1,
  kViewerText = 2,
  kViewerSeq = 3,
  kViewerStrip = 4,
  kViewerCell = 5,
};
// "void", "raw", "text", "seq", "strip", "cell"; NULL for another code.
const char* ViewerKindName(int kind);
// The kind of a class name; -1 for NULL or an unknown name.
int ViewerKindFromName(NullableText name);

// DrawValue state flags.
enum DrawState : unsigned {
  kDrawHover = 0x1,    // the hovered cell: image sets draw their hot images
  kDrawNewRow = 0x100, // the row's "New" mark is set (NewFont selected)
};

// The pictures a viewer may name, each one of the program's bitmaps:
// "checkbox" 133, "flag" 134, "star" 135, "backbox" 136. 0 for another name.
int ImageIdForName(std::string_view name);

// An in-place editor window. Defined by the editing side; the viewers only
// hand it on.
class CellEditor;
class CKDTValViewer;

enum EditorKind : int {
  kEditorNone = 0,
  kEditorText = 1,
  kEditorStrip = 2,
  kEditorCell = 3,
};

// Makes the in-place editors. The grid's editing side implements it; it
// knows the grid window (the editor's parent) and its style.
class EditorFactory {
 public:
  virtual ~EditorFactory() = default;
  // A new editor of that kind for the viewer's cell over rect (grid
  // window coordinates); NULL when none can be made. The editor belongs to
  // its parent window.
  virtual CellEditor* CreateEditor(EditorKind kind,
                                   const CKDTValViewer& viewer,
                                   const GRect& rect, bool locked) = 0;
};

// The void viewer, and the base of every kind.
class CKDTValViewer {
 public:
  explicit CKDTValViewer(int type);
  virtual ~CKDTValViewer();
  CKDTValViewer(const CKDTValViewer&) = delete;
  CKDTValViewer& operator=(const CKDTValViewer&) = delete;

  // Fills rect with the canvas's background colour.
  virtual void EraseBackground(const GRect& rect, ValueCanvas& canvas);
  // Draws a cell: value (NULL for none) and raw, the cell's text as
  // entered (NULL for none), into rect by the DrawState flags. The void
  // viewer draws nothing.
  virtual void DrawValue(const TVal* value, const char* raw, unsigned state,
                         const GRect& rect, const StyleMetrics& style,
                         ValueCanvas& canvas);
  // The cell's text for copying; false (with an empty text) when the kind
  // has none.
  virtual bool MakeText(const TVal* value, const char* raw, std::string& out);
  // The cell's size when it is width wide: the void viewer answers width
  // and the line height of ListFont plus the vertical ValMargins.
  virtual GSize MeasureValue(const TVal* value, const char* raw, int width,
                             const StyleMetrics& style, Measurer& measurer);
  // The column field of table for the fitter, for kinds without texts
  // (ColumnTexts) measured as a whole; all 0 here.
  virtual ColumnMeasure MeasureColumn(const TSet& table, int field,
                                      const StyleMetrics& style,
                                      Measurer& measurer);
  // Whether the column's width is that of its cells' texts, made as
  // ColumnTexts says, which the fitter's width engine measures
  // (GridFitter.h); false here.
  virtual bool HasColumnTexts() const { return false; }
  // How a cell's text is made, as this viewer draws it. Used during the
  // fitter's call only, also on its helper threads (each with a maker of
  // its own made from the type and format).
  virtual ColumnWidths::Texts ColumnTexts() { return {}; }

  // Fonts or margins changed: what the viewer measured is measured again.
  virtual void NoteStyleChanged();

  int GetAlignment() const { return m_align; }
  // Stores a kAlign code; always true.
  virtual bool SetAlignment(int alignment);
  // Takes the definition's format, name, description, draw-empty flag and
  // alignment (and per kind its maker or pictures). False when the
  // definition does not fit the kind.
  virtual bool Configure(const VSpec& definition);
  // The definition names this viewer's kind and type, name and format (and
  // per kind its pictures and numbers).
  virtual bool MatchesDefinition(const VSpec& definition) const;
  void SetDescription(std::string text) { m_description = std::move(text); }
  const std::string& GetDescription() const { return m_description; }
  // The editor of the kind (EditorKindOf) from factory; NULL for a kind
  // without one.
  CellEditor* CreateEditor(const GRect& rect, EditorFactory& factory,
                           bool locked);
  virtual EditorKind EditorKindOf() const { return kEditorNone; }
  // The cell is redrawn as the mouse enters and leaves it.
  virtual bool TracksHover() const { return false; }
  // An empty cell sorts as the type's empty value.
  virtual bool EmptyIsValue() const { return false; }
  virtual bool IsTextual() const { return false; }
  virtual bool IsGraphic() const { return false; }

  // A new "viewer" element of this viewer's definition.
  std::unique_ptr<ElementTree> SaveDefinition() const;

  int kind() const { return m_kind; }
  int type() const { return m_type; }
  const std::string& format() const { return m_format; }
  const std::string& name() const { return m_name; }
  bool draw_empty() const { return m_draw_empty; }

 protected:
  CKDTValViewer(int type, int kind);
  // Adds the kind's child to a saved "viewer" element.
  virtual void SaveDefinitionDetails(ElementTree& viewer) const;

 private:
  int m_line_height = -1;
  int m_align = kAlignLeft;
  int m_kind;
  bool m_draw_empty = true;
  int m_type;
  std::string m_format;
  std::string m_description;
  std::string m_name;
};

// Text kinds: the value through the maker of its type.
class CKDTValTextViewer : public CKDTValViewer {
 public:
  explicit CKDTValTextViewer(int type);
  ~CKDTValTextViewer() override;

  // The value's text in the current colour; a cell without a value shows
  // its raw text in NonconColor (text that did not parse as the type).
  void DrawValue(const TVal* value, const char* raw, unsigned state,
                 const GRect& rect, const StyleMetrics& style,
                 ValueCanvas& canvas) override;
  // The maker's text of the value; without a value the raw text.
  bool MakeText(const TVal* value, const char* raw, std::string& out) override;
  // The text box of the cell's text with the ValMargins around it; (0, 0)
  // for an empty text.
  GSize MeasureValue(const TVal* value, const char* raw, int width,
                     const StyleMetrics& style, Measurer& measurer) override;
  // The texts it draws: the maker's of the value, else the text as
  // stored.
  bool HasColumnTexts() const override { return true; }
  ColumnWidths::Texts ColumnTexts() override;

  // Also the text format's alignment.
  bool SetAlignment(int alignment) override;
  // The base, then the maker of the type takes the format.
  bool Configure(const VSpec& definition) override;
  EditorKind EditorKindOf() const override { return kEditorText; }
  // The maker's answer; true without a maker.
  bool EmptyIsValue() const override;
  bool IsTextual() const override { return true; }

  // NULL for the raw kind.
  TValMaker* maker() const { return m_maker.get(); }
  unsigned text_format() const { return m_text_format; }

 protected:
  CKDTValTextViewer(int type, int kind);
  // The text drawn and measured for a cell; empty for none.
  virtual std::string CellText(const TVal* value, const char* raw);
  // The font a cell's text is measured in.
  virtual int TextFont() const;
  bool ConfigureBase(const VSpec& definition) {
    return CKDTValViewer::Configure(definition);
  }

 private:
  std::unique_ptr<TValMaker> m_maker;
  // The format the maker took last: another thread's maker takes it too.
  std::string m_maker_format;
  unsigned m_text_format = kTfWordBreak | kTfExpandTabs | kTfNoPrefix |
                           kTfEditControl;
};

// The text as entered, in RawColor; no maker.
class CKDTValTextRawViewer : public CKDTValTextViewer {
 public:
  explicit CKDTValTextRawViewer(int type);

  void DrawValue(const TVal* value, const char* raw, unsigned state,
                 const GRect& rect, const StyleMetrics& style,
                 ValueCanvas& canvas) override;
  // The raw text, which is what was entered.
  bool MakeText(const TVal* value, const char* raw, std::string& out) override;
  // The base's only: a raw viewer has no maker.
  bool Configure(const VSpec& definition) override;

 protected:
  std::string CellText(const TVal* value, const char* raw) override;
};

// Row numbers in SeqFont; nothing for no value or 0.
class CKDTValTextSeqViewer : public CKDTValTextViewer {
 public:
  CKDTValTextSeqViewer();

  void DrawValue(const TVal* value, const char* raw, unsigned state,
                 const GRect& rect, const StyleMetrics& style,
                 ValueCanvas& canvas) override;
  // Not flexible: as wide as the digits of twice the table's row count
  // plus 2 (at least 5) SeqFont average characters, plus the ValMargins.
  ColumnMeasure MeasureColumn(const TSet& table, int field,
                              const StyleMetrics& style,
                              Measurer& measurer) override;
  // Measured by its digits, not its rows.
  bool HasColumnTexts() const override { return false; }

 protected:
  int TextFont() const override;
};

// What the image-set viewers and their editors share. Pictures are named
// (ImageIdForName); the sizes are read from the pictures by ResolveSizes.
struct ImageSetDesc {
  std::string pic;
  std::string back;  // empty without a back picture
  int align = kAlignLeft;
  int count = 1;     // pictures side by side
  int images = 1;    // images in the picture
  int pic_height = 0;
  int pic_width = 0;
  int back_height = 0;  // 0 without a back picture
  int back_width = 0;
  int min = 0;
  int max = 0;
  bool sized = false;

  // Pictures lit for a strip's value: (value - min) * count / (max - min)
  // within 0 ... count. REQUIRES: max > min.
  int LitCount(int32_t value) const;
  // A cell's image: 0 for no value, 1 below min, 2 above max, else value -
  // min + 3.
  int ImageForValue(const TVal* value) const;
  // Picture and back sizes of one image from the measurer's pictures; a
  // back name that is no picture counts as no back.
  void ResolveSizes(Measurer& measurer);
  // The width of the pictures with their back ends.
  int NeededWidth() const { return pic_width * count + 2 * back_width; }
};

// The base of the picture viewers.
class CKDTValImgViewer : public CKDTValViewer {
 public:
  bool IsGraphic() const override { return true; }

 protected:
  CKDTValImgViewer(int type, int kind) : CKDTValViewer(type, kind) {}
};

// An integer shown as pictures of one image set.
class CKDTValImageSetViewer : public CKDTValImgViewer {
 public:
  // The integer in decimal; the empty text for no value.
  // REQUIRES: an int value ("pVal->get_type() == tc_int").
  bool MakeText(const TVal* value, const char* raw, std::string& out) override;
  // (picture width x count + 2 x back width, picture height), x 15 on
  // paper.
  GSize MeasureValue(const TVal* value, const char* raw, int width,
                     const StyleMetrics& style, Measurer& measurer) override;
  // Not flexible, every width the MeasureValue width.
  ColumnMeasure MeasureColumn(const TSet& table, int field,
                              const StyleMetrics& style,
                              Measurer& measurer) override;
  void DrawValue(const TVal* value, const char* raw, unsigned state,
                 const GRect& rect, const StyleMetrics& style,
                 ValueCanvas& canvas) override;
  bool SetAlignment(int alignment) override;
  bool MatchesDefinition(const VSpec& definition) const override;
  bool TracksHover() const override { return true; }
  bool EmptyIsValue() const override { return draw_empty(); }

  // The description; its sizes are 0 until resolved (ResolveSizes, which
  // measuring and drawing do).
  const ImageSetDesc& GetImageSetDescription() const { return m_desc; }
  ImageSetDesc& GetImageSetDescription() { return m_desc; }

 protected:
  CKDTValImageSetViewer(int type, int kind) : CKDTValImgViewer(type, kind) {}
  // The element's child slot of the kind ("strip" or "cell").
  virtual int DetailSlot() const = 0;
  // The kind's own numbers match the child's.
  virtual bool MatchesDetails(const ElementTree& child) const = 0;
  // Draws the pictures between the back ends, the first at x.
  virtual void DrawPictures(const TVal* value, unsigned state, int x, int y,
                            ValueCanvas& canvas) = 0;
  // Takes the picture names; false for an unknown picture.
  bool TakePictures(const char* pic, const char* back);

  ImageSetDesc m_desc;
};

class CKDTValStripViewer : public CKDTValImageSetViewer {
 public:
  CKDTValStripViewer();
  // The base, then the "strip" child's pic, min, max and range (back
  // optional). False without them, for an unknown picture, a range below 1
  // or a max not above min.
  bool Configure(const VSpec& definition) override;
  EditorKind EditorKindOf() const override { return kEditorStrip; }

 protected:
  int DetailSlot() const override;
  bool MatchesDetails(const ElementTree& child) const override;
  void DrawPictures(const TVal* value, unsigned state, int x, int y,
                    ValueCanvas& canvas) override;
  void SaveDefinitionDetails(ElementTree& viewer) const override;
};

class CKDTValCellViewer : public CKDTValImageSetViewer {
 public:
  CKDTValCellViewer();
  // The base, then the "cell" child's pic and npics (back optional). False
  // without them, for an unknown picture or npics below 1.
  bool Configure(const VSpec& definition) override;
  EditorKind EditorKindOf() const override { return kEditorCell; }

 protected:
  int DetailSlot() const override;
  bool MatchesDetails(const ElementTree& child) const override;
  void DrawPictures(const TVal* value, unsigned state, int x, int y,
                    ValueCanvas& canvas) override;
  void SaveDefinitionDetails(ElementTree& viewer) const override;
};

// The factory. NULL for no definition; for an unknown class (error 2102)
// or a kind that needs an int field on another type (error 2103), both
// pushed on the thread's stack; and for a definition the viewer refuses
// (logged).
std::unique_ptr<CKDTValViewer> CreateViewer(const VSpec* definition);
// The viewer of the registry's definition at index; NULL outside.
std::unique_ptr<CKDTValViewer> CreateViewerByIndex(int index);
std::unique_ptr<CKDTValViewer> CreateViewerByIndex(const VSpecSet& set,
                                                   int index);
// The viewer of the named definition; NULL when no definition has it.
std::unique_ptr<CKDTValViewer> CreateViewerByName(NullableText name);
std::unique_ptr<CKDTValViewer> CreateViewerByName(const VSpecSet& set,
                                                  NullableText name);

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_KDTVALVIEWER_H_
