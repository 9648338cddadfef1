// GridDefinition.h: the saved form of a grid's view: its display style
// changes, shown and hidden columns (vields), closed groups, sort order and
// two options, as XML elements inside the view element that the document
// keeps for each of its views.
//
// The view element ("lastview" of the view-state file) gets four children
// from the grid: "grid" (children "style", "shown", "hidden", "clusters"),
// "sort" ("sortby" children), an empty "focus" and "options". A document
// that reads the file may use these grammars (kGridViewChildren) or read
// the children as informal trees: ReadGridDefinition reads either, by
// name, and checks the whole element before the grid is touched.
//
// This file is the grid's side without a grid: GridDefinition is the
// parsed record, WriteGridDefinition and ReadGridDefinition turn it into
// elements and back. CKDGrid maps its state onto the record.
//
// Ownership: a read record points into the element it was read from (the
// style and viewer elements), so it must not outlive it. A record to be
// written owns the elements it carries.
//
// Threads: the user-interface thread only (logging goes to the calling
// thread's log).

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDDEFINITION_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDDEFINITION_H_

#include <memory>
#include <string>
#include <vector>

#include "core/ElementTree.h"

extern const ElementGrammar eg_grid;
extern const ElementGrammar eg_grid_style;
extern const ElementGrammar eg_shown;
extern const ElementGrammar eg_hidden;
extern const ElementGrammar eg_clusters;
extern const ElementGrammar eg_cluster;
extern const ElementGrammar eg_sort;
extern const ElementGrammar eg_sortby;
extern const ElementGrammar eg_focus;
extern const ElementGrammar eg_options;
extern const ElementGrammar eg_vield;

// The grid's children of a view element in slot order, after the
// document's "window" (slot 0): grid 1, sort 2, focus 3, options 4.
// NULL-terminated.
extern const ElementGrammar* const kGridViewChildren[];

constexpr int va_vield_source = 0;
constexpr int va_vield_type = 1;
constexpr int va_vield_width = 2;
constexpr int va_vield_cluster = 3;
constexpr int va_vield_lock = 4;
constexpr int va_vield_hide = 5;
constexpr int va_vield_rule = 6;
constexpr int ve_vield_viewer = 0;

constexpr int ve_grid_style = 0;
constexpr int ve_grid_shown = 1;
constexpr int ve_grid_hidden = 2;
constexpr int ve_grid_clusters = 3;

constexpr int va_cluster_tag = 0;
constexpr int va_sortby_source = 0;
constexpr int va_sortby_order = 1;
constexpr int va_sortby_param = 2;
constexpr int va_options_cluster = 0;
constexpr int va_options_struck = 1;
constexpr int va_options_fit = 2;

// Widths above this come back as kWidthReplacement: a damaged file must
// not make a column wider than any screen.
inline constexpr int kMaxSavedWidth = 10000;
inline constexpr int kWidthReplacement = 100;

// One saved vield.
struct GridVieldDef {
  std::string source;  // the document's column key
  std::string type;    // the value type name; "" when absent
  int width = 0;       // pixels; 0 not measured
  int cluster = 0;     // ClusterMode
  bool lock = false;
  int rule = 1;
  // Written: owned viewer definition ("viewer" element), may be null.
  std::unique_ptr<ElementTree> viewer;
  // Read: the "viewer" child of the element read, NULL when none.
  const ElementTree* viewer_in = nullptr;
};

struct GridSortDef {
  std::string source;
  int order = 1;  // 1 ascending, -1 descending
  int param = 0;
};

struct GridDefinition {
  // Written: the display style element, may be null. Read: the "style"
  // child as found (formal or informal), NULL when none.
  std::unique_ptr<ElementTree> style;
  const ElementTree* style_in = nullptr;
  std::vector<GridVieldDef> shown;
  std::vector<GridVieldDef> hidden;
  std::vector<std::string> closed;  // labels of closed groups
  bool has_sort = false;            // a "sort" element was there
  std::vector<GridSortDef> sort;
  bool cluster = false;  // grouping lines
  bool struck = true;    // struck rows shown
  // The widths follow the window; off once the user gave a column its
  // width, so that the saved widths come back as they were.
  bool fit = true;
};

// The "vield" element of one saved vield; the viewer moves into it.
std::unique_ptr<ElementTree> MakeVieldElement(GridVieldDef& vield);

// Puts the grid's four children into the view element, replacing those it
// had; the style and viewers move out of the record. A formal view
// element takes them in its slots, an informal one gets them appended
// after any old ones of those names are dropped.
void WriteGridDefinition(GridDefinition& definition, ElementTree& view);

// Reads the grid's children of the view element. False when it has no
// "grid" child or that child is not a grid (logged); the record is then
// unspecified. Damaged parts are mended, never refused: a "sortby"
// without all three attributes or with an empty source is skipped and
// logged, a negative width reads 0, one above kMaxSavedWidth reads
// kWidthReplacement, an unknown cluster mode reads 0, a missing rule 1;
// without "options" grouping lines are off and struck rows shown.
bool ReadGridDefinition(const ElementTree& view, GridDefinition& out);

// The "vield" element read alone (as ReadGridDefinition reads each).
GridVieldDef ReadVieldElement(const ElementTree& vield);

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDDEFINITION_H_
