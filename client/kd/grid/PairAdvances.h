// Qt's advance of a printable ASCII text in one font, without shaping the
// text.
//
// Qt's advance of a text on one line is the sum of its glyphs' advances in
// its fixed-point unit, 1/64 pixel. Where shaping only kerns neighbours, a
// glyph's advance depends on it and the next one alone, so a text's advance
// is the sum of its characters' advances shaped alone and of what each
// pair of neighbours adds when shaped together. Both come from Qt, shaped
// once as met and kept. Each run of three neighbours met is shaped once to
// check that it adds up so. Left to Qt: a text longer than 256 characters
// or with one outside printable ASCII, a pair that shapes into other glyphs than its
// characters' (a ligature), or a run of three that does not add up; and
// every text once a text shaped whole differed from its sum. Each shaper's
// first texts are shaped only, the next ones also summed and compared, and
// one in every 1024 after them.
//
// A text with a letter is shaped as Latin, its other characters too; one
// without as common script. Pairs and runs of three are kept for each, the
// ones without a letter measured for a Latin text after a letter.
//
// The width kept for a text is its advance plus what its last glyph's ink
// reaches past it, the width the layout lays it on a line in; each
// character's overhang is measured once as met.
//
// Threads: one set serves the threads of a run at once, each shaping with a
// Shaper of its own over its own copy of the font, which shapes as the
// others do. What is kept is written once, the same by any thread.
#ifndef QUARNEL_CLIENT_KD_GRID_PAIRADVANCES_H_
#define QUARNEL_CLIENT_KD_GRID_PAIRADVANCES_H_

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

class QPaintDevice;

class PairAdvances {
 public:
  // Shapes texts in the font on one thread.
  class Shaper {
   public:
    virtual ~Shaper() = default;
    // The advance of the text in pixels.
    virtual qreal advance(const QString& text) = 0;
    // The width of the text on one line (TextLineWidth); its advance here.
    virtual qreal line_width(const QString& text) { return advance(text); }
    // The glyphs the text shapes into, in order.
    virtual std::vector<uint32_t> glyphs(const QString& text) = 0;

   private:
    friend class PairAdvances;
    uint64_t m_texts = 0;
  };
  // Through Qt: metrics and font are the same font on device (NULL: the
  // screen); all three outlive the shaper.
  class QtShaper : public Shaper {
   public:
    QtShaper(const QFontMetricsF& metrics, const QFont& font, QPaintDevice* device)
        : m_metrics(metrics), m_font(font), m_device(device) {}
    qreal advance(const QString& text) override { return m_metrics.horizontalAdvance(text); }
    qreal line_width(const QString& text) override;
    std::vector<uint32_t> glyphs(const QString& text) override;

   private:
    const QFontMetricsF& m_metrics;
    const QFont& m_font;
    QPaintDevice* m_device;
  };

  // Whether texts in font can be summed: Qt adds nothing of its own to
  // the glyphs' advances (spacing, capitals).
  static bool Suits(const QFont& font);

  PairAdvances();
  ~PairAdvances();
  PairAdvances(const PairAdvances&) = delete;
  PairAdvances& operator=(const PairAdvances&) = delete;

  // The width of text on one line in pixels, as shaper's line_width gives
  // it.
  qreal line_width(std::string_view text, Shaper& shaper);
  // The sum for text in 1/64 pixel; nullopt when the text is left to Qt.
  std::optional<int64_t> sum(std::string_view text, Shaper& shaper);
  // False once a text shaped whole differed from its sum.
  bool on() const { return !m_off.load(std::memory_order_relaxed); }

 private:
  static constexpr int kChars = 95;  // ' ' to '~'
  // Kept figures not yet known, and those that leave a text to Qt.
  static constexpr int32_t kUnknown = INT32_MIN;
  static constexpr int32_t kLeft = INT32_MIN + 1;

  struct Tables;
  Tables& tables();
  int32_t single(int c, Shaper& shaper);
  // What the ink of c alone reaches past its advance.
  int32_t overhang(int c, Shaper& shaper);
  int32_t pair(int latin, int p, int q, Shaper& shaper);
  bool adds_up(int latin, int p, int q, int r, Shaper& shaper);
  // Qt's advance of text in 1/64 pixel, kLeft when it is not a whole
  // number of them.
  int32_t units(const QString& text, Shaper& shaper);
  static int32_t units(qreal pixels);

  std::atomic<bool> m_off{false};
  std::once_flag m_made;
  std::unique_ptr<Tables> m_tables;
};

#endif  // QUARNEL_CLIENT_KD_GRID_PAIRADVANCES_H_
