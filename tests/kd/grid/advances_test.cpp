// Summed advances against Qt's own, offscreen: what the sums answer and
// leave over a made font; every sum PairAdvances gives
// is exactly Qt's horizontalAdvance in its fixed-point unit, over a table
// of texts (kerned pairs, ligatures, spaces, tabs, other scripts) and
// random plain texts in several fonts, sizes, with kerning off and at a
// printer's resolution; and the measurer, alone, on helper threads and on
// paper, answers for every text the width Qt lays it on a line in.
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "client/kd/grid/PairAdvances.h"
#include "client/kd/grid/QtGridSeams.h"
#include "client/kd/ui/StyleBox.h"
#include "tests/kd/grid/style_support.h"
#include "tests/kd/grid/model/viewer_support.h"

namespace grid_test {
namespace {

QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const char* const kTexts[] = {
    "", " ", "  ", "x", "AV", "To", "Tj", "Yo.", "LT", "Wave", "AVAVAV", "Person", "Person 123",
    "note 99", "fi", "ff", "ffi", "fl", "office", "offer", "affluent", "waffle", "12345", "1 2",
    "2006-1-12", "1.1", "(1)", "-1", "K-12", "a  b", " lead", "trail ", "  both  ",
    "me@example.com", "A longer note that runs on for a while, row 50",
    "~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./", "tab\there", "\t", "line\nbreak", "del\x7f",
    "Zürich", "東京", "Москва", "Αθήνα", "São Paulo", "مرحبا", "بالعالم", "tent خيمة",
    "لا إله", "staff", "e\xCC\x81t\xC3\xA9",
    "Person 東京", "Kraków 12", "½ of it", "www", "-->", "===", "<!--", "...", "VA.To,Ta;Ty:Wo"};

// Texts of printable ASCII: random characters, and words and figures
// rich in kerned pairs and ligature candidates.
std::vector<std::string> random_texts(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  const char* const kPieces[] = {"AV", "To", "Wa", "Ye", "fi", "ffl", "rt", "P.", "L'", "y,",
                                 "Person ", "note ", "1", "7", "-", " ", "  ", "0."};
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) {
    std::string t;
    const size_t len = 1 + rng() % 24;
    while (t.size() < len) {
      if (rng() % 2)
        t += static_cast<char>(' ' + rng() % 95);
      else
        t += kPieces[rng() % std::size(kPieces)];
    }
    out.push_back(t);
  }
  return out;
}

struct FontCase {
  const char* name;
  QFont font;
  int dpi;  // 0: the screen
};

std::vector<FontCase> font_cases(CStyleBox& style) {
  std::vector<FontCase> cases;
  cases.push_back({"list font", style.get_font(sk::ListFont), 0});
  cases.push_back({"bold", style.get_font(sk::NewFont), 0});
  QFont serif("DejaVu Serif");
  serif.setPointSizeF(11.5);
  cases.push_back({"serif 11.5", serif, 0});
  QFont plain = style.get_font(sk::ListFont);
  plain.setKerning(false);
  cases.push_back({"kerning off", plain, 0});
  QFont pixels("Nimbus Sans");
  pixels.setPixelSize(13);
  pixels.setItalic(true);
  cases.push_back({"13 px italic", pixels, 0});
  cases.push_back({"list font at 1200 dpi", style.get_font(sk::ListFont), 1200});
  QFont print_bold("DejaVu Serif");
  print_bold.setPointSize(9);
  print_bold.setBold(true);
  cases.push_back({"serif bold at 300 dpi", print_bold, 300});
  return cases;
}

std::unique_ptr<QImage> device_at(int dpi) {
  if (dpi == 0) return nullptr;
  auto image = std::make_unique<QImage>(1, 1, QImage::Format_RGB32);
  image->setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
  image->setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
  return image;
}

using AdvancesTest = DisplayStyleTest;

// Each sum is Qt's advance to the unit; texts outside printable ASCII and
// those with a ligature get none; most plain texts get one.
TEST_F(AdvancesTest, EverySumIsQtsAdvance) {
  const std::vector<std::string> randoms = random_texts(4000, 7);
  for (const FontCase& c : font_cases(*style)) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<QImage> device = device_at(c.dpi);
    const QFontMetricsF metrics(c.font, device.get());
    ASSERT_TRUE(PairAdvances::Suits(c.font));
    PairAdvances sums;
    PairAdvances::QtShaper shaper(metrics, c.font, device.get());
    auto check = [&](const std::string& text) {
      const std::optional<int64_t> sum = sums.sum(text, shaper);
      if (sum) {
        EXPECT_EQ(static_cast<qreal>(*sum) / 64, metrics.horizontalAdvance(qs(text)))
            << "[" << text << "]";
      }
      return sum.has_value();
    };
    for (const char* text : kTexts) check(text);
    size_t summed = 0;
    for (const std::string& text : randoms) summed += check(text) ? 1 : 0;
    EXPECT_GT(summed, randoms.size() / 2);
    EXPECT_TRUE(sums.on());

    for (const char* text : {"Person 123", "AVAVAV", "To be", "me@example.com", "2006-1-12", ""})
      EXPECT_TRUE(sums.sum(text, shaper)) << text;
    for (const char* text : {"Zürich", "東京", "tab\there", "line\nbreak", "del\x7f", "½"})
      EXPECT_FALSE(sums.sum(text, shaper)) << text;
    // A pair that shapes into one glyph leaves its texts to Qt.
    if (shaper.glyphs("fi").size() == 1) {
      EXPECT_FALSE(sums.sum("fi", shaper));
      EXPECT_FALSE(sums.sum("office", shaper));
    }
    EXPECT_FALSE(sums.sum(std::string(300, 'a'), shaper));
  }
}

// A font of its own: every character 10 pixels and its own glyph, "AV"
// kerned 1.5 closer, "fi" one glyph of 12, "abc" 3 wider together and
// "wxyz" 5 wider, '~' a third of a pixel; a last "f" reaches 2 past its
// advance. It counts the texts it shapes.
class MadeFont : public PairAdvances::Shaper {
 public:
  qreal advance(const QString& text) override {
    ++shaped;
    qreal w = 0;
    for (QChar c : text) w += c == u'~' ? 1.0 / 3 : 10;
    w -= 1.5 * text.count(QStringLiteral("AV"));
    w -= 8 * text.count(QStringLiteral("fi"));
    w += 3 * text.count(QStringLiteral("abc"));
    w += 5 * text.count(QStringLiteral("wxyz"));
    return w;
  }
  qreal line_width(const QString& text) override {
    return advance(text) + (text.endsWith(u'f') ? 2 : 0);
  }
  std::vector<uint32_t> glyphs(const QString& text) override {
    std::vector<uint32_t> g;
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (text.mid(i, 2) == QStringLiteral("fi")) {
        g.push_back(1000);
        ++i;
      } else {
        g.push_back(text[i].unicode());
      }
    }
    return g;
  }
  int shaped = 0;
};

// What the sums answer and leave: kerned pairs are summed, a ligature, a
// run of three that does not add up and an advance of no whole unit are
// left to the font; a text's width adds what its last character reaches
// past its advance; a text that differs from its sum when compared turns
// the sums off; past the compared texts a summed text is not shaped.
TEST(PairAdvancesTest, SumsWhatAddsUpAndLeavesTheRest) {
  PairAdvances sums;
  MadeFont font;
  EXPECT_EQ(sums.sum("AVA", font), (30 - 1.5) * 64);
  EXPECT_EQ(sums.sum("VAV AV", font), (60 - 3) * 64);
  EXPECT_EQ(sums.sum("ab c", font), 40 * 64);
  EXPECT_EQ(sums.sum("", font), 0);
  for (const char* left : {"fi", "xfix", "abc", "xxabcxx", "~", "a~", "caf\xC3\xA9"})
    EXPECT_FALSE(sums.sum(left, font)) << left;
  // Four that do not add up pass each check of three.
  EXPECT_EQ(sums.sum("wxyz", font), 40 * 64);
  EXPECT_TRUE(sums.on());

  // The first texts are shaped only, the next ones compared as well.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(sums.line_width("AVA", font), 28.5);
  EXPECT_EQ(sums.line_width("wxyz", font), 45);
  EXPECT_FALSE(sums.on());
  const int shaped = font.shaped;
  EXPECT_EQ(sums.line_width("AVA", font), 28.5);
  EXPECT_EQ(font.shaped, shaped + 1);
  EXPECT_FALSE(sums.sum("AVA", font));

  PairAdvances fresh;
  MadeFont other;
  for (int i = 0; i < 128; ++i) EXPECT_EQ(fresh.line_width("xAVx", other), 38.5);
  EXPECT_EQ(fresh.line_width("AVxAV", other), 47);
  EXPECT_EQ(fresh.line_width("AVxf", other), 40.5);
  EXPECT_EQ(fresh.line_width("fAV", other), 28.5);
  const int before = other.shaped;
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(fresh.line_width("AVxAV", other), 47);
    EXPECT_EQ(fresh.line_width("AVxf", other), 40.5);
    EXPECT_EQ(fresh.line_width("fAV", other), 28.5);
  }
  EXPECT_EQ(other.shaped, before);
  EXPECT_TRUE(fresh.on());
}

// Through the measurer, past the texts it only shapes and those it
// compares: every width is the one Qt lays the text on a line in (its
// advance and its last glyph's overhang), rounded up in the measurer's
// unit, on the screen, on helper threads and on paper.
TEST_F(AdvancesTest, TheMeasurerAnswersQtsAdvanceEverywhere) {
  std::vector<std::string> texts = random_texts(3000, 11);
  for (int i = 0; i < 3000; ++i) texts.push_back("Person " + std::to_string(i * 37));
  for (const char* text : kTexts) texts.push_back(text);
  auto qt_width = [](const QFont& font, QPaintDevice* device, const std::string& text, double scale) {
    QTextLayout layout(qs(text), font, device);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    return static_cast<int>(std::ceil(line.naturalTextWidth() * scale));
  };
  {
    QtMeasurer m(*style);
    std::vector<int> alone(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      const int key = i % 3 ? sk::ListFont : sk::NewFont;
      alone[i] = m.advance(key, texts[i]);
      ASSERT_EQ(alone[i], qt_width(style->get_font(key), nullptr, texts[i], 1.0)) << texts[i];
    }
    // Many at once, on helper threads besides this one.
    std::vector<int> run(texts.size(), -1);
    ASSERT_TRUE(m.measure_pieces(
        texts.size(), {sk::ListFont, sk::NewFont},
        [&](int, size_t begin, size_t end, Measurer::Meter& meter) {
          for (size_t i = begin; i < end; ++i)
            run[i] = meter.advance(i % 3 ? sk::ListFont : sk::NewFont, texts[i]);
        },
        [] { return true; }));
    EXPECT_EQ(run, alone);
  }
  // A 600 dpi page measured in 1/1440 inch.
  QImage page(10, 10, QImage::Format_RGB32);
  page.setDotsPerMeterX(23622);
  page.setDotsPerMeterY(23622);
  QtMeasurer paper(*style, &page, true);
  for (const std::string& text : texts)
    ASSERT_EQ(paper.advance(sk::ListFont, text),
              qt_width(style->get_font(sk::ListFont), &page, text, 1440.0 / page.logicalDpiY()))
        << text;
}

}  // namespace
}  // namespace grid_test
