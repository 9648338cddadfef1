// ids.h: identifiers of lists, servers, rows, columns and updates, and
// their pairs.
//
// An ID is 32 bits: 0 is invalid, bit 31 marks a local identifier (made up
// by the client before the server knew the object), bits 0-29 hold the
// number 1..0x3FFFFFFF; bit 30 is never set. The text form is "T" for a
// local identifier, the type letter and the number in decimal: permanent
// row 12 is "R12", local column 3 "TC3". Letters: L list, M server, R row,
// C column, S update.
//
// A DestID names a list on a server ("M4L17"), a ValID a cell ("R5C2").
//
// Identifier texts come from files, server answers and links, so parsing
// checks every digit: a number above 0x3FFFFFFF is not an identifier.
//
// Threads: IDs are plain values. make_str without a buffer writes into the
// next of 32 buffers of the calling thread: such a text stays valid until
// 31 more have been made on that thread. Keep a text longer by copying it
// or by passing your own buffer of kTextSize bytes.

#ifndef QUARNEL_CORE_IDS_H_
#define QUARNEL_CORE_IDS_H_

#include <cstddef>
#include <cstdint>
#include <string>

class ID {
 public:
  static constexpr uint32_t kLocalBit = 0x80000000u;
  static constexpr uint32_t kNumberMask = 0x3FFFFFFFu;
  static constexpr uint32_t kMaxNumber = 0x3FFFFFFFu;
  // Held before a parse, asks for a lenient parse; never a stored value.
  static constexpr uint32_t kLenient = 0x3FFFFFFEu;
  // Room for the longest pair text ("TM1073741823TL1073741823") and a NUL.
  static constexpr size_t kTextSize = 25;

  constexpr ID() = default;
  constexpr ID(uint32_t value) : m_value(value) {}
  constexpr operator uint32_t() const { return m_value; }

  uint32_t value() const { return m_value; }
  uint32_t number() const { return m_value & kNumberMask; }
  bool is_local() const { return (m_value & kLocalBit) != 0; }
  bool is_valid() const { return m_value != 0; }

  // The value becomes the number (masked), with bit 31 when `local`.
  void set(uint32_t number, bool local) {
    m_value = (number & kNumberMask) | (local ? kLocalBit : 0u);
  }
  // Makes the next parse lenient.
  void set_lenient() { m_value = kLenient; }

  // Writes the text form into buffer (kTextSize bytes), or with NULL into
  // the next rotating buffer of the thread, and returns it.
  // REQUIRES: a valid identifier (std::runtime_error "attempt to make
  // invalid ID" otherwise).
  const char* make_str(char* buffer, char letter) const;
  std::string str(char letter) const;
  // The text form at out, without a NUL; answers its end. REQUIRES: room
  // for kTextSize / 2 bytes and a valid identifier, as make_str.
  char* write_to(char* out, char letter) const;

  // Reads "[T]<letter><digits>" from text (NULL reads as nothing) and
  // returns the position after what it read: after the digits, or where
  // reading stopped. A wrong letter, no digit, the number 0 or a number
  // above kMaxNumber leave the ID 0; unless the ID held kLenient before,
  // an ID left 0 throws std::runtime_error "improper ID format - <text>".
  const char* parse(const char* text, char letter);

  // Throws std::runtime_error "improper ID format - <text>" (or "NULL")
  // when the ID is 0.
  void check(const char* text) const;

 private:
  uint32_t m_value = 0;
};

// Lenient parse of a text that must be exactly one identifier of the
// letter ("R12", "TC3"): false, and out untouched, for anything else. Never
// throws; texts from files and server answers go through it.
bool parse_whole_id(const char* text, char letter, ID& out);

// A list on a server.
struct DestID {
  ID server;
  ID list;

  DestID() = default;
  DestID(ID server_id, ID list_id) : server(server_id), list(list_id) {}
  // Lenient parse of "M<n>L<n>": the parts that do not parse stay 0;
  // never throws.
  explicit DestID(const char* text);

  // Parses the server part ("M") and from where it stopped the list part
  // ("L"); returns the position after them. Each part is strict unless it
  // holds ID::kLenient.
  const char* parse(const char* text);
  // REQUIRES: both parts valid (std::runtime_error otherwise).
  const char* make_str(char* buffer = nullptr) const;
  std::string str() const;

  bool is_ok() const { return server != 0 && list != 0; }
  bool is_local() const { return server.is_local(); }
  bool is_perm() const { return server != 0 && !server.is_local(); }

  friend bool operator==(const DestID& a, const DestID& b) {
    return a.server == b.server && a.list == b.list;
  }
};

// A cell: its row and its column.
struct ValID {
  ID row;
  ID column;

  ValID() = default;
  ValID(ID row_id, ID column_id) : row(row_id), column(column_id) {}
  // Strict parse of "R<n>C<n>"; a bad text throws std::runtime_error.
  explicit ValID(const char* text);

  const char* parse(const char* text);
  const char* make_str(char* buffer = nullptr) const;
  std::string str() const;
  // The text form at out, without a NUL; answers its end. REQUIRES: room
  // for kTextSize - 1 bytes and valid parts.
  char* write_to(char* out) const;

  friend bool operator==(const ValID& a, const ValID& b) {
    return a.row == b.row && a.column == b.column;
  }
};

#endif  // QUARNEL_CORE_IDS_H_
