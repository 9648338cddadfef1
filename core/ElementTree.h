// Element grammars, element trees and the grammar-driven XML writer.
//
// Every XML file and document of the program is described by static
// grammar entries: an element's name, its attribute names in a fixed order
// and the entries of the children it may have. The entry of element x is
// eg_x; the index of its attribute y is the constant va_x_y, so masks read
// BIT(va_sortby_source) | BIT(va_sortby_order).
//
// ElementTree is one element in memory (name, attributes, text, children).
// A formal node follows a grammar entry: one attribute slot per grammar
// attribute and one child slot per child entry, in the grammar's order. An
// informal node has no grammar: attributes and child slots are appended as
// they are met. Trees are read with load_element_tree (or a
// TreeElementHandler, core/ElementHandler.h) and written with emit().
//
// write_element / write_start_tag / write_end_tag write elements straight
// from a grammar entry and a typed list of attribute items, without a tree.
//
// Text: trees hold UTF-8, as the parser delivers it and as the writers
// expect it; nothing is converted on a load-emit-load round trip.
//
// Ownership: a node owns its text, its attribute values and every node of
// its child slots (each slot is a chain of siblings linked by next()). A
// grammar entry must outlive every tree that points to it: entries are
// static, one per element kind. Nodes hold their own strings, so a node may
// be moved into any tree.
//
// Threads: a tree belongs to one thread at a time. Grammar entries are
// constant and may be shared.

#ifndef QUARNEL_CORE_ELEMENTTREE_H_
#define QUARNEL_CORE_ELEMENTTREE_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/IndArray.h"
#include "core/utctime.h"

class OutTape;

// The static grammar entry of one element kind. An aggregate, so that
// entries are constant-initialised and may point to each other.
struct ElementGrammar {
  const char* name;
  // NULL-terminated attribute names, or nullptr. A name's position is its
  // attribute index.
  const char* const* attributes;
  // NULL-terminated child entries, or nullptr. An entry named "*" stands
  // for any element.
  const ElementGrammar* const* children;

  int attribute_count() const;
  int child_count() const;
  // The index of an attribute name, -1 when the grammar has none such.
  int attribute_index(std::string_view attr) const;
  bool is_wildcard() const;
};

// The mask bit of an attribute or child index, for ElementTree::validate.
constexpr std::uint64_t BIT(int index) { return std::uint64_t{1} << index; }

// A child entry that accepts any element (as an informal subtree).
extern const ElementGrammar eg_any;

// The server's error element: <error code="..."> with the children
// <param pos="...">text</param> and <explanation>text</explanation>; its
// own text is the server's message (see ErrorContext).
extern const ElementGrammar eg_error;
extern const ElementGrammar eg_param;
extern const ElementGrammar eg_explanation;
constexpr int va_error_code = 0;
constexpr int va_param_pos = 0;

// What every XML file and request document of the program starts with.
inline constexpr char kXmlDeclaration[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
void write_xml_declaration(OutTape& tape);

class ElementTree {
 public:
  // A formal node: the grammar's name, every attribute absent, one empty
  // child slot per child entry. parent is recorded, not linked: the node
  // joins its parent by addChild or setChild.
  explicit ElementTree(const ElementGrammar& grammar,
                       ElementTree* parent = nullptr);
  // An informal node: no attributes, no child slots.
  explicit ElementTree(std::string_view name, ElementTree* parent = nullptr);
  // Deletes the whole subtree (long sibling chains without recursion).
  ~ElementTree();
  ElementTree(const ElementTree&) = delete;
  ElementTree& operator=(const ElementTree&) = delete;

  const char* name() const { return m_name.c_str(); }
  // NULL for an informal node.
  const ElementGrammar* grammar() const { return m_grammar; }
  bool formal() const { return m_grammar != nullptr; }
  bool is_a(const ElementGrammar& grammar) const {
    return m_grammar == &grammar;
  }
  // The node this one was made for or added to; NULL for a root.
  ElementTree* parent() const { return m_parent; }
  // The next sibling in the same child slot, NULL at the end.
  ElementTree* next() const { return m_next.get(); }

  // ---- attributes. An index outside 0..attributeCount()-1 is the bounds
  // failure of the indexed arrays.
  int attributeCount() const { return static_cast<int>(m_attrs.size()); }
  const char* attributeName(int index) const;
  // The value, NULL when absent.
  const char* attribute(int index) const;
  // The index of the first attribute of that name, -1 when none.
  int attributeIndex(std::string_view attr) const;
  // The value of the named attribute, NULL when absent or unknown.
  const char* attribute(std::string_view attr) const;

  // The value becomes a copy of text; NULL makes the attribute absent.
  void setAttribute(int index, const char* text);
  void setAttribute(int index, std::string_view text);
  // The value in decimal.
  template <class Int>
    requires std::is_integral_v<Int>
  void setAttribute(int index, Int value) {
    setAttribute(index, std::string_view(std::to_string(value)));
  }
  // Name/value pairs as the parser gives them, ended by a NULL name. An
  // informal node appends every pair; a formal node sets the attributes the
  // grammar names and ignores the others.
  void setAttributes(const char* const* pairs);

  // ---- child slots. A slot outside 0..childCount()-1 is the bounds
  // failure of the indexed arrays.
  int childCount() const { return static_cast<int>(m_slots.size()); }
  const char* childName(int slot) const;
  // The first node of a slot, NULL when the slot is empty.
  ElementTree* child(int slot) const;
  // The same, and NULL for a NULL tree.
  static ElementTree* child(const ElementTree* tree, int slot);
  // The number of nodes in a slot's chain.
  int childLength(int slot) const;
  // The first slot whose name is name or "*"; -1 when none.
  int childSlot(std::string_view name) const;
  // The grammar entry of the slot childSlot finds; NULL when none.
  // REQUIRES: formal() (demand failure "no grammar for informal trees").
  const ElementGrammar* wantsChild(std::string_view name) const;
  // Appends node at the end of the chain of its slot. When no slot fits, a
  // formal node logs "Discarding unexpected element <name>" and deletes
  // node; an informal node opens a new slot named after it.
  void addChild(std::unique_ptr<ElementTree> node);
  // Deletes the slot's chain and puts node (may be NULL) there.
  void setChild(int slot, std::unique_ptr<ElementTree> node);
  void deleteChildren(int slot);
  // The slot's first node, made empty from the grammar's child entry when
  // the slot is empty. REQUIRES: formal() and a named (not "*") entry.
  ElementTree* getOrCreateChild(int slot);

  // ---- text. NULL when the node has none.
  const char* text() const { return m_text ? m_text->c_str() : nullptr; }
  // NULL removes the text.
  void setText(const char* text);
  void setText(std::string_view text);
  // The text, handed over; the node keeps none.
  std::optional<std::string> takeText();
  // The text converted to 8-bit (utf8_to_latin1); the node keeps none.
  std::optional<std::string> takeText8bit();
  // Removes a text of white space only (blank, tab, newline, vertical tab,
  // form feed, carriage return) here, or with subtree in every node below.
  void dropBlankText(bool subtree);

  // ---- checks
  // True for an informal node. Otherwise false when an attribute whose bit
  // is set in attrmask is absent or a child slot whose bit is set in
  // childmask is empty. REQUIRES: no bit beyond the grammar's attributes
  // and children (demand failure "attrmask == 0" / "childmask == 0" for a
  // grammar without any).
  bool validate(std::uint64_t attrmask, std::uint64_t childmask = 0) const;
  // Same grammar and name, same attributes (names and values, absent
  // equals absent), same text and the same children slot by slot, every
  // sibling compared; a slot beyond a node's count counts as empty. False
  // for NULL.
  bool equals(const ElementTree* other) const;

  // ---- writing
  // Every present attribute, by write_attribute.
  void emitAttrs(OutTape& tape) const;
  // The node and its subtree. indent >= 0 writes one element per line,
  // indented one blank per level; a negative indent writes one line.
  void emit(OutTape& tape, int indent = 0) const;

 private:
  struct Slot {
    std::string name;
    const ElementGrammar* grammar = nullptr;  // formal nodes only
    std::unique_ptr<ElementTree> first;
    ElementTree* last = nullptr;
  };

  const Slot& slot_at(int slot, const char* function) const;
  Slot& slot_at(int slot, const char* function);
  void check_attr(int index, const char* function) const;
  static void clear_chain(std::unique_ptr<ElementTree>& first);

  std::string m_name;
  const ElementGrammar* m_grammar;
  ElementTree* m_parent;
  std::unique_ptr<ElementTree> m_next;
  std::optional<std::string> m_text;
  std::vector<std::optional<std::string>> m_attrs;
  std::vector<std::string> m_attrnames;  // informal nodes only
  std::vector<Slot> m_slots;
};

QUARNEL_ARRAY_ELEMENT(ElementTree);

// ---------------------------------------------------------------- writer

// One item of the element writer's attribute list: an attribute (by index
// into the grammar's attributes, or by a literal name) with its value; or
// a line break inside a long start tag; or the end of the list asking for
// a newline after the start tag.
class ElementItem {
 public:
  // Which attribute an item writes.
  class Key {
   public:
    Key(int index) : m_index(index) {}                 // NOLINT: implicit
    Key(const char* literal) : m_literal(literal) {}   // NOLINT: implicit

   private:
    friend struct ElementItemWriter;
    int m_index = -1;
    const char* m_literal = nullptr;
  };

  // A text value, written only when it is not NULL and not empty. The text
  // must live until the write (temporaries of the call do).
  ElementItem(Key key, const char* text);
  ElementItem(Key key, std::string_view text);

  // Decimal.
  static ElementItem integer(Key key, long long value);
  // "1" or "0".
  static ElementItem boolean(Key key, bool value);
  // UTCtime text, "never" for 0.
  static ElementItem time(Key key, UTCtime value);
  // In a start tag, a newline and two blanks (to break a long tag).
  static ElementItem line_break();
  // Ends the list; write_start_tag then writes a newline after the tag.
  static ElementItem newline();

 private:
  friend struct ElementItemWriter;
  enum class Kind { kText, kInteger, kBoolean, kTime, kBreak, kNewline };
  ElementItem(Kind kind, Key key) : m_kind(kind), m_key(key) {}

  Kind m_kind;
  Key m_key;
  std::string_view m_text;
  long long m_number = 0;
};

using ElementItems = std::initializer_list<ElementItem>;

// A blank, name, ="value" with the value escaped for an attribute.
void write_attribute(OutTape& tape, std::string_view name,
                     std::string_view value);
// One whole element and a newline: <name attrs>text</name> when text is
// not NULL and not empty, else <name attrs/>.
// REQUIRES: every index within the grammar's attributes (demand failure).
void write_element(OutTape& tape, const ElementGrammar& grammar,
                   const char* text, ElementItems items = {});
// <name attrs> and the text, leaving the element open; a newline after it
// when the list ends with ElementItem::newline().
void write_start_tag(OutTape& tape, const ElementGrammar& grammar,
                     const char* text, ElementItems items = {});
// </name> and a newline.
void write_end_tag(OutTape& tape, const ElementGrammar& grammar);

// ---------------------------------------------------------------- reading

// Reads the file name in folder (make_fullpath; an empty folder takes the
// name as it is) with a tree handler under a nameless root whose only child
// slot takes grammar: the document element is child(0) of the result, and a
// document element of another name is discarded (logged), leaving the slot
// empty. nullptr when the file does not exist (no error), when it cannot be
// opened or read (error 21 on the thread's stack) or when the parse fails
// (its error on the stack).
// REQUIRES: the calling thread has a Tls record.
std::unique_ptr<ElementTree> load_element_tree(const ElementGrammar& grammar,
                                               std::string_view name,
                                               std::string_view folder);

// The same for a document in memory: nullptr when the parse fails (its
// error on the thread's stack).
// REQUIRES: the calling thread has a Tls record.
std::unique_ptr<ElementTree> read_element_tree(const ElementGrammar& grammar,
                                               std::string_view bytes);

#endif  // QUARNEL_CORE_ELEMENTTREE_H_
