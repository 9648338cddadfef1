/*
 * Turns a saved grid view into XML elements and back. On the way out, each record entry becomes an
 * element under a new grid, sort, focus or options element, and each of these four then replaces
 * its namesake in the view. On the way in, elements are looked up by name, so trees with and
 * without a grammar take the same path, and attribute values are defaulted or clamped as they are
 * read. Writing empties the record of its owned style and viewers, while reading leaves it
 * pointing into the tree it was read from.
 */
#include "client/kd/grid/model/GridDefinition.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "client/ccore/VSpec.h"
#include "core/ErrorContext.h"
#include "core/tls.h"
#include "core/utils.h"

namespace {

// The position of a name here is its attribute index, so the order must match the va_vield_
// constants in the header: "width" stands at 2, as va_vield_width says. The same holds for the
// attribute lists below and, for kGridChildren, the ve_grid_ slots.
const char* const kVieldAttrNames[] = {"source", "type", "width", "cluster",
                                       "lock",   "hide", "rule",  nullptr};
const char* const kClusterAttrs[] = {"tag", nullptr};
const char* const kSortbyAttrs[] = {"source", "order", "param", nullptr};
const char* const kOptionsAttrs[] = {"cluster", "struck", "fit", nullptr};
const char* const kStyleAttrs[] = {"name", "description", "inherit", nullptr};

const ElementGrammar* const kVieldChildren[] = {&eg_viewer, nullptr};
const ElementGrammar* const kVieldList[] = {&eg_vield, nullptr};
const ElementGrammar* const kClusterList[] = {&eg_cluster, nullptr};
const ElementGrammar* const kSortChildren[] = {&eg_sortby, nullptr};
const ElementGrammar* const kAnyChildren[] = {&eg_any, nullptr};
const ElementGrammar* const kGridChildren[] = {&eg_grid_style, &eg_shown,
                                               &eg_hidden, &eg_clusters,
                                               nullptr};

}  // namespace

// The style's own grammar lives with the style box on the Qt side; here
// its values are carried as they stand and handed to the host.
const ElementGrammar eg_grid_style = {"style", kStyleAttrs, kAnyChildren};
// A const at namespace scope is private to its source file unless declared extern first; the
// header's declarations are what let other files link to these grammars.
const ElementGrammar eg_vield = {"vield", kVieldAttrNames, kVieldChildren};
const ElementGrammar eg_shown = {"shown", nullptr, kVieldList};
const ElementGrammar eg_hidden = {"hidden", nullptr, kVieldList};
const ElementGrammar eg_cluster = {"cluster", kClusterAttrs, nullptr};
const ElementGrammar eg_clusters = {"clusters", nullptr, kClusterList};
const ElementGrammar eg_grid = {"grid", nullptr, kGridChildren};
const ElementGrammar eg_sortby = {"sortby", kSortbyAttrs, nullptr};
const ElementGrammar eg_sort = {"sort", nullptr, kSortChildren};
const ElementGrammar eg_focus = {"focus", nullptr, nullptr};
const ElementGrammar eg_options = {"options", kOptionsAttrs, nullptr};

const ElementGrammar* const kGridViewChildren[] = {&eg_grid, &eg_sort,
                                                   &eg_focus, &eg_options,
                                                   nullptr};

namespace {

// Decimal as atoi reads it (leading blanks, sign, digits), clamped to int;
// 0 for NULL or no digits.
int read_decimal(const char* text) {
  if (text == nullptr) return 0;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (end == text) return 0;
  // strtoll itself stops at the long long limits, so even a number too long for 64 bits arrives
  // here with the right sign and is clamped: "99999999999" gives INT_MAX. Trailing text is
  // ignored, so "12px" gives 12.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// The attribute by name, for formal and informal nodes alike.
const char* attr(const ElementTree& tree, const char* name) {
  return tree.attribute(std::string_view(name));
}

// Children named `name`, in order, from the slot that holds them (a
// wildcard slot may hold others too).
std::vector<const ElementTree*> children(const ElementTree& tree,
                                         const char* name) {
  std::vector<const ElementTree*> out;
  const int slot = tree.childSlot(name);
  if (slot < 0) return out;
  for (const ElementTree* p = tree.child(slot); p != nullptr; p = p->next())
    if (std::strcmp(p->name(), name) == 0) out.push_back(p);
  return out;
}

// The last child of that name (a later one replaces an earlier one).
const ElementTree* last_child(const ElementTree& tree, const char* name) {
  std::vector<const ElementTree*> all = children(tree, name);
  return all.empty() ? nullptr : all.back();
}

// An informal copy of a subtree.
std::unique_ptr<ElementTree> copy_tree(const ElementTree& from) {
  // Built by name without a grammar, so attributes and children are taken over whatever they are
  // called. Attributes without a value are left out, and the children follow in the source's slot
  // order, each copied recursively.
  auto to = std::make_unique<ElementTree>(std::string_view(from.name()));
  std::vector<const char*> pairs;
  for (int i = 0; i < from.attributeCount(); ++i) {
    if (from.attribute(i) == nullptr) continue;
    pairs.push_back(from.attributeName(i));
    pairs.push_back(from.attribute(i));
  }
  pairs.push_back(nullptr);
  to->setAttributes(pairs.data());
  if (from.text() != nullptr) to->setText(from.text());
  for (int slot = 0; slot < from.childCount(); ++slot)
    for (const ElementTree* c = from.child(slot); c != nullptr; c = c->next())
      to->addChild(copy_tree(*c));
  return to;
}

// Makes node the view's only child of its name. A slot of its own is simply overwritten; without
// one, or in a wildcard slot, the node is appended. With window, grid and sort in a wildcard slot,
// putting a new grid leaves window, sort, grid.
void put_child(ElementTree& view, std::unique_ptr<ElementTree> node) {
  const int slot = view.childSlot(node->name());
  if (slot >= 0 && std::strcmp(view.childName(slot), "*") != 0) {
    view.setChild(slot, std::move(node));
    return;
  }
  // A slot that takes any element holds others too: drop only the old
  // ones of this name, so that saving again does not pile them up. The
  // others are kept as copies (the trees have no way to unlink one node).
  if (slot >= 0 && !children(view, node->name()).empty()) {
    // The copies must be made before the slot is emptied, as the originals go with it. Pointers
    // into the old siblings, not just into the replaced element, must not be used afterwards.
    std::vector<std::unique_ptr<ElementTree>> kept;
    for (const ElementTree* p = view.child(slot); p != nullptr; p = p->next())
      if (std::strcmp(p->name(), node->name()) != 0) kept.push_back(copy_tree(*p));
    view.setChild(slot, nullptr);
    for (auto& k : kept) view.addChild(std::move(k));
  }
  view.addChild(std::move(node));
}

}  // namespace

std::unique_ptr<ElementTree> MakeVieldElement(GridVieldDef& vield) {
  auto e = std::make_unique<ElementTree>(eg_vield);
  e->setAttribute(va_vield_source, std::string_view(vield.source));
  e->setAttribute(va_vield_type, std::string_view(vield.type));
  e->setAttribute(va_vield_width, vield.width);
  // A mode number without a name is written as "none", so the attribute is always present.
  const char* mode = cluster_mode_names().name_of(vield.cluster);
  e->setAttribute(va_vield_cluster, mode != nullptr ? mode : "none");
  e->setAttribute(va_vield_lock, vield.lock ? "1" : "0");
  e->setAttribute(va_vield_rule, vield.rule);
  if (vield.viewer) e->setChild(ve_vield_viewer, std::move(vield.viewer));
  return e;
}

// Only the owned style and viewers are written; style_in and viewer_in are not looked at. A record
// that was just read must therefore be given elements of its own before it is written, or these
// parts are missing from the result.
void WriteGridDefinition(GridDefinition& definition, ElementTree& view) {
  auto grid = std::make_unique<ElementTree>(eg_grid);
  if (definition.style) grid->setChild(ve_grid_style, std::move(definition.style));
  // Created even when there are no vields, so the saved grid always has its three lists.
  ElementTree* shown = grid->getOrCreateChild(ve_grid_shown);
  for (GridVieldDef& v : definition.shown) shown->addChild(MakeVieldElement(v));
  ElementTree* hidden = grid->getOrCreateChild(ve_grid_hidden);
  for (GridVieldDef& v : definition.hidden) hidden->addChild(MakeVieldElement(v));
  ElementTree* clusters = grid->getOrCreateChild(ve_grid_clusters);
  for (const std::string& label : definition.closed) {
    auto c = std::make_unique<ElementTree>(eg_cluster);
    c->setAttribute(va_cluster_tag, std::string_view(label));
    clusters->addChild(std::move(c));
  }
  put_child(view, std::move(grid));

  // Written even when nothing is sorted: reading it back sets has_sort with an empty list, which
  // differs from a view that has no sort element at all.
  auto sort = std::make_unique<ElementTree>(eg_sort);
  for (const GridSortDef& s : definition.sort) {
    auto e = std::make_unique<ElementTree>(eg_sortby);
    e->setAttribute(va_sortby_source, std::string_view(s.source));
    e->setAttribute(va_sortby_order, s.order);
    e->setAttribute(va_sortby_param, s.param);
    sort->addChild(std::move(e));
  }
  put_child(view, std::move(sort));
  put_child(view, std::make_unique<ElementTree>(eg_focus));

  auto options = std::make_unique<ElementTree>(eg_options);
  options->setAttribute(va_options_cluster, definition.cluster ? "1" : "0");
  options->setAttribute(va_options_struck, definition.struck ? "1" : "0");
  options->setAttribute(va_options_fit, definition.fit ? "1" : "0");
  put_child(view, std::move(options));
}

GridVieldDef ReadVieldElement(const ElementTree& e) {
  GridVieldDef v;
  if (const char* s = attr(e, "source")) v.source = s;
  if (const char* t = attr(e, "type")) v.type = t;
  const char* rule = attr(e, "rule");
  // Only a missing rule reads 1; one that is present but has no digits reads 0.
  v.rule = rule != nullptr ? read_decimal(rule) : 1;
  v.width = read_decimal(attr(e, "width"));
  if (v.width < 0) v.width = 0;
  // 10000 is kept and 10001 becomes 100. A number too big for int was clamped to INT_MAX before,
  // so it ends up here too.
  if (v.width > kMaxSavedWidth) v.width = kWidthReplacement;
  v.lock = read_decimal(attr(e, "lock")) != 0;
  int mode = 0;
  // The mode is used only when the lookup succeeds; otherwise the result is 0 whatever the lookup
  // left in it.
  v.cluster = cluster_mode_names().lookup(attr(e, "cluster"), mode) ? mode : 0;
  v.viewer_in = last_child(e, "viewer");
  return v;
}

bool ReadGridDefinition(const ElementTree& view, GridDefinition& out) {
  // Clears what an earlier read left, since the lists below are only appended to.
  out = GridDefinition();
  const ElementTree* grid = last_child(view, "grid");
  if (grid == nullptr) return false;
  // An informal element is accepted by its name alone; a formal one must also have this grid's
  // grammar, as another grammar may use the same name.
  if (grid->formal() && !grid->is_a(eg_grid)) {
    thread_log() << "kd: " << "grid definition: <" << grid->name()
                 << "> is not a grid element\n";
    return false;
  }
  out.style_in = last_child(*grid, "style");
  for (const char* list : {"shown", "hidden"}) {
    // The first letter tells the two lists apart. Repeated lists of one name are joined in order,
    // whereas for style, sort and options the last element counts.
    auto& target = list[0] == 's' ? out.shown : out.hidden;
    for (const ElementTree* l : children(*grid, list))
      for (const ElementTree* v : children(*l, "vield"))
        target.push_back(ReadVieldElement(*v));
  }
  for (const ElementTree* l : children(*grid, "clusters"))
    for (const ElementTree* c : children(*l, "cluster"))
      if (const char* tag = attr(*c, "tag")) out.closed.emplace_back(tag);

  if (const ElementTree* sort = last_child(view, "sort")) {
    out.has_sort = true;
    for (const ElementTree* s : children(*sort, "sortby")) {
      const char* source = attr(*s, "source");
      const char* order = attr(*s, "order");
      const char* param = attr(*s, "param");
      // The null test of source must come before its first character is read. One bad entry is
      // skipped and the rest keep their order.
      if (source == nullptr || order == nullptr || param == nullptr ||
          *source == '\0') {
        expect(false, "Incomplete field in imported sort specification");
        continue;
      }
      out.sort.push_back({source, read_decimal(order), read_decimal(param)});
    }
  }
  if (const ElementTree* options = last_child(view, "options")) {
    const char* cluster = attr(*options, "cluster");
    const char* struck = attr(*options, "struck");
    const char* fit = attr(*options, "fit");
    // Only the first character counts: "0" is off, and "1" or even an empty value is on. A missing
    // attribute leaves cluster off but struck and fit on.
    out.cluster = cluster != nullptr && cluster[0] != '0';
    out.struck = struck == nullptr || struck[0] != '0';
    out.fit = fit == nullptr || fit[0] != '0';
  } else {
    // The same result as an options element without attributes, and the same as the record's
    // initial values; keep the three in step.
    out.cluster = false;
    out.struck = true;
    out.fit = true;
  }
  return true;
}
