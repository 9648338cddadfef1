// Arbitrary bytes through a reading session that builds a tree, then the
// tree written back. What the writer makes must read again, and on one
// line as the same tree, up to what reading changes by design: a CR LF or a
// lone CR in a text becomes LF, and a newline right after a child is
// dropped.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/ElementHandler.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/Transaction.h"
#include "core/tls.h"

namespace {

// Keeps the document element's tree, whatever its name.
class AnyRoot : public EHroot {
 public:
  std::unique_ptr<ElementHandler> createChild(const char* name) override {
    return createDocumentHandler(name);
  }
  std::unique_ptr<ElementHandler> createDocumentHandler(
      const char* name) override {
    auto doc = std::make_unique<TreeElementHandler>(name, nullptr, nullptr);
    m_doc = doc.get();
    return doc;
  }
  const char* rootName() const override { return ""; }
  void endChild(std::unique_ptr<ElementHandler> child,
                const char* name) override {
    if (child.get() == m_doc) tree = m_doc->takeTree();
    EHroot::endChild(std::move(child), name);
  }
  std::unique_ptr<ElementTree> tree;

 private:
  TreeElementHandler* m_doc = nullptr;
};

std::unique_ptr<ElementTree> read_tree(const char* bytes, std::size_t n) {
  StrTape in;
  in.putsome(bytes, n);
  TapeTransIO io(&in, nullptr);
  AnyRoot root;
  Transaction session(io);
  if (!session.go(root)) return nullptr;
  return std::move(root.tree);
}

// Texts as a second reading gives them back.
void normalize(ElementTree& node) {
  if (const char* text = node.text()) {
    // As an XML reader ends lines: CR LF and a lone CR become one LF.
    std::string t;
    for (const char* p = text; *p != '\0'; ++p) {
      if (*p != '\r') {
        t += *p;
      } else if (p[1] != '\n') {
        t += '\n';
      }
    }
    bool children = false;
    for (int i = 0; i < node.childCount(); ++i) {
      if (node.child(i) != nullptr) children = true;
    }
    if (children) t.erase(0, t.find_first_not_of('\n'));
    if (t.empty()) {
      node.setText(nullptr);
    } else {
      node.setText(std::string_view(t));
    }
  }
  for (int i = 0; i < node.childCount(); ++i) {
    for (ElementTree* c = node.child(i); c != nullptr; c = c->next()) {
      normalize(*c);
    }
  }
}

std::string write_tree(const ElementTree& tree, int indent) {
  StrTape out;
  write_xml_declaration(out);
  tree.emit(out, indent);
  return out.take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const bool registered = [] {
    begin_tls(std::make_unique<Tls>());
    return true;
  }();
  (void)registered;

  std::unique_ptr<ElementTree> tree =
      read_tree(reinterpret_cast<const char*>(data), size);
  if (tree) {
    // Indented output adds blank text, so it is only required to read.
    std::string indented = write_tree(*tree, 0);
    if (!read_tree(indented.data(), indented.size())) std::abort();

    // On one line, the newline after a child is the only text that the
    // reader drops; a tree read back from one-line output is stable.
    std::string line = write_tree(*tree, -1);
    std::unique_ptr<ElementTree> again = read_tree(line.data(), line.size());
    if (!again) std::abort();
    normalize(*tree);
    normalize(*again);
    if (!again->equals(tree.get())) std::abort();
  }
  clear_errors();
  return 0;
}
