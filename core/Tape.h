// Tapes: the program's text buffers, and the UTF-8 helpers.
//
// A tape is a chain of byte segments that grows without moving what it
// holds; the first 256-byte segment lives inside the object, so short tapes
// allocate nothing.
//   BaseTape   the chain; store() keeps NUL-terminated copies.
//   BufTape    a string pool (store() only).
//   OutTape    stream operators, XML escaping, numbered-argument templates,
//              take() of the whole text, and reading from the front.
//   FileTape   writes through to an open file in 64 KiB blocks, or, for a
//              saved list, in 1 MiB blocks by a thread of its own.
//   StrTape    builds one string.
//   TraceClient (core/tls.h) is the per-thread log stream.
//
// Text is UTF-8 in memory. The XML writers never emit bytes that make the
// document unreadable: invalid UTF-8 is taken as Latin-1 and converted, C0
// control characters other than TAB, LF and CR are dropped.
//
// Ownership: a tape owns its segments. Addresses from store() and
// StrTape::str() live until the next reset (or write, for str()).
// Threads: a tape belongs to one thread at a time. Tapes are not copyable.

#ifndef QUARNEL_CORE_TAPE_H_
#define QUARNEL_CORE_TAPE_H_

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

class OutTape;

// One link of a tape's chain.
struct TapeSegment {
  std::unique_ptr<TapeSegment> next;
  std::size_t segcap = 0;
  std::size_t segused = 0;
  char* bytes = nullptr;
  std::unique_ptr<char[]> owned;  // empty for the segment inside the tape

  std::size_t room() const { return segcap - segused; }
};

class BaseTape {
 public:
  static constexpr std::size_t kSegmentSize = 256;

  BaseTape();
  virtual ~BaseTape();
  BaseTape(const BaseTape&) = delete;
  BaseTape& operator=(const BaseTape&) = delete;

  // Bytes used in all segments.
  std::size_t length() const;
  // Number of segments in the chain (at least 1).
  int segment_count() const;

  // A NUL-terminated copy kept in the tape; NULL stays NULL. The copy goes
  // into the current segment, else the earliest one with room, else a new
  // segment of 256 bytes (or exactly the copy's size when larger).
  const char* store(const char* text);
  const char* store(const char* bytes, std::size_t n);
  const char* store(std::string_view text) {
    return store(text.data(), text.size());
  }

  // Frees every added segment and empties the first.
  virtual void reset();

  // Writes every segment's bytes, in order, to a log stream.
  void dumpto(OutTape& log) const;

 protected:
  // Appends a segment of cap bytes (256 when 0) and makes it current.
  virtual void addseg(std::size_t cap = 0);
  // Appends bytes, adding a segment as soon as the current one is full.
  void iputsome(const char* bytes, std::size_t n) {
    // Most writes are short and fit: no call, no loop.
    if (n < m_curseg->room()) {
      std::memcpy(m_curseg->bytes + m_curseg->segused, bytes, n);
      m_curseg->segused += n;
      return;
    }
    iputsome_across(bytes, n);
  }
  void iputsome_across(const char* bytes, std::size_t n);

  char m_intbuf[kSegmentSize];
  TapeSegment m_intseg;
  TapeSegment* m_curseg;
};

// A string pool: addresses of NUL-terminated copies kept inside it.
class BufTape : public BaseTape {
 public:
  BufTape() = default;
};

// Stream manipulators.
enum class TapeOp : int {
  endl = 0,     // a newline
  squote = 1,   // numbers in single quotes
  dquote = 2,   // numbers in double quotes
  noquote = 3,  // numbers bare
};

// Where escaped XML goes: attribute values also escape TAB and LF as
// character references, so that they survive attribute normalisation. CR is
// a reference in both, since parsers turn a literal one into LF.
enum class XmlPlace { text, attribute };

class OutTape : public BaseTape {
 public:
  OutTape() = default;

  // Empties the tape and rewinds the read position.
  void reset() override;

  void putc(char c);
  void puts(const char* text);  // NULL ignored
  void puts(std::string_view text) { putsome(text.data(), text.size()); }
  void putsome(const char* bytes, std::size_t n) {
    if (n > 0) iputsome(bytes, n);
  }

  // Writing in place: the free bytes of the current segment when it has at
  // least n of them, else nullptr (then write the plain way, which adds
  // segments). wrote() takes what was written up to end.
  // REQUIRES for wrote(): end lies within the room handed out.
  char* room_for(std::size_t n) {
    return m_curseg->room() >= n ? m_curseg->bytes + m_curseg->segused : nullptr;
  }
  void wrote(const char* end) {
    m_curseg->segused = static_cast<std::size_t>(end - m_curseg->bytes);
    if (m_curseg->room() == 0) addseg();
  }

  // Texts and characters as they are; integers in decimal inside the
  // current quote character. A text, character or TapeOp::endl that ends a
  // line lets the tape act on the line (the trace client sends it).
  OutTape& operator<<(const char* text);  // NULL ignored
  OutTape& operator<<(std::string_view text);
  OutTape& operator<<(char c);
  OutTape& operator<<(int v);
  OutTape& operator<<(long v);
  OutTape& operator<<(long long v);
  OutTape& operator<<(unsigned v);
  OutTape& operator<<(unsigned long v);
  OutTape& operator<<(unsigned long long v);
  // A code outside TapeOp's values is a demand failure.
  OutTape& operator<<(TapeOp op);

  // The current quote character, '\0' when off.
  char quote() const { return m_quote; }
  // text enclosed in the current quote character.
  void putquoted(const char* text);

  // With the XML escapes &quot; &amp; &apos; &lt; &gt;; C0 controls other
  // than TAB, LF, CR dropped; CR as &#13;, in attributes TAB and LF as &#9;
  // &#10; too.
  // Bytes from 0x80 up pass unchanged (no UTF-8 check).
  void putxmlchar(char c, XmlPlace place = XmlPlace::text);
  void putxmlstr(const char* text, XmlPlace place = XmlPlace::text);
  void putxmlstr(std::string_view text, XmlPlace place = XmlPlace::text);

  // UTF-8 text as it is; a text that is not valid UTF-8 is taken as Latin-1
  // and converted, so the output is always valid UTF-8.
  void pututf8(const char* text);
  void pututf8(std::string_view text);
  // pututf8 with the XML escapes of putxmlchar: every attribute value and
  // element text of the program's XML files and requests goes through it.
  void putxmlutf8(const char* text, XmlPlace place = XmlPlace::text);
  void putxmlutf8(std::string_view text, XmlPlace place = XmlPlace::text);
  // putxmlutf8 in place: text at out with its escapes, answering the end;
  // nullptr when the text is not valid UTF-8 (putxmlutf8 converts it).
  // REQUIRES: room for xml_room of the text's size at out.
  static char* put_xml_at(char* out, std::string_view text, XmlPlace place);
  static constexpr std::size_t xml_room(std::size_t n) { return 6 * n + 24; }

  // With HTML escapes (&amp; &lt; &gt; &quot; &#39;).
  void puthtmlstr(std::string_view text);

  void starttag(const char* name);  // "<name>"
  void endtag(const char* name);    // "</name>"

  // Writes a template: "%%" is "%", "%n" argument n (1-based; an absent one
  // as nothing), "?" for a number outside 1..argc, a "%" without digits or
  // at the end. With a tag every argument place is wrapped in <tag>..</tag>
  // and the arguments are HTML-escaped (tagged text is for HTML panes).
  // REQUIRES: (argc == 0) == (argv == nullptr) (demand failure).
  void putwithargs(const char* tmpl, int argc, const char* const* argv,
                   const char* tag = nullptr);

  // Everything the tape holds (from the read position), and the tape reset.
  std::string take();
  // Everything the tape holds (from the read position); the tape unchanged.
  std::string text() const;

  // Copies up to n bytes from the read position and advances it; 0 when
  // everything has been read. Segments read to their end are freed.
  std::size_t getsome(char* buffer, std::size_t n);

 protected:
  // Called after a stream operator wrote something ending in '\n'.
  virtual void line_ended() {}

  // Read position.
  TapeSegment* m_rdseg = &m_intseg;
  std::size_t m_rdoff = 0;
  char m_quote = '\0';

 private:
  template <class Int>
  OutTape& put_number(Int v);
  // putxmlstr (utf8 false) and putxmlutf8 (true).
  void put_escaped(std::string_view text, XmlPlace place, bool utf8);
};

// Writes through to an open file; holds at most kBufferSize bytes in
// memory (two buffers of kBehindSize writing behind), so that a large file
// goes out in few writes.
// A failed write is kept: further output is dropped and close() reports it.
class FileTape : public OutTape {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{64} << 10;

  // REQUIRES: file open for writing. With close_file the tape closes it.
  explicit FileTape(std::FILE* file, bool close_file = false);
  // Writes out what is buffered and closes the file when owned. Never
  // throws; a failure nobody asked close() about is logged.
  ~FileTape() override;

  // Writes out the buffer, flushes, and closes the file when owned. True
  // when every write, the flush and the close succeeded. Afterwards the
  // tape has no file: further output counts as a failed write.
  bool close();

  bool failed() const { return m_error != 0; }
  // errno of the first failure, 0 when none.
  int error() const { return m_error; }

  // For a large file that is synced when written whole (a saved list):
  // the tape fills one buffer of kBehindSize bytes while a thread of its
  // own writes the one before and asks the system to start putting it on
  // the disk, so that making the bytes, copying them to the system and the
  // disk's work overlap, and the final sync waits for little. The thread
  // starts with the first full buffer and ends with close(); until close()
  // nothing else may use the file. Where no thread can start, the tape
  // writes as it would without.
  // REQUIRES: nothing written yet.
  static constexpr std::size_t kBehindSize = std::size_t{1} << 20;
  void set_write_behind();

 protected:
  void addseg(std::size_t cap = 0) override;

 private:
  struct Behind;
  void flush_buffer();
  // Waits for the writing thread to finish and ends it; keeps its error.
  void end_behind() noexcept;

  std::unique_ptr<char[]> m_buffer;  // the inner segment's bytes
  std::FILE* m_file;
  bool m_close_file;
  bool m_reported = false;
  bool m_write_behind = false;
  std::unique_ptr<Behind> m_behind;  // the writing thread, once started
  int m_error = 0;
};

// Builds one string.
class StrTape : public OutTape {
 public:
  StrTape() = default;

  // The whole text, NUL-terminated; valid until the next write or reset.
  // Terminated in place while it fits in the first segment, else a copy the
  // tape owns. The tape keeps its content either way.
  const char* str();
  // Empties the tape and frees the copy.
  void reset() override;

 private:
  std::string m_copy;
};

// Latin-1 text to UTF-8.
std::string latin1_to_utf8(std::string_view latin1);
// UTF-8 text to Latin-1; a code point above U+00FF or an illegal sequence
// becomes the byte 0xFD. An illegal sequence consumes its expected length,
// never more than the text holds.
std::string utf8_to_latin1(std::string_view utf8);
// Whether text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);
// The text itself when it is valid UTF-8, else taken as Latin-1 and
// converted: what readers keep of outside text.
std::string utf8_or_latin1(std::string_view text);
// HTML-escaped copy (&amp; &lt; &gt; &quot; &#39;).
std::string html_escape(std::string_view text);

#endif  // QUARNEL_CORE_TAPE_H_
