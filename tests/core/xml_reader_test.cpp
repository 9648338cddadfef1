/*
 * Runs whole documents through Transaction and checks what its handlers see, what go() returns and
 * which error ends up in the thread's record. A TransIO source supplies the bytes in pieces, the
 * root handler creates the handler of the document element, and each handler creates those of its
 * children. Probe handlers write these steps into a journal, while TreeRoot keeps the tree that
 * was built so that texts and attributes can be compared. The tests cover cancelling, exceptions,
 * early finish, size and depth limits, and characters cut by buffer ends. Each session is built on
 * a source and is good for one go().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ElementHandler.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/Transaction.h"
#include "core/tls.h"
#include "tests/support/thread_record.h"

namespace {

// Handlers that write what happens to them into a journal. An element's
// name asks for an action: "cancel" and "cancel0" cancel at their start
// (with an error, without one), "throw" throws a client_error at its start,
// "boom" a std::runtime_error at its end, "finish" finishes at its end.
struct Journal {
  std::vector<std::string> events;
  // Each event is followed by a semicolon, the last one too, so the expected strings all end in
  // one.
  std::string joined() const {
    std::string s;
    for (const auto& e : events) s += e + ";";
    return s;
  }
};

// Holds its journal by reference and writes to it even while being destroyed, so the journal must
// outlive every handler. The "~name" event shows exactly when the session lets a handler go.
class Probe : public ElementHandler {
 public:
  Probe(Journal& j, std::string name) : m_j(j), m_name(std::move(name)) {}
  ~Probe() override { m_j.events.push_back("~" + m_name); }

  void startThisElement(const char*, const char* const*) override {
    // Recorded before any action is taken, so a start that cancels or throws still shows up in the
    // journal.
    m_j.events.push_back("start " + m_name);
    if (m_name == "cancel") {
      transaction()->cancel(std::make_unique<ErrorContext>(150, "c"));
    } else if (m_name == "cancel0") {
      // Cancelling without an error still has to leave one in the record;
      // CancelUnwindsOpenHandlers expects kErrCancelled.
      transaction()->cancel(nullptr);
    } else if (m_name == "throw") {
      throw client_error(160, "t");
    }
  }
  std::unique_ptr<ElementHandler> createChild(const char* name) override {
    // The child's element name becomes its action word, so a document can trigger an action at any
    // depth.
    return std::make_unique<Probe>(m_j, name);
  }
  void endThisElement(const char*) override {
    // Written before the throw, so the journal shows "end boom" followed by the abort of the same
    // handler.
    m_j.events.push_back("end " + m_name);
    if (m_name == "boom") throw std::runtime_error("boom");
    if (m_name == "finish") transaction()->finish();
  }
  void abort() override { m_j.events.push_back("abort " + m_name); }

 private:
  Journal& m_j;
  std::string m_name;
};

class ProbeRoot : public EHroot {
 public:
  explicit ProbeRoot(Journal& j, const char* root_name = "list")
      : m_j(j), m_root_name(root_name) {}
  std::unique_ptr<ElementHandler> createDocumentHandler(
      const char* name) override {
    return std::make_unique<Probe>(m_j, name);
  }
  const char* rootName() const override { return m_root_name; }
  void endThisElement(const char* name) override {
    // The root stands for no element and is ended with a null name; a call with a name would leave
    // "end ?" and break the comparison.
    m_j.events.push_back(name == nullptr ? "end root" : "end ?");
  }
  void abort() override { m_j.events.push_back("abort root"); }

 private:
  Journal& m_j;
  const char* m_root_name;
};

// The document element's tree, built by a TreeElementHandler.
class TreeRoot : public EHroot {
 public:
  std::unique_ptr<ElementHandler> createDocumentHandler(
      const char* name) override {
    auto doc = std::make_unique<TreeElementHandler>(name, nullptr, nullptr);
    // A plain pointer without ownership: the handler itself goes to the caller, and endChild uses
    // this to recognise it when it comes back.
    m_doc = doc.get();
    return doc;
  }
  const char* rootName() const override { return "list"; }
  void endChild(std::unique_ptr<ElementHandler> child,
                const char* name) override {
    // The tree has to be taken out first, because the next line gives the child away.
    if (child.get() == m_doc) tree = m_doc->takeTree();
    EHroot::endChild(std::move(child), name);
  }
  // Stays null if the document element never ends, which text_of treats as failure.
  std::unique_ptr<ElementTree> tree;

 private:
  TreeElementHandler* m_doc = nullptr;
};

// A new fixture is made for each test, so the journal starts empty. A test that parses several
// documents and compares events must clear it in between.
class XmlReader : public test_support::WithThreadRecord {
 protected:
  // Parses doc through a tape; the journal gets the events.
  bool parse(const std::string& doc) {
    // The tape is declared before the source that points to it, and the source before the session,
    // so each is destroyed after whatever uses it.
    StrTape in;
    in.puts(doc);
    TapeTransIO io(&in, nullptr);
    ProbeRoot root(journal);
    Transaction session(io);
    return session.go(root);
  }
  // The text of the document element, read `step` bytes at a time.
  std::optional<std::string> text_of(const std::string& doc,
                                     std::size_t step = 1 << 20) {
    StringTransIO io(doc, nullptr, step);
    TreeRoot root;
    Transaction session(io);
    // A failed session gives no value, while an element without text gives an empty string, so a
    // test can tell the two apart.
    if (!session.go(root) || !root.tree) return std::nullopt;
    const char* text = root.tree->text();
    return std::string(text != nullptr ? text : "");
  }

  Journal journal;
};

// The list element adds a level of its own: nested(2) is three deep. So nested(kMaxDepth - 1)
// reaches kMaxDepth exactly.
std::string nested(int depth) {
  std::string s = "<list>";
  for (int i = 0; i < depth; ++i) s += "<a>";
  for (int i = 0; i < depth; ++i) s += "</a>";
  return s + "</list>";
}

TEST_F(XmlReader, ReadingErrors) {
  struct Case {
    const char* what;
    std::string doc;
    int code;
    std::vector<const char*> args;  // nullptr: any value
  };
  // Entity a holds ten letters and each later one ten copies of the one before, so h would grow to
  // 10^8 letters from a document well under a kilobyte.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE list [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
      "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
      "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]><list>&h;</list>";
  // Code 5 carries the line as its second argument and the message as its third; code 2 carries
  // the expected and the found root name; code 3, for HTML, has none. The case with HTML in an
  // earlier buffer puts kFirstPiece blanks between the tag in the comment and the broken end tag,
  // so the error arises in a later piece and must be reported as 5, not 3.
  const std::vector<Case> cases = {
      {"empty input", "", 5, {"3", "1", "no element found"}},
      {"html page", "<html><body>Sorry</body></html>", 3, {}},
      {"HTML in mixed case", "<HtMl>", 3, {}},
      {"lower-case doctype fails before the root",
       "<!doctype html>\n<html><body>x</body></html>", 3, {}},
      {"broken HTML 4 doctype",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<HTML>", 3, {}},
      {"wrong root", "<listdir version=\"1\"/>", 2, {"list", "listdir"}},
      {"malformed on line 3", "<list>\n<a>\n<b></a></list>", 5,
       {nullptr, "3", nullptr}},
      {"html only in an earlier buffer",
       "<list><!-- <HTML> -->" + std::string(Transaction::kFirstPiece, ' ') +
           "</lis>",
       5,
       {nullptr, "1", nullptr}},
      {"junk after the document", "<list/>junk", 5, {nullptr, "1", nullptr}},
      {"nested too deep", nested(Transaction::kMaxDepth + 1), 5,
       {"0", "1", nullptr}},
      {"entity expansion bomb", laughs, 5, {nullptr, "1", nullptr}},
  };
  for (const Case& c : cases) {
    // The thread's record outlives a session, so without this the check for exactly one error
    // would fail from the second case on.
    clear_errors();
    journal.events.clear();
    EXPECT_FALSE(parse(c.doc)) << c.what;
    ASSERT_EQ(thread_errors().size(), 1) << c.what;
    const ErrorContext* e = thread_errors().get(-1);
    EXPECT_EQ(e->code(), c.code) << c.what;
    // An empty list demands that the error has no arguments; it does not mean that they go
    // unchecked.
    if (c.args.empty()) {
      EXPECT_EQ(e->argc(), 0) << c.what;
      continue;
    }
    ASSERT_EQ(e->argc(), static_cast<int>(c.args.size())) << c.what;
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      if (c.args[i] != nullptr) {
        EXPECT_STREQ(e->arg(static_cast<int>(i)), c.args[i]) << c.what;
      }
    }
  }
  // Just within the depth limit is fine.
  clear_errors();
  EXPECT_TRUE(parse(nested(Transaction::kMaxDepth - 1)));
  EXPECT_TRUE(no_errors());
}

TEST_F(XmlReader, EventsOfAWholeDocument) {
  // Each child is ended and destroyed before its next sibling starts. The text "x" leaves no event
  // because Probe does not handle texts.
  EXPECT_TRUE(parse("<?xml version=\"1.0\"?>\n<list><a/><b>x</b></list>\n"));
  EXPECT_EQ(journal.joined(),
            "start list;start a;end a;~a;start b;end b;~b;end list;~list;"
            "end root;");
  EXPECT_TRUE(no_errors());
}

TEST_F(XmlReader, CancelUnwindsOpenHandlers) {
  // A handler that cancels in its own start counts as open, so it is aborted first, then its
  // parents from the inside out and the root last. Element b never starts.
  EXPECT_FALSE(parse("<list><a><cancel/></a><b/></list>"));
  EXPECT_EQ(journal.joined(),
            "start list;start a;start cancel;abort cancel;~cancel;abort a;~a;"
            "abort list;~list;abort root;");
  ASSERT_EQ(thread_errors().size(), 1);
  EXPECT_EQ(last_error_code(), 150);

  clear_errors();
  journal.events.clear();
  // Exactly one error must be recorded here, although the handler supplied none.
  EXPECT_FALSE(parse("<list><cancel0/></list>"));
  ASSERT_EQ(thread_errors().size(), 1);
  EXPECT_EQ(last_error_code(), kErrCancelled);
}

TEST_F(XmlReader, ClientErrorInAHandlerCancels) {
  EXPECT_FALSE(parse("<list><a><throw/></a></list>"));
  // The handler whose start threw dies at once; the open ones unwind.
  EXPECT_EQ(journal.joined(),
            "start list;start a;start throw;~throw;abort a;~a;abort list;"
            "~list;abort root;");
  ASSERT_EQ(thread_errors().size(), 1);
  // The code and the argument of the exception pass unchanged into the thread's record.
  EXPECT_EQ(last_error_code(), 160);
  EXPECT_STREQ(thread_errors().get(-1)->arg(0), "t");
}

// A reader whose root finds the document incomplete only once it is read.
TEST_F(XmlReader, ClientErrorFromTheRootAtTheEndCancels) {
  class LateRefusal : public ProbeRoot {
   public:
    using ProbeRoot::ProbeRoot;
    // At this point the document element is already closed, so the parser has nothing left to
    // complain about. The refusal must still make go() return false.
    void endThisElement(const char*) override {
      throw client_error(170, "late");
    }
  };
  StrTape in;
  in.puts("<list><a/></list>");
  TapeTransIO io(&in, nullptr);
  LateRefusal root(journal);
  Transaction session(io);
  EXPECT_FALSE(session.go(root));
  ASSERT_EQ(thread_errors().size(), 1);
  EXPECT_EQ(last_error_code(), 170);
  EXPECT_STREQ(thread_errors().get(-1)->arg(0), "late");
}

TEST_F(XmlReader, OtherExceptionsUnwindAndRethrow) {
  // Unlike a client_error, this exception reaches the caller of go(), but only after the open
  // handlers are unwound. The handler that threw in its end is still open then, so it is aborted
  // too.
  EXPECT_THROW(parse("<list><a><boom/></a></list>"), std::runtime_error);
  EXPECT_EQ(journal.joined(),
            "start list;start a;start boom;end boom;abort boom;~boom;abort a;"
            "~a;abort list;~list;abort root;");
}

TEST_F(XmlReader, FinishStopsReading) {
  // The rest is never parsed: not the junk in the same buffer, nor the
  // buffers after it.
  std::string doc = "<finish><a/></finish><<<" +
                    std::string(2 * Transaction::kFirstPiece, 'x');
  StringTransIO io(doc);
  ProbeRoot root(journal, "finish");
  Transaction session(io);
  EXPECT_TRUE(session.go(root));
  EXPECT_TRUE(no_errors());
  // The document is longer than two pieces, so a second read would show up here as a larger count.
  EXPECT_EQ(io.consumed(), Transaction::kFirstPiece);
  EXPECT_EQ(journal.joined(),
            "start finish;start a;end a;~a;end finish;~finish;end root;");

  // Finishing inside the document unwinds what is still open.
  journal.events.clear();
  // Finishing counts as success even with elements open: go() returns true and the root is ended
  // as usual, while a and list are aborted and not ended.
  EXPECT_TRUE(parse("<list><a><finish/><b/></a></list>"));
  EXPECT_EQ(journal.joined(),
            "start list;start a;start finish;end finish;~finish;abort a;~a;"
            "abort list;~list;end root;");
}

// A text, an attribute value or a token without events beyond the limit
// ends the session; at the limit all is read.
TEST_F(XmlReader, TextsAndTokensBeyondTheLimitAreRefused) {
  const std::size_t limit = 1000;
  // Markup that produces no events, such as a comment, may exceed the text limit by this slack
  // before it is refused.
  const std::size_t token = limit + Transaction::kTokenSlack;
  struct Case {
    const char* what;
    std::string doc;
    std::size_t step;
    bool ok;
  };
  // Sizes are counted after decoding. Two uses of a 501-byte entity make 1002 bytes in a short
  // tag, and 501 bytes of \xE9 become 1002 in UTF-8; both are over 1000. An element's text is
  // summed across its children, so 500 + 501 around b is refused, while two children with 1000
  // each pass because each is counted apart.
  const std::vector<Case> cases = {
      {"attribute at the limit",
       "<list a=\"" + std::string(limit, 'v') + "\"/>", 1 << 20, true},
      {"attribute beyond", "<list a=\"" + std::string(limit + 1, 'v') + "\"/>",
       1 << 20, false},
      {"attribute beyond by an entity's text, in a short tag",
       "<!DOCTYPE list [<!ENTITY e \"" + std::string(limit / 2 + 1, 'v') +
           "\">]><list a=\"&e;&e;\"/>",
       1 << 20, false},
      {"attribute beyond once its 8-bit bytes are read",
       "<list a=\"" + std::string(limit / 2 + 1, '\xE9') + "\"/>", 1 << 20, false},
      {"text at the limit, in pieces",
       "<list>" + std::string(limit, 't') + "<b/></list>", 7, true},
      {"text beyond, in pieces",
       "<list>" + std::string(limit / 2, 't') + "<b/>" +
           std::string(limit / 2 + 1, 't') + "</list>",
       7, false},
      {"texts of children apart", "<list><b>" + std::string(limit, 't') +
                                      "</b><b>" + std::string(limit, 't') +
                                      "</b></list>",
       7, true},
      {"a comment beyond", "<list><!--" + std::string(2 * token, 'c') + "-->",
       1 << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_errors();
    StringTransIO io(c.doc, nullptr, c.step);
    TreeRoot root;
    Transaction session(io);
    // The limit has to be set before go(), which reads the whole document.
    session.set_text_limit(limit);
    EXPECT_EQ(session.go(root), c.ok);
    if (!c.ok) {
      EXPECT_EQ(last_error_code(), 5);
      // The message names the limit in force, so the text follows the 1000 set above.
      EXPECT_NE(std::string(thread_errors().get(-1)->arg(2)).find(
                    "longer than 1000 bytes"),
                std::string::npos);
    }
  }
  clear_errors();
}

TEST_F(XmlReader, OneNewlineAfterEachChildIsDropped) {
  // Only the first newline after a child goes; those before a child stay. The pieces "a\n", "c\n",
  // "\nd" and "e" join to the expected text.
  EXPECT_EQ(text_of("<list>a\n<b/>\nc\n<b/>\n\nd<b/>e</list>"),
            "a\nc\n\nde");
  // XML parsing turns each \r\n into \n, so the pair after b counts as one newline and is dropped
  // whole.
  EXPECT_EQ(text_of("<list>\r\n<b/>\r\nx</list>"), "\nx");
}

TEST_F(XmlReader, CharactersSplitAcrossBuffers) {
  // Each pair holds the bytes fed in and the UTF-8 expected back. In the last one the "z" that
  // follows breaks the sequence, so \xE2 and \x82 are each converted as a character of their own.
  const std::vector<std::pair<std::string, std::string>> chars = {
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xE9", "\xC3\xA9"},              // 8-bit é
      {"\xE2\x82", "\xC3\xA2\xC2\x82"},  // a cut sequence: Latin-1 bytes
  };
  for (const auto& [bytes, utf8] : chars) {
    // This many bytes of the character end the first piece and the rest open the next. For the
    // three-byte case, before = 1 splits it 1 + 2, and before = 3 puts the cut right behind it.
    for (std::size_t before = 1; before <= bytes.size(); ++before) {
      std::string head = "<list>";
      // Head, padding and the first bytes of the character add up to exactly kFirstPiece.
      std::string pad(Transaction::kFirstPiece - head.size() - before, 'p');
      std::string doc = head + pad + bytes + "z</list>";
      EXPECT_EQ(text_of(doc), pad + utf8 + "z") << before;
    }
    // And one byte per read.
    EXPECT_EQ(text_of("<list>" + bytes + "z</list>", 1), utf8 + "z");
  }
}

TEST_F(XmlReader, EightBitInputIsTakenAsLatin1) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
      "<list v=\"\xE9\">caf\xE9 \xC3\xA9</list>";
  StringTransIO io(doc, nullptr, 7);
  TreeRoot root;
  Transaction session(io);
  ASSERT_TRUE(session.go(root));
  ASSERT_TRUE(root.tree);
  // A lone \xE9 is not valid UTF-8, so it is read as Latin-1 and becomes two bytes.
  EXPECT_STREQ(root.tree->attribute(0), "\xC3\xA9");
  // Valid UTF-8 stays as it is, whatever the declaration says.
  EXPECT_STREQ(root.tree->text(), "caf\xC3\xA9 \xC3\xA9");
}

TEST_F(XmlReader, ExternalEntitiesAreNotFetched) {
  auto text = text_of(
      "<!DOCTYPE list [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<list>a&x;b</list>");
  // The document must still parse: an entity that refers to a file is no error, but nothing from
  // that file may reach the text.
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->find("root"), std::string::npos);
}

TEST_F(XmlReader, InputAtItsEndAtOnceIsNoDocument) {
  // With no input stream the first read reports the end at once, which is recorded as a parse
  // error and not taken as an empty success.
  FileTransIO io(nullptr, nullptr);
  ProbeRoot root(journal);
  Transaction session(io);
  EXPECT_FALSE(session.go(root));
  EXPECT_EQ(last_error_code(), kErrXmlParse);
  // A session cannot be run twice; the second call is a fault of the caller and throws.
  EXPECT_THROW(session.go(root), demand_error);
}

TEST_F(XmlReader, AttributeHelpers) {
  // Names and values alternate, and a null ends the list.
  const char* attrs[] = {"id", "5", "title", "T", nullptr};
  EXPECT_STREQ(ElementHandler::getAttribute(attrs, "title"), "T");
  // Names are compared with case, and a null list counts as having no attributes.
  EXPECT_EQ(ElementHandler::getAttribute(attrs, "Title"), nullptr);
  EXPECT_EQ(ElementHandler::getAttribute(nullptr, "id"), nullptr);

  const char* const names[] = {"title", "id", nullptr};
  const ElementGrammar eg_thing = {"thing", names, nullptr};
  ElementHandler helped(&eg_thing);
  // The index refers to the grammar's names and not to the position in attrs: name 1 is "id",
  // whose value is "5".
  EXPECT_STREQ(helped.findAttribute(attrs, 1), "5");
  // Index 2 is the null that ends the names, so it is out of range and must throw.
  EXPECT_THROW(helped.findAttribute(attrs, 2), demand_error);
  // A handler without a grammar has no names to look up, so even index 0 is refused.
  ElementHandler plain;
  EXPECT_THROW(plain.findAttribute(attrs, 0), demand_error);
}

TEST_F(XmlReader, TapeOutputAppends) {
  StrTape out;
  TapeTransIO io(nullptr, &out);
  EXPECT_EQ(io.write("abc", 3), 3u);
  EXPECT_EQ(out.take(), "abc");
  char buf[4];
  // Without an input tape a read yields nothing and the source is at its end at once.
  EXPECT_EQ(io.read(buf, sizeof buf), 0u);
  EXPECT_TRUE(io.eof());
}

}  // namespace
