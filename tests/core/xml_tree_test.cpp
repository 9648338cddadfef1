/*
 * Builds small element trees, writes them out, reads them back and compares the result with exact
 * strings or with a second tree. Most trees follow the grammars declared first, whose order of
 * names fixes the attribute and child indices the tests use. The basic fixture turns a tree into
 * text and text into a tree; the fixtures derived from it add server error elements and a
 * temporary folder for documents read from disk. Failures show up either as exceptions or in the
 * thread's error record, so a test that provokes a recorded error clears it before it checks for
 * the next one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ElementHandler.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/Transaction.h"
#include "core/tls.h"
#include "tests/core/base_support.h"
#include "tests/support/thread_record.h"

namespace {

// A small document kind: <book id title> with <chapter n> children, each
// holding <para> texts, and a "*" slot for anything else.
const char* const kBookAttrs[] = {"id", "title", nullptr};
// Each list ends with a null pointer, and a name's position in it is the attribute's index. The
// va_ constants repeat those positions by hand, so reordering a list means changing them too:
// "title" is second in its list, hence 1.
const char* const kChapterAttrs[] = {"n", nullptr};
const ElementGrammar eg_para = {"para", nullptr, nullptr};
const ElementGrammar* const kChapterChildren[] = {&eg_para, nullptr};
const ElementGrammar eg_chapter = {"chapter", kChapterAttrs, kChapterChildren};
// The order decides where children land: "chapter" finds slot 0 by name, and a name such as "note"
// falls through to slot 1.
const ElementGrammar* const kBookChildren[] = {&eg_chapter, &eg_any, nullptr};
const ElementGrammar eg_book = {"book", kBookAttrs, kBookChildren};
constexpr int va_book_id = 0;
constexpr int va_book_title = 1;
constexpr int va_chapter_n = 0;

// "*" first: every name lands in slot 0.
const ElementGrammar* const kBagChildren[] = {&eg_any, &eg_para, nullptr};
// With the wildcard in front even "para" gets slot 0, although a slot of its own follows.
const ElementGrammar eg_bag = {"bag", nullptr, kBagChildren};

class XmlTree : public test_support::WithThreadRecord {
 protected:
  // The golden strings show what indent means: from 0 up, an element starts after that many
  // spaces, ends with a newline, and its children get one space more; -1 puts everything on one
  // line without a final newline.
  static std::string emitted(const ElementTree& t, int indent) {
    StrTape tape;
    t.emit(tape, indent);
    return tape.take();
  }

  // Reads a document with a formal tree handler for grammar.
  static std::unique_ptr<ElementTree> read(const std::string& doc,
                                           const ElementGrammar* grammar) {
    // Receives the finished tree from the document handler. It is declared before the session and
    // so outlives it, which Doc needs because it keeps a plain pointer back to this object.
    struct Root : EHroot {
      const ElementGrammar* g;
      std::unique_ptr<ElementTree> tree;
      struct Doc : TreeElementHandler {
        Root* root;
        Doc(const char* n, const ElementGrammar* g, Root* r)
            : TreeElementHandler(n, g, nullptr), root(r) {}
        // Ownership passes from the handler to Root here, so the tree no longer depends on how
        // long the handler lives.
        void finished() override { root->tree = takeTree(); }
      };
      std::unique_ptr<ElementHandler> createDocumentHandler(
          const char* name) override {
        return std::make_unique<Doc>(name, g, this);
      }
      const char* rootName() const override {
        return g != nullptr ? g->name : "book";
      }
    } root;
    // Must come before go(): both rootName and createDocumentHandler read g while the document is
    // being read, and g has no initial value.
    root.g = grammar;
    StrTape in;
    in.puts(doc);
    TapeTransIO io(&in, nullptr);
    Transaction session(io);
    if (!session.go(root)) return nullptr;
    // The explicit move is needed because tree is a member, not a local variable. It is still null
    // if finished() never ran, so callers check the result.
    return std::move(root.tree);
  }

  // A book with non-ASCII text in attributes and texts.
  static std::unique_ptr<ElementTree> sample_book() {
    // Every call builds a new but equal tree, which lets tests change one copy and compare it with
    // another.
    auto book = std::make_unique<ElementTree>(eg_book);
    book->setAttribute(va_book_id, 7);
    // Tab and newline are here on purpose: an XML parser turns raw ones inside an attribute into
    // spaces, so they survive a round trip only when written as character references.
    book->setAttribute(va_book_title, "Caf\xC3\xA9 \xE2\x82\xAC \"<&>\"\t\n");
    for (int n = 1; n <= 2; ++n) {
      // Passing the parent is optional when addChild follows: ChildSlots leaves it out and still
      // finds parent() set.
      auto chapter = std::make_unique<ElementTree>(eg_chapter, book.get());
      chapter->setAttribute(va_chapter_n, n);
      // The three texts cover two-byte UTF-8, characters that need escaping, and three- and
      // four-byte UTF-8.
      for (const char* text :
           {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "a < b & c",
            "\xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80"}) {
        auto para = std::make_unique<ElementTree>(eg_para, chapter.get());
        para->setText(text);
        chapter->addChild(std::move(para));
      }
      book->addChild(std::move(chapter));
    }
    // Built from a bare name, this node has no grammar and is informal; in the book it goes to
    // slot 1, the wildcard.
    auto extra = std::make_unique<ElementTree>("note", book.get());
    // Names and values alternate, and a null pointer in a name's place ends the list.
    const char* pairs[] = {"lang", "fr", "who", "Zo\xC3\xAB", nullptr};
    extra->setAttributes(pairs);
    extra->setText("remarque");
    book->addChild(std::move(extra));
    return book;
  }
};

TEST_F(XmlTree, EmitGoldenStrings) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<ElementTree>()> make;
    int indent;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"only the second attribute set",
       [] {
         auto t = std::make_unique<ElementTree>(eg_book);
         t->setAttribute(va_book_title, "T");
         return t;
       },
       0, "<book title=\"T\"/>\n"},
      {"empty element", [] { return std::make_unique<ElementTree>(eg_book); },
       0, "<book/>\n"},
      {"empty attribute value is present",
       [] {
         // An empty value differs from an absent one: the attribute is printed with empty quotes,
         // while the untouched title is left out.
         auto t = std::make_unique<ElementTree>(eg_book);
         t->setAttribute(va_book_id, "");
         return t;
       },
       0, "<book id=\"\"/>\n"},
      {"text only, with end tag",
       [] {
         auto t = std::make_unique<ElementTree>(eg_para);
         t->setText("x & y");
         return t;
       },
       2, "  <para>x &amp; y</para>\n"},
      {"root with one child",
       [] {
         auto t = std::make_unique<ElementTree>(eg_book);
         auto c = std::make_unique<ElementTree>(eg_chapter);
         c->setAttribute(va_chapter_n, 1);
         t->addChild(std::move(c));
         return t;
       },
       0, "<book>\n <chapter n=\"1\"/>\n</book>\n"},
      {"nested with texts",
       [] {
         // The indent grows by one per level: book at 0, chapter at 1, para at 2. The end tag of
         // para follows its text directly, since a line break there would become part of the text.
         auto t = std::make_unique<ElementTree>(eg_book);
         auto c = std::make_unique<ElementTree>(eg_chapter);
         auto p = std::make_unique<ElementTree>(eg_para);
         p->setText("hi");
         c->addChild(std::move(p));
         t->addChild(std::move(c));
         return t;
       },
       0, "<book>\n <chapter>\n  <para>hi</para>\n </chapter>\n</book>\n"},
      {"one line",
       [] {
         auto t = std::make_unique<ElementTree>(eg_book);
         t->addChild(std::make_unique<ElementTree>(eg_chapter));
         t->addChild(std::make_unique<ElementTree>(eg_chapter));
         return t;
       },
       -1, "<book><chapter/><chapter/></book>"},
      {"attribute escapes and non-ASCII",
       [] {
         // Quotes, angle brackets, ampersand and apostrophe become named entities, and tab,
         // newline and carriage return become numeric references. The two bytes of the accented
         // letter pass through unchanged.
         auto t = std::make_unique<ElementTree>("x");
         const char* pairs[] = {"v", "\"<&>'\t\n\r\xC3\xA9", nullptr};
         t->setAttributes(pairs);
         return t;
       },
       0, "<x v=\"&quot;&lt;&amp;&gt;&apos;&#9;&#10;&#13;\xC3\xA9\"/>\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(emitted(*c.make(), c.indent), c.expected) << c.what;
  }
}

TEST_F(XmlTree, ReadEmitReadRoundTripKeepsUtf8) {
  std::unique_ptr<ElementTree> book = sample_book();
  std::string first = std::string(kXmlDeclaration) + emitted(*book, 0);
  std::unique_ptr<ElementTree> again = read(first, &eg_book);
  ASSERT_TRUE(again);
  EXPECT_TRUE(no_errors());
  // Emitting at indent 0 puts newlines and spaces between children, and these can come back as
  // text of book and chapter. They have to go before the comparison, because equals tells text
  // from no text.
  again->dropBlankText(true);
  EXPECT_TRUE(again->equals(book.get()));
  // Asked in both directions, so that a comparison that looks only at what one side has would be
  // noticed.
  EXPECT_TRUE(book->equals(again.get()));
  // Nothing is converted twice: the second emit is byte for byte the first.
  EXPECT_EQ(std::string(kXmlDeclaration) + emitted(*again, 0), first);
  EXPECT_STREQ(again->child(0)->child(0)->text(),
               "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
  EXPECT_STREQ(again->attribute(va_book_title),
               "Caf\xC3\xA9 \xE2\x82\xAC \"<&>\"\t\n");
  // The unknown child came through the "*" slot as an informal subtree.
  const ElementTree* note = again->child(1);
  ASSERT_NE(note, nullptr);
  EXPECT_FALSE(note->formal());
  // An informal node has no fixed indices, so the attribute is looked up by name.
  EXPECT_STREQ(note->attribute(std::string_view("who")), "Zo\xC3\xAB");
}

TEST_F(XmlTree, WriterGoldenStrings) {
  struct Case {
    const char* what;
    std::function<void(OutTape&)> write;
    const char* expected;
  };
  // The third case captures this string by reference, so it must outlive the list of cases.
  std::string owned = "from a string";
  const std::vector<Case> cases = {
      {"kinds of values",
       [](OutTape& t) {
         // Items are keyed by grammar index or by free name. The time works out as 13326 days and
         // 50709 seconds after the start of 1970, and 50709 seconds are 14:05:09; a default
         // UTCtime prints as "never".
         write_element(t, eg_book, nullptr,
                       {ElementItem::integer(va_book_id, -42),
                        ElementItem::boolean("flag", true),
                        ElementItem::boolean("off", false),
                        ElementItem::time("at", UTCtime(1151417109)),
                        ElementItem::time("never", UTCtime())});
       },
       "<book id=\"-42\" flag=\"1\" off=\"0\" at=\"2006-06-27T14:05:09\" "
       "never=\"never\"/>\n"},
      {"empty and NULL texts leave the attribute out",
       [](OutTape& t) {
         const char* none = nullptr;
         // Here an empty text drops the attribute, unlike setAttribute on a tree, which keeps it
         // with empty quotes. The empty element text likewise gives the short closing form.
         write_element(t, eg_book, "",
                       {{va_book_id, none}, {va_book_title, ""}, {"x", "1"}});
       },
       "<book x=\"1\"/>\n"},
      {"text, escaped",
       [&](OutTape& t) {
         write_element(t, eg_para, "1 < 2 \xE2\x82\xAC",
                       {{"src", owned}});
       },
       "<para src=\"from a string\">1 &lt; 2 \xE2\x82\xAC</para>\n"},
      {"start tag with break and newline, then the end tag",
       [](OutTape& t) {
         // The line break puts the next attribute on a new line after three spaces. The newline
         // item comes out after the closing bracket, and the item behind it is not written.
         write_start_tag(t, eg_book, nullptr,
                         {{va_book_id, "1"}, ElementItem::line_break(),
                          {va_book_title, "t"}, ElementItem::newline(),
                          {"ignored", "after the end"}});
         // A line break with no attribute after it leaves no trace in the output.
         write_element(t, eg_chapter, nullptr, {ElementItem::line_break()});
         write_end_tag(t, eg_book);
       },
       "<book id=\"1\"\n   title=\"t\">\n<chapter/>\n</book>\n"},
      {"start tag with text, no newline",
       [](OutTape& t) { write_start_tag(t, eg_para, "a&b"); },
       "<para>a&amp;b"},
  };
  for (const Case& c : cases) {
    StrTape tape;
    c.write(tape);
    EXPECT_EQ(tape.take(), c.expected) << c.what;
  }
  StrTape tape;
  // The book grammar names two attributes, so index 2 is the first one out of range.
  EXPECT_THROW(write_element(tape, eg_book, nullptr, {{2, "beyond"}}),
               demand_error);
}

TEST_F(XmlTree, ChildSlots) {
  ElementTree book(eg_book);
  EXPECT_EQ(book.childSlot("chapter"), 0);
  EXPECT_EQ(book.childSlot("anything"), 1);
  EXPECT_EQ(book.wantsChild("chapter"), &eg_chapter);
  EXPECT_EQ(book.wantsChild("anything"), &eg_any);

  ElementTree bag(eg_bag);
  EXPECT_EQ(bag.childSlot("para"), 0);  // "*" comes first
  ElementTree para(eg_para);
  EXPECT_EQ(para.childSlot("x"), -1);
  EXPECT_EQ(para.wantsChild("x"), nullptr);
  // No slot fits: logged and dropped.
  para.addChild(std::make_unique<ElementTree>("x"));
  // childCount counts slots, not children; childLength counts the nodes chained in one slot.
  EXPECT_EQ(para.childCount(), 0);

  // Chains: appended in order, counted, replaced, deleted.
  for (int n = 1; n <= 3; ++n) {
    auto c = std::make_unique<ElementTree>(eg_chapter);
    c->setAttribute(va_chapter_n, n);
    book.addChild(std::move(c));
  }
  EXPECT_EQ(book.childLength(0), 3);
  // child(0) is the head of the chain, so two steps along next() reach the third chapter, whose
  // number 3 reads back as the string "3".
  EXPECT_STREQ(book.child(0)->next()->next()->attribute(va_chapter_n), "3");
  EXPECT_EQ(book.child(0)->parent(), &book);
  // Replaces the whole chain, not just its head: the length drops from 3 to 1.
  book.setChild(0, std::make_unique<ElementTree>(eg_chapter));
  EXPECT_EQ(book.childLength(0), 1);
  book.addChild(std::make_unique<ElementTree>(eg_chapter));
  EXPECT_EQ(book.childLength(0), 2);
  book.deleteChildren(0);
  EXPECT_EQ(book.child(0), nullptr);
  ElementTree* made = book.getOrCreateChild(0);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->is_a(eg_chapter));
  // A filled slot gives back the node it holds, so repeated calls add nothing.
  EXPECT_EQ(book.getOrCreateChild(0), made);
  // A wildcard slot names no element, so there is nothing definite to create.
  EXPECT_THROW(book.getOrCreateChild(1), demand_error);  // "*" slot

  // Informal nodes open a slot per new name and chain equal names.
  ElementTree loose("loose");
  loose.addChild(std::make_unique<ElementTree>("a"));
  loose.addChild(std::make_unique<ElementTree>("b"));
  loose.addChild(std::make_unique<ElementTree>("a"));
  // Three children but two slots: the second "a" joins the chain of the first in slot 0, and "b"
  // holds slot 1.
  ASSERT_EQ(loose.childCount(), 2);
  EXPECT_STREQ(loose.childName(1), "b");
  EXPECT_EQ(loose.childLength(0), 2);
  // Both calls need a grammar to answer from, and an informal node has none.
  EXPECT_THROW(loose.wantsChild("a"), demand_error);
  EXPECT_THROW(loose.getOrCreateChild(0), demand_error);

  // Bounds, and the NULL tree.
  EXPECT_EQ(ElementTree::child(nullptr, 0), nullptr);
  // Slot 1 exists but is empty, which gives null; an index outside the two slots, as in the next
  // checks, is a failed demand.
  EXPECT_EQ(ElementTree::child(&book, 1), nullptr);
  EXPECT_THROW(book.child(2), demand_error);
  EXPECT_THROW(book.child(-1), demand_error);
  EXPECT_THROW(book.attribute(2), demand_error);
  EXPECT_THROW(book.setAttribute(-1, "x"), demand_error);
}

TEST_F(XmlTree, AttributesFromParserPairs) {
  ElementTree book(eg_book);
  const char* pairs[] = {"title", "T", "unknown", "u", "id", "9", nullptr};
  // For a formal node the grammar decides the index, not the order of the pairs: "id" comes last
  // here yet lands at 0, and the name the grammar lacks is dropped.
  book.setAttributes(pairs);
  EXPECT_EQ(book.attributeCount(), 2);
  EXPECT_STREQ(book.attribute(va_book_id), "9");
  EXPECT_STREQ(book.attribute(va_book_title), "T");
  EXPECT_EQ(book.attribute(std::string_view("unknown")), nullptr);

  ElementTree loose("loose");
  loose.setAttributes(pairs);
  // The same pairs on an informal node are all kept in the order given, so "unknown" has index 1.
  ASSERT_EQ(loose.attributeCount(), 3);
  EXPECT_STREQ(loose.attributeName(1), "unknown");
  EXPECT_STREQ(loose.attribute(1), "u");
  // A null value makes the attribute absent, so the emitted text below shows just the other two.
  loose.setAttribute(1, nullptr);
  EXPECT_EQ(loose.attribute(1), nullptr);
  EXPECT_EQ(emitted(loose, -1), "<loose title=\"T\" id=\"9\"/>");
}

TEST_F(XmlTree, Validate) {
  ElementTree book(eg_book);
  book.setAttribute(va_book_title, "");
  EXPECT_TRUE(book.validate(BIT(va_book_title)));  // present, though empty
  // Bit n of the first mask requires attribute n, bit n of the second requires a child in slot n.
  // Both attribute bits are set here, but id was never given.
  EXPECT_FALSE(book.validate(BIT(va_book_title) | BIT(va_book_id)));
  EXPECT_FALSE(book.validate(0, BIT(0)));
  book.addChild(std::make_unique<ElementTree>(eg_chapter));
  EXPECT_TRUE(book.validate(0, BIT(0)));
  EXPECT_THROW(book.validate(BIT(2)), demand_error);  // beyond the grammar

  ElementTree para(eg_para);
  EXPECT_TRUE(para.validate(0, 0));
  // Caught by hand rather than with EXPECT_THROW because the text of the failed condition is
  // checked too: eg_para has no attributes, so any bit in the mask breaks the demand.
  try {
    para.validate(BIT(0));
    FAIL() << "no demand failure";
  } catch (const demand_error& e) {
    EXPECT_EQ(e.condition(), "attrmask == 0");
  }
  EXPECT_THROW(para.validate(0, BIT(0)), demand_error);
  // Without a grammar there is nothing to hold the masks against, so any bits pass.
  EXPECT_TRUE(ElementTree("loose").validate(BIT(5), BIT(5)));
}

TEST_F(XmlTree, Equals) {
  auto base = sample_book();
  struct Case {
    const char* what;
    std::function<void(ElementTree&)> change;
  };
  const std::vector<Case> differ = {
      {"attribute value",
       [](ElementTree& t) { t.setAttribute(va_book_id, 8); }},
      {"attribute absent", [](ElementTree& t) { t.setAttribute(0, nullptr); }},
      {"text", [](ElementTree& t) { t.setText("x"); }},
      {"empty text against none", [](ElementTree& t) { t.setText(""); }},
      {"a later sibling",
       [](ElementTree& t) { t.child(0)->next()->setAttribute(0, 99); }},
      {"one more sibling",
       [](ElementTree& t) {
         t.addChild(std::make_unique<ElementTree>(eg_chapter));
       }},
      {"informal attribute count",
       [](ElementTree& t) {
         const char* more[] = {"extra", "1", nullptr};
         t.child(1)->setAttributes(more);
       }},
  };
  for (const Case& c : differ) {
    auto other = sample_book();
    // Shows that the fresh copy starts out equal, so the difference found afterwards comes from
    // this row's change alone.
    ASSERT_TRUE(other->equals(base.get()));
    c.change(*other);
    EXPECT_FALSE(other->equals(base.get())) << c.what;
    EXPECT_FALSE(base->equals(other.get())) << c.what;
  }
  EXPECT_FALSE(base->equals(nullptr));
  EXPECT_FALSE(ElementTree("a").equals(std::make_unique<ElementTree>("b").get()));
  // The names match, but one node has a grammar and the other does not, which is enough to make
  // them differ.
  EXPECT_FALSE(ElementTree(eg_para).equals(
      std::make_unique<ElementTree>("para").get()));
  // A slot beyond one node's count counts as empty.
  ElementTree a("x");
  ElementTree b("x");
  b.addChild(std::make_unique<ElementTree>("y"));
  EXPECT_FALSE(a.equals(&b));
  // Deleting the child leaves b with an empty slot that a never had, and this must not count as a
  // difference.
  b.deleteChildren(0);
  EXPECT_TRUE(a.equals(&b));
  EXPECT_TRUE(b.equals(&a));
}

TEST_F(XmlTree, TextsAndBlanks) {
  ElementTree book(eg_book);
  // All six ASCII white space characters count as blank.
  book.setText(" \t\n\v\f\r");
  auto chapter = std::make_unique<ElementTree>(eg_chapter);
  chapter->setText("\n ");
  auto para = std::make_unique<ElementTree>(eg_para);
  para->setText(" keep ");
  chapter->addChild(std::move(para));
  book.addChild(std::move(chapter));

  ElementTree copy(eg_book);
  copy.setText("\n");
  // With false just the node itself is treated; the call with true further down also reaches the
  // chapter, while " keep " stays whole because it is not all blank.
  copy.dropBlankText(false);
  EXPECT_EQ(copy.text(), nullptr);

  book.dropBlankText(true);
  EXPECT_EQ(book.text(), nullptr);
  EXPECT_EQ(book.child(0)->text(), nullptr);
  EXPECT_STREQ(book.child(0)->child(0)->text(), " keep ");

  ElementTree p(eg_para);
  p.setText("caf\xC3\xA9 \xE2\x82\xAC");
  // The accented letter fits in one Latin-1 byte, E9; the euro sign has no Latin-1 code and comes
  // out as the single byte FD. Taking the text also removes it from the node, so the next take
  // finds nothing.
  EXPECT_EQ(p.takeText8bit(), std::optional<std::string>("caf\xE9 \xFD"));
  EXPECT_EQ(p.text(), nullptr);
  EXPECT_EQ(p.takeText8bit(), std::nullopt);
  p.setText("t");
  EXPECT_EQ(p.takeText(), std::optional<std::string>("t"));
  EXPECT_EQ(p.takeText(), std::nullopt);
}

TEST_F(XmlTree, LongSiblingChainFreesWithoutRecursion) {
  auto book = std::make_unique<ElementTree>(eg_book);
  // If each node freed its next sibling from its own destructor, a chain this long would nest
  // 300000 calls and could exhaust the stack.
  for (int i = 0; i < 300000; ++i) {
    book->addChild(std::make_unique<ElementTree>(eg_chapter));
  }
  EXPECT_EQ(book->childLength(0), 300000);
  book.reset();
}

// ------------------------------------------------- server error elements

class ServerError : public XmlTree {
 protected:
  static std::unique_ptr<ElementTree> error_tree(const std::string& xml) {
    return read(xml, &eg_error);
  }
};

TEST_F(ServerError, ElementBecomesContext) {
  // Parameters are placed by their pos, which counts from 1, not by their order: pos 1 becomes
  // arg(0) although it comes second. Of the two explanations the last one wins.
  auto tree = error_tree(
      "<error code=\"1104\">Server says no<param pos=\"2\">second</param>"
      "<explanation>first try</explanation>"
      "<param pos=\"1\">caf\xC3\xA9</param>"
      "<explanation>why</explanation></error>");
  ASSERT_TRUE(tree);
  ErrorContext e(*tree);
  EXPECT_EQ(e.code(), 1104);
  ASSERT_EQ(e.argc(), 2);
  EXPECT_STREQ(e.arg(0), "caf\xC3\xA9");
  EXPECT_STREQ(e.arg(1), "second");
  EXPECT_STREQ(e.explanation(), "why");
  EXPECT_STREQ(e.server_text(), "Server says no");
  EXPECT_STREQ(e.get_text(), "Server says no");

  // A copy keeps the server's text and explanation apart from the message.
  ErrorContext copy(e);
  EXPECT_EQ(copy.serial(), e.serial());
  EXPECT_STREQ(copy.server_text(), "Server says no");
  EXPECT_STREQ(copy.explanation(), "why");
  EXPECT_STREQ(copy.get_text(), "Server says no");

  // The parser resolves the references, so the server's text holds real angle brackets. Asked for
  // with "B" it comes back escaped, without an argument it comes back as it is.
  auto tagged = error_tree("<error code=\"5\">List &lt;b&gt;gone&lt;/b&gt;</error>");
  ASSERT_TRUE(tagged);
  ErrorContext t(*tagged);
  EXPECT_STREQ(t.get_text("B"), "List &lt;b&gt;gone&lt;/b&gt;");
  EXPECT_STREQ(t.get_text(), "List <b>gone</b>");

  // The application's own format wins over the server's text.
  base_test::FormatHook hook({{1104, "Gone: %1, %2"}});
  // Made from the same tree as the first context, so building one must leave the tree intact. The
  // hook's format is filled from the sorted arguments: %1 is arg(0), %2 is arg(1).
  ErrorContext again(*tree);
  EXPECT_STREQ(again.get_text(), "Gone: caf\xC3\xA9, second");

  auto bare = error_tree("<error code=\"7\"/>");
  ASSERT_TRUE(bare);
  ErrorContext b(*bare);
  EXPECT_EQ(b.code(), 7);
  EXPECT_EQ(b.argc(), 0);
  EXPECT_EQ(b.explanation(), nullptr);
  EXPECT_EQ(b.server_text(), nullptr);
}

TEST_F(ServerError, MalformedElementIsAnErrorNotADemand) {
  // Covers a missing, empty, non-numeric and too large code, then a missing pos, a gap (3 and 1
  // without 2), and positions below 1.
  const char* const cases[] = {
      "<error>no code</error>",
      "<error code=\"\"/>",
      "<error code=\"12x\"/>",
      "<error code=\"99999999999\"/>",
      "<error code=\"1\"><param>no pos</param></error>",
      "<error code=\"1\"><param pos=\"3\"/><param pos=\"1\"/></error>",
      "<error code=\"1\"><param pos=\"0\"/></error>",
      "<error code=\"1\"><param pos=\"-1\"/></error>",
  };
  for (const char* xml : cases) {
    auto tree = error_tree(xml);
    // These documents are well formed and must read without trouble; the refusal has to come from
    // ErrorContext.
    ASSERT_TRUE(tree) << xml;
    try {
      ErrorContext e(*tree);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "accepted " << xml;
    } catch (const client_error& err) {
      EXPECT_EQ(err.context().code(), kErrNoDescription) << xml;
    }
  }
}

// ---------------------------------------------------------- loading files

class LoadFile : public XmlTree {
 protected:
  void SetUp() override {
    XmlTree::SetUp();
    // mkdtemp overwrites the six X characters in place, so it needs a string of our own that it
    // can write to.
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "quarnel-xml-XXXXXX")
            .string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    m_dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code reports failure without throwing, so the base class's
    // TearDown still runs.
    std::filesystem::remove_all(m_dir, ec);
    XmlTree::TearDown();
  }
  void put(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the bytes exactly as given, which the Latin-1 test depends on.
    std::FILE* f = std::fopen((m_dir + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string m_dir;
};

TEST_F(LoadFile, ReadsDocumentIntoSlotZero) {
  StrTape tape;
  write_xml_declaration(tape);
  sample_book()->emit(tape, 0);
  put("book.xml", tape.take());
  std::unique_ptr<ElementTree> root = load_element_tree(eg_book, "book.xml", m_dir);
  ASSERT_TRUE(root);
  EXPECT_TRUE(no_errors());
  // The loader returns a holder node, and the document element sits in its slot 0.
  ElementTree* book = root->child(0);
  ASSERT_NE(book, nullptr);
  EXPECT_TRUE(book->is_a(eg_book));
  book->dropBlankText(true);
  EXPECT_TRUE(book->equals(sample_book().get()));
  // The path may also be given whole.
  EXPECT_TRUE(load_element_tree(eg_book, m_dir + "/book.xml", "/elsewhere"));
  // An empty folder is no failed demand: the name is taken as it is.
  EXPECT_TRUE(load_element_tree(eg_book, m_dir + "/book.xml", ""));
  // An empty name counts as nothing to load: null, with no error recorded.
  EXPECT_EQ(load_element_tree(eg_book, "", ""), nullptr);
  EXPECT_TRUE(no_errors());
}

TEST_F(LoadFile, ReadsADocumentFromMemory) {
  StrTape tape;
  write_xml_declaration(tape);
  sample_book()->emit(tape, 0);
  std::string bytes = tape.take();
  std::unique_ptr<ElementTree> root = read_element_tree(eg_book, bytes);
  ASSERT_TRUE(root);
  ElementTree* book = root->child(0);
  ASSERT_NE(book, nullptr);
  book->dropBlankText(true);
  EXPECT_TRUE(book->equals(sample_book().get()));
  EXPECT_TRUE(no_errors());

  // Unlike a missing file, a document that does not parse leaves an error in the record, which is
  // cleared afterwards.
  EXPECT_EQ(read_element_tree(eg_book, "<book>\n<chapter>\n</book>"), nullptr);
  EXPECT_EQ(last_error_code(), kErrXmlParse);
  clear_errors();
}

TEST_F(LoadFile, OtherDocumentElementLeavesSlotEmpty) {
  put("other.xml", "<list/>");
  auto root = load_element_tree(eg_book, "other.xml", m_dir);
  ASSERT_TRUE(root);
  // A well-formed document with another root element is no error: the holder comes back, with its
  // slot empty.
  EXPECT_EQ(root->child(0), nullptr);
  EXPECT_TRUE(no_errors());
}

TEST_F(LoadFile, MissingIsSilentOtherFailuresAreReported) {
  EXPECT_EQ(load_element_tree(eg_book, "missing.xml", m_dir), nullptr);
  EXPECT_TRUE(no_errors());

  // A folder opens but cannot be read.
  ASSERT_EQ(mkdir((m_dir + "/folder.xml").c_str(), 0700), 0);
  EXPECT_EQ(load_element_tree(eg_book, "folder.xml", m_dir), nullptr);
  EXPECT_EQ(last_error_code(), kErrSystem);
  clear_errors();

  // A path through a file is not "missing".
  put("plain", "x");
  EXPECT_EQ(load_element_tree(eg_book, m_dir + "/plain/book.xml", m_dir),
            nullptr);
  EXPECT_EQ(last_error_code(), kErrSystem);
  clear_errors();

  // The explicit length keeps the zero byte in the name. A C call would stop there and look for
  // "a", which would pass for a file that is just missing.
  EXPECT_EQ(load_element_tree(eg_book, std::string("a\0b", 3), m_dir),
            nullptr);
  EXPECT_EQ(last_error_code(), kErrSystem);
  clear_errors();

  put("broken.xml", "<book>\n<chapter>\n</book>");
  EXPECT_EQ(load_element_tree(eg_book, "broken.xml", m_dir), nullptr);
  ASSERT_EQ(last_error_code(), kErrXmlParse);
  EXPECT_STREQ(thread_errors().get(-1)->arg(1), "3");
}

TEST_F(LoadFile, OldEightBitFileReadsAsLatin1) {
  // No encoding is declared, so XML takes it as UTF-8, yet E9 followed by a quote is not valid
  // UTF-8. Read as Latin-1, each high byte becomes two: E9 turns into C3 A9, and A9 into C2 A9.
  put("old.xml",
      "<?xml version=\"1.0\"?>\n<book title=\"Caf\xE9\"><chapter><para>"
      "na\xEFve \xA9</para></chapter></book>");
  auto root = load_element_tree(eg_book, "old.xml", m_dir);
  ASSERT_TRUE(root);
  ElementTree* book = root->child(0);
  ASSERT_NE(book, nullptr);
  EXPECT_STREQ(book->attribute(va_book_title), "Caf\xC3\xA9");
  EXPECT_STREQ(book->child(0)->child(0)->text(), "na\xC3\xAFve \xC2\xA9");
}

}  // namespace
