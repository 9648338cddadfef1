/*
 * Measures and draws the grid's text and pictures through Qt, in pixels on the screen and in units
 * of 1/1440 inch on paper. A QtMeasurer fills one cache entry per font key at first use and takes
 * widths from PairAdvances where the font suits it, else from a full layout. Large batches are cut
 * into chunks that helper threads and the calling thread draw from one counter, with pauses in
 * which a live MeasureProgress runs the event loop. A QtValueCanvas has a measurer of its own for
 * its painter's device and draws text at that measurer's scale.
 */
#include "client/kd/grid/QtGridSeams.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QString>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "client/kd/ui/StyleBox.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/grid/TextBox.h"
#include "core/ErrorContext.h"

namespace {

GMargins margins_of(CStyleBox& style, int key) {
  const StyleMargins m = style.get_margins(key);
  return {m.left, m.top, m.right, m.bottom};
}

// The length is passed along because a string_view need not end in a zero byte.
QString qstr(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A text's width on one line in whole pixels at scale, the same on every
// thread: summed where the font's texts are (sums not NULL), else laid out.
int scaled_advance(PairAdvances* sums, PairAdvances::Shaper* shaper, const QFont& font,
                   QPaintDevice* device, std::string_view text, double scale) {
  // The shaper is dereferenced whenever sums is set, so callers must fill both or neither.
  const qreal w = sums != nullptr ? sums->line_width(text, *shaper)
                                  : TextLineWidth(font, device, qstr(text));
  // Scaling comes before rounding up, so the result is not narrower than the text and is rounded
  // once: 50.2 pixels at scale 2.4 are 120.48 units and give 121, where rounding first would give
  // 123.
  return static_cast<int>(std::ceil(w * scale));
}

}  // namespace

StyleMetrics StyleMetricsFrom(CStyleBox& style, bool display) {
  StyleMetrics m;
  m.val_margins = margins_of(style, sk::ValMargins);
  m.cluster_margins = margins_of(style, sk::ClusterMargins);
  m.header_height = style.get_int(sk::HeaderHeight);
  // The style's height fits its font at the desktop's usual size; a larger
  // desktop font needs a taller header.
  if (display)
    m.header_height = std::max(m.header_height,
                               QFontMetrics(style.get_font(sk::HeaderFont)).height() +
                                   m.val_margins.top + m.val_margins.bottom);
  m.dbl_line_width = style.get_int(sk::DblLineWidth);
  m.strike_margin = style.get_int(sk::StrikeMargin);
  m.min_width = style.get_int(sk::MinWidth);
  m.row_pen = style.get_pen_width(sk::RowPen);
  m.extra_pen = style.get_pen_width(sk::ExtraPen);
  m.fake_pen = style.get_pen_width(sk::FakePen);
  m.cluster_pen = style.get_pen_width(sk::ClusterPen);
  m.col_pen = style.get_pen_width(sk::ColPen);
  m.seq_pen = style.get_pen_width(sk::SeqPen);
  m.header_pen = style.get_pen_width(sk::HeaderPen);
  m.deleted_pen = style.get_pen_width(sk::DeletedPen);
  // The two tables have different keys: sizes for live display are read only for the display and
  // set to 0 otherwise, and the page sizes are read only for paper.
  if (display) {
    m.live_width = style.get_int(sk::LiveWidth);
    m.horiz_line_factor = style.get_int(sk::HorizLineFactor);
    m.anim_delay = style.get_int(sk::AnimDelay);
    m.sizing_pen = style.get_pen_width(sk::SizingPen);
  } else {
    m.live_width = m.horiz_line_factor = m.anim_delay = m.sizing_pen = 0;
    m.page_margins = margins_of(style, sk::PageMargins);
    m.page_header_height = style.get_int(sk::PageHeaderHeight);
    m.page_header_gutter = style.get_int(sk::PageHeaderGutter);
    m.page_footer_height = style.get_int(sk::PageFooterHeight);
    m.page_footer_gutter = style.get_int(sk::PageFooterGutter);
  }
  return m;
}

// Loads a picture at its first request and keeps it under name and count, since the same picture
// cut differently is another strip. The returned reference stays valid because map nodes do not
// move and nothing is erased. The map has no lock, so calls must stay on one thread.
const ImageStrip& GridPicture(std::string_view name, int count) {
  static std::map<std::pair<std::string, int>, ImageStrip> pictures;
  auto key = std::make_pair(std::string(name), count);
  auto it = pictures.find(key);
  if (it == pictures.end()) {
    ImageStrip strip;
    // An id of 0 means no such picture. The empty strip is stored all the same, so the name is not
    // looked up again on later calls.
    if (const int id = ImageIdForName(name)) strip.load(id, count);
    it = pictures.emplace(std::move(key), std::move(strip)).first;
  }
  return it->second;
}

// ---------------------------------------------------------------- measurer

QtMeasurer::QtMeasurer(CStyleBox& style, QPaintDevice* device, bool paper)
    : m_style(style), m_device(device), m_paper(paper) {
  // A printer at 600 dots per inch gives 1440 / 600 = 2.4 units per dot. Without a device or a
  // usable resolution the scale stays 1.
  if (paper && device != nullptr && device->logicalDpiY() > 0)
    m_scale = 1440.0 / device->logicalDpiY();
}

QtMeasurer::~QtMeasurer() = default;

// Returns the cache entry for key, filling it at first use; metrics being set marks it as filled.
// The shaper keeps references to the entry's own font and metrics, which holds because entries of
// a std::map stay at their address.
QtMeasurer::Font& QtMeasurer::font(int key) {
  Font& f = m_fonts[key];
  if (!f.metrics) {
    f.font = m_style.get_font(key);
    f.metrics.emplace(f.font, m_device);
    if (PairAdvances::Suits(f.font)) {
      f.sums = std::make_unique<PairAdvances>();
      f.shaper.emplace(*f.metrics, f.font, m_device);
    }
    int lh = 0, avg = 0;
    m_style.get_font_metrics(key, lh, avg, m_device);
    f.line_height = static_cast<int>(std::lround(lh * m_scale));
    f.avg_width = static_cast<int>(std::lround(avg * m_scale));
  }
  return f;
}

GSize QtMeasurer::text_box(int key, std::string_view text, int width,
                           unsigned flags) {
  const QSize s = TextBoxSize(m_style.get_font(key), m_device, qstr(text),
                              width, flags, m_scale);
  return {s.width(), s.height()};
}

int QtMeasurer::line_height(int key) { return font(key).line_height; }

int QtMeasurer::avg_char_width(int key) { return font(key).avg_width; }

int QtMeasurer::advance(int key, std::string_view text) {
  Font& f = font(key);
  return scaled_advance(f.sums.get(), f.shaper ? &*f.shaper : nullptr, f.font, m_device, text,
                        m_scale);
}

namespace {

// The scope that Current returns; read and written without a lock, so only the user-interface
// thread may touch it.
MeasureProgress* g_progress = nullptr;

// Below this many texts the threads cost more than they save.
constexpr size_t kThreadedTexts = 4096;
// Items taken at a time. A pause for events has to wait until each busy helper finishes its chunk,
// so a larger value makes the pauses longer to reach.
constexpr size_t kChunk = 128;

// A font of its own for another thread: a copy made from the description
// shares no cached engine with the original. Empty when the copy would
// not be the same font.
std::optional<QFont> font_for_thread(const QFont& font) {
  QFont copy(font.families());
  if (!copy.fromString(font.toString())) return std::nullopt;
  copy.setStyleStrategy(font.styleStrategy());
  copy.setHintingPreference(font.hintingPreference());
  copy.setKerning(font.kerning());
  copy.setCapitalization(font.capitalization());
  copy.setLetterSpacing(font.letterSpacingType(), font.letterSpacing());
  copy.setWordSpacing(font.wordSpacing());
  // Both equality and key must match, or the helper's widths could differ from this thread's. An
  // empty result makes measure_pieces run the whole batch on the calling thread.
  if (!(copy == font) || copy.key() != font.key()) return std::nullopt;
  return copy;
}

}  // namespace

MeasureProgress::MeasureProgress(Report report) : m_report(std::move(report)) {
  // Only the first live scope registers; one made inside it is never Current, and its destructor
  // leaves the outer one in place.
  if (g_progress == nullptr) g_progress = this;
}

MeasureProgress::~MeasureProgress() {
  if (g_progress == this) g_progress = nullptr;
}

MeasureProgress* MeasureProgress::Current() { return g_progress; }

void MeasureProgress::Step(int64_t measured) {
  m_measured += measured;
  // Events processed below may start another measurement that steps this same scope. Its items are
  // still counted, but it neither reports nor runs events again; the next outer step reports them.
  if (m_stepping) return;
  m_stepping = true;
  if (m_report) m_report(m_measured);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  m_stepping = false;
}

namespace {

// A font of a helper thread: its copy, and the measurer's sums.
struct HelperFont {
  int key;
  QFont font;
  // Not owned: it points into the measurer's cache, which outlives the helpers because
  // measure_pieces joins them before it returns.
  PairAdvances* sums;
};

// A helper thread's meter over its own fonts, made and used on that thread.
class HelperMeter : public Measurer::Meter {
 public:
  HelperMeter(const std::vector<HelperFont>& fonts, int dpi, double scale)
      : m_device(1, 1, QImage::Format_RGB32), m_scale(scale) {
    // QImage takes its resolution in dots per metre: 96 per inch become 3780, which is 96.01 per
    // inch and rounds back to 96.
    m_device.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
    m_device.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
    for (const HelperFont& f : fonts) {
      auto& mine = m_fonts.emplace_back(std::make_unique<Mine>(f, &m_device));
      if (mine->sums != nullptr) mine->shaper.emplace(mine->metrics, mine->font, &m_device);
    }
  }
  // Finds only the fonts listed in the keys given to measure_pieces; a piece that asks for another
  // one on a helper thread ends in the failed demand.
  int advance(int key, std::string_view text) override {
    for (const auto& f : m_fonts)
      if (f->key == key)
        return scaled_advance(f->sums, f->shaper ? &*f->shaper : nullptr, f->font, &m_device,
                              text, m_scale);
    DEMAND_FAILED("font not prepared for the run");
  }

 private:
  // Held by pointer because the shaper refers to metrics and font, which must not move when the
  // vector grows. The order of the members matters too: metrics is built from the font declared
  // before it.
  struct Mine {
    Mine(const HelperFont& f, QPaintDevice* device)
        : key(f.key), font(f.font), metrics(font, device), sums(f.sums) {}
    int key;
    QFont font;
    QFontMetricsF metrics;
    PairAdvances* sums;
    std::optional<PairAdvances::QtShaper> shaper;
  };
  // Declared before m_fonts so that it is destroyed after the metrics and shapers that were given
  // its address.
  QImage m_device;
  double m_scale;
  std::vector<std::unique_ptr<Mine>> m_fonts;
};

// The cores this thread may run on, not those of the machine: a run on
// more threads than that (a program kept to a few cores) waits at each turn
// of the events for a helper that has no core.
size_t helper_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // When the call fails the count is 0 and the machine's concurrency is used instead; should that
  // be unknown (0) as well, one helper results.
  const int allowed = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  const unsigned cores =
      allowed > 0 ? static_cast<unsigned>(allowed) : std::thread::hardware_concurrency();
  // One core is left to the calling thread: 4 cores give 3 helpers, 16 give 6, and a single core
  // still gives 1.
  return std::clamp<size_t>(cores > 1 ? cores - 1 : 1, 1, 6);
}

}  // namespace

int QtMeasurer::piece_workers(size_t items) {
  // The extra one is the calling thread, which runs pieces as worker 0; helpers are numbered from
  // 1.
  return items >= kThreadedTexts ? static_cast<int>(helper_count()) + 1 : 1;
}

// Runs piece over all items and returns true only if every one was done. The helpers and this
// thread take chunks until none are left. While a MeasureProgress lives, this thread regularly
// halts the helpers, steps it and asks go_on; without one, go_on is never asked. The first
// exception from a piece stops the run and is rethrown here after the helpers have ended.
bool QtMeasurer::measure_pieces(size_t items, const std::vector<int>& keys, const Piece& piece,
                                const std::function<bool()>& go_on) {
  SelfMeter own(*this);
  auto alone = [&] {
    if (items > 0) piece(0, 0, items, own);
    if (MeasureProgress* p = MeasureProgress::Current()) p->Step(static_cast<int64_t>(items));
    return true;
  };
  if (piece_workers(items) < 2 || keys.empty()) return alone();
  const size_t workers = helper_count();
  // The threads' images have the resolution the fonts are measured at
  // here; each thread gets its own copies of the fonts, made here.
  const int dpi = static_cast<int>(std::lround(font(keys.front()).metrics->fontDpi()));
  std::vector<std::vector<HelperFont>> fonts(workers);
  for (auto& mine : fonts)
    for (int key : keys) {
      std::optional<QFont> f = font_for_thread(m_style.get_font(key));
      if (!f) return alone();
      // Calling font here also fills the cache entry before a helper starts, so helpers never
      // touch m_fonts.
      mine.push_back({key, std::move(*f), font(key).sums.get()});
    }

  std::mutex mutex;
  std::condition_variable wake;  // the helpers: the pause is over or the run stops
  std::condition_variable idle;  // this thread: a helper left a piece or ended
  // These flags and counts and failure are guarded by mutex while helpers run; next and done are
  // atomic instead.
  bool paused = false, stop = false;
  size_t busy = 0, running = 0;
  std::exception_ptr failure;
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  auto take = [&](size_t& begin, size_t& end) {
    // The counter may run past items, which only means that nothing is left. With 5000 items the
    // last chunk is 4992 to 5000, and the next call gets 5120 and returns false.
    begin = next.fetch_add(kChunk);
    if (begin >= items) return false;
    end = std::min(items, begin + kChunk);
    return true;
  };
  auto fail = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    if (!failure) failure = std::current_exception();
    stop = true;
  };
  // The fonts go with their thread and die there, with what they cached.
  auto work = [&](int worker, std::vector<HelperFont> mine) {
    try {
      HelperMeter meter(mine, dpi, m_scale);
      for (;;) {
        {
          std::unique_lock<std::mutex> lock(mutex);
          // A helper counts itself busy under the same lock that checks paused. So once this
          // thread has set paused and seen busy at 0, no helper is in a piece and none can enter
          // one.
          wake.wait(lock, [&] { return !paused || stop; });
          if (stop) break;
          ++busy;
        }
        size_t begin = 0, end = 0;
        const bool got = take(begin, end);
        if (got) {
          try {
            piece(worker, begin, end, meter);
            // Added before busy goes down, so that the count read during a pause includes each
            // piece that has finished.
            done.fetch_add(end - begin);
          } catch (...) {
            fail();
          }
        }
        {
          std::lock_guard<std::mutex> lock(mutex);
          --busy;
        }
        idle.notify_all();
        if (!got) break;
      }
    } catch (...) {
      fail();
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      --running;
    }
    idle.notify_all();
  };
  std::vector<std::thread> threads;
  threads.reserve(workers);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Set before the first thread starts, since a quick helper may count itself out while others
    // are still being started.
    running = workers;
  }
  try {
    for (size_t i = 0; i < workers; ++i)
      threads.emplace_back(work, static_cast<int>(i) + 1, std::move(fonts[i]));
  } catch (const std::system_error&) {
    // No more threads to be had: this one and those started do the work.
    std::lock_guard<std::mutex> lock(mutex);
    // Takes off only those that never started: with 6 wanted and 4 started it subtracts 2, which
    // stays right even if some of the 4 have already ended.
    running -= workers - threads.size();
  }

  constexpr auto kEvents = std::chrono::milliseconds(40);
  MeasureProgress* progress = MeasureProgress::Current();
  auto events_at = std::chrono::steady_clock::now() + kEvents;
  size_t reported = 0;
  bool whole = true;
  for (;;) {
    bool stopped;
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopped = stop;
    }
    size_t begin = 0, end = 0;
    if (!stopped && take(begin, end)) {
      try {
        piece(0, begin, end, own);
        done.fetch_add(end - begin);
      } catch (...) {
        fail();
      }
    } else {
      std::unique_lock<std::mutex> lock(mutex);
      if (progress == nullptr) {
        idle.wait(lock, [&] { return running == 0; });
        break;
      }
      // No chunk is left for this thread, but helpers may still be working. It waits for them only
      // until events are due, so the windows keep being served, and leaves the loop once all have
      // ended.
      if (idle.wait_until(lock, events_at, [&] { return running == 0; })) break;
    }
    if (progress == nullptr || std::chrono::steady_clock::now() < events_at) continue;
    {
      std::unique_lock<std::mutex> lock(mutex);
      paused = true;
      // Events may run code that uses the style or its fonts, so they wait until no helper is
      // inside a piece.
      idle.wait(lock, [&] { return busy == 0; });
    }
    const size_t now_done = done.load();
    progress->Step(static_cast<int64_t>(now_done - reported));
    reported = now_done;
    // Asked after the events have run and while the helpers are still held, so a refusal takes
    // effect before they take another chunk.
    const bool more = go_on();
    {
      std::lock_guard<std::mutex> lock(mutex);
      paused = false;
      if (!more) {
        stop = true;
        whole = false;
      }
    }
    wake.notify_all();
    // Counted from the end of the step, so that slow events do not use up the next working
    // interval.
    events_at = std::chrono::steady_clock::now() + kEvents;
  }
  // The helpers use this function's locals by reference, so they must end before it returns or
  // throws. After the join, failure can be read without the lock.
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
  // Reports only what was finished since the last step, so that no item is counted twice.
  if (progress != nullptr) progress->Step(static_cast<int64_t>(done.load() - reported));
  return whole && done.load() == items;
}

std::string QtMeasurer::font_identity(int key) {
  // The scale is part of the identity because the same font gives other sizes in print units; a
  // scale of 2.4 is appended as 2.400000.
  return m_style.get_font(key).key().toStdString() + " " + std::to_string(m_scale);
}

// A count of 1 leaves the picture uncut, so this is the size of the whole picture.
GSize QtMeasurer::image_size(std::string_view name) {
  const ImageStrip& strip = GridPicture(name, 1);
  return {strip.picture_size().width(), strip.picture_size().height()};
}

// ---------------------------------------------------------------- canvas

QtValueCanvas::QtValueCanvas(QPainter& painter, CStyleBox& style, bool paper)
    : m_painter(painter),
      m_style(style),
      m_paper(paper),
      m_measurer(style, painter.device(), paper),
      m_font(sk::ListFont) {
  m_painter.setFont(m_style.get_font(m_font));
}

QtValueCanvas::~QtValueCanvas() {
  // Ends a picture bitmap still open when the canvas goes, for a begin_pictures on paper that had
  // no matching end_pictures.
  if (m_picture_painter) EndPrintBitmap(m_pictures);
}

GColor QtValueCanvas::text_color() const {
  return ToGColor(m_painter.pen().color());
}

void QtValueCanvas::set_text_color(GColor color) {
  m_painter.setPen(ToQColor(color));
}

GColor QtValueCanvas::style_color(int key) {
  return ToGColor(m_style.get_color(key));
}

// The key is kept beside the painter's font because draw_text fetches its font from the style by
// key.
void QtValueCanvas::set_font(int key) {
  m_font = key;
  m_painter.setFont(m_style.get_font(key));
}

GColor QtValueCanvas::background() const {
  const QBrush& b = m_painter.background();
  // A painter without a background brush counts as white.
  return b.style() == Qt::NoBrush ? 0xFFFFFF : ToGColor(b.color());
}

void QtValueCanvas::draw_text(const GRect& box, std::string_view text,
                              unsigned flags) {
  TextBoxDraw(m_painter, m_style.get_font(m_font), ToQRect(box), qstr(text),
              flags, m_measurer.scale());
}

void QtValueCanvas::fill(const GRect& rect, GColor color) {
  m_painter.fillRect(ToQRect(rect), ToQColor(color));
}

void QtValueCanvas::draw_image(std::string_view name, int count, int index,
                               int x, int y) {
  // Between begin_pictures and end_pictures on paper, pictures go to the bitmap's painter, and x
  // and y are positions in the rectangle that begin_pictures returned.
  QPainter& p = m_picture_painter ? *m_picture_painter : m_painter;
  GridPicture(name, count).draw(p, index, x, y);
}

GRect QtValueCanvas::begin_pictures(const GRect& rect) {
  QPainter& p = BeginPrintBitmap(m_pictures, m_painter, ToQRect(rect), m_paper);
  if (!m_paper) return rect;
  m_picture_painter = &p;
  // The bitmap has its own origin and a coarser unit: a rectangle 600 units wide becomes 600 /
  // kPrintScale wide, starting at 0. On the screen the caller's rectangle is returned unchanged.
  return {0, 0, rect.width() / kPrintScale, rect.height() / kPrintScale};
}

void QtValueCanvas::end_pictures() {
  EndPrintBitmap(m_pictures);
  // Sends later pictures to the main painter again and keeps the destructor from ending the bitmap
  // a second time.
  m_picture_painter = nullptr;
}
