// Element handlers: the objects a reading session (core/Transaction.h)
// routes the parser's events to, one per open element.
//
// Each handler decides what handler its children get (createChild).
// Readers derive their own handlers ("EH" plus the element name); the
// generic ones here build element trees (TreeElementHandler), skip whole
// subtrees (UnknownElementHandler) or check the document element and
// recognise an HTML page where XML was expected (EHroot).
//
// Ownership: a handler made by createChild belongs to the session while
// its element is open, then to its parent's endChild (the base deletes it).
// The root handler given to Transaction::go stays the caller's.
//
// Errors: a handler that finds the content wrong calls
// transaction()->cancel(error), or throws client_error, which the session
// turns into a cancel. Names and texts are UTF-8 as the parser gives them.
//
// Threads: a handler lives on the thread of its session.

#ifndef QUARNEL_CORE_ELEMENTHANDLER_H_
#define QUARNEL_CORE_ELEMENTHANDLER_H_

#include <memory>
#include <string>
#include <string_view>

#include "core/ElementTree.h"

class Transaction;

class ElementHandler {
 public:
  // helper, when given, names the attributes for findAttribute.
  explicit ElementHandler(const ElementGrammar* helper = nullptr);
  virtual ~ElementHandler();
  ElementHandler(const ElementHandler&) = delete;
  ElementHandler& operator=(const ElementHandler&) = delete;

  // The element began; attrs are name/value pairs ended by a NULL name.
  // Base: nothing.
  virtual void startThisElement(const char* name, const char* const* attrs);
  // The handler for a child element. Base: a plain ElementHandler, which
  // collects its text and ignores it. A nullptr result skips the subtree.
  virtual std::unique_ptr<ElementHandler> createChild(const char* name);
  // A child element ended. Base: deletes the child's handler and drops one
  // newline at the start of the text that follows.
  virtual void endChild(std::unique_ptr<ElementHandler> child,
                        const char* name);
  // Character data. Base: appends it to text() (less that one newline).
  virtual void characters(const char* bytes, int length);
  // The element ended. name is NULL for the session's root handler, which
  // gets this call when the whole input has been read. Base: nothing.
  virtual void endThisElement(const char* name);
  // The session was cancelled (or failed) while the element was open; the
  // handler is deleted afterwards unless it is the root. Base: nothing.
  virtual void abort();

  // Leaves: a child element that this handler reads itself, without a
  // handler of its own, for parents of very many small children (a list's
  // value acts), where a handler per child costs more than the child.
  // True when the handler takes the child as a leaf: its text then comes
  // whole with endLeaf. Should an element begin inside the leaf, the leaf
  // turns into a handled child first (promoteLeaf), so that what the
  // handler sees is as without leaves. Base: false.
  virtual bool startLeaf(const char* name, const char* const* attrs);
  // The handler that reads the open leaf on from here, its text so far
  // given. REQUIRES: startLeaf took the leaf (base: a demand failure).
  virtual std::unique_ptr<ElementHandler> promoteLeaf(std::string text);
  // The leaf ended; then the handler counts as after a child, as with
  // endChild. REQUIRES: startLeaf took the leaf.
  virtual void endLeaf(std::string_view text);

  // The value of the pair named exactly name; NULL when none.
  static const char* getAttribute(const char* const* attrs,
                                  std::string_view name);
  // getAttribute of the helper grammar's attribute at index.
  // REQUIRES: a helper grammar (demand failure "attribute lookup without
  // helper grammar") and an index within its attributes.
  const char* findAttribute(const char* const* attrs, int index) const;

  // The session the handler runs in; NULL before it is handed to one.
  Transaction* transaction() const { return m_transaction; }
  const ElementGrammar* helperGrammar() const { return m_helper; }
  // The text collected so far.
  const std::string& text() const { return m_text; }
  // The collected text, handed over; the handler keeps none.
  std::string takeText();

 protected:
  // Ready to handle another element as if new: no text, no child met, no
  // session. For parents that keep one child handler for many elements.
  void reuse();
  // The text collected so far becomes text (a leaf's, promoted).
  void setText(std::string text) { m_text = std::move(text); }

 private:
  friend class Transaction;

  Transaction* m_transaction = nullptr;
  const ElementGrammar* m_helper;
  std::string m_text;
  bool m_after_child = false;
};

// Builds an element tree of its element and everything inside it.
class TreeElementHandler : public ElementHandler {
 public:
  // A formal node of grammar when given (a "*" entry counts as none), else
  // an informal node named name. The node's parent is parent's node.
  TreeElementHandler(const char* name, const ElementGrammar* grammar,
                     TreeElementHandler* parent);
  // Deletes a node that was not taken.
  ~TreeElementHandler() override;

  // The attributes go to the node (ElementTree::setAttributes).
  void startThisElement(const char* name, const char* const* attrs) override;
  // Another TreeElementHandler: formal when the node's grammar has a named
  // entry for the child, informal otherwise.
  std::unique_ptr<ElementHandler> createChild(const char* name) override;
  // A child TreeElementHandler's tree is added to this node
  // (ElementTree::addChild); then the base behaviour.
  void endChild(std::unique_ptr<ElementHandler> child,
                const char* name) override;
  // The collected text becomes the node's text (none when empty); then
  // finished().
  void endThisElement(const char* name) override;

  // The node is complete. Base: nothing.
  virtual void finished();

  // The node; NULL once taken.
  ElementTree* tree() const { return m_tree.get(); }
  // Hands over the node.
  std::unique_ptr<ElementTree> takeTree();
  TreeElementHandler* parentHandler() const { return m_parent; }
  bool formal() const { return m_formal; }

 private:
  std::unique_ptr<ElementTree> m_tree;
  TreeElementHandler* m_parent;
  bool m_formal;
};

// Skips an element and its whole subtree.
class UnknownElementHandler : public ElementHandler {
 public:
  UnknownElementHandler() = default;
  std::unique_ptr<ElementHandler> createChild(const char* name) override;
  void characters(const char* bytes, int length) override;
};

// The session's pseudo-root: checks the document element's name.
class EHroot : public ElementHandler {
 public:
  EHroot() = default;

  // The document handler when name is rootName() exactly. Otherwise cancels
  // the session, with error 3 when name is "HTML" in any case, else with
  // error 2 (expected name, name found), and skips the element.
  std::unique_ptr<ElementHandler> createChild(const char* name) override;
  // Text outside the document element is ignored.
  void characters(const char* bytes, int length) override;

  // The handler of the document element.
  virtual std::unique_ptr<ElementHandler> createDocumentHandler(
      const char* name) = 0;
  // The expected name of the document element.
  virtual const char* rootName() const = 0;
};

#endif  // QUARNEL_CORE_ELEMENTHANDLER_H_
