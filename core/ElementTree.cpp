// ElementTree.cpp: element trees and the grammar-driven writer. In order:
// the grammar lookups, the tree itself (attributes, text, child slots,
// comparison), the writer that emits elements straight from records, the
// reading of a tree from a file or from memory, and the building of an
// error record from a server's error element.
#include "core/ElementTree.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/ElementHandler.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/Transaction.h"
#include "core/fileutils.h"
#include "core/tls.h"

namespace {

// Attribute and child lists of a grammar end with nullptr, which the counting and search loops
// below depend on.
const char* const kErrorAttrs[] = {"code", nullptr};
const char* const kParamAttrs[] = {"pos", nullptr};

// Independent of the locale, and no byte of a multi-byte UTF-8 character matches. It also takes \v
// and \f, which are not white space in XML itself.
bool is_xml_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// An empty text counts as white too, so dropBlankText turns it into no text.
bool all_white(const std::string& text) {
  for (char c : text) {
    if (!is_xml_white(c)) return false;
  }
  return true;
}

// __LINE__ is the same for all callers, so the function name passed in is what tells these
// failures apart.
[[noreturn]] void bounds_failure(const char* function) {
  demand_failed(__FILE__, function, __DATE__, __LINE__, "",
                "IndArray subscript out of range");
}

// A negative n writes nothing; emit relies on this for its form without line breaks.
void put_blanks(OutTape& tape, int n) {
  for (int i = 0; i < n; ++i) tape.putc(' ');
}

}  // namespace

// ---------------------------------------------------------------- grammar

const ElementGrammar eg_any = {"*", nullptr, nullptr};
const ElementGrammar eg_param = {"param", kParamAttrs, nullptr};
const ElementGrammar eg_explanation = {"explanation", nullptr, nullptr};
namespace {
// The order sets the slot numbers in a formal error node: param is 0, explanation is 1.
const ElementGrammar* const kErrorChildren[] = {&eg_param, &eg_explanation,
                                                nullptr};
}  // namespace
const ElementGrammar eg_error = {"error", kErrorAttrs, kErrorChildren};

int ElementGrammar::attribute_count() const {
  int n = 0;
  if (attributes != nullptr) {
    while (attributes[n] != nullptr) ++n;
  }
  return n;
}

int ElementGrammar::child_count() const {
  int n = 0;
  if (children != nullptr) {
    while (children[n] != nullptr) ++n;
  }
  return n;
}

int ElementGrammar::attribute_index(std::string_view attr) const {
  if (attributes == nullptr) return -1;
  // The first letter first: readers look up every attribute they meet.
  const char first = attr.empty() ? '\0' : attr.front();
  for (int i = 0; attributes[i] != nullptr; ++i) {
    if (attributes[i][0] == first && attr == attributes[i]) return i;
  }
  return -1;
}

bool ElementGrammar::is_wildcard() const {
  return name != nullptr && std::strcmp(name, "*") == 0;
}

void write_xml_declaration(OutTape& tape) { tape.puts(kXmlDeclaration); }

// ---------------------------------------------------------------- tree

ElementTree::ElementTree(const ElementGrammar& grammar, ElementTree* parent)
    : m_name(grammar.name != nullptr ? grammar.name : ""),
      m_grammar(&grammar),
      m_parent(parent) {
  // A formal node gets its full number of attributes and slots here and keeps it, since
  // setAttributes ignores unknown names and addChild discards unknown children. Index i therefore
  // stays the grammar's index i. The node holds pointers to the grammar and its entries, not
  // copies, so the grammar must outlive the tree.
  m_attrs.resize(static_cast<size_t>(grammar.attribute_count()));
  int children = grammar.child_count();
  m_slots.resize(static_cast<size_t>(children));
  for (int i = 0; i < children; ++i) {
    const ElementGrammar* entry = grammar.children[i];
    m_slots[i].name = entry->name != nullptr ? entry->name : "";
    m_slots[i].grammar = entry;
  }
}

ElementTree::ElementTree(std::string_view name, ElementTree* parent)
    : m_name(name), m_grammar(nullptr), m_parent(parent) {}

// Clears each chain with a loop, where destroying the first sibling directly would recurse through
// m_next. What remains is one level of recursion per level of the tree, as each deleted node
// clears its own slots.
ElementTree::~ElementTree() {
  for (Slot& slot : m_slots) clear_chain(slot.first);
}

// Unlinks the siblings one by one, so that a chain of any length is freed
// without a recursion per sibling.
void ElementTree::clear_chain(std::unique_ptr<ElementTree>& first) {
  while (first) {
    std::unique_ptr<ElementTree> rest = std::move(first->m_next);
    first = std::move(rest);
  }
}

const ElementTree::Slot& ElementTree::slot_at(int slot,
                                              const char* function) const {
  if (slot < 0 || slot >= childCount()) bounds_failure(function);
  return m_slots[static_cast<size_t>(slot)];
}

ElementTree::Slot& ElementTree::slot_at(int slot, const char* function) {
  if (slot < 0 || slot >= childCount()) bounds_failure(function);
  return m_slots[static_cast<size_t>(slot)];
}

void ElementTree::check_attr(int index, const char* function) const {
  if (index < 0 || index >= attributeCount()) bounds_failure(function);
}

const char* ElementTree::attributeName(int index) const {
  check_attr(index, "ElementTree::attributeName");
  if (m_grammar != nullptr) return m_grammar->attributes[index];
  // Informal nodes keep their names in m_attrnames, in step with m_attrs; setAttributes appends to
  // both together.
  return m_attrnames[static_cast<size_t>(index)].c_str();
}

const char* ElementTree::attribute(int index) const {
  check_attr(index, "ElementTree::attribute");
  const auto& value = m_attrs[static_cast<size_t>(index)];
  // NULL means the attribute is absent, "" that it is present and empty. The pointer leads into
  // the stored string, so setting this attribute again ends it, and so may setAttributes on an
  // informal node, where appending can move the strings.
  return value ? value->c_str() : nullptr;
}

int ElementTree::attributeIndex(std::string_view attr) const {
  if (m_grammar != nullptr) return m_grammar->attribute_index(attr);
  for (size_t i = 0; i < m_attrnames.size(); ++i) {
    if (m_attrnames[i] == attr) return static_cast<int>(i);
  }
  return -1;
}

const char* ElementTree::attribute(std::string_view attr) const {
  int index = attributeIndex(attr);
  return index < 0 ? nullptr : attribute(index);
}

void ElementTree::setAttribute(int index, const char* text) {
  check_attr(index, "ElementTree::setAttribute");
  if (text == nullptr) {
    m_attrs[static_cast<size_t>(index)].reset();
  } else {
    m_attrs[static_cast<size_t>(index)] = std::string(text);
  }
}

void ElementTree::setAttribute(int index, std::string_view text) {
  check_attr(index, "ElementTree::setAttribute");
  m_attrs[static_cast<size_t>(index)] = std::string(text);
}

void ElementTree::setAttributes(const char* const* pairs) {
  if (pairs == nullptr) return;
  for (int i = 0; pairs[i] != nullptr; i += 2) {
    const char* name = pairs[i];
    const char* value = pairs[i + 1];
    if (value == nullptr) {
      DEMAND_IN("ElementTree::setAttributes", value != nullptr,
                "attribute name without a value");
    }
    if (m_grammar == nullptr) {
      // Appended without a lookup: a name given twice is stored twice, and attributeIndex finds
      // the first. A formal node keeps the last value instead.
      m_attrnames.emplace_back(name);
      m_attrs.emplace_back(std::string(value));
    } else {
      int index = m_grammar->attribute_index(name);
      // Names the grammar lacks are dropped without a message. Attributes that are not among the
      // pairs keep the values they had.
      if (index >= 0) m_attrs[static_cast<size_t>(index)] = std::string(value);
    }
  }
}

const char* ElementTree::childName(int slot) const {
  return slot_at(slot, "ElementTree::childName").name.c_str();
}

ElementTree* ElementTree::child(int slot) const {
  return slot_at(slot, "ElementTree::child").first.get();
}

ElementTree* ElementTree::child(const ElementTree* tree, int slot) {
  return tree == nullptr ? nullptr : tree->child(slot);
}

int ElementTree::childLength(int slot) const {
  int n = 0;
  // Walks the whole sibling chain, so the cost grows with the number of children in the slot.
  for (const ElementTree* p = child(slot); p != nullptr; p = p->next()) ++n;
  return n;
}

// The first match in slot order wins, and a "*" slot matches any name. With the slots a, *, b the
// name "b" gives slot 1, so a named entry placed after "*" is not reached.
int ElementTree::childSlot(std::string_view name) const {
  for (size_t i = 0; i < m_slots.size(); ++i) {
    if (m_slots[i].name == name || m_slots[i].name == "*") {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The result may be the wildcard entry itself. NULL means that no slot takes the name;
// TreeElementHandler then still builds the child, as an informal node, and addChild discards it
// when the element ends.
const ElementGrammar* ElementTree::wantsChild(std::string_view name) const {
  if (m_grammar == nullptr) {
    demand_failed(__FILE__, "ElementTree::wantsChild", __DATE__, __LINE__, "",
                  "no grammar for informal trees");
  }
  int slot = childSlot(name);
  return slot < 0 ? nullptr : m_slots[static_cast<size_t>(slot)].grammar;
}

void ElementTree::addChild(std::unique_ptr<ElementTree> node) {
  if (!node) return;
  int index = childSlot(node->m_name);
  if (index < 0) {
    if (m_grammar != nullptr) {
      std::string line = "Discarding unexpected element <" + node->m_name +
                         ">\n";
      log_or_stderr(line);
      return;  // node dies here
    }
    // An informal node gains a slot for each new name, in order of first appearance. Children are
    // thus grouped by name: reading a, b, a and emitting the node gives a, a, b.
    Slot slot;
    slot.name = node->m_name;
    m_slots.push_back(std::move(slot));
    index = childCount() - 1;
  }
  // The reference is taken after the push_back above, which may move the slots to new storage.
  Slot& slot = m_slots[static_cast<size_t>(index)];
  node->m_parent = this;
  ElementTree* raw = node.get();
  if (slot.last == nullptr) {
    slot.first = std::move(node);
  } else {
    slot.last->m_next = std::move(node);
  }
  // Keeping the last node makes an append cost the same however long the chain is. The node is
  // expected to come alone: it becomes the last one itself, whereas setChild follows a chain to
  // its end.
  slot.last = raw;
}

void ElementTree::setChild(int index, std::unique_ptr<ElementTree> node) {
  Slot& slot = slot_at(index, "ElementTree::setChild");
  clear_chain(slot.first);
  // clear_chain frees the nodes but does not know slot.last, which addChild uses to tell an empty
  // slot from a filled one. It is reset before the early return, so that a NULL node leaves the
  // slot properly empty.
  slot.last = nullptr;
  if (!node) return;
  node->m_parent = this;
  // A node that comes with siblings brings its whole chain.
  ElementTree* last = node.get();
  while (last->m_next) {
    last->m_next->m_parent = this;
    last = last->m_next.get();
  }
  slot.first = std::move(node);
  slot.last = last;
}

void ElementTree::deleteChildren(int index) {
  Slot& slot = slot_at(index, "ElementTree::deleteChildren");
  clear_chain(slot.first);
  slot.last = nullptr;
}

ElementTree* ElementTree::getOrCreateChild(int index) {
  DEMAND_IN("ElementTree::getOrCreateChild", m_grammar != nullptr,
            "no grammar for informal trees");
  Slot& slot = slot_at(index, "ElementTree::getOrCreateChild");
  // An existing child is returned whatever the slot's grammar is, the first one when there are
  // several. Only creating a child needs a named grammar, because a wildcard entry gives no name
  // for the new node.
  if (!slot.first) {
    DEMAND_IN("ElementTree::getOrCreateChild",
              slot.grammar != nullptr && !slot.grammar->is_wildcard(),
              "no grammar for the child slot");
    slot.first = std::make_unique<ElementTree>(*slot.grammar, this);
    slot.last = slot.first.get();
  }
  return slot.first.get();
}

// NULL removes the text, while "" stores an empty one. equals tells the two apart; emit writes
// them alike.
void ElementTree::setText(const char* text) {
  if (text == nullptr) {
    m_text.reset();
  } else {
    m_text = std::string(text);
  }
}

void ElementTree::setText(std::string_view text) { m_text = std::string(text); }

std::optional<std::string> ElementTree::takeText() {
  std::optional<std::string> text = std::move(m_text);
  // Moving from an optional leaves it holding a moved-from string, so without the reset the node
  // would still count as having a text.
  m_text.reset();
  return text;
}

std::optional<std::string> ElementTree::takeText8bit() {
  std::optional<std::string> text = takeText();
  if (!text) return std::nullopt;
  return utf8_to_latin1(*text);
}

void ElementTree::dropBlankText(bool subtree) {
  if (m_text && all_white(*m_text)) m_text.reset();
  if (!subtree) return;
  for (Slot& slot : m_slots) {
    for (ElementTree* p = slot.first.get(); p != nullptr; p = p->next()) {
      p->dropBlankText(true);
    }
  }
}

// Bit i of a mask asks for attribute i or for at least one child in slot i. An attrmask of 5 asks
// for attributes 0 and 2: with three attributes 5 >> 3 is 0 and passes, with two 5 >> 2 is 1 and
// the demand fails. An attribute that is present but empty satisfies its bit. An informal node
// passes with any masks.
bool ElementTree::validate(std::uint64_t attrmask,
                           std::uint64_t childmask) const {
  if (m_grammar == nullptr) return true;
  int nattrs = attributeCount();
  int nslots = childCount();
  if (nattrs == 0) {
    DEMAND_IN("ElementTree::validate", attrmask == 0, "");
  } else if (nattrs < 64) {
    DEMAND_IN("ElementTree::validate", (attrmask >> nattrs) == 0,
              "attribute mask beyond the grammar");
  }
  if (nslots == 0) {
    DEMAND_IN("ElementTree::validate", childmask == 0, "");
  } else if (nslots < 64) {
    DEMAND_IN("ElementTree::validate", (childmask >> nslots) == 0,
              "child mask beyond the grammar");
  }
  for (int i = 0; i < nattrs && i < 64; ++i) {
    if ((attrmask & BIT(i)) != 0 && !m_attrs[static_cast<size_t>(i)]) {
      return false;
    }
  }
  for (int i = 0; i < nslots && i < 64; ++i) {
    if ((childmask & BIT(i)) != 0 && !m_slots[static_cast<size_t>(i)].first) {
      return false;
    }
  }
  return true;
}

bool ElementTree::equals(const ElementTree* other) const {
  if (other == nullptr) return false;
  // Grammars are compared by address, so nodes of two separate grammars with the same content
  // differ. For informal nodes the order counts too: a="1" b="2" does not equal b="2" a="1".
  if (m_grammar != other->m_grammar || m_name != other->m_name) return false;
  if (m_attrs != other->m_attrs) return false;
  if (m_grammar == nullptr && m_attrnames != other->m_attrnames) return false;
  if (m_text != other->m_text) return false;
  // Informal nodes can differ in their number of slots. Going to the larger number treats a slot
  // that is missing on one side like an empty one, such as deleteChildren leaves behind.
  size_t n = std::max(m_slots.size(), other->m_slots.size());
  for (size_t i = 0; i < n; ++i) {
    const ElementTree* a = i < m_slots.size() ? m_slots[i].first.get()
                                              : nullptr;
    const ElementTree* b = i < other->m_slots.size()
                               ? other->m_slots[i].first.get()
                               : nullptr;
    while (a != nullptr && b != nullptr) {
      if (!a->equals(b)) return false;
      a = a->next();
      b = b->next();
    }
    if (a != nullptr || b != nullptr) return false;
  }
  return true;
}

void ElementTree::emitAttrs(OutTape& tape) const {
  for (int i = 0; i < attributeCount(); ++i) {
    const auto& value = m_attrs[static_cast<size_t>(i)];
    // Absent attributes are left out; an empty value is still written, as name="".
    if (!value) continue;
    const char* name = attributeName(i);
    DEMAND_IN("ElementTree::emitAttrs", name != nullptr, "");
    write_attribute(tape, name, *value);
  }
}

// Writes all children before the text, so the original place of text among children is not kept:
// "x<b/>" inside an element comes out as "<b/>x". A negative indent stays negative on the way down
// and switches off line breaks and blanks for the whole subtree. With indent 0, an element a with
// a child b and the text t gives "<a>\n <b/>\nt</a>\n".
void ElementTree::emit(OutTape& tape, int indent) const {
  const bool lines = indent >= 0;
  const int inner = lines ? indent + 1 : indent;
  put_blanks(tape, indent);
  tape.putc('<');
  tape.puts(m_name);
  emitAttrs(tape);
  bool open = false;  // whether ">" closed the start tag
  bool children = false;
  for (const Slot& slot : m_slots) {
    for (const ElementTree* p = slot.first.get(); p != nullptr; p = p->next()) {
      if (!open) {
        tape.putc('>');
        if (lines) tape.putc('\n');
        open = true;
      }
      children = true;
      p->emit(tape, inner);
    }
  }
  // An empty text is treated as none, so a node without children ends in "/>" either way.
  if (m_text && !m_text->empty()) {
    if (!open) {
      tape.putc('>');
      open = true;
    }
    tape.putxmlutf8(*m_text, XmlPlace::text);
  }
  if (!open) {
    tape.puts("/>");
  } else {
    // Only after children: in an element with text alone, these blanks would become part of the
    // text when it is read again.
    if (children) put_blanks(tape, indent);
    tape.puts("</");
    tape.puts(m_name);
    tape.putc('>');
  }
  if (lines) tape.putc('\n');
}

// ---------------------------------------------------------------- writer

ElementItem::ElementItem(Key key, const char* text)
    : m_kind(Kind::kText), m_key(key) {
  // NULL leaves the text empty, and the writer omits empty text items, so a missing value can be
  // passed without a check.
  if (text != nullptr) m_text = text;
}

ElementItem::ElementItem(Key key, std::string_view text)
    : m_kind(Kind::kText), m_key(key), m_text(text) {}

ElementItem ElementItem::integer(Key key, long long value) {
  ElementItem item(Kind::kInteger, key);
  item.m_number = value;
  return item;
}

ElementItem ElementItem::boolean(Key key, bool value) {
  ElementItem item(Kind::kBoolean, key);
  // Shares m_number with integers and times; the writer puts it out as "1" or "0".
  item.m_number = value ? 1 : 0;
  return item;
}

ElementItem ElementItem::time(Key key, UTCtime value) {
  ElementItem item(Kind::kTime, key);
  item.m_number = value.value();
  return item;
}

// The key 0 is a filler here and in newline(): the writer deals with both kinds before it looks at
// a key, so they also work for a grammar without attributes.
ElementItem ElementItem::line_break() { return ElementItem(Kind::kBreak, 0); }

ElementItem ElementItem::newline() { return ElementItem(Kind::kNewline, 0); }

struct ElementItemWriter {
  // Writes the attributes of the items; true when the list ended with
  // ElementItem::newline(). Line breaks are written only in start tags.
  static bool write(OutTape& tape, const ElementGrammar& grammar,
                    ElementItems items, bool start_tag) {
    for (const ElementItem& item : items) {
      using Kind = ElementItem::Kind;
      // Ends the list at once, so items placed after newline() are not written.
      if (item.m_kind == Kind::kNewline) return true;
      if (item.m_kind == Kind::kBreak) {
        if (start_tag) tape.puts("\n  ");
        continue;
      }
      const char* name = item.m_key.m_literal;
      // A literal name is written without consulting the grammar; an index must lie within the
      // grammar's attributes.
      if (name == nullptr) {
        int index = item.m_key.m_index;
        if (index < 0 || index >= grammar.attribute_count()) {
          demand_failed(__FILE__, "write_element", __DATE__, __LINE__, "",
                        "attribute index outside the grammar");
        }
        name = grammar.attributes[index];
      }
      switch (item.m_kind) {
        case Kind::kText:
          // Only empty texts are omitted. Integers and booleans are written even when 0.
          if (!item.m_text.empty()) write_attribute(tape, name, item.m_text);
          break;
        case Kind::kInteger:
        case Kind::kBoolean:
          write_attribute(tape, name, std::to_string(item.m_number));
          break;
        case Kind::kTime:
          // The temporary UTCtime lives until the call returns, so a text that points into it
          // would still be valid while it is written.
          write_attribute(tape, name, UTCtime(item.m_number).get_str());
          break;
        default:
          break;
      }
    }
    return false;
  }
};

// Only the value is escaped; the name goes out as it is and must already be a valid attribute
// name.
void write_attribute(OutTape& tape, std::string_view name,
                     std::string_view value) {
  tape.putc(' ');
  tape.puts(name);
  tape.puts("=\"");
  tape.putxmlutf8(value, XmlPlace::attribute);
  tape.putc('"');
}

void write_element(OutTape& tape, const ElementGrammar& grammar,
                   const char* text, ElementItems items) {
  tape.putc('<');
  tape.puts(grammar.name);
  // The result is not needed, because the line ends with '\n' in any case; a newline() item here
  // merely cuts the list short. With eg_param, position 1 and the text "x" the output is <param
  // pos="1">x</param> and a line end.
  ElementItemWriter::write(tape, grammar, items, false);
  if (text != nullptr && *text != '\0') {
    tape.putc('>');
    tape.putxmlutf8(text, XmlPlace::text);
    tape.puts("</");
    tape.puts(grammar.name);
    tape.putc('>');
  } else {
    tape.puts("/>");
  }
  tape.putc('\n');
}

// Leaves the element open even without text, so a matching write_end_tag has to follow. The line
// end that newline() asks for comes after the text, not directly after the tag.
void write_start_tag(OutTape& tape, const ElementGrammar& grammar,
                     const char* text, ElementItems items) {
  tape.putc('<');
  tape.puts(grammar.name);
  bool newline = ElementItemWriter::write(tape, grammar, items, true);
  tape.putc('>');
  if (text != nullptr && *text != '\0') tape.putxmlutf8(text, XmlPlace::text);
  if (newline) tape.putc('\n');
}

void write_end_tag(OutTape& tape, const ElementGrammar& grammar) {
  tape.puts("</");
  tape.puts(grammar.name);
  tape.puts(">\n");
}

// ---------------------------------------------------------------- reading

namespace {

// The nameless root above a document element of one kind. Made once per
// document grammar and kept for the life of the process, because the trees
// that load_element_tree returns point to it.
const ElementGrammar& document_root_grammar(const ElementGrammar& document) {
  // grammar.children points into the same object, so a Root must not move once filled; holding it
  // by unique_ptr keeps its address fixed while the map grows.
  struct Root {
    const ElementGrammar* children[2];
    ElementGrammar grammar;
  };
  static std::mutex mutex;
  // The map is deliberately not deleted, so trees still alive during process exit keep a valid
  // grammar. The lock covers both lookup and creation, which lets threads load trees at the same
  // time.
  static auto* roots = new std::map<const ElementGrammar*, std::unique_ptr<Root>>;
  std::lock_guard<std::mutex> lock(mutex);
  // The key is the grammar's address, and the first lookup inserts an empty pointer that is filled
  // below. The document grammar must live as long as the process.
  std::unique_ptr<Root>& root = (*roots)[&document];
  if (!root) {
    root = std::make_unique<Root>();
    root->children[0] = &document;
    root->children[1] = nullptr;
    root->grammar = ElementGrammar{"", nullptr, root->children};
  }
  return root->grammar;
}

}  // namespace

namespace {

// The result is the nameless root, with the document element in slot 0. An element of another name
// has no slot and is discarded by addChild, so a non-NULL result may still have no child. Handing
// over the root moves ownership but not the node, so the parent links of its children stay valid.
// When the session fails, the partial tree dies with the handler.
std::unique_ptr<ElementTree> read_tree(const ElementGrammar& grammar,
                                       TransIO& io) {
  TreeElementHandler root("", &document_root_grammar(grammar), nullptr);
  Transaction session(io);
  if (!session.go(root)) return nullptr;
  return root.takeTree();
}

}  // namespace

std::unique_ptr<ElementTree> load_element_tree(const ElementGrammar& grammar,
                                               std::string_view name,
                                               std::string_view folder) {
  // An empty folder (a folder setting left blank) takes the name as it is.
  std::string path =
      folder.empty() ? std::string(name) : make_fullpath(folder, name);
  // C file functions stop at the first NUL, so a name such as "a\0b" would open the file "a". It
  // is refused as an invalid argument instead.
  if (path.find('\0') != std::string::npos) {
    set_error(make_windows_error(path, EINVAL));
    return nullptr;
  }
  std::FILE* file = open_regular_file(path);
  if (file == nullptr) {
    // errno is saved first, since later calls may change it. A file that does not exist gives NULL
    // without setting an error, which lets the caller treat it as merely absent.
    int err = errno;
    if (err != ENOENT) set_error(make_windows_error(path, err));
    return nullptr;
  }
  // Declared before io and so destroyed after it: the file is still open while io is being torn
  // down.
  FileCloser closer(file);
  FileTransIO io(file, nullptr, path);
  return read_tree(grammar, io);
}

std::unique_ptr<ElementTree> read_element_tree(const ElementGrammar& grammar,
                                               std::string_view bytes) {
  StringTransIO io(bytes);
  return read_tree(grammar, io);
}

// ------------------------------------------------- server error elements

namespace {

// A malformed error element is a malformed answer: reported, never a
// failed demand, since the element comes from the server.
[[noreturn]] void malformed_error_element(const char* why) {
  std::string line = "core: malformed server error element - ";
  line += why;
  line += '\n';
  // The reason is logged because the exception carries only the general code.
  log_or_stderr(line);
  throw client_error(kErrNoDescription);
}

// from_chars accepts neither leading white space nor a plus sign, so both are removed by hand. "
// +7 " gives 7; "7x" fails because parsing stops before the end, and a number too large for an int
// fails through ec. out may have been written even when the result is false ("7x" leaves 7), so
// use it only on true.
bool parse_int(const char* text, int& out) {
  if (text == nullptr) return false;
  const char* end = text + std::strlen(text);
  while (text < end && is_xml_white(*text)) ++text;
  while (end > text && is_xml_white(end[-1])) --end;
  if (text < end && *text == '+') ++text;
  auto [ptr, ec] = std::from_chars(text, end, out);
  return ec == std::errc() && ptr == end && text != end;
}

}  // namespace

// Looks up children by name, so formal and informal error elements both work. The delegated
// constructor has already completed when the body runs, so a throw from here still destroys the
// object in full.
ErrorContext::ErrorContext(const ElementTree& error_element)
    : ErrorContext(Quiet{}) {
  int code = 0;
  if (!parse_int(error_element.attribute(std::string_view("code")), code)) {
    malformed_error_element("no valid code");
  }
  m_code = code;
  if (const char* text = error_element.text()) m_server_text = text;

  int explanation = error_element.childSlot("explanation");
  if (explanation >= 0) {
    const ElementTree* last = nullptr;
    // Of several explanations the last one counts; if it has no text, the earlier ones are not
    // used in its place.
    for (const ElementTree* p = error_element.child(explanation); p != nullptr;
         p = p->next()) {
      last = p;
    }
    if (last != nullptr && last->text() != nullptr) {
      m_explanation = last->text();
    }
  }

  int params = error_element.childSlot("param");
  if (params >= 0) {
    int count = error_element.childLength(params);
    // One argument per param element, so positions must run within 1..count, in any order. With
    // two params, position 2 fills m_args[1] and position 3 is malformed. If both say 1, the later
    // one wins and m_args[1] stays without a value.
    m_args.assign(static_cast<size_t>(count), std::nullopt);
    for (const ElementTree* p = error_element.child(params); p != nullptr;
         p = p->next()) {
      int pos = 0;
      if (!parse_int(p->attribute(std::string_view("pos")), pos)) {
        malformed_error_element("param without a position");
      }
      if (pos < 1 || pos > count) {
        malformed_error_element("error parameter out of range");
      }
      if (const char* text = p->text()) {
        m_args[static_cast<size_t>(pos - 1)] = std::string(text);
      } else {
        // Clears what an earlier param with the same position may have stored.
        m_args[static_cast<size_t>(pos - 1)].reset();
      }
    }
  }
  // Comes last, so that the code, texts and arguments are all in place when the record is logged.
  log("creating");
}
