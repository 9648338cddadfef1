// VSpec.h: viewer definitions, read from the viewer file "viewers-%s.xml".
//
// A VSpec names one way to show the values of one type: the viewer kind
// ("class": void, raw, text, seq, strip, cell), the maker's format, the
// alignment, the pictures of image viewers, a description for menus and a
// name by which lists and saved views refer to it. The grid makes its value
// viewers from them. VSpecSet is the registry of the definitions of one
// loaded file; the process has one (vspec_registry()), empty until loaded.
//
// Ownership: a VSpecSet owns the element tree of its file and the VSpecs
// made from it; a VSpec reads its texts from its element on demand, so a
// VSpec pointer and the texts it answers stay valid until the registry is
// loaded again or destroyed.
//
// Threads: the registry is loaded at start-up and then read on the
// user-interface thread only.
#ifndef QUARNEL_CCORE_VSPEC_H_
#define QUARNEL_CCORE_VSPEC_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/ElementTree.h"
#include "core/IndArray.h"
#include "core/utils.h"

// Grammar of the viewer file and of "viewer" elements elsewhere (the saved
// grid definition uses the same element).
extern const ElementGrammar eg_viewers;
extern const ElementGrammar eg_viewer;
extern const ElementGrammar eg_text;
extern const ElementGrammar eg_strip;
extern const ElementGrammar eg_cell;

constexpr int va_viewer_class = 0;
constexpr int va_viewer_type = 1;
constexpr int va_viewer_format = 2;
constexpr int va_viewer_align = 3;
constexpr int va_viewer_description = 4;
constexpr int va_viewer_name = 5;
constexpr int va_viewer_default = 6;
constexpr int va_viewer_sample = 7;
constexpr int va_viewer_drawempty = 8;
// Child slots of "viewer".
constexpr int ve_viewer_text = 0;
constexpr int ve_viewer_strip = 1;
constexpr int ve_viewer_cell = 2;

constexpr int va_strip_pic = 0;
constexpr int va_strip_back = 1;
constexpr int va_strip_min = 2;
constexpr int va_strip_max = 3;
constexpr int va_strip_range = 4;

constexpr int va_cell_pic = 0;
constexpr int va_cell_back = 1;
constexpr int va_cell_npics = 2;

class VSpec {
 public:
  // Reads type, flags, alignment and draw-empty value from a "viewer"
  // element. The type name is matched without regard to case (an unknown
  // one gives tc_void).
  // REQUIRES: element is formal (eg_viewer) and outlives the VSpec.
  explicit VSpec(const ElementTree& element);
  VSpec(const VSpec&) = delete;
  VSpec& operator=(const VSpec&) = delete;

  const ElementTree& element() const { return m_element; }

  // Attribute texts; NULL when absent.
  const char* get_class() const;
  const char* get_format() const;
  const char* get_name() const;
  // The description, or the format when the description is absent or "".
  const char* get_description() const;
  // The "strip" or "cell" child; NULL when there is none.
  const ElementTree* get_strip() const;
  const ElementTree* get_cell() const;

  int type() const { return m_type; }
  // The canonical name of the type.
  const char* type_name() const;
  bool is_default() const { return m_default; }
  bool sample() const { return m_sample; }
  // 0 none (the viewer keeps its own), 1 left, 2 center, 4 right.
  int align() const { return m_align; }
  int drawempty() const { return m_drawempty; }

 private:
  const ElementTree& m_element;
  int m_type;
  bool m_default;
  bool m_sample;
  int m_align;
  int m_drawempty;
};

QUARNEL_ARRAY_ELEMENT(VSpec);

class VSpecSet {
 public:
  VSpecSet();
  ~VSpecSet();
  VSpecSet(const VSpecSet&) = delete;
  VSpecSet& operator=(const VSpecSet&) = delete;

  // Reads the viewer file name in folder (a name with a folder part is
  // taken as it is). The old definitions go in every case; afterwards the
  // registry holds the file's definitions in file order, those without a
  // "type" dropped. False when the file is missing, unreadable or not a
  // viewer file (a read or parse error is then on the thread's stack).
  // REQUIRES: the calling thread has a Tls record.
  bool load(std::string_view filename, std::string_view folder = ".");

  int size() const { return m_specs.size(); }
  // REQUIRES: 0 <= index < size() ("IndArray subscript out of range").
  const VSpec* get(int index) const { return m_specs.get(index); }
  // The type's definition flagged default, else its first; -1 when none.
  int find_by_type(int typecode) const;
  // NULL for NULL, "" or an unknown name; of two with one name, the later.
  const VSpec* find_by_name(NullableText name) const;

 private:
  void clear();

  std::unique_ptr<ElementTree> m_tree;
  std::map<std::string, int, std::less<>> m_names;
  OwningIndArray<VSpec> m_specs;
};

// The process's one registry.
VSpecSet& vspec_registry();

#endif  // QUARNEL_CCORE_VSPEC_H_
