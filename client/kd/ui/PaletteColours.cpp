/*
 * Fits colours to the desktop's palette by measuring contrast and moving a colour only as far as
 * it must go. Everything rests on ContrastRatio and WithContrast: the grid style, the boundary
 * line and the tool-bar pictures all pass their colours through them. AdaptGridStyle works in two
 * stages, first replacing or turning over the style's colours under a dark palette, then
 * correcting texts and marks against the backgrounds that the first stage left in the style. Apart
 * from the style that AdaptGridStyle writes to, no state is kept between calls.
 */
#include "client/kd/ui/PaletteColours.h"

#include <QImage>

#include <cmath>

#include "client/kd/ui/StyleBox.h"
#include "client/kd/base/StyleKeys.h"

namespace {

// Turns an sRGB channel of 0 to 255 into linear light of 0 to 1. The curve is a straight line near
// black: 10 (0.0392) still takes the division, 11 the power.
double Channel(double c) {
  c /= 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
  return 0.2126 * Channel(c.red()) + 0.7152 * Channel(c.green()) + 0.0722 * Channel(c.blue());
}

// t runs from 0 (all a) to 1 (all b). The result is opaque whatever the alpha of a and b, so a
// caller that needs the alpha must put it back.
QColor Mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The same hue with its lightness turned over: a light tint becomes a
// dark one. A dark colour is left as it is, so a second pass changes
// nothing.
QColor Darkened(const QColor& c) {
  if (c.lightness() < 128) return c;
  float h = 0, s = 0, l = 0, a = 1;
  c.getHslF(&h, &s, &l, &a);
  // A lightness of 0.8 becomes 0.2. A grey has no hue and is reported with h = -1, which fromHslF
  // accepts, so greys need no case of their own.
  return QColor::fromHslF(h, s, 1.0f - l, a);
}

// The mirror of Darkened for texts: a dark colour becomes a light one, and a colour already at 128
// or above is returned unchanged.
QColor Lightened(const QColor& c) {
  if (c.lightness() >= 128) return c;
  float h = 0, s = 0, l = 0, a = 1;
  c.getHslF(&h, &s, &l, &a);
  return QColor::fromHslF(h, s, 1.0f - l, a);
}

StyleFill DarkenedFill(StyleFill fill) {
  fill.base = Darkened(fill.base);
  for (auto& s : fill.segments) s.color = Darkened(s.color);
  return fill;
}

// Text on a gradient: against each of its colours in turn.
QColor WithContrastOnFill(QColor text, const StyleFill& fill, double ratio) {
  // Each pass starts from the previous result, so a text that already meets the next colour is not
  // moved again.
  text = WithContrast(text, fill.base, ratio);
  for (int i = 0; i < fill.segment_count(); ++i)
    text = WithContrast(text, fill.segments[static_cast<size_t>(i)].color, ratio);
  return text;
}

}  // namespace

// The order of the arguments does not matter, as the lighter one always goes on top. Black on
// white gives 1.05 / 0.05 = 21, two equal colours give 1.
double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDarkPalette(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < 128;
}

QColor WithContrast(const QColor& colour, const QColor& background, double ratio) {
  if (ContrastRatio(colour, background) >= ratio) return colour;
  const QColor black(Qt::black);
  const QColor white(Qt::white);
  // The better of black and white reaches at least about 4.58 on any background, so both ratios
  // used here, 3 and 4.5, can be met. A much higher ratio may not be, and then the result is the
  // end colour itself.
  const QColor& end = ContrastRatio(black, background) >= ContrastRatio(white, background)
                          ? black : white;
  // The least move that reaches the ratio keeps the colour's hue in sight.
  double lo = 0.0;
  double hi = 1.0;
  // Bisects for the smallest share of end that meets the ratio. Brightness moves one way from
  // colour to end, so there is a single switch from failing to meeting, even when the path crosses
  // the background's own brightness. hi is either 1 or a share that passed the test, which is why
  // hi and not mid is returned. Grey 119 on white has 4.48, so for 4.5 it moves towards black and
  // lands on 118, with 4.54.
  for (int i = 0; i < 20; ++i) {
    const double mid = (lo + hi) / 2;
    if (ContrastRatio(Mix(colour, end, mid), background) >= ratio) hi = mid;
    else lo = mid;
  }
  return Mix(colour, end, hi);
}

QColor PaneBackground(const QPalette& palette, const QColor& light_default) {
  return IsDarkPalette(palette) ? palette.color(QPalette::Window) : light_default;
}

QColor BoundaryColour(const QPalette& palette) {
  return BoundaryColour(palette, palette.color(QPalette::Dark));
}

QColor BoundaryColour(const QPalette& palette, const QColor& line) {
  const QColor base = palette.color(QPalette::Base);
  const QColor window = palette.color(QPalette::Window);
  const QColor moved = WithContrast(WithContrast(line, base, kMarkContrast), window, kMarkContrast);
  // The second move can undo the first, so the base is checked again. With a white base and a
  // window of grey 96, a line of grey 148 has 3.03 against the base but only 2.07 against the
  // window; moved towards white for the window, it falls to about 2.1 against the base, and the
  // text colour is taken.
  if (ContrastRatio(moved, base) >= kMarkContrast) return moved;
  return palette.color(QPalette::Text);
}

void AdaptGridStyle(CStyleBox& style, const QPalette& palette) {
  if (IsDarkPalette(palette)) {
    style.set_color(sk::ListBgColor, palette.color(QPalette::Base));
    style.set_color(sk::FakeBgColor, palette.color(QPalette::Window));
    style.set_color(sk::EditorBgColor, palette.color(QPalette::Base));
    style.set_color(sk::EditorTextColor, palette.color(QPalette::Text));
    style.set_color(sk::ValColor, palette.color(QPalette::Text));
    style.set_color(sk::SelectedBgColor, palette.color(QPalette::Highlight));
    style.set_color(sk::SelectedValColor, palette.color(QPalette::HighlightedText));
    style.set_color(sk::NoFocusSelBgColor,
                    Mix(palette.color(QPalette::Highlight), palette.color(QPalette::Base), 0.5));
    style.set_color(sk::NoFocusSelValColor, palette.color(QPalette::Text));
    for (int key : {sk::NewBgColor, sk::UnpostedBgColor})
      style.set_color(key, Darkened(style.get_color(key)));
    for (int key : {sk::OosColor, sk::NonconColor, sk::RawColor, sk::StruckColor,
                    sk::ClusterTextColor, sk::HeaderTextColor, sk::HeaderHiTextColor})
      style.set_color(key, Lightened(style.get_color(key)));
    for (int key : {sk::ClusterFill, sk::HeaderFill, sk::ClusterSelFill, sk::HeaderHiFill,
                    sk::HeaderSelFill})
      style.set_fill(key, DarkenedFill(style.get_fill(key)));
  }
  // Texts on their backgrounds, marks on the cells.
  const QColor cell = style.get_color(sk::ListBgColor);
  // The cell colour is read after the dark branch may have replaced it, so the texts are measured
  // against what the grid will really show.
  for (int key : {sk::ValColor, sk::OosColor, sk::NonconColor, sk::RawColor, sk::StruckColor})
    style.set_color(key, WithContrast(style.get_color(key), cell, kTextContrast));
  style.set_color(sk::EditorTextColor, WithContrast(style.get_color(sk::EditorTextColor),
                                                    style.get_color(sk::EditorBgColor),
                                                    kTextContrast));
  style.set_color(sk::SelectedValColor, WithContrast(style.get_color(sk::SelectedValColor),
                                                     style.get_color(sk::SelectedBgColor),
                                                     kTextContrast));
  style.set_color(sk::NoFocusSelValColor, WithContrast(style.get_color(sk::NoFocusSelValColor),
                                                       style.get_color(sk::NoFocusSelBgColor),
                                                       kTextContrast));
  style.set_color(sk::ClusterTextColor,
                  WithContrastOnFill(style.get_color(sk::ClusterTextColor),
                                     style.get_fill(sk::ClusterFill), kTextContrast));
  style.set_color(sk::HeaderTextColor,
                  WithContrastOnFill(style.get_color(sk::HeaderTextColor),
                                     style.get_fill(sk::HeaderFill), kTextContrast));
  style.set_color(sk::HeaderHiTextColor,
                  WithContrastOnFill(style.get_color(sk::HeaderHiTextColor),
                                     style.get_fill(sk::HeaderHiFill), kTextContrast));
  // These two count as marks drawn on the cell rather than as backgrounds for text, so 3:1 is
  // enough.
  for (int key : {sk::NewBgColor, sk::UnpostedBgColor})
    style.set_color(key, WithContrast(style.get_color(key), cell, kMarkContrast));
}

QPixmap IconOnBackground(const QPixmap& icon, const QColor& background, bool greyed) {
  // A format with plain 32-bit pixels lets any colour be written back, which an indexed image
  // would not allow.
  QImage image = icon.toImage().convertToFormat(QImage::Format_ARGB32);
  int ink = 0;
  int standing = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      QColor c = image.pixelColor(x, y);
      // Pixels less than half opaque are not counted as ink and keep their colour in both passes,
      // so soft edges stay as drawn.
      if (c.alpha() < 128) continue;
      if (greyed) {
        const int grey = qGray(c.rgb());
        // Black on a white bar becomes grey 102, four tenths of the way to the background.
        c = Mix(QColor(grey, grey, grey, c.alpha()), background, 0.4);
        c.setAlpha(image.pixelColor(x, y).alpha());
        image.setPixelColor(x, y, c);
      }
      ++ink;
      if (ContrastRatio(c, background) >= kMarkContrast) ++standing;
    }
  }
  // With 100 ink pixels, 24 standing out trigger the lift and 25 do not. A picture without ink
  // gives 0 < 0 and stays as it is.
  if (standing * 4 < ink) {
    const double ratio = greyed ? kMarkContrast : kTextContrast;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.alpha() < 128) continue;
        QColor lifted = WithContrast(c, background, ratio);
        lifted.setAlpha(c.alpha());
        image.setPixelColor(x, y, lifted);
      }
    }
  }
  return QPixmap::fromImage(image);
}
