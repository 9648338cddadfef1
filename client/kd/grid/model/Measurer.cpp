/*
 * Supplies the single-threaded default for measuring in pieces and a measurer whose sizes are pure
 * arithmetic. In the latter, text_box cuts the text at line ends and runs each part through a
 * greedy wrapper that adds to a shared line count and widest line. Its widths derive from
 * char_width, so a width set for a font shows up in boxes, advances and the font's identity alike.
 */
#include "client/kd/grid/model/Measurer.h"

#include <algorithm>

#include "client/kd/grid/model/DrawAlign.h"

int CountCodePoints(std::string_view text) {
  int n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

FixedMeasurer::FixedMeasurer() {
  const int h = kLineHeight;
  m_images = {{"checkbox", {5 * 16, h}},
              {"flag", {5 * 16, h}},
              {"star", {6 * 16, h}},
              {"backbox", {2 * 4, h}}};
}

int FixedMeasurer::char_width(int font) const {
  auto it = m_char_widths.find(font);
  return it != m_char_widths.end() ? it->second : kCharWidth;
}

GSize FixedMeasurer::text_box(int font, std::string_view text, int width,
                              unsigned flags) {
  const int cw = char_width(font);
  const bool wrap = (flags & (kTfWordBreak | kTfEditControl)) != 0 &&
                    (flags & kTfSingleLine) == 0;
  const bool tabs = (flags & kTfExpandTabs) != 0;
  const int limit = std::max(width, cw);  // at least one character a line
  int lines = 0;
  int widest = 0;

  // One paragraph, greedily: `cols` is the line's extent, `ink` the same
  // without trailing blanks. `word_at` is where the word being read began
  // after a blank on this line (-1 when none), `ink_before` the line's ink
  // before that blank: the line breaks there, or anywhere when there is no
  // such blank.
  auto paragraph = [&](std::string_view p) {
    int cols = 0, ink = 0, word_at = -1, ink_before = 0;
    size_t i = 0;
    while (i < p.size()) {
      const unsigned char c = static_cast<unsigned char>(p[i]);
      size_t len = 1;
      if (c >= 0xC0)
        while (i + len < p.size() &&
               (static_cast<unsigned char>(p[i + len]) & 0xC0) == 0x80)
          ++len;
      i += len;
      int step = cw;
      // Steps to the next multiple of eight characters, counted from the line's start: with cw 7
      // and cols 21 the step is 35, reaching 56; at 56 it is a full 56.
      if (c == '\t' && tabs) step = (cols / (8 * cw) + 1) * (8 * cw) - cols;
      if (c == ' ' || c == '\t') {
        // Only the first blank of a run saves the ink; later ones just move word_at, so the whole
        // run is dropped at a break.
        if (word_at < 0 || cols == ink) ink_before = ink;
        cols += step;
        word_at = cols;
        continue;
      }
      // Width 35, cw 7, "ab cde": at "e" cols is 35 and word_at 21, so a line of ink 14 ends and
      // "cd" carries over as cols 14; "e" makes it 21.
      while (wrap && cols > 0 && cols + step > limit) {
        if (word_at > 0) {
          widest = std::max(widest, ink_before);
          cols -= word_at;
        } else {
          widest = std::max(widest, ink);
          cols = 0;
        }
        ++lines;
        word_at = -1;
        ink = cols;
      }
      cols += step;
      ink = cols;
    }
    widest = std::max(widest, ink);
    ++lines;
  };

  size_t start = 0;
  // Running i up to size() itself flushes the last paragraph, so empty text still yields one line
  // and "a\n" yields two, 32 high.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size()) {
      paragraph(text.substr(start));
      break;
    }
    if (text[i] == '\n' || text[i] == '\r') {
      paragraph(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  return {widest, lines * kLineHeight};
}

int FixedMeasurer::line_height(int) { return kLineHeight; }

int FixedMeasurer::avg_char_width(int font) { return char_width(font); }

int Measurer::piece_workers(size_t) { return 1; }

bool Measurer::measure_pieces(size_t items, const std::vector<int>&, const Piece& piece,
                              const std::function<bool()>&) {
  SelfMeter meter(*this);
  // The one piece covers everything, so there is no gap in which to ask go_on. No items means no
  // call, yet still success.
  if (items > 0) piece(0, 0, items, meter);
  return true;
}

int FixedMeasurer::advance(int font, std::string_view text) {
  return CountCodePoints(text) * char_width(font);
}

GSize FixedMeasurer::image_size(std::string_view name) {
  auto it = m_images.find(name);
  return it != m_images.end() ? it->second : GSize{};
}

std::string FixedMeasurer::font_identity(int font) {
  // Width is all that affects measuring here, so fonts of equal width share a name.
  return "fixed " + std::to_string(char_width(font));
}
