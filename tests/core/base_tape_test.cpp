/*
 * Checks the tapes that collect output in segments, the escaping and UTF-8 helpers they use, and
 * the file tape that writes behind a buffer. Many tests write to a tape and compare take(), which
 * returns the content and empties the tape, so one tape can serve several checks in a row. XML
 * escaping is tested in three ways: by fixed cases, by random texts compared with a simple
 * character-wise rule, and by parsing the result with expat. The main FileTape tests run once
 * writing directly and once through the tape's own thread.
 */
#include <gtest/gtest.h>

#include <expat.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/Tape.h"
#include "core/tls.h"
#include "tests/core/base_support.h"

namespace {

// Shows bytes as hex pairs in failure messages, since many inputs are not printable. The loop uses
// unsigned char because a signed 0xE9 would print as FFFFFFE9; buf holds two digits, a space and
// the terminator.
std::string hex(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

TEST(Tape, FullFirstSegmentStartsASecond) {
  OutTape t;
  std::string bytes(256, 'x');
  t.putsome(bytes.data(), bytes.size());
  // A segment takes 256 bytes here, and filling it exactly already starts the next one. take()
  // brings the tape back to one segment.
  EXPECT_EQ(t.segment_count(), 2);
  EXPECT_EQ(t.length(), 256u);
  EXPECT_EQ(t.take(), bytes);
  EXPECT_EQ(t.length(), 0u);
  EXPECT_EQ(t.segment_count(), 1);

  std::string big(10000, 'y');
  t << big;
  EXPECT_EQ(t.length(), 10000u);
  // text() leaves the content in place, so take() after it still returns all of it.
  EXPECT_EQ(t.text(), big);
  EXPECT_EQ(t.take(), big);
}

TEST(Tape, NumbersAreTypedAndQuoted) {
  OutTape t;
  std::size_t size = 4000000000u;
  // Each type picks its own overload. The smallest 64-bit signed and the largest unsigned value
  // show that no digit or sign is lost on the way.
  t << 0 << ' ' << -7L << ' ' << size << ' ' << 3u << ' '
    << static_cast<long long>(INT64_MIN) << ' ' << UINT64_MAX;
  EXPECT_EQ(t.take(),
            "0 -7 4000000000 3 -9223372036854775808 18446744073709551615");
  // A quote setting lasts until the next one and touches only numbers: 5 comes out in double
  // quotes, "text" bare, 6 in single quotes and 7 plain.
  t << TapeOp::dquote << 5 << "text" << TapeOp::squote << 6u
    << TapeOp::noquote << 7 << TapeOp::endl;
  EXPECT_EQ(t.take(), "\"5\"text'6'7\n");
  t << TapeOp::dquote;
  t.putquoted("q");
  EXPECT_EQ(t.take(), "\"q\"");
  // A null string writes nothing, so only the c and the s remain.
  t << static_cast<const char*>(nullptr) << 'c' << std::string("s");
  EXPECT_EQ(t.take(), "cs");
}

TEST(Tape, UnknownManipulatorIsDemandFailure) {
  OutTape t;
  try {
    t << static_cast<TapeOp>(4);
    ADD_FAILURE() << "no demand failure";
  } catch (const demand_error& e) {
    EXPECT_EQ(e.message_text(), "unexpected operator in tape");
    EXPECT_EQ(e.function(), "OutTape::operator <<");
  }
}

TEST(Tape, PutWithArgs) {
  struct Case {
    const char* tmpl;
    std::vector<const char*> args;
    const char* tag;
    const char* want;
  };
  // Digits are read as one number: %12 asks for argument 12, not argument 1 followed by a 2. A
  // number out of range, even one too long for an integer, gives a question mark. An unknown
  // letter gives a question mark and is itself kept, so %x becomes ?x. With a tag the question
  // mark is wrapped too.
  const Case cases[] = {
      {"%2 (Windows Error #%1)", {"5", "Access is denied."}, nullptr,
       "Access is denied. (Windows Error #5)"},
      {"a%3b", {"x", "y"}, nullptr, "a?b"},
      {"100%%", {}, nullptr, "100%"},
      {"end %", {}, nullptr, "end ?"},
      {"%x%0", {"a"}, nullptr, "?x?"},
      {"[%1]", {nullptr}, nullptr, "[]"},
      {"%12", {"a"}, nullptr, "?"},
      {"%99999999999999999999999", {"a"}, nullptr, "?"},
      {"%1%1", {"a"}, nullptr, "aa"},
      {"%1 %2", {"<&>", "x"}, "B", "<B>&lt;&amp;&gt;</B> <B>x</B>"},
      {"%3.", {"a"}, "B", "<B>?</B>."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpl);
    OutTape t;
    // A count of 0 has to come with a null array, and data() of an empty vector need not be null.
    t.putwithargs(c.tmpl, static_cast<int>(c.args.size()),
                  c.args.empty() ? nullptr : c.args.data(), c.tag);
    EXPECT_EQ(t.take(), c.want);
  }
  OutTape t;
  const char* one[] = {"a"};
  EXPECT_THROW(t.putwithargs("%1", 0, one), demand_error);
  EXPECT_THROW(t.putwithargs("%1", 1, nullptr), demand_error);
}

TEST(Tape, XmlEscapes) {
  struct Case {
    std::string in;
    XmlPlace place;
    std::string want;
  };
  // Text keeps TAB and LF, while an attribute writes them as &#9; and &#10;, since a parser would
  // turn them into spaces there. CR is written as &#13; in both. Other control characters and
  // U+FFFF are dropped. The literal with \x01 is split because the b after it would be read as
  // another hex digit.
  const Case cases[] = {
      {"a<\xC3\xA9", XmlPlace::text, "a&lt;\xC3\xA9"},
      {"a<\xE9", XmlPlace::text, "a&lt;\xC3\xA9"},  // Latin-1 fallback
      {"\"&'<>", XmlPlace::text, "&quot;&amp;&apos;&lt;&gt;"},
      {"a\x01" "b\x1F\tc\nd\re", XmlPlace::text, "ab\tc\nd&#13;e"},
      {"a\tb\nc\rd\x02", XmlPlace::attribute, "a&#9;b&#10;c&#13;d"},
      {"\xE2\x82\xAC \xEF\xBF\xBF!", XmlPlace::text, "\xE2\x82\xAC !"},
      // Runs longer than a segment, escapes between them.
      {std::string(300, 'x') + "&" + std::string(300, 'y') + "\x01",
       XmlPlace::text, std::string(300, 'x') + "&amp;" + std::string(300, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.in));
    OutTape t;
    t.putxmlutf8(c.in, c.place);
    std::string got = t.take();
    EXPECT_EQ(got, c.want) << hex(got);
  }
  OutTape t;
  t.putxmlstr("<\xE9\x01>");
  EXPECT_EQ(t.take(), "&lt;\xE9&gt;");  // no conversion
  // The stray first byte makes the entire text count as Latin-1, so the valid pair at its end is
  // converted byte by byte as well: C3 becomes C3 83 and A9 becomes C2 A9.
  t.pututf8("\xE9t\xC3\xA9");           // not UTF-8 as a whole: Latin-1
  EXPECT_EQ(t.take(), "\xC3\xA9t\xC3\x83\xC2\xA9");
  t.pututf8("\xC3\xA9");
  EXPECT_EQ(t.take(), "\xC3\xA9");
  // HTML output writes the apostrophe as &#39;, where the XML functions write &apos;.
  t.puthtmlstr("<'\"&>");
  EXPECT_EQ(t.take(), "&lt;&#39;&quot;&amp;&gt;");
  t.starttag("B");
  t.endtag("B");
  EXPECT_EQ(t.take(), "<B></B>");
}

// Texts go out in runs between the bytes that need escaping: the runs must
// give exactly what escaping byte by byte gives, wherever those bytes fall.
TEST(Tape, XmlRunsMatchEscapingByteByByte) {
  // Only ASCII, so that each byte is a whole character and putxmlchar can serve as the reference.
  const std::string alphabet = "abcXYZ09 .,;-_\t\n\r\x01\x1F\"&'<>\x7F";
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(42);
  for (int round = 0; round < 2000; ++round) {
    std::string in;
    const int length = static_cast<int>(rng() % 40);
    for (int k = 0; k < length; ++k) in += alphabet[rng() % alphabet.size()];
    for (XmlPlace place : {XmlPlace::text, XmlPlace::attribute}) {
      OutTape runs, bytes;
      runs.putxmlutf8(in, place);
      for (char c : in) bytes.putxmlchar(c, place);
      ASSERT_EQ(runs.take(), bytes.take()) << hex(in);
    }
  }
}

// Longer texts with characters from 0x80 up (some not UTF-8, some not XML
// characters), escaped a block at a time into a large buffer, near the end
// of small segments or in place: always what the rules give character by
// character.
TEST(Tape, XmlBlocksMatchEscapingCharacterByCharacter) {
  // The thirteen ASCII pieces must stay in front, because the ASCII-heavy rounds draw from the
  // first 13 only. U+FF01 begins with the same byte as the dropped U+FFFE and U+FFFF but must be
  // kept, and the lone E9 and C3 make a text invalid as UTF-8.
  const std::vector<std::string> pieces = {
      "a", "Z", "0", " ", "\t", "\n", "\r", "\x01", "\"", "&", "'", "<", ">",
      "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF",
      "\xEF\xBF\xBE", "\xEF\xBC\x81", "\xE9", "\xC3"};
  // By the rules: Latin-1 when not UTF-8, U+FFFE and U+FFFF dropped, the
  // rest escaped as putxmlchar does; putxmlstr neither converts nor drops.
  auto by_rules = [](const std::string& in, XmlPlace place, bool utf8) {
    // Conversion comes first, since whether the text is UTF-8 is decided on all of its bytes,
    // before characters are dropped.
    std::string text = utf8 ? utf8_or_latin1(in) : in;
    if (utf8)
      for (const char* gone : {"\xEF\xBF\xBE", "\xEF\xBF\xBF"})
        for (std::size_t at; (at = text.find(gone)) != std::string::npos;) text.erase(at, 3);
    OutTape t;
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80)
        t.putc(c);
      else
        t.putxmlchar(c, place);
    }
    return t.take();
  };
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string in;
    const int length = static_cast<int>(rng() % 90);
    const bool ascii_heavy = rng() % 2 == 0;
    for (int k = 0; k < length; ++k)
      in += pieces[rng() % (ascii_heavy ? 13 : pieces.size())];
    // Offsets up to 299 go past the 256 bytes of a segment, so the text starts at the front, in
    // the middle and close to the end of one. The dots that fill the offset are cut off again
    // before comparing.
    const std::size_t offset = rng() % 300;  // where the text starts in a segment
    for (XmlPlace place : {XmlPlace::text, XmlPlace::attribute}) {
      SCOPED_TRACE(hex(in));
      const std::string want = by_rules(in, place, true);
      OutTape small;
      small.puts(std::string(offset, '.'));
      small.putxmlutf8(in, place);
      ASSERT_EQ(small.take().substr(offset), want);

      std::string room(OutTape::xml_room(in.size()), '\0');
      // Writes straight into the caller's buffer, sized by xml_room, and returns the end of the
      // output. It has no Latin-1 fallback: text that is not UTF-8 gives null.
      char* end = OutTape::put_xml_at(room.data(), in, place);
      if (is_valid_utf8(in))
        ASSERT_EQ(std::string(room.data(), end), want);
      else
        ASSERT_EQ(end, nullptr);

      OutTape raw;
      raw.puts(std::string(offset, '.'));
      raw.putxmlstr(in, place);
      ASSERT_EQ(raw.take().substr(offset), by_rules(in, place, false));
    }
  }
}

// Every byte value in an attribute and in a text gives a document that a
// conforming parser reads, and attribute TAB/LF/CR come back unchanged.
TEST(Tape, XmlOutputIsAlwaysReadable) {
  // Starts at 1, leaving out the zero byte. The string as a whole is not valid UTF-8, so it takes
  // the Latin-1 path.
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  for (const std::string& value :
       {all, std::string("x\ty\nz\r"), std::string("ok \xE2\x82\xAC")}) {
    OutTape t;
    t << "<r a=\"";
    t.putxmlutf8(value, XmlPlace::attribute);
    t << "\">";
    t.putxmlutf8(value);
    t << "</r>";
    std::string doc = t.take();

    struct Seen {
      std::string attr;
    } seen;
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetUserData(p, &seen);
    XML_SetStartElementHandler(
        p, [](void* ud, const XML_Char*, const XML_Char** atts) {
          // Expat passes names and values in turn, so atts[1] is the value of the single attribute
          // a.
          static_cast<Seen*>(ud)->attr = atts[1];
        });
    // XML_TRUE marks this as the last piece, so an element left open counts as an error too.
    XML_Status st =
        XML_Parse(p, doc.data(), static_cast<int>(doc.size()), XML_TRUE);
    EXPECT_EQ(st, XML_STATUS_OK) << XML_ErrorString(XML_GetErrorCode(p));
    XML_ParserFree(p);
    // Only the whitespace value is compared. The one with all bytes cannot come back unchanged, as
    // its control characters are dropped and its high bytes become UTF-8.
    if (value[0] == 'x') {
      EXPECT_EQ(seen.attr, value);
    }
  }
}

TEST(Utf8, ToLatin1) {
  struct Case {
    std::string in, want;
  };
  // Each character that cannot be shown gives a single FD however many bytes it has: F4 90 80 80
  // becomes one FD, and reading goes on at the exclamation mark.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xBF", "\xFF"},
      {"\xE2\x82\xAC", "\xFD"},             // U+20AC has no Latin-1 byte
      {"ab\xC3", "ab\xFD"},                 // lone first byte at the end
      {"\xC0\x80z", "\xFDz"},               // overlong
      {"\xED\xA0\x80!", "\xFD!"},           // surrogate
      {"\xF4\x90\x80\x80!", "\xFD!"},       // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xFD"},         // legal, outside Latin-1
      {"\x80q", "\xFDq"},                   // stray continuation byte
      {"\xE2\x82", "\xFD"},                 // cut short by the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.in));
    EXPECT_EQ(utf8_to_latin1(c.in), c.want);
  }
}

TEST(Utf8, Latin1RoundTripAndValidity) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::string u = latin1_to_utf8(all);
  EXPECT_TRUE(is_valid_utf8(u));
  // Latin-1 bytes are the code points 0 to 255, so the round trip must return all 256 of them, the
  // zero byte included.
  EXPECT_EQ(utf8_to_latin1(u), all);
  EXPECT_EQ(latin1_to_utf8("\xE9"), "\xC3\xA9");

  for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF5\x80\x80\x80",
                          "\xE0\x80\x80", "a\xFF"})
    EXPECT_FALSE(is_valid_utf8(bad)) << hex(bad);
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80 \xE2\x80\x9C"));

  EXPECT_EQ(utf8_or_latin1("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(utf8_or_latin1("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(html_escape("a<b>&'\""), "a&lt;b&gt;&amp;&#39;&quot;");
}

TEST(Tape, ReadingFromTheFrontConsumes) {
  OutTape t;
  std::string all;
  for (int i = 0; i < 600; ++i) all += static_cast<char>('a' + i % 26);
  t << all;
  // 600 bytes fill two segments of 256 and leave 88 in a third.
  EXPECT_EQ(t.segment_count(), 3);
  std::string back;
  char buf[100];
  std::vector<std::size_t> steps;
  while (std::size_t n = t.getsome(buf, sizeof buf)) {
    steps.push_back(n);
    back.append(buf, n);
  }
  // Six full reads show that getsome goes on across a segment edge: the third read, bytes 200 to
  // 299, crosses the one at 256.
  EXPECT_EQ(steps, std::vector<std::size_t>(6, 100));
  EXPECT_EQ(back, all);
  EXPECT_EQ(t.getsome(buf, sizeof buf), 0u);
  EXPECT_LE(t.segment_count(), 2);  // read segments were freed

  // Writing after reading continues where the reader stopped.
  t << "more";
  EXPECT_EQ(t.getsome(buf, sizeof buf), 4u);
  EXPECT_EQ(std::string(buf, 4), "more");
  t << "rest";
  EXPECT_EQ(t.take(), "rest");
}

// Pointers from store() must stay good while the pool grows, so they are compared only after 200
// small texts and a large one have been stored. Null stays null, but an empty string gets a real
// pointer.
TEST(Tape, StoreKeepsStableCopies) {
  BufTape pool;
  EXPECT_EQ(pool.store(static_cast<const char*>(nullptr)), nullptr);
  std::vector<std::pair<const char*, std::string>> kept;
  for (int i = 0; i < 200; ++i) {
    std::string s = "text number " + std::to_string(i);
    kept.emplace_back(pool.store(s), s);
  }
  std::string big(1000, 'b');
  const char* b = pool.store(big);
  EXPECT_EQ(b, big);
  for (const auto& [p, s] : kept) EXPECT_EQ(std::string(p), s);
  // The length form copies three bytes and adds a terminator of its own.
  const char* part = pool.store("abcdef", 3);
  EXPECT_STREQ(part, "abc");
  EXPECT_STREQ(pool.store(""), "");
}

TEST(Tape, DumpToLog) {
  BufTape pool;
  pool.store("ab");
  OutTape out;
  pool.dumpto(out);
  // The dump includes the stored terminator. The explicit length is needed because a plain literal
  // would end at the zero byte.
  EXPECT_EQ(out.take(), std::string("ab\0", 3));
}

// str() needs one byte for the terminator: 255 characters just fit into a segment with it, while
// 256 leave no room. Both must give the same text as the tape holds.
TEST(StrTapeTest, StrInPlaceAndAsCopy) {
  StrTape t;
  EXPECT_STREQ(t.str(), "");
  t << "short";
  EXPECT_STREQ(t.str(), "short");
  t.reset();
  std::string exact(256, 'e');
  t << exact;  // no room for the terminator in the first segment
  EXPECT_EQ(std::string(t.str()), exact);
  t << "+";
  EXPECT_EQ(std::string(t.str()), exact + "+");  // content kept over str()
  t.reset();
  std::string s255(255, 'f');
  t << s255;
  EXPECT_EQ(std::string(t.str()), s255);
}

class FileTapeTest : public ::testing::Test {
 protected:
  // Reads from the start up to end of file. That leaves the stream at its end, where C allows
  // writing to follow reading, so a tape opened next appends.
  static std::string read_all(std::FILE* f) {
    std::rewind(f);
    std::string s;
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) s.append(buf, n);
    return s;
  }
};

// Written as it comes, or by the tape's own thread behind it.
struct TapeMode {
  const char* name;
  bool behind;
  // The buffer size for this mode; the tests derive their text lengths from it to be sure that a
  // write happens.
  std::size_t buffer;
};
const TapeMode kTapeModes[] = {{"plain", false, FileTape::kBufferSize},
                               {"write-behind", true, FileTape::kBehindSize}};

TEST_F(FileTapeTest, WritesThroughAndCloses) {
  for (const TapeMode& mode : kTapeModes) {
    SCOPED_TRACE(mode.name);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::string text;
    for (int i = 0; text.size() < 3 * mode.buffer; ++i)
      text += "line " + std::to_string(i) + " <&> \xC3\xA9\n";
    {
      FileTape t(f);
      if (mode.behind) t.set_write_behind();
      // 600 bytes more than one buffer, so part of the text has to leave the tape before close().
      t << text.substr(0, mode.buffer + 600);
      EXPECT_LE(t.length(), mode.buffer);  // at most one buffer held
      // Large texts in pieces, escaped: the same bytes as a string tape.
      std::string_view rest = std::string_view(text).substr(mode.buffer + 600);
      StrTape same;
      // A cut every 70001 bytes may split the two bytes of an accented letter, and such a piece is
      // then taken as Latin-1. The string tape is given the same pieces, so both come out alike.
      for (std::size_t at = 0; at < rest.size(); at += 70001) {
        t.putxmlutf8(rest.substr(at, 70001));
        same.putxmlutf8(rest.substr(at, 70001));
      }
      EXPECT_TRUE(t.close());
      EXPECT_FALSE(t.failed());
      // From here on text is what the file should hold: the first part unescaped, the rest as
      // escaped by the string tape.
      text = text.substr(0, mode.buffer + 600) + same.text();
    }
    EXPECT_EQ(read_all(f), text);
    {
      FileTape t(f);  // destructor writes out, leaves the file open
      if (mode.behind) t.set_write_behind();
      t << "tail";
    }
    std::fflush(f);
    EXPECT_EQ(read_all(f).substr(text.size()), "tail");
    std::fclose(f);
  }
}

TEST_F(FileTapeTest, FailedWriteIsReported) {
  for (const TapeMode& mode : kTapeModes) {
    SCOPED_TRACE(mode.name);
    // Linux offers /dev/full as a device on which writes fail with ENOSPC; elsewhere the test is
    // skipped.
    std::FILE* f = std::fopen("/dev/full", "w");
    if (f == nullptr) GTEST_SKIP() << "no /dev/full";
    // Without this, stdio could keep the bytes in its own buffer and the failure would show only
    // at a later flush.
    std::setvbuf(f, nullptr, _IONBF, 0);
    FileTape t(f, true);
    if (mode.behind) t.set_write_behind();
    // More than two buffers, so writing starts before close(). In both modes close() must then
    // return false and error() must keep the cause.
    t << std::string(2 * mode.buffer + 1000, 'z');
    // Behind, the thread may not have met the failure yet.
    if (!mode.behind) {
      EXPECT_TRUE(t.failed());
    }
    EXPECT_FALSE(t.close());
    EXPECT_EQ(t.error(), ENOSPC);
    t << "after close";  // dropped, never a crash
  }
}

// The short text fits into the buffers, so the failure comes up only when close() flushes. The
// second half leaves close() out and relies on the destructor, which must not throw.
TEST_F(FileTapeTest, FailedFlushIsReportedAndDestructorIsQuiet) {
  std::FILE* f = std::fopen("/dev/full", "w");
  if (f == nullptr) GTEST_SKIP() << "no /dev/full";
  {
    FileTape t(f, true);
    t << "small";
    EXPECT_FALSE(t.close());  // the flush fails
  }
  std::FILE* g = std::fopen("/dev/full", "w");
  {
    // The destructor logs through the thread's record, so the record is declared first and
    // outlives the tape.
    base_test::ThreadRecord record;
    FileTape t(g, true);
    t << std::string(FileTape::kBufferSize + 600, 'q');
  }  // nothing asked close(): logged, not thrown
}

}  // namespace
