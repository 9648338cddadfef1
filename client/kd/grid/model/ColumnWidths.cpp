#include "client/kd/grid/model/ColumnWidths.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "client/ccore/TSet.h"
#include "client/ccore/TVal.h"
#include "client/kd/base/StyleKeys.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"

namespace {


// Gives a vector a row of a large column its own pages, returned to the
// system when it is let go. From the heap they would stay with the arena
// of the helper thread that made them, and the columns read on other
// threads would each take new ones: a large list's readings were then
// held many times over.
// Its memory starts as zeros, and a vector sized without a value leaves
// it so: a page of a large one is held only once it is written, so that a
// reading filled piece by piece holds only what was read so far.
template <class T>
struct RowPages {
  static_assert(std::is_trivial_v<T>);
  using value_type = T;
  static constexpr size_t kOwnPages = size_t{1} << 18;
  RowPages() = default;
  template <class U>
  RowPages(const RowPages<U>&) {}
  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kOwnPages) return static_cast<T*>(std::memset(::operator new(bytes), 0, bytes));
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  void deallocate(T* p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kOwnPages) {
      ::operator delete(p);
    } else {
      ::munmap(p, bytes);
    }
  }
  template <class U>
  bool operator==(const RowPages<U>&) const { return true; }
};
template <class T>
using RowVector = std::vector<T, RowPages<T>>;

std::string text_or_empty(const char* text) { return text ? text : ""; }

// FNV-1a over the text, with the "New" mark folded in.
uint64_t row_hash(std::string_view text, bool newmark) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  h ^= newmark ? 0x9E3779B97F4A7C15ULL : 0;
  return h | 1;  // 0 marks a row that is not counted
}

// What a row's width in a column follows: the text the set stores for it,
// else (a column of values without stored texts) the text made of its
// value, which is then the row's text when live and "" when not; with the
// mark and the state.
uint64_t row_key(const char* raw, std::string_view made, bool newmark, int state) {
  constexpr uint64_t kMade = 0xC2B2AE3D27D4EB4FULL;
  return raw != nullptr ? row_hash(raw, newmark) ^ static_cast<uint64_t>(state)
                        : row_hash(made, newmark) ^ static_cast<uint64_t>(state) ^ kMade;
}

// A row's record, as a column's reading writes it: its key's bits above,
// its width in the low 16 bits (the kept widths' two bytes); the few at
// least kWide wide are kept aside. Never 0.
constexpr uint64_t kWidthMask = 0xFFFF;
constexpr uint16_t kNone = 0xFFFF;
constexpr uint16_t kWide = 0xFFFE;
// A key in a record: the high 48 bits, its low bits (where the state is)
// folded in above, never 0.
uint64_t key_bits(uint64_t key) { return ((key ^ (key << 32)) | (kWidthMask + 1)) & ~kWidthMask; }
uint16_t width_bits(int32_t w) {
  return w < 0 ? kNone : w >= kWide ? kWide : static_cast<uint16_t>(w);
}
uint64_t make_record(uint64_t key, int32_t w) { return key_bits(key) | width_bits(w); }

// The bits that tell equal values of a type apart, for the types whose
// maker's text follows from the value alone; false for the others.
bool value_bits(const TVal& value, uint64_t& bits) {
  switch (value.get_type()) {
    case tc_int:
      bits = static_cast<uint32_t>(static_cast<const TValInt&>(value).value());
      return true;
    case tc_num: {
      const double x = static_cast<const TValNum&>(value).value();
      std::memcpy(&bits, &x, sizeof bits);
      return true;
    }
    case tc_timepoint:
      bits = static_cast<uint64_t>(static_cast<const TValTimepoint&>(value).value());
      return true;
    // One object for each distinct date and time.
    case tc_date:
      bits = reinterpret_cast<uintptr_t>(&static_cast<const TValDate&>(value).value());
      return true;
    case tc_time:
      bits = reinterpret_cast<uintptr_t>(&static_cast<const TValTime&>(value).value());
      return true;
    default:
      return false;
  }
}

// A cell's text as the column makes it.
std::string cell_text(const ColumnWidths::Texts& texts, const TVal* value, const char* raw) {
  if (value != nullptr && texts.maker != nullptr) return texts.maker->make_str(*value);
  return text_or_empty(raw);
}

}  // namespace

// Each row's advance as last measured, with the count, sum and widest of
// the counted ones. A row is counted when it is live and its text is not
// empty (its width is -1 when not); its key (row_key) tells a full check
// whether the row must be measured again. A column whose rows hold few
// distinct keys (a city, a date, a category) keeps two bytes a row: the
// code of its key among the distinct ones, each with its width and its
// count of rows, so that the widest is found among them. Once the distinct
// keys are too many, the column keeps two bytes a row of its width and, for
// each block of kBlock rows, their keys folded into eight bytes, which tell
// a full check whether the block must be measured again (0: not known,
// after one of its rows was put).
struct ColumnWidths::ColumnCache {
  const TSet* table = nullptr;
  int field = 0;
  bool built = false;
  bool check_all = false;
  int whole_reads = 0;
  std::vector<int> pending;
  int64_t count = 0;
  int64_t sum = 0;
  int max = 0;
  int64_t max_count = 0;
  bool max_stale = false;
  // Advances by hash, so that a text that recurs in the column (a city, a
  // category) is measured once; bounded for columns of distinct texts.
  static constexpr size_t kMemoLimit = 4096;
  std::unordered_map<uint64_t, int32_t> memo;

  ColumnCache() { clear_codes(); }

  static constexpr int kBlock = 16;
  // A row's part of its block's key.
  static uint64_t block_part(uint64_t bits, size_t row) {
    uint64_t x = bits ^ (row * 0x9E3779B97F4A7C15ULL);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
  }
  int rows() const {
    return static_cast<int>(coded ? codes.size() : widths.size());
  }
  int32_t width(int i) const {
    if (coded) return distinct[codes[static_cast<size_t>(i)]].width;
    const uint16_t w = widths[static_cast<size_t>(i)];
    if (w == kNone) return -1;
    return w == kWide ? wide.at(i) : w;
  }
  // The row's key is as kept (known row by row only when coded).
  bool same_key(int i, uint64_t key) const {
    return coded && distinct[codes[static_cast<size_t>(i)]].key == key_bits(key);
  }
  // The block of the row first (a multiple of kBlock) is as kept: key is
  // its rows' parts folded.
  bool same_block(int first, uint64_t key) const {
    const uint64_t kept = blocks[static_cast<size_t>(first / kBlock)];
    return !coded && kept != 0 && kept == key;
  }
  void set_block(int first, uint64_t key) {
    if (!coded) blocks[static_cast<size_t>(first / kBlock)] = key;
  }
  bool is_coded() const { return coded; }
  void resize(int n) {
    if (n < rows()) {
      for (int i = n; i < rows(); ++i) drop(i);
    }
    if (coded) {
      codes.resize(static_cast<size_t>(n), 0);
      return;
    }
    // The block where rows were added or cut is no longer known.
    const size_t was = widths.size();
    widths.resize(static_cast<size_t>(n), kNone);
    blocks.resize((static_cast<size_t>(n) + kBlock - 1) / kBlock, 0);
    const size_t at = std::min(was, static_cast<size_t>(n)) / kBlock;
    if (was != static_cast<size_t>(n) && at < blocks.size()) blocks[at] = 0;
  }
  void drop(int i) {
    const int32_t w = width(i);
    if (w >= 0) {
      --count;
      sum -= w;
      if (w == max && --max_count == 0) max_stale = true;
    }
    if (coded) {
      uint16_t& code = codes[static_cast<size_t>(i)];
      if (code != 0) --distinct[code].rows;
      code = 0;
      return;
    }
    if (widths[static_cast<size_t>(i)] == kWide) wide.erase(i);
    widths[static_cast<size_t>(i)] = kNone;
    blocks[static_cast<size_t>(i / kBlock)] = 0;
  }
  void put(int i, int32_t w, uint64_t key) {
    drop(i);
    set(i, w, key);
    if (w < 0) return;
    ++count;
    sum += w;
    if (!max_stale && w > max) {
      max = w;
      max_count = 1;
    } else if (!max_stale && w == max) {
      ++max_count;
    }
  }
  // Takes a whole reading's records (one for each row) and its widths kept
  // aside over, and lets the records go. A reading whose texts did not
  // recur is not tried as codes.
  void take_reading(RowVector<uint64_t>&& read, std::unordered_map<int, int32_t>&& read_wide,
                    bool recurring) {
    wide.clear();
    widths = {};
    blocks = {};
    clear_codes();
    auto width_at = [&](size_t r) -> int32_t {
      const uint16_t w = static_cast<uint16_t>(read[r] & kWidthMask);
      if (w == kNone) return -1;
      return w == kWide ? read_wide.at(static_cast<int>(r)) : w;
    };
    coded = recurring;
    if (coded) codes.assign(read.size(), 0);
    for (size_t r = 0; r < read.size() && coded; ++r) {
      const int code = code_for(read[r] & ~kWidthMask, width_at(r));
      if (code < 0) {
        drop_codes();
      } else {
        codes[r] = static_cast<uint16_t>(code);
        ++distinct[static_cast<size_t>(code)].rows;
      }
    }
    count = sum = 0;
    for (size_t r = 0; r < read.size(); ++r) {
      const int32_t w = width_at(r);
      if (w >= 0) {
        ++count;
        sum += w;
      }
    }
    if (!coded) {
      widths.resize(read.size());
      blocks.resize((read.size() + kBlock - 1) / kBlock);
      for (size_t r = 0; r < read.size(); ++r) {
        widths[r] = static_cast<uint16_t>(read[r] & kWidthMask);
        blocks[r / kBlock] ^= block_part(read[r] & ~kWidthMask, r);
      }
      wide = std::move(read_wide);
    }
    read = {};
    max_stale = true;
  }
  // The widest cell shrank or left: find it among the distinct widths or
  // the kept widths.
  void refresh_max() {
    if (!max_stale) return;
    max = 0;
    max_count = 0;
    auto consider = [&](int32_t w, int64_t n) {
      if (w > max) {
        max = w;
        max_count = n;
      } else if (w == max && w >= 0) {
        max_count += n;
      }
    };
    if (coded) {
      for (const Distinct& d : distinct)
        if (d.rows > 0) consider(d.width, d.rows);
    } else {
      for (uint16_t w : widths)
        if (w < kWide) consider(w, 1);
      for (const auto& [row, w] : wide) consider(w, 1);
    }
    max_stale = false;
  }

 private:
  void set_width(int i, int32_t w) {
    if (w >= kWide) wide[i] = w;
    widths[static_cast<size_t>(i)] = width_bits(w);
  }
  // Stores a dropped row's width and key.
  void set(int i, int32_t w, uint64_t key) {
    if (coded) {
      const int code = code_for(key_bits(key), w);
      if (code >= 0) {
        codes[static_cast<size_t>(i)] = static_cast<uint16_t>(code);
        ++distinct[static_cast<size_t>(code)].rows;
        return;
      }
      uncode();
    }
    set_width(i, w);
    blocks[static_cast<size_t>(i / kBlock)] = 0;
  }
  // The code of the key (its bits) with that width, added when new; -1 when the keys
  // grow too many for codes, or a key comes with another width than it
  // has: the column then keeps widths and blocks.
  int code_for(uint64_t key, int32_t w) {
    Recent& recent = recent_codes[static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> 58)];
    if (recent.key == key) return distinct[recent.code].width == w ? recent.code : -1;
    const auto it = code_of.find(key);
    if (it != code_of.end()) {
      recent = {key, it->second};
      return distinct[it->second].width == w ? it->second : -1;
    }
    if (distinct.size() >= std::min<size_t>(kMaxCodes, 64 + codes.size() / 16)) return -1;
    const auto code = static_cast<uint16_t>(distinct.size());
    distinct.push_back({key, w, 0});
    code_of.emplace(key, code);
    recent = {key, code};
    return code;
  }
  void uncode() {
    widths.assign(codes.size(), kNone);
    blocks.assign((codes.size() + kBlock - 1) / kBlock, 0);
    wide.clear();
    // A block with a row of nothing kept is not known.
    std::vector<bool> unknown(blocks.size());
    for (size_t r = 0; r < codes.size(); ++r) {
      const Distinct& d = distinct[codes[r]];
      if (codes[r] == 0) {
        unknown[r / kBlock] = true;
        continue;
      }
      blocks[r / kBlock] ^= block_part(d.key, r);
      set_width(static_cast<int>(r), d.width);
    }
    for (size_t b = 0; b < blocks.size(); ++b)
      if (unknown[b]) blocks[b] = 0;
    drop_codes();
  }
  // Gives up the codes and their memory: the column keeps widths.
  void drop_codes() {
    codes = {};
    distinct = {};
    code_of = {};
    recent_codes = {};
    coded = false;
  }
  void clear_codes() {
    coded = true;
    codes.clear();
    distinct.assign(1, Distinct{0, -1, 0});  // code 0: nothing kept
    code_of.clear();
    recent_codes = {};
  }
  static constexpr size_t kMaxCodes = 0xFFFF;
  struct Distinct {
    uint64_t key;
    int32_t width;
    uint32_t rows;
  };
  bool coded = true;
  RowVector<uint16_t> codes;
  std::vector<Distinct> distinct;
  std::unordered_map<uint64_t, uint16_t> code_of;
  // The codes of keys met last, by a few bits of the key (0: none; a key's
  // bits never are): a column of few values, read row by row, finds nearly
  // every row's code here instead of in code_of.
  struct Recent {
    uint64_t key;
    uint16_t code;
  };
  std::array<Recent, 64> recent_codes{};
  RowVector<uint16_t> widths;  // width_bits
  RowVector<uint64_t> blocks;
  std::unordered_map<int, int32_t> wide;
};

ColumnWidths::ColumnWidths() = default;
ColumnWidths::~ColumnWidths() = default;

ColumnMeasure ColumnWidths::MeasureAfresh(const TSet& table, int field,
                                          const StyleMetrics& style, Measurer& measurer,
                                          const Texts& texts) {
  int64_t count = 0, sum = 0;
  int max = 0;
  for (int row = table.first_row(); row >= 0;) {
    if (table.get_row_state(row) == STATE_LIVE) {
      const std::string text =
          cell_text(texts, table.get_cell(row, field), table.get_cell_text(row, field));
      if (!text.empty()) {
        const int font =
            table.get_row_flag(row) ? sk::NewFont : sk::ListFont;
        const int w = measurer.advance(font, text);
        ++count;
        sum += w;
        max = std::max(max, w);
      }
    }
    if (!table.next_row(row)) break;
  }
  const int margins = style.val_margins_h();
  return {true, style.min_width,
          static_cast<int>(count > 0 ? sum / count : 0) + margins,
          max + margins};
}

// What one read of a column gives: each row's key as the cache keeps it,
// its text's hash (0: not counted) and the text's width (-1: not counted);
// whether its texts were found again.
struct ColumnWidths::DistinctPass {
  int slots = -1;
  bool recurring = true;
  RowVector<uint64_t> stored;  // records (make_record); 0 where not read
  RowVector<uint64_t> hashes;
  std::unordered_map<int, int32_t> wide;  // widths of records at kWide
};

// A column read in a run with the others of a fit, for its Measure
// to take: its widths as kept, made from its reading as soon as that was
// whole, and the news counts when the read began.
struct ColumnWidths::ReadAhead {
  const TSet* table = nullptr;
  int field = -1;
  uint64_t row_news = 0, style_news = 0;
  std::unique_ptr<ColumnCache> cache;
};

namespace {

// Texts a worker looks up before it judges whether looking pays.
constexpr size_t kLooksTried = 2048;
// The widths a worker keeps of those it met.
constexpr size_t kMetLimit = 4096;

// A worker's own widths by text hash (never 0), open-addressed in one
// block: looked up for nearly every row of a column of recurring texts.
class MetWidths {
 public:
  // -1 when the hash has no width here.
  int32_t find(uint64_t hash) const {
    if (m_slots.empty()) return -1;
    for (size_t i = slot(hash);; i = (i + 1) & (m_slots.size() - 1)) {
      if (m_slots[i].hash == hash) return m_slots[i].width;
      if (m_slots[i].hash == 0) return -1;
    }
  }
  // REQUIRES: the hash has no width here.
  void put(uint64_t hash, int32_t width) {
    if ((m_size + 1) * 2 > m_slots.size()) grow();
    size_t i = slot(hash);
    while (m_slots[i].hash != 0) i = (i + 1) & (m_slots.size() - 1);
    m_slots[i] = {hash, width};
    ++m_size;
  }
  size_t size() const { return m_size; }
  void clear() {
    m_slots = {};
    m_size = 0;
  }

 private:
  struct Slot {
    uint64_t hash;
    int32_t width;
  };
  size_t slot(uint64_t hash) const {
    return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ULL) >> 40) & (m_slots.size() - 1);
  }
  void grow() {
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(std::max<size_t>(64, old.size() * 2), Slot{0, 0});
    m_size = 0;
    for (const Slot& s : old)
      if (s.hash != 0) put(s.hash, s.width);
  }
  std::vector<Slot> m_slots;
  size_t m_size = 0;
};

// The widths of the texts a read measured, by hash, shared by its workers:
// a text that recurs is measured about once. Looked up and written without
// a lock, in one block of at most kSharedSlots slots: the workers of a
// large open queued behind each other on the locks of a table that grew.
// A width that finds no slot near its hash is not kept, and is measured
// again where it is met again.
class SharedWidths {
 public:
  // Room for a read of that many rows; none before.
  void make(size_t rows) {
    m_slots = std::vector<Slot>(std::min(kSharedSlots, std::bit_ceil(std::max<size_t>(64, 2 * rows))));
  }
  // -1 when the hash has no width yet.
  int32_t find(uint64_t hash) const {
    for (size_t i = 0, at = slot(hash); i < kProbes && !m_slots.empty(); ++i, at = next(at)) {
      const Slot& s = m_slots[at];
      const uint64_t h = s.hash.load(std::memory_order_acquire);
      if (h == 0) return -1;
      if (h == hash) return s.width.load(std::memory_order_acquire);
    }
    return -1;
  }
  // A width already there for the hash stays.
  void put(uint64_t hash, int32_t width) {
    for (size_t i = 0, at = slot(hash); i < kProbes && !m_slots.empty(); ++i, at = next(at)) {
      Slot& s = m_slots[at];
      uint64_t h = 0;
      if (s.hash.compare_exchange_strong(h, hash, std::memory_order_acq_rel)) {
        s.width.store(width, std::memory_order_release);
        return;
      }
      if (h == hash) return;
    }
  }

 private:
  static constexpr size_t kSharedSlots = size_t{1} << 15;
  static constexpr size_t kProbes = 16;
  // A slot's hash is written first, its width (-1 until then) after.
  struct Slot {
    std::atomic<uint64_t> hash{0};
    std::atomic<int32_t> width{-1};
  };
  size_t slot(uint64_t hash) const {
    return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ULL) >> 40) & (m_slots.size() - 1);
  }
  size_t next(size_t at) const { return (at + 1) & (m_slots.size() - 1); }
  std::vector<Slot> m_slots;
};

}  // namespace

// One column's part of a run of the measurer.
struct ColumnWidths::DistinctRead {
  ColumnWidths& widths;
  ColumnWidths::Texts texts;
  const TSet& table;
  int field;
  int slots;
  // Its rows [0, slots) are the run's items [offset, offset + slots).
  size_t offset = 0;
  uint64_t row_news, style_news;
  DistinctPass& pass;
  // A maker's text lives in the maker: each worker makes with its own.
  std::vector<std::unique_ptr<TValMaker>> makers;
  SharedWidths known;
  // A worker that finds few texts again stops looking: in a column of
  // distinct texts the looking costs more than the measuring it saves.
  // Each first looks among the widths it met itself, without a lock: in a
  // column of few texts every worker finds them all there.
  struct alignas(64) Looks {
    size_t looked = 0;
    size_t found = 0;
    bool off = false;
    MetWidths met;
    // By value (value_key), where values recur: the text's hash and width,
    // so that a value met before is not made into its text again.
    struct Made {
      int type;
      bool mark;
      uint64_t hash;
      int32_t width;
    };
    size_t values_looked = 0;
    size_t values_found = 0;
    bool values_off = false;
    std::unordered_map<uint64_t, Made> by_value;
  };
  std::vector<Looks> looks;
  // The pass is made when its first piece runs, so that of the columns of
  // a run only those being read hold a reading.
  bool hashes;
  std::once_flag made;
  std::mutex wide_lock;  // for pass.wide
  // The items of its rows run so far; the piece that runs the last one
  // calls whole (when set), on its worker, while no events run.
  std::atomic<size_t> items_run{0};
  std::function<void(DistinctRead&)> whole;

  // Without hashes the pass serves only when it is whole.
  DistinctRead(ColumnWidths& w, const Texts& x, const TSet& t, int f, int workers,
               DistinctPass& p, bool with_hashes)
      : widths(w), texts(x), table(t), field(f), slots(t.slot_count()), row_news(w.m_row_news),
        style_news(w.m_style_news), pass(p), makers(static_cast<size_t>(workers)),
        looks(static_cast<size_t>(workers)), hashes(with_hashes) {
    pass.slots = -1;
  }
  void make_pass() {
    const size_t n = static_cast<size_t>(slots);
    // Zeros, written by the pieces as they run (a hash of 0: none).
    pass.stored.resize(n);
    pass.hashes.resize(hashes ? n : 0);
    known.make(n);
  }
  bool recurring() const {
    return std::any_of(looks.begin(), looks.end(), [](const Looks& l) { return !l.off; });
  }
  // False when a worker's maker cannot take the format.
  bool ready() {
    for (size_t w = 1; w < makers.size() && texts.maker != nullptr; ++w) {
      makers[w] = maker_from_typecode(texts.maker->type_code());
      if (!makers[w]->set_format(texts.format != nullptr ? texts.format->c_str() : ""))
        return false;
    }
    return true;
  }
  // No news of the rows or the style came in since the read began.
  bool unchanged() const {
    return row_news == widths.m_row_news && style_news == widths.m_style_news &&
           table.slot_count() == slots;
  }
  void run(int worker, size_t begin, size_t end, Measurer::Meter& meter) {
    std::call_once(made, [this] { make_pass(); });
    TValMaker* maker =
        worker == 0 ? texts.maker : makers[static_cast<size_t>(worker)].get();
    Looks& mine = looks[static_cast<size_t>(worker)];
    for (size_t r = begin; r < end; ++r) {
      const int row = static_cast<int>(r);
      const int state = table.get_row_state(row);
      const char* raw = table.get_cell_text(row, field);
      const bool mark = table.get_row_flag(row);
      if (state != STATE_LIVE) {
        pass.stored[r] = make_record(row_key(raw, {}, mark, state), -1);
        continue;
      }
      const TVal* value = table.get_cell(row, field);
      // With a stored text the row's key needs no made one: a value met
      // before has its width.
      uint64_t bits = 0;
      const bool by_value = value != nullptr && maker != nullptr && raw != nullptr &&
                            !mine.values_off && value_bits(*value, bits);
      if (by_value) {
        const auto it = mine.by_value.find(bits);
        ++mine.values_looked;
        if (it != mine.by_value.end() && it->second.type == value->get_type() &&
            it->second.mark == mark) {
          ++mine.values_found;
          const int32_t w = it->second.width;
          pass.stored[r] = make_record(row_key(raw, {}, mark, state), w);
          if (w >= kWide) {
            std::lock_guard<std::mutex> lock(wide_lock);
            pass.wide[row] = w;
          }
          if (!pass.hashes.empty()) pass.hashes[r] = it->second.hash;
          continue;
        }
        mine.values_off =
            mine.values_looked >= kLooksTried && mine.values_found * 8 < mine.values_looked;
        if (mine.values_off) mine.by_value = {};
      }
      const std::string text = value != nullptr && maker != nullptr ? std::string(maker->make_str(*value))
                                                                    : text_or_empty(raw);
      const uint64_t key = row_key(raw, text, mark, state);
      auto remember = [&](uint64_t hash, int32_t w) {
        if (by_value && !mine.values_off && mine.by_value.size() < kMetLimit)
          mine.by_value.emplace(bits, Looks::Made{value->get_type(), mark, hash, w});
      };
      if (text.empty()) {
        remember(0, -1);
        pass.stored[r] = make_record(key, -1);
        continue;
      }
      const uint64_t hash = row_hash(text, mark);
      int32_t w = -1;
      if (!mine.off) {
        w = mine.met.find(hash);
        if (w < 0) {
          w = known.find(hash);
          if (w >= 0 && mine.met.size() < kMetLimit) mine.met.put(hash, w);
        }
        ++mine.looked;
        if (w >= 0) ++mine.found;
        mine.off = mine.looked >= kLooksTried && mine.found * 8 < mine.looked;
        if (mine.off) mine.met.clear();
      }
      if (w < 0) {
        w = meter.advance(mark ? sk::NewFont : sk::ListFont, text);
        if (!mine.off) {
          known.put(hash, w);
          if (mine.met.size() < kMetLimit) mine.met.put(hash, w);
        }
      }
      remember(hash, w);
      pass.stored[r] = make_record(key, w);
      if (w >= kWide) {
        std::lock_guard<std::mutex> lock(wide_lock);
        pass.wide[row] = w;
      }
      if (!pass.hashes.empty()) pass.hashes[r] = hash;
    }
  }
};

bool ColumnWidths::RunDistinct(const std::vector<DistinctRead*>& reads, Measurer& measurer) {
  size_t items = 0;
  for (DistinctRead* read : reads) {
    read->offset = items;
    items += static_cast<size_t>(read->slots);
  }
  // A piece may span the end of one column and the start of the next.
  auto piece = [&](int worker, size_t begin, size_t end, Measurer::Meter& meter) {
    for (DistinctRead* read : reads) {
      const size_t first = read->offset, last = first + static_cast<size_t>(read->slots);
      if (end <= first || begin >= last) continue;
      const size_t from = std::max(begin, first) - first, to = std::min(end, last) - first;
      read->run(worker, from, to, meter);
      const size_t n = to - from;
      if (read->items_run.fetch_add(n, std::memory_order_acq_rel) + n ==
              static_cast<size_t>(read->slots) &&
          read->whole)
        read->whole(*read);
    }
  };
  const bool whole = measurer.measure_pieces(items, {sk::ListFont, sk::NewFont}, piece, [&] {
    for (DistinctRead* read : reads)
      if (!read->unchanged()) return false;
    return true;
  });
  bool all = whole;
  for (DistinctRead* read : reads) {
    if (read->whole) continue;
    read->pass.recurring = read->recurring();
    if (whole && read->unchanged()) {
      read->pass.slots = read->slots;
    } else {
      all = false;
    }
  }
  return all;
}

int ColumnWidths::ReadWorkers(const TSet& table, Measurer& measurer, size_t items) {
  return table.concurrent_reads() ? std::max(1, measurer.piece_workers(items)) : 1;
}

void ColumnWidths::MeasureDistinct(const TSet& table, int field, Measurer& measurer,
                                   const Texts& texts, DistinctPass& pass) {
  const int workers = ReadWorkers(table, measurer, static_cast<size_t>(table.slot_count()));
  DistinctRead read(*this, texts, table, field, workers, pass, true);
  if (!read.ready()) return;
  RunDistinct({&read}, measurer);
}

bool ColumnWidths::ReadsWhole(const TSet& table, int field) const {
  return (!m_cache || !m_cache->built || m_cache->table != &table || m_cache->field != field) &&
         table.slot_count() >= kBatchRows;
}

void ColumnWidths::ReadTogether(const std::vector<Column>& columns, const TSet& table,
                                Measurer& measurer) {
  if (measurer.is_paper()) return;
  std::vector<const Column*> read_here;
  for (const Column& column : columns) {
    if (column.field < 0 || !column.widths->ReadsWhole(table, column.field)) continue;
    // A column shown twice is read once, for its first.
    if (std::any_of(read_here.begin(), read_here.end(),
                    [&](const Column* c) { return c->widths == column.widths; }))
      continue;
    read_here.push_back(&column);
  }
  if (read_here.size() < 2) return;
  const int workers =
      ReadWorkers(table, measurer, static_cast<size_t>(table.slot_count()) * read_here.size());
  // The reads keep no hashes. A column's reading becomes its kept widths
  // as soon as it is whole, and is let go: the run's pieces go through the
  // columns in order, so only the few columns being read hold a reading.
  // One not read whole, or with news since, is read again alone.
  std::vector<std::unique_ptr<DistinctPass>> passes;
  std::vector<std::unique_ptr<DistinctRead>> reads;
  std::vector<DistinctRead*> run;
  auto keep = [&table](DistinctRead& read) {
    DistinctPass& pass = read.pass;
    ColumnWidths& v = read.widths;
    if (read.unchanged()) {
      auto ahead = std::make_unique<ReadAhead>();
      ahead->table = &table;
      ahead->field = read.field;
      ahead->row_news = read.row_news;
      ahead->style_news = read.style_news;
      ahead->cache = std::make_unique<ColumnCache>();
      ColumnCache& c = *ahead->cache;
      c.table = &table;
      c.field = read.field;
      c.take_reading(std::move(pass.stored), std::move(pass.wide), read.recurring());
      c.built = true;
      ++c.whole_reads;
      v.m_read_ahead = std::move(ahead);
    }
    pass = DistinctPass{};
  };
  for (const Column* column : read_here) {
    ColumnWidths& v = *column->widths;
    v.m_read_ahead.reset();
    passes.push_back(std::make_unique<DistinctPass>());
    reads.push_back(std::make_unique<DistinctRead>(v, column->texts, table, column->field,
                                                   workers, *passes.back(), false));
    reads.back()->whole = keep;
    if (reads.back()->ready()) run.push_back(reads.back().get());
  }
  if (run.empty()) return;
  RunDistinct(run, measurer);
}

ColumnMeasure ColumnWidths::Measure(const TSet& table, int field, const StyleMetrics& style,
                                    Measurer& measurer, const Texts& texts) {
  if (measurer.is_paper()) return MeasureAfresh(table, field, style, measurer, texts);
  // A column measured from nothing: its cells are read once, in pieces
  // on the measurer's threads, each distinct text measured about once.
  // That may let other events run, so the cache is looked at only
  // afterwards, and the reading is taken as it is only when it is whole
  // and no news of the rows or the style came in meanwhile; else what it
  // measured serves by hash.
  DistinctPass pass;
  uint64_t row_news = m_row_news, style_news = m_style_news;
  bool read = ReadsWhole(table, field);
  std::unique_ptr<ReadAhead> ahead = std::move(m_read_ahead);
  if (read && ahead && ahead->table == &table && ahead->field == field &&
      ahead->row_news == m_row_news && ahead->style_news == m_style_news &&
      ahead->cache->rows() == table.slot_count()) {
    // Read whole with the other columns of the fit, in the same run, and
    // nothing came in since: its widths are kept as they are.
    m_cache = std::move(ahead->cache);
    read = false;
  } else if (read) {
    MeasureDistinct(table, field, measurer, texts, pass);
  }
  std::unordered_map<uint64_t, int32_t> batch;
  if (read && style_news == m_style_news &&
      (pass.slots < 0 || row_news != m_row_news || pass.slots != table.slot_count())) {
    for (size_t r = 0; r < pass.hashes.size(); ++r)
      if (pass.hashes[r] != 0) {
        const uint16_t w = static_cast<uint16_t>(pass.stored[r] & kWidthMask);
        batch.emplace(pass.hashes[r], w == kWide ? pass.wide.at(static_cast<int>(r)) : w);
      }
    pass.slots = -1;
  }
  if (style_news != m_style_news) pass.slots = -1;
  if (!m_cache) m_cache = std::make_unique<ColumnCache>();
  ColumnCache& c = *m_cache;
  if (c.built && (c.table != &table || c.field != field)) {
    c = ColumnCache{};
  }
  // One row: its text and mark, measured unless its key says it is as
  // kept (only_if_changed); answers its key.
  // A row's key, with what it was made from.
  struct RowKey {
    const char* raw;
    bool mark, live;
    std::string text;  // the made text, when there is no stored one
    uint64_t key;
  };
  auto read_key = [&](int row) {
    const int state = table.get_row_state(row);
    RowKey k{table.get_cell_text(row, field), table.get_row_flag(row), state == STATE_LIVE, {}, 0};
    // Without a stored text the key is that of the made text.
    if (k.live && k.raw == nullptr) k.text = cell_text(texts, table.get_cell(row, field), k.raw);
    k.key = row_key(k.raw, k.text, k.mark, state);
    return k;
  };
  auto take = [&](int row, bool only_if_changed) {
    uint64_t hash = 0;
    int32_t w = -1;
    RowKey k = read_key(row);
    const char* raw = k.raw;
    const bool mark = k.mark, live = k.live;
    std::string& text = k.text;
    const uint64_t stored = k.key;
    if (only_if_changed && c.same_key(row, stored)) return stored;
    if (live && raw != nullptr) text = cell_text(texts, table.get_cell(row, field), raw);
    if (live && !text.empty()) hash = row_hash(text, mark);
    if (hash != 0) {
      auto it = c.memo.find(hash);
      auto pre = batch.find(hash);
      if (it != c.memo.end()) {
        w = it->second;
      } else if (pre != batch.end()) {
        w = pre->second;
      } else {
        w = measurer.advance(mark ? sk::NewFont : sk::ListFont, text);
        if (c.memo.size() < ColumnCache::kMemoLimit) c.memo.emplace(hash, w);
      }
    }
    c.put(row, w, stored);
    return stored;
  };
  // The rows of the block from first, each taken, unless only_if_changed
  // and its key says it is as kept (a coded column's rows tell one by one);
  // the block's key is then that of its rows as they are.
  auto take_block = [&](int first, int end, bool only_if_changed) {
    if (only_if_changed && !c.is_coded()) {
      uint64_t folded = 0;
      for (int row = first; row < end; ++row)
        folded ^= ColumnCache::block_part(key_bits(read_key(row).key), static_cast<size_t>(row));
      if (c.same_block(first, folded)) return;
      only_if_changed = false;
    }
    uint64_t folded = 0;
    for (int row = first; row < end; ++row)
      folded ^= ColumnCache::block_part(key_bits(take(row, only_if_changed)),
                                        static_cast<size_t>(row));
    c.set_block(first, folded);
  };
  auto take_all = [&](int slots, bool only_if_changed) {
    for (int first = 0; first < slots; first += ColumnCache::kBlock)
      take_block(first, std::min(slots, first + ColumnCache::kBlock), only_if_changed);
  };
  const int slots = table.slot_count();
  if (!c.built) {
    c.table = &table;
    c.field = field;
    if (pass.slots == slots) {
      // Taken over, not copied: the reading and the cache are not held
      // side by side.
      pass.hashes = {};
      c.take_reading(std::move(pass.stored), std::move(pass.wide), pass.recurring);
    } else {
      c.resize(slots);
      take_all(slots, false);
    }
    c.built = true;
    ++c.whole_reads;
    c.pending.clear();
    c.check_all = false;
  } else if (c.check_all) {
    ++c.whole_reads;
    c.resize(slots);
    take_all(slots, true);
    c.pending.clear();
    c.check_all = false;
  } else if (!c.pending.empty()) {
    if (slots > c.rows()) c.resize(slots);
    for (int row : c.pending)
      if (row >= 0 && row < c.rows()) {
        if (row < slots)
          take(row, false);
        else
          c.drop(row);
      }
    c.pending.clear();
    if (slots < c.rows()) c.resize(slots);
  }
  c.refresh_max();
  const int margins = style.val_margins_h();
  return {true, style.min_width,
          static_cast<int>(c.count > 0 ? c.sum / c.count : 0) + margins,
          c.max + margins};
}

void ColumnWidths::NoteRowChanged(int row) {
  ++m_row_news;
  if (!m_cache || !m_cache->built || m_cache->check_all) return;
  ColumnCache& c = *m_cache;
  // A column that is not measured for a long while: a full check then
  // costs less than the news would.
  if (c.pending.size() > static_cast<size_t>(c.rows()) + 64) {
    c.pending.clear();
    c.check_all = true;
    return;
  }
  c.pending.push_back(row);
}

void ColumnWidths::NoteAllRowsChanged() {
  ++m_row_news;
  if (m_cache) m_cache->check_all = true;
}

void ColumnWidths::NoteStyleChanged() {
  ++m_style_news;
  m_cache.reset();
  m_read_ahead.reset();
}

int ColumnWidths::WholeReads() const {
  return m_cache ? m_cache->whole_reads : 0;
}
