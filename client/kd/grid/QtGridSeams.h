// The grid's seams over Qt: measuring and drawing value viewers with a
// style on the screen or on paper, the style's numbers for the grid's
// logic, and the viewers' pictures.
//
// On paper the painter's transform makes one logical unit 1/1440 inch;
// fonts are measured at the printer's resolution and the results turned
// into those units, so that what is measured is what is drawn.
//
// Ownership: measurers and canvases refer to a style (and a painter) that
// the caller keeps alive while they are used. The pictures live for the
// whole run.
//
// Threads: the user-interface thread only; QtMeasurer::measure_pieces runs
// helper threads of its own and waits for them.
#ifndef QUARNEL_CLIENT_KD_GRID_QTGRIDSEAMS_H_
#define QUARNEL_CLIENT_KD_GRID_QTGRIDSEAMS_H_

#include <QColor>
#include <QFontMetricsF>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "client/kd/ui/KDDrawHelp.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/PairAdvances.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "client/kd/grid/model/ValueCanvas.h"

class CStyleBox;
class QPainter;
class QPaintDevice;

inline QColor ToQColor(GColor c) { return QColor::fromRgb(c & 0xFFFFFF); }
inline GColor ToGColor(const QColor& c) { return c.rgb() & 0xFFFFFF; }

// The style's margins, widths and pen widths; display adds the keys of the
// display table (LiveWidth, HorizLineFactor, AnimDelay, SizingPen).
StyleMetrics StyleMetricsFrom(CStyleBox& style, bool display);

// The named picture (ImageIdForName) cut into count images; an empty
// strip for a name that is no picture or a picture that does not load.
const ImageStrip& GridPicture(std::string_view name, int count);

// While one lives, a long measurement reports how many items it ran so
// far (counted across measurements) and, between its steps, lets the
// windows' timers and painting run, never the user's input: nothing can
// edit or close what is being measured. Scopes do not nest.
class MeasureProgress {
 public:
  using Report = std::function<void(int64_t measured)>;
  explicit MeasureProgress(Report report);
  ~MeasureProgress();
  MeasureProgress(const MeasureProgress&) = delete;
  MeasureProgress& operator=(const MeasureProgress&) = delete;

  // The live scope, or NULL.
  static MeasureProgress* Current();
  // Adds to the count, reports it and processes the pending events.
  void Step(int64_t measured);

 private:
  Report m_report;
  int64_t m_measured = 0;
  bool m_stepping = false;
};

class QtMeasurer : public Measurer {
 public:
  // Measures in style's fonts on device (the screen for NULL); on paper
  // in print units. A measurer reads each font once: make a new one after
  // the style's fonts changed.
  explicit QtMeasurer(CStyleBox& style, QPaintDevice* device = nullptr,
                      bool paper = false);
  ~QtMeasurer() override;

  GSize text_box(int font, std::string_view text, int width,
                 unsigned flags) override;
  int line_height(int font) override;
  int avg_char_width(int font) override;
  int advance(int font, std::string_view text) override;
  // Many items are run on helper threads besides this one, each with its
  // own copies of the fonts at the device's resolution, which shape text
  // exactly as the fonts here do. While a MeasureProgress lives, every few
  // dozen milliseconds the helpers finish their pieces and wait while it
  // steps: the events never run beside a piece.
  int piece_workers(size_t items) override;
  bool measure_pieces(size_t items, const std::vector<int>& fonts, const Piece& piece,
                      const std::function<bool()>& go_on) override;
  GSize image_size(std::string_view name) override;
  bool is_paper() const override { return m_paper; }
  std::string font_identity(int font) override;

  // Print units per device pixel: 1 on screen.
  double scale() const { return m_scale; }

 private:
  struct Font {
    QFont font;
    std::optional<QFontMetricsF> metrics;
    int line_height = -1;
    int avg_width = 0;
    // Advances of plain texts summed, shared with a run's helpers; NULL
    // for a font whose texts are not summed.
    std::unique_ptr<PairAdvances> sums;
    std::optional<PairAdvances::QtShaper> shaper;
  };
  Font& font(int key);

  CStyleBox& m_style;
  QPaintDevice* m_device;
  bool m_paper;
  double m_scale = 1.0;
  std::map<int, Font> m_fonts;
};

class QtValueCanvas : public ValueCanvas {
 public:
  // Draws with painter in style's colours and fonts; the current font
  // starts as ListFont, the text colour as the painter's pen.
  QtValueCanvas(QPainter& painter, CStyleBox& style, bool paper = false);
  ~QtValueCanvas() override;

  Measurer& measurer() override { return m_measurer; }
  bool is_paper() const override { return m_paper; }
  GColor text_color() const override;
  void set_text_color(GColor color) override;
  GColor style_color(int key) override;
  int font() const override { return m_font; }
  void set_font(int key) override;
  GColor background() const override;
  void draw_text(const GRect& box, std::string_view text,
                 unsigned flags) override;
  void fill(const GRect& rect, GColor color) override;
  void draw_image(std::string_view name, int count, int index, int x,
                  int y) override;
  GRect begin_pictures(const GRect& rect) override;
  void end_pictures() override;

 private:
  QPainter& m_painter;
  CStyleBox& m_style;
  bool m_paper;
  QtMeasurer m_measurer;
  int m_font;
  PrintBitmap m_pictures;
  QPainter* m_picture_painter = nullptr;
};

#endif  // QUARNEL_CLIENT_KD_GRID_QTGRIDSEAMS_H_
