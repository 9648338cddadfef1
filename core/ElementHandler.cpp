/*
 * Supplies the default element handler, which gathers text and ignores structure, and the handlers
 * built on it: one that builds a tree node for its element, one that skips a subtree and one that
 * checks the document element. A parent makes the child's handler in createChild and gets it back
 * in endChild once the child has ended; tree handlers pass their node up at that point. The base
 * endChild also sets the flag that the next characters call reads, so an override has to call it
 * to keep the newline rule.
 */
#include "core/ElementHandler.h"

#include <cstring>
#include <utility>

#include "core/ErrorContext.h"
#include "core/Transaction.h"

// ---------------------------------------------------------------- base

ElementHandler::ElementHandler(const ElementGrammar* helper)
    : m_helper(helper) {}

ElementHandler::~ElementHandler() = default;

void ElementHandler::startThisElement(const char*, const char* const*) {}

std::unique_ptr<ElementHandler> ElementHandler::createChild(const char*) {
  return std::make_unique<ElementHandler>();
}

void ElementHandler::endChild(std::unique_ptr<ElementHandler> child,
                              const char*) {
  child.reset();
  m_after_child = true;
}

void ElementHandler::characters(const char* bytes, int length) {
  // An empty piece returns before the flag is looked at, so the newline after a child is still
  // dropped when it comes with a later piece.
  if (length <= 0) return;
  // The first non-empty piece uses up the flag, whatever it starts with: after a child, "\n\nab"
  // is stored as "\nab", while " \n" is stored whole.
  if (m_after_child) {
    m_after_child = false;
    if (bytes[0] == '\n') {
      ++bytes;
      --length;
    }
  }
  m_text.append(bytes, static_cast<size_t>(length));
}

void ElementHandler::endThisElement(const char*) {}

void ElementHandler::abort() {}

bool ElementHandler::startLeaf(const char*, const char* const*) { return false; }

// A derived handler that returns true from startLeaf must override this and endLeaf as well; the
// base versions of both are demand failures.
std::unique_ptr<ElementHandler> ElementHandler::promoteLeaf(std::string) {
  demand_failed(__FILE__, "ElementHandler::promoteLeaf", __DATE__, __LINE__, "",
                "no leaf taken");
}

void ElementHandler::endLeaf(std::string_view) {
  demand_failed(__FILE__, "ElementHandler::endLeaf", __DATE__, __LINE__, "",
                "no leaf taken");
}

const char* ElementHandler::getAttribute(const char* const* attrs,
                                         std::string_view name) {
  if (attrs == nullptr) return nullptr;
  // Steps from name to name, so a value equal to the wanted name is not mistaken for one: in {"a",
  // "b", "b", "c", NULL} the name "b" gives "c".
  for (int i = 0; attrs[i] != nullptr; i += 2) {
    if (name == attrs[i]) return attrs[i + 1];
  }
  return nullptr;
}

const char* ElementHandler::findAttribute(const char* const* attrs,
                                          int index) const {
  if (m_helper == nullptr) {
    demand_failed(__FILE__, "ElementHandler::findAttribute", __DATE__,
                  __LINE__, "", "attribute lookup without helper grammar");
  }
  if (index < 0 || index >= m_helper->attribute_count()) {
    demand_failed(__FILE__, "ElementHandler::findAttribute", __DATE__,
                  __LINE__, "", "IndArray subscript out of range");
  }
  return getAttribute(attrs, m_helper->attributes[index]);
}

// The helper grammar stays, so findAttribute works for the next element too.
void ElementHandler::reuse() {
  m_transaction = nullptr;
  m_text.clear();
  m_after_child = false;
}

std::string ElementHandler::takeText() {
  std::string text = std::move(m_text);
  // A moved-from string may still hold something, hence the explicit clear.
  m_text.clear();
  return text;
}

// ---------------------------------------------------------------- trees

namespace {

// Turns a "*" grammar into NULL, because a formal node takes its name from the grammar and would
// be called "*" instead of the element's own name.
const ElementGrammar* named_grammar(const ElementGrammar* grammar) {
  return grammar != nullptr && !grammar->is_wildcard() ? grammar : nullptr;
}

}  // namespace

TreeElementHandler::TreeElementHandler(const char* name,
                                       const ElementGrammar* grammar,
                                       TreeElementHandler* parent)
    : ElementHandler(named_grammar(grammar)),
      m_parent(parent),
      m_formal(named_grammar(grammar) != nullptr) {
  ElementTree* parent_node = parent != nullptr ? parent->tree() : nullptr;
  if (m_formal) {
    m_tree = std::make_unique<ElementTree>(*grammar, parent_node);
  } else {
    m_tree = std::make_unique<ElementTree>(
        std::string_view(name != nullptr ? name : ""), parent_node);
  }
}

TreeElementHandler::~TreeElementHandler() = default;

void TreeElementHandler::startThisElement(const char*,
                                          const char* const* attrs) {
  if (m_tree) m_tree->setAttributes(attrs);
}

std::unique_ptr<ElementHandler> TreeElementHandler::createChild(
    const char* name) {
  const ElementGrammar* grammar = nullptr;
  // wantsChild is a demand failure on a node without a grammar, so formal() is asked first.
  // Children made here below an informal node are therefore informal too.
  if (m_tree && m_tree->formal()) grammar = m_tree->wantsChild(name);
  return std::make_unique<TreeElementHandler>(name, named_grammar(grammar),
                                              this);
}

void TreeElementHandler::endChild(std::unique_ptr<ElementHandler> child,
                                  const char* name) {
  // Handlers of other kinds add no node, and neither does a child whose tree was already taken,
  // for instance in its finished(). The node must be taken before the base call below, which
  // deletes the child's handler.
  if (auto* tree_child = dynamic_cast<TreeElementHandler*>(child.get())) {
    std::unique_ptr<ElementTree> node = tree_child->takeTree();
    if (node && m_tree) m_tree->addChild(std::move(node));
  }
  ElementHandler::endChild(std::move(child), name);
}

void TreeElementHandler::endThisElement(const char*) {
  if (m_tree) {
    // Text before, between and after the children has been joined into one string: "ab<c/>\nd"
    // gives "abd". The children were added as each of them ended, so finished() sees the whole
    // node.
    std::string collected = takeText();
    if (collected.empty()) {
      m_tree->setText(nullptr);
    } else {
      m_tree->setText(std::string_view(collected));
    }
  }
  finished();
}

void TreeElementHandler::finished() {}

std::unique_ptr<ElementTree> TreeElementHandler::takeTree() {
  return std::move(m_tree);
}

// ---------------------------------------------------------------- skipping

std::unique_ptr<ElementHandler> UnknownElementHandler::createChild(
    const char*) {
  // Returns its own kind, so that text is dropped at any depth; the base would give a handler that
  // stores it.
  return std::make_unique<UnknownElementHandler>();
}

void UnknownElementHandler::characters(const char*, int) {}

// ---------------------------------------------------------------- root

namespace {

bool is_html_name(const char* name) {
  static const char kHtml[] = "html";
  // A name shorter than four letters is not read past its end: its '\0' differs from the letter
  // expected there. "htm" stops at i = 3, and "htmlx" fails the test of name[4].
  for (int i = 0; i < 4; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kHtml[i]) return false;
  }
  return name[4] == '\0';
}

}  // namespace

std::unique_ptr<ElementHandler> EHroot::createChild(const char* name) {
  const char* expected = rootName();
  if (expected != nullptr && std::strcmp(name, expected) == 0) {
    return createDocumentHandler(name);
  }
  if (transaction() != nullptr) {
    if (is_html_name(name)) {
      transaction()->cancel(
          std::make_unique<ErrorContext>(kErrHtmlDocument, 0, nullptr));
    } else {
      const char* args[] = {expected != nullptr ? expected : "", name};
      transaction()->cancel(
          std::make_unique<ErrorContext>(kErrWrongRoot, 2, args));
    }
  }
  // A handler is returned after the cancel as well, so events that still arrive for this element
  // are ignored. Without a session the element is skipped with no report.
  return std::make_unique<UnknownElementHandler>();
}

void EHroot::characters(const char*, int) {}
