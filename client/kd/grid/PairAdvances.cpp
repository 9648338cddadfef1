/*
 * Measures short texts by adding up kept widths instead of shaping each text. line_width asks sum
 * for the total, which takes the characters' advances and what each neighbouring pair adds, and
 * checks that runs of three add up; the last character's overhang is added at the end. What is not
 * yet known is shaped once and kept in atomic tables. Some results are compared with real shaping,
 * and a single difference turns summing off for good.
 */
#include "client/kd/grid/PairAdvances.h"

#include <QGlyphRun>
#include <QTextLayout>

#include <cmath>

#include "client/kd/grid/TextBox.h"

namespace {

// Texts longer than this are left to Qt, which shapes a long run of text
// in separate items.
constexpr size_t kLongest = 256;
// Each shaper's first texts are only shaped: a measurer that measures a
// few texts shapes no pairs for them. The next ones are summed as well
// and compared, and one in every kCheckEvery after them.
constexpr uint64_t kShapedOnly = 64;
constexpr uint64_t kCompared = 64;
constexpr uint64_t kCheckEvery = 1024;
// The letter a pair or run without one is shaped after, for a Latin text.
constexpr char kLetter = 'H';

// Characters are handled here as their distance from the space, the index into the tables, so 'A'
// is 33.
bool is_letter(int c) {
  c += ' ';
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

QString chars(std::initializer_list<int> cs, bool after_letter) {
  QString s;
  if (after_letter) s += QLatin1Char(kLetter);
  for (int c : cs) s += QLatin1Char(static_cast<char>(c + ' '));
  return s;
}

}  // namespace

std::vector<uint32_t> PairAdvances::QtShaper::glyphs(const QString& text) {
  QTextLayout layout(text, m_font, m_device);
  const QTextLine line = LayOutOneLine(layout);
  std::vector<uint32_t> out;
  if (!line.isValid()) return out;
  for (const QGlyphRun& run : line.glyphRuns())
    for (quint32 g : run.glyphIndexes()) out.push_back(g);
  return out;
}

qreal PairAdvances::QtShaper::line_width(const QString& text) {
  return TextLineWidth(m_font, m_device, text);
}

// Letter and word spacing change the widths, and capitalization changes the characters drawn, so
// fonts that use them are not summed.
bool PairAdvances::Suits(const QFont& font) {
  const bool no_letter_spacing =
      font.letterSpacing() == 0 ||
      (font.letterSpacingType() == QFont::PercentageSpacing && font.letterSpacing() == 100);
  return no_letter_spacing && font.wordSpacing() == 0 &&
         font.capitalization() == QFont::MixedCase;
}

struct PairAdvances::Tables {
  static constexpr size_t kPairs = kChars * kChars;
  static constexpr size_t kRuns = kPairs * kChars;
  // Per character: its advance alone and its glyph (written first).
  std::atomic<int32_t> singles[kChars];
  std::atomic<uint32_t> glyphs[kChars];
  std::atomic<int32_t> overhangs[kChars];
  // Per script (common, Latin): what a pair adds, and whether a run of
  // three adds up (0 not known, 1 it does, 2 it does not).
  std::atomic<int32_t> pairs[2][kPairs];
  std::unique_ptr<std::atomic<uint8_t>[]> runs[2];

  Tables() {
    for (auto& s : singles) s.store(kUnknown, std::memory_order_relaxed);
    for (auto& o : overhangs) o.store(kUnknown, std::memory_order_relaxed);
    for (auto& table : pairs)
      for (auto& p : table) p.store(kUnknown, std::memory_order_relaxed);
    // The empty parentheses set the array to zero, which is the "not known" state of a run.
    for (auto& r : runs) r.reset(new std::atomic<uint8_t>[kRuns]());
  }
};

PairAdvances::PairAdvances() = default;
PairAdvances::~PairAdvances() = default;

PairAdvances::Tables& PairAdvances::tables() {
  std::call_once(m_made, [this] { m_tables = std::make_unique<Tables>(); });
  return *m_tables;
}

int32_t PairAdvances::units(qreal pixels) {
  const double w = pixels * 64;
  if (!(std::fabs(w) < 1e9) || w != std::floor(w)) return kLeft;
  return static_cast<int32_t>(w);
}

int32_t PairAdvances::units(const QString& text, Shaper& shaper) {
  return units(shaper.advance(text));
}

// Uses m_tables directly, so tables() must have run before; sum sees to that. A character that
// does not shape into exactly one glyph is kept as kLeft and is not tried again.
int32_t PairAdvances::single(int c, Shaper& shaper) {
  Tables& t = *m_tables;
  const int32_t known = t.singles[c].load(std::memory_order_acquire);
  if (known != kUnknown) return known;
  const QString s = chars({c}, false);
  const std::vector<uint32_t> g = shaper.glyphs(s);
  int32_t u = units(s, shaper);
  if (g.size() == 1 && u != kLeft)
    t.glyphs[c].store(g[0], std::memory_order_relaxed);
  else
    u = kLeft;
  // Stored after the glyph and with release, so a thread that reads this advance with acquire also
  // sees the glyph.
  t.singles[c].store(u, std::memory_order_release);
  return u;
}

// The difference between a line's width and the advance of its one character. It matters at the
// end of a text, so line_width adds it once, for the last character.
int32_t PairAdvances::overhang(int c, Shaper& shaper) {
  Tables& t = *m_tables;
  const int32_t known = t.overhangs[c].load(std::memory_order_acquire);
  if (known != kUnknown) return known;
  const int32_t a = single(c, shaper);
  const int32_t w = units(shaper.line_width(chars({c}, false)));
  const int32_t o = a != kLeft && w != kLeft ? w - a : kLeft;
  t.overhangs[c].store(o, std::memory_order_release);
  return o;
}

int32_t PairAdvances::pair(int latin, int p, int q, Shaper& shaper) {
  Tables& t = *m_tables;
  std::atomic<int32_t>& slot = t.pairs[latin][static_cast<size_t>(p * kChars + q)];
  const int32_t known = slot.load(std::memory_order_acquire);
  if (known != kUnknown) return known;
  // A pair without a letter would not be shaped as Latin by itself, so in a Latin text it is put
  // after a letter, whose share is then taken off.
  const bool after = latin != 0 && !is_letter(p) && !is_letter(q);
  const int letter = kLetter - ' ';
  int32_t d = kLeft;
  const int32_t ap = single(p, shaper), aq = single(q, shaper);
  // Calling single for all characters involved also fills in their glyphs, which are read just
  // below.
  if (ap != kLeft && aq != kLeft && (!after || single(letter, shaper) != kLeft)) {
    // The pair must shape into its characters' own glyphs.
    std::vector<uint32_t> want;
    if (after) want.push_back(t.glyphs[letter].load(std::memory_order_relaxed));
    want.push_back(t.glyphs[p].load(std::memory_order_relaxed));
    want.push_back(t.glyphs[q].load(std::memory_order_relaxed));
    const QString s = chars({p, q}, after);
    if (shaper.glyphs(s) == want) {
      const int32_t w = units(s, shaper);
      const int32_t before = after ? units(chars({p}, true), shaper) : ap;
      // What the pair adds beyond its two advances. With advances of 480 and 512 and a joint width
      // of 960, the result is -32, as for kerning. A ligature has already failed the glyph
      // comparison and stays kLeft.
      if (w != kLeft && before != kLeft) d = w - before - aq;
    }
  }
  slot.store(d, std::memory_order_release);
  return d;
}

// Tells whether three characters in a row are as wide as their advances and two pair values say.
// This finds shaping that depends on more than the direct neighbour. The answer is kept as 1 or 2,
// so a failed run is not shaped again.
bool PairAdvances::adds_up(int latin, int p, int q, int r, Shaper& shaper) {
  Tables& t = *m_tables;
  std::atomic<uint8_t>& slot =
      t.runs[latin][(static_cast<size_t>(p) * kChars + static_cast<size_t>(q)) * kChars +
                    static_cast<size_t>(r)];
  const uint8_t known = slot.load(std::memory_order_acquire);
  if (known != 0) return known == 1;
  const bool after = latin != 0 && !is_letter(p) && !is_letter(q) && !is_letter(r);
  const int32_t ap = single(p, shaper), aq = single(q, shaper), ar = single(r, shaper);
  const int32_t dpq = pair(latin, p, q, shaper), dqr = pair(latin, q, r, shaper);
  bool ok = false;
  if (ap != kLeft && aq != kLeft && ar != kLeft && dpq != kLeft && dqr != kLeft) {
    // After the letter: less the letter and what it adds to p.
    const int32_t w = units(chars({p, q, r}, after), shaper);
    const int32_t lead = after ? units(chars({p}, true), shaper) : ap;
    ok = w != kLeft && lead != kLeft && w - lead == aq + ar + dpq + dqr;
  }
  slot.store(ok ? 1 : 2, std::memory_order_release);
  return ok;
}

std::optional<int64_t> PairAdvances::sum(std::string_view text, Shaper& shaper) {
  if (text.size() > kLongest || m_off.load(std::memory_order_relaxed)) return std::nullopt;
  int latin = 0;
  // A first pass over the whole text, since one letter anywhere decides which script's tables all
  // its pairs use. It also turns away characters outside the table before anything is shaped.
  for (const char ch : text) {
    const int c = static_cast<unsigned char>(ch) - ' ';
    if (c < 0 || c >= kChars) return std::nullopt;
    if (is_letter(c)) latin = 1;
  }
  // What is kept is read here; only what is not yet is shaped.
  Tables& t = tables();
  int64_t total = 0;
  int before = -1, last = -1;
  for (const char ch : text) {
    const int c = static_cast<unsigned char>(ch) - ' ';
    int32_t a = t.singles[c].load(std::memory_order_acquire);
    if (a == kUnknown) a = single(c, shaper);
    if (a == kLeft) return std::nullopt;
    total += a;
    if (last >= 0) {
      const size_t neighbours = static_cast<size_t>(last * kChars + c);
      int32_t d = t.pairs[latin][neighbours].load(std::memory_order_acquire);
      if (d == kUnknown) d = pair(latin, last, c, shaper);
      if (d == kLeft) return std::nullopt;
      total += d;
      if (before >= 0) {
        // The same slot as in adds_up, with the pair's index reused: before * kChars * kChars +
        // last * kChars + c.
        const uint8_t run =
            t.runs[latin][static_cast<size_t>(before) * Tables::kPairs + neighbours].load(
                std::memory_order_acquire);
        if (run == 2 || (run == 0 && !adds_up(latin, before, last, c, shaper)))
          return std::nullopt;
      }
    }
    before = last;
    last = c;
  }
  return total;
}

// For each shaper, texts 0 to 63 are shaped, 64 to 127 are summed and compared, and after that the
// numbers divisible by 1024 are compared. A text that cannot be summed is shaped, and whenever
// both widths exist the shaped one is returned.
qreal PairAdvances::line_width(std::string_view text, Shaper& shaper) {
  const uint64_t n = shaper.m_texts++;
  auto shaped_whole = [&] {
    return shaper.line_width(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  };
  if (n < kShapedOnly || !on()) return shaped_whole();
  std::optional<int64_t> s = sum(text, shaper);
  // An empty text sums to 0 and has no last character to ask for an overhang.
  if (s && !text.empty()) {
    const int32_t o = overhang(static_cast<unsigned char>(text.back()) - ' ', shaper);
    if (o == kLeft) s.reset();
    else *s += o;
  }
  // As QFixed gives it: the units over 64.
  const qreal summed = s ? static_cast<qreal>(*s) / 64 : 0;
  const bool compare = n < kShapedOnly + kCompared || n % kCheckEvery == 0;
  if (s && !compare) return summed;
  const qreal shaped = shaped_whole();
  // The flag belongs to this object, so from here on sum gives nothing to any shaper that uses it.
  if (s && shaped != summed) m_off.store(true, std::memory_order_relaxed);
  return shaped;
}
