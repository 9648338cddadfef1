// A ValueCanvas that records what is drawn, over a FixedMeasurer, for tests
// of drawing decisions. Style colours are made up: key k is 0x100000 + k,
// so a test compares against style_color(key).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/kd/base/StyleKeys.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/ValueCanvas.h"

namespace grid_test {

struct DrawOp {
  enum Kind { kText, kFill, kImage, kBeginPictures, kEndPictures };
  Kind kind = kText;
  GRect rect{};        // text box, fill, or the pictures' rectangle
  std::string text{};  // text, or the picture's name
  unsigned flags = 0;
  GColor color = 0;  // text colour or fill colour
  int font = 0;
  int count = 0;  // images in the picture
  int index = 0;  // image drawn
  int x = 0;
  int y = 0;
};

class RecordingCanvas : public ValueCanvas {
 public:
  static constexpr GColor kValColor = 0x000001;
  static constexpr GColor kBackground = 0xFFFFFE;

  explicit RecordingCanvas(bool paper = false) : m_paper(paper) {
    m_measurer.set_paper(paper);
  }

  Measurer& measurer() override { return m_measurer; }
  FixedMeasurer& fixed() { return m_measurer; }
  bool is_paper() const override { return m_paper; }
  GColor text_color() const override { return m_color; }
  void set_text_color(GColor color) override { m_color = color; }
  GColor style_color(int key) override {
    return 0x100000 + static_cast<GColor>(key);
  }
  int font() const override { return m_font; }
  void set_font(int key) override { m_font = key; }
  GColor background() const override { return kBackground; }

  void draw_text(const GRect& box, std::string_view text,
                 unsigned flags) override {
    DrawOp op{DrawOp::kText, box, std::string(text), flags, m_color, m_font};
    ops.push_back(op);
  }
  void fill(const GRect& rect, GColor color) override {
    ops.push_back({DrawOp::kFill, rect, {}, 0, color, m_font});
  }
  void draw_image(std::string_view name, int count, int index, int x,
                  int y) override {
    DrawOp op{DrawOp::kImage, {}, std::string(name), 0, 0, m_font};
    op.count = count;
    op.index = index;
    op.x = x;
    op.y = y;
    ops.push_back(op);
  }
  GRect begin_pictures(const GRect& rect) override {
    DrawOp op;
    op.kind = DrawOp::kBeginPictures;
    op.rect = rect;
    ops.push_back(op);
    if (!m_paper) return rect;
    return {0, 0, rect.width() / kPrintScale, rect.height() / kPrintScale};
  }
  void end_pictures() override {
    DrawOp op;
    op.kind = DrawOp::kEndPictures;
    ops.push_back(op);
  }

  // The ops of one kind.
  std::vector<DrawOp> of(DrawOp::Kind kind) const {
    std::vector<DrawOp> out;
    for (const DrawOp& op : ops)
      if (op.kind == kind) out.push_back(op);
    return out;
  }
  // The image indexes drawn, in order.
  std::vector<int> images() const {
    std::vector<int> out;
    for (const DrawOp& op : of(DrawOp::kImage)) out.push_back(op.index);
    return out;
  }

  std::vector<DrawOp> ops;

 private:
  FixedMeasurer m_measurer;
  bool m_paper;
  GColor m_color = kValColor;
  int m_font = sk::ListFont;
};

}  // namespace grid_test
