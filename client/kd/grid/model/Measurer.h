// What the grid's logic measures with: text boxes, line heights and
// character widths per style font key, and picture sizes per picture name.
//
// The grid's core never sees a font. It asks a Measurer, which the screen
// and the printer implement over Qt (QtMeasurer, kdgrid) and tests with
// FixedMeasurer, whose figures are plain arithmetic.
//
// Units: pixels of the device, except on paper (is_paper), where text is
// measured in the print unit (1/1440 inch, 15 to a screen pixel). Picture
// sizes are always screen pixels; callers scale them by 15 on paper.
//
// Threads: a measurer belongs to the thread that made it.
#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_MEASURER_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_MEASURER_H_

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client/kd/grid/model/GridGeom.h"

// Print units per screen pixel.
inline constexpr int kPrintScale = 15;

class Measurer {
 public:
  Measurer() = default;
  virtual ~Measurer() = default;
  Measurer(const Measurer&) = delete;
  Measurer& operator=(const Measurer&) = delete;

  // The size of text laid out in the font of a style key in a box width
  // wide, by the TextFormat flags (kTfWordBreak wraps, kTfExpandTabs sets
  // tab stops). The width is the widest line; each line end ("\n", "\r\n"
  // or "\r") starts a line, so a text ending in one has an empty last line.
  // An empty text is one empty line.
  virtual GSize text_box(int font, std::string_view text, int width,
                         unsigned flags) = 0;
  // Text height plus external leading.
  virtual int line_height(int font) = 0;
  virtual int avg_char_width(int font) = 0;
  // The width of text on one line, nothing wrapped or expanded: its
  // advance and what its last glyph's ink reaches past it, so that a box
  // that wide holds it on one line.
  virtual int advance(int font, std::string_view text) = 0;
  // What measures on one thread of a run, as advance() does.
  class Meter {
   public:
    virtual ~Meter() = default;
    virtual int advance(int font, std::string_view text) = 0;
  };
  // The calling thread's meter: the measurer itself.
  class SelfMeter : public Meter {
   public:
    explicit SelfMeter(Measurer& measurer) : m_measurer(measurer) {}
    int advance(int font, std::string_view text) override { return m_measurer.advance(font, text); }

   private:
    Measurer& m_measurer;
  };
  // One piece of a run: the items [begin, end), by worker number worker (0
  // is the calling thread), measured with that worker's meter.
  using Piece = std::function<void(int worker, size_t begin, size_t end, Meter& meter)>;
  // How many workers a run of that many items has at most: its worker
  // numbers are below it. 1 here.
  virtual int piece_workers(size_t items);
  // Runs piece over the items [0, items), measuring in the fonts named
  // only. Pieces of different workers may run at once, each worker's one
  // after another. Between pieces the calling thread may let events run;
  // it then asks go_on, and the run stops when that answers false. True
  // when every item was run. Here: one piece on the calling thread.
  virtual bool measure_pieces(size_t items, const std::vector<int>& fonts, const Piece& piece,
                              const std::function<bool()>& go_on);
  // The whole picture of that name (all its images side by side) in screen
  // pixels; {0, 0} when there is none.
  virtual GSize image_size(std::string_view name) = 0;
  virtual bool is_paper() const = 0;
  // Names the font of a style key as measured: two equal names measure
  // every text alike, so widths kept for one hold for the other.
  virtual std::string font_identity(int font) = 0;
};

// Plain arithmetic for tests: every code point is char_width pixels (7
// unless set per font), every line 16, tab stops every 8 characters, words
// wrapped greedily (a word longer than the line breaks anywhere, blanks at
// a break are dropped). Pictures are 16 pixels high, with the widths of the
// program's pictures: checkbox and flag 5 images of 16, star 6 of 16,
// backbox 2 of 4.
class FixedMeasurer : public Measurer {
 public:
  static constexpr int kCharWidth = 7;
  static constexpr int kLineHeight = 16;

  FixedMeasurer();

  void set_char_width(int font, int width) { m_char_widths[font] = width; }
  void set_image_size(std::string name, GSize size) {
    m_images[std::move(name)] = size;
  }
  void set_paper(bool paper) { m_paper = paper; }

  GSize text_box(int font, std::string_view text, int width,
                 unsigned flags) override;
  int line_height(int font) override;
  int avg_char_width(int font) override;
  int advance(int font, std::string_view text) override;
  GSize image_size(std::string_view name) override;
  bool is_paper() const override { return m_paper; }
  std::string font_identity(int font) override;

 private:
  int char_width(int font) const;

  std::map<int, int> m_char_widths;
  std::map<std::string, GSize, std::less<>> m_images;
  bool m_paper = false;
};

// Code points of a UTF-8 text (bytes that do not continue a sequence).
int CountCodePoints(std::string_view text);

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_MEASURER_H_
