/*
 * Turns a viewer file into typed definitions that can be looked up by value type or by name.
 * Loading parses the file into an element tree, wraps the elements that have a type and indexes
 * their names. A definition works out its type, flags and numbers once, but fetches its texts from
 * its element on demand, so the tree must outlive the definitions.
 */
#include "client/ccore/VSpec.h"

#include <charconv>
#include <climits>

#include "client/ccore/TVal.h"
#include "core/tls.h"

namespace {

// The position of a name here is its va_viewer_* index: "align" in fourth place is va_viewer_align
// = 3. Reordering the names without changing the constants would make the getters read the wrong
// attribute.
const char* const kViewerAttrs[] = {"class",   "type",   "format",
                                    "align",   "description", "name",
                                    "default", "sample", "drawempty",
                                    nullptr};
const char* const kStripAttrs[] = {"pic", "back", "min", "max", "range",
                                   nullptr};
const char* const kCellAttrs[] = {"pic", "back", "npics", nullptr};

// Positions are the ve_viewer_* slots in the same way: get_strip() asks for slot 1, which is
// eg_strip.
const ElementGrammar* const kViewerChildren[] = {&eg_text, &eg_strip,
                                                 &eg_cell, nullptr};
const ElementGrammar* const kViewersChildren[] = {&eg_viewer, nullptr};

// "Set when present and not beginning with 0" and its kin.
bool flag_of(const char* text, bool when_missing) {
  if (text == nullptr) return when_missing;
  // Just the first character counts: "0" and "01" give false, while "1", "no" and "" give true.
  return text[0] != '0';
}

// The leading decimal integer of a text, as atoi reads it; 0 when there is
// none, clamped to int.
int leading_int(const char* text) {
  std::string_view s = text;
  while (!s.empty() && is_white(s.front())) s.remove_prefix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  long long v = 0;
  // from_chars accepts a minus sign but neither white space nor a plus sign, hence the stripping
  // above. It stops at the first non-digit, so "12px" gives 12. On overflow it leaves v unchanged,
  // so the sign is then taken from the text.
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec == std::errc::result_out_of_range)
    return (!s.empty() && s.front() == '-') ? INT_MIN : INT_MAX;
  if (r.ec != std::errc()) return 0;
  // 3000000000 fits long long but not int, and becomes INT_MAX.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

int typecode_ignoring_case(const char* name) {
  for (int code = 0; code < kTypeCodeCount; ++code)
    if (str_iequal(name, typename_from_typecode(code))) return code;
  return tc_void;
}

}  // namespace

const ElementGrammar eg_text = {"text", nullptr, nullptr};
const ElementGrammar eg_strip = {"strip", kStripAttrs, nullptr};
const ElementGrammar eg_cell = {"cell", kCellAttrs, nullptr};
const ElementGrammar eg_viewer = {"viewer", kViewerAttrs, kViewerChildren};
const ElementGrammar eg_viewers = {"viewers", nullptr, kViewersChildren};

// ---------------------------------------------------------------- VSpec

VSpec::VSpec(const ElementTree& element)
    : m_element(element),
      m_type(typecode_ignoring_case(element.attribute(va_viewer_type))),
      m_default(flag_of(element.attribute(va_viewer_default), false)),
      m_sample(flag_of(element.attribute(va_viewer_sample), true)),
      m_align(0),
      m_drawempty(1) {
  DEMAND(element.is_a(eg_viewer));
  if (const char* d = element.attribute(va_viewer_drawempty))
    m_drawempty = leading_int(d);
  int align = 0;
  if (alignment_names().lookup(element.attribute(va_viewer_align), align))
    m_align = align;
}

const char* VSpec::get_class() const {
  return m_element.attribute(va_viewer_class);
}
const char* VSpec::get_format() const {
  return m_element.attribute(va_viewer_format);
}
const char* VSpec::get_name() const {
  return m_element.attribute(va_viewer_name);
}
const char* VSpec::get_description() const {
  const char* d = m_element.attribute(va_viewer_description);
  return (d && *d) ? d : get_format();
}
const ElementTree* VSpec::get_strip() const {
  return m_element.child(ve_viewer_strip);
}
const ElementTree* VSpec::get_cell() const {
  return m_element.child(ve_viewer_cell);
}
const char* VSpec::type_name() const { return typename_from_typecode(m_type); }

// ---------------------------------------------------------------- VSpecSet

VSpecSet::VSpecSet() = default;
// Members are destroyed in reverse order of declaration, so here too m_specs goes before m_tree.
VSpecSet::~VSpecSet() = default;

void VSpecSet::clear() {
  // The definitions point into the tree: they go first.
  m_specs.clear_and_delete();
  m_names.clear();
  m_tree.reset();
}

bool VSpecSet::load(std::string_view filename, std::string_view folder) {
  clear();
  m_tree = load_element_tree(eg_viewers, filename, folder);
  const ElementTree* root = ElementTree::child(m_tree.get(), 0);
  if (root == nullptr) {
    if (m_tree) {
      thread_log() << "ccore: no viewer definitions in '" << filename
                   << "'\n";
    }
    return false;
  }
  for (const ElementTree* v = root->child(0); v != nullptr; v = v->next()) {
    if (v->attribute(va_viewer_type) == nullptr) continue;
    // The index counts kept definitions, not elements: if the second of three viewers has no type,
    // the third gets index 1.
    const int index = m_specs.add(new VSpec(*v));
    const char* name = v->attribute(va_viewer_name);
    if (name && *name) m_names[name] = index;
  }
  return true;
}

int VSpecSet::find_by_type(int typecode) const {
  int first = -1;
  for (int i = 0; i < m_specs.size(); ++i) {
    const VSpec* s = m_specs.get(i);
    if (s->type() != typecode) continue;
    if (s->is_default()) return i;
    // With the types int, string, string and the last flagged default, a search for string notes 1
    // here but returns 2; without the flag it returns 1.
    if (first < 0) first = i;
  }
  return first;
}

const VSpec* VSpecSet::find_by_name(NullableText name) const {
  if (name.is_null() || name.view().empty()) return nullptr;
  const auto it = m_names.find(name.view());
  return it == m_names.end() ? nullptr : m_specs.get(it->second);
}

VSpecSet& vspec_registry() {
  static VSpecSet registry;
  return registry;
}
