// The grid's menus on MenuModel: the column menu with its generated
// submenus (group by, show as, hidden columns, new columns) and the cell
// context menu.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/ccore/TVal.h"
#include "client/ccore/VSpec.h"
#include "client/kd/ui/MenuOps.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/grid/model/GridCommands.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/res/string_ids_gridcmds.h"
#include "core/Config.h"
#include "core/Tape.h"
#include "core/tls.h"
#include "platform/MenuModel.h"

namespace {

constexpr int kStrFlagSort = 230;
constexpr int kStrSortUp = 238;
constexpr int kStrSortDown = 239;
constexpr int kStrClusterModes = 240;
constexpr int kSetHasOriginalText = 16;  // bit 4 of the set's class code

// Lines count from 0. In "a\nb\nc", index 1 skips one newline, so start is 2 and end is 3, which
// gives "b". An index past the last line gives an empty text; a last line without a newline still
// counts.
std::string item_of(const std::string& list, int index) {
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    const size_t nl = list.find('\n', start);
    if (nl == std::string::npos) return "";
    start = nl + 1;
  }
  const size_t end = list.find('\n', start);
  return list.substr(start, end == std::string::npos ? std::string::npos
                                                     : end - start);
}

void fill_dollar(MenuModel& menu, int id, const std::string& text) {
  FillMenuItemText(menu, id, text);
}

// The column menu as the resource lays it out.
MenuModel column_menu() {
  using gcmd::kSortAscending;
  // The single command put into each generated pop-up (group by, show as, hidden, insert) is a
  // placeholder. BuildVieldMenu finds the pop-up by that id, and the fill method removes it before
  // adding the real items, so a pop-up without its placeholder would never be filled.
  MenuModel group_by;
  group_by.Append(MenuItem::Command(gcmd::kGroupByFirst, "Values"));
  MenuModel show_as;
  show_as.Append(MenuItem::Command(gcmd::kOriginallyEntered, "Originally entered"));
  show_as.Append(MenuItem::Command(gcmd::kShowAsFirst, "Text"));
  MenuModel align;
  align.Append(MenuItem::Command(gcmd::kAlignLeft, "Left"));
  align.Append(MenuItem::Command(gcmd::kAlignCenter, "Center"));
  align.Append(MenuItem::Command(gcmd::kAlignRight, "Right"));
  align.Append(MenuItem::Separator());
  align.Append(MenuItem::Command(gcmd::kFit, "Fit column to fully show longest item"));
  align.Append(MenuItem::Command(gcmd::kShrink, "Shrink column to save space"));
  align.Append(MenuItem::Command(gcmd::kLock, "Lock column at current width"));
  MenuModel hidden;
  hidden.Append(MenuItem::Command(gcmd::kShowHiddenFirst, "(hidden)"));
  MenuModel insert;
  insert.Append(MenuItem::Command(gcmd::kInsertColumnFirst, "(kinds)"));

  MenuModel column;
  column.Append(MenuItem::Command(kSortAscending, "Sort ascending $"));
  column.Append(MenuItem::Command(gcmd::kSortDescending, "Sort descending $"));
  column.Append(MenuItem::Popup("Group by...", std::move(group_by)));
  column.Append(MenuItem::Popup("Show as...", std::move(show_as)));
  column.Append(MenuItem::Popup("Align...", std::move(align)));
  column.Append(MenuItem::Separator());
  column.Append(MenuItem::Command(gcmd::kRename, "Rename column..."));
  column.Append(MenuItem::Command(gcmd::kDeleteColumn, "Delete column"));
  column.Append(MenuItem::Separator());
  column.Append(MenuItem::Command(gcmd::kHide, "Hide"));
  column.Append(MenuItem::Popup("Show hidden column", std::move(hidden)));
  column.Append(MenuItem::Separator());
  column.Append(MenuItem::Popup("Insert new column", std::move(insert)));
  return column;
}

// The pop-up of the column menu that holds the command; NULL when none.
MenuModel* popup_holding(MenuModel& menu, int id) {
  // Looks one level down. A search for a placeholder id works until the pop-up's fill method has
  // removed it, so the pop-up must be looked up before it is filled.
  for (size_t i = 0; i < menu.size(); ++i) {
    MenuItem& item = menu.at(i);
    if (item.is_popup() && item.sub->PositionOf(id) >= 0) return item.sub.get();
  }
  return nullptr;
}

// The index of the pop-up's own item in the outer menu, for greying, renaming or removing that
// item; popup_holding gives its contents instead. Gives -1 when no pop-up holds the command.
int popup_position(const MenuModel& menu, int id) {
  for (size_t i = 0; i < menu.size(); ++i) {
    const MenuItem& item = menu.at(i);
    if (item.is_popup() && item.sub->PositionOf(id) >= 0)
      return static_cast<int>(i);
  }
  return -1;
}

// An id that is not in the menu is no error, so the fill methods can call this on a pop-up whose
// placeholder is already gone.
void remove_command(MenuModel& menu, int id) {
  const int at = menu.PositionOf(id);
  if (at >= 0) menu.Remove(static_cast<size_t>(at));
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The text cut to width characters (code points), "..." in the last three.
void cut_example(std::string& text, int width) {
  // There is no room for a character besides the dots at 3 or less, so such a width leaves the
  // text whole.
  if (width <= 3) return;
  size_t chars = 0;
  size_t keep = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so keep lands on
    // the first byte of a character. With width 8, "abcdefghij" has 10 characters, keep becomes 5
    // and the result is "abcde...", 8 characters long. A text of exactly 8 stays as it is.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == static_cast<size_t>(width - 3)) keep = i;
    ++chars;
  }
  if (chars <= static_cast<size_t>(width)) return;
  text = text.substr(0, keep) + "...";
}

}  // namespace

// Finds a value to show as an example: first from the row being edited, then from the first line
// with a value in this column, last from the samples catalog. The result belongs to the document
// or to m_sample, and the next call drops m_sample, so use it before asking again. m_sample_text
// is filled only on the catalog path, which is how FillShowAsMenu knows that there is a source
// text. NULL when nothing is found.
const TVal* CKDGrid::GetSampleValue(int position) {
  m_sample.reset();
  m_sample_text.clear();
  if (position < 0 || position >= VieldCount()) return nullptr;
  const CKDGVield& vield = GetVield(position);
  // A negative field skips the document's cells and goes straight to the catalog.
  if (vield.field >= 0) {
    const int row = LineToRow(m_edit.edit_line());
    if (HasEditor() && row >= 0) {
      if (const TVal* v = m_doc.GetCellValue(row, vield.field)) return v;
    }
    for (int line = 0; line < LineCount(); ++line) {
      const int r = LineToRow(line);
      // A line can stand for no row; such lines have no cell to ask and are passed over.
      if (r < 0) continue;
      if (const TVal* v = m_doc.GetCellValue(r, vield.field)) return v;
    }
  }
  const char* type_name = typename_from_typecode(vield.type);
  if (type_name == nullptr) return nullptr;
  const std::string entry = theSamplesCatalog().Lookup(type_name);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < entry.size()) {
    size_t nl = entry.find('\n', start);
    if (nl == std::string::npos) nl = entry.size();
    // Empty lines are dropped, so "a\n\nb" gives two samples, and a last line without a newline is
    // kept.
    if (nl > start) lines.push_back(entry.substr(start, nl - start));
    start = nl + 1;
  }
  if (lines.empty()) return nullptr;
  // The list is known not to be empty here, so the remainder has a divisor above zero. The pick is
  // random, so the example can differ from one build of the menu to the next.
  m_sample_text = lines[m_host.Random() % lines.size()];
  m_sample = eval_str(m_sample_text, vield.type);
  return m_sample.get();
}

void CKDGrid::FillGroupByMenu(MenuModel& popup, int vield) {
  remove_command(popup, gcmd::kGroupByFirst);
  if (vield < 0 || vield >= VieldCount()) return;
  const CKDGVield& v = GetVield(vield);
  const std::string names = m_host.LoadString(kStrClusterModes);
  int id = gcmd::kGroupByFirst;
  for (int mode : v.GetClusterModes()) {
    if (id > gcmd::kGroupByLast) break;
    MenuItem& item = popup.Append(MenuItem::Command(id++, item_of(names, mode)));
    item.checked = mode == v.cluster_mode;
  }
}

// Offers the registered specs of one type, with an example made from a sample value where the spec
// allows it. The type must be common to the whole selection, which BuildVieldMenu checks before
// calling.
void CKDGrid::FillShowAsMenu(MenuModel& popup, int type) {
  std::vector<int> selected;
  int v = 0;
  for (bool ok = m_sel.columns().first(v); ok; ok = m_sel.columns().next(v))
    if (v >= 0 && v < VieldCount()) selected.push_back(v);
  if (m_table != nullptr && (m_table->class_code() & kSetHasOriginalText)) {
    if (MenuItem* item = popup.FindCommand(gcmd::kOriginallyEntered)) {
      // Starts checked when something is selected, and one column whose viewer is not raw clears
      // it. The specs below are checked by the same rule, so a mixed selection shows no check
      // mark.
      item->checked = !selected.empty();
      for (int s : selected)
        if (GetVield(s).viewer().kind() != kViewerRaw) item->checked = false;
    }
  } else {
    remove_command(popup, gcmd::kOriginallyEntered);
  }
  remove_command(popup, gcmd::kShowAsFirst);
  m_commands.menu_spec_map().clear();
  int sample_at = selected.empty() ? -1 : selected.front();
  // The anchor column gives the example when it is part of the selection; otherwise the first
  // selected column does. With no column selected there is no sample, and the labels stand alone.
  if (m_sel.anchor_vield() >= 0 && m_sel.columns().test(m_sel.anchor_vield()))
    sample_at = m_sel.anchor_vield();
  const TVal* sample = sample_at >= 0 ? GetSampleValue(sample_at) : nullptr;
  const int width = m_host.Settings().get_int("Settings", "ExampleWidth", 24);
  const VSpecSet& specs = vspec_registry();
  int id = gcmd::kShowAsFirst;
  // Ids advance only for specs that are added, so an id's offset is not the spec's index: if specs
  // 2 and 5 are the first of this type, they get kShowAsFirst and kShowAsFirst + 1. The loop ends
  // when the id range is used up.
  for (int i = 0; i < specs.size() && id <= gcmd::kShowAsLast; ++i) {
    const VSpec* spec = specs.get(i);
    if (spec->type() != type) continue;
    std::string label = spec->get_description() ? spec->get_description() : "";
    if (label.empty() && spec->get_format()) label = spec->get_format();
    // A description (or, lacking one, a format) of "-" keeps a spec out of the menu.
    // BuildInsertColumnMenu follows the same rule.
    if (label == "-") continue;
    std::string text = label;
    if (sample != nullptr && spec->sample()) {
      std::unique_ptr<CKDTValViewer> viewer = CreateViewer(spec);
      std::string example;
      // A catalog sample is passed with the text it was parsed from; a value from the document has
      // no such text, hence the null.
      if (viewer && viewer->MakeText(sample, m_sample_text.empty() ? nullptr
                                                                   : m_sample_text.c_str(),
                                     example)) {
        cut_example(example, width);
        text += "\t" + quoted(example);
      }
    }
    MenuItem& item = popup.Append(MenuItem::Command(id, text));
    item.checked = !selected.empty();
    for (int s : selected)
      if (!GetVield(s).viewer().MatchesDefinition(*spec)) item.checked = false;
    m_commands.menu_spec_map().emplace_back(id, i);
    ++id;
  }
}

// An id is kShowHiddenFirst plus the column's place in m_hidden, so the missing entries are added
// before the loop. Changing the list after the menu is built would make the ids point at other
// columns.
void CKDGrid::FillShowHiddenMenu(MenuModel& popup) {
  remove_command(popup, gcmd::kShowHiddenFirst);
  AddMissingHiddenVields();
  int id = gcmd::kShowHiddenFirst;
  for (const auto& h : m_hidden) {
    if (id > gcmd::kShowHiddenLast) break;
    std::string text;
    // These two columns take their titles from resources; the others ask the document, with a
    // made-up title when the document's is empty.
    if (h->field == kColNewmark) {
      text = m_host.LoadString(IDS_GRID_FLAG_COLUMN);
    } else if (h->field == kColSeq) {
      text = m_host.LoadString(IDS_GRID_ITEM_NUMBER);
    } else {
      text = m_doc.GetColumnTitle(h->field);
      if (text.empty()) text = GetUnnamedColumnTitle(h->field);
    }
    popup.Append(MenuItem::Command(id++, text));
  }
}

// Builds one pop-up per named spec: a command to type a name, a separator, then the names the
// document suggests. Both kinds of command are mapped to the spec's index, but only a suggestion
// has an entry in the name map, which tells the two apart.
void CKDGrid::BuildInsertColumnMenu(MenuModel& popup) {
  remove_command(popup, gcmd::kInsertColumnFirst);
  m_commands.menu_spec_map().clear();
  m_commands.menu_name_map().clear();
  // A negative setting counts as 0, which leaves just the command to enter a name.
  const int limit =
      std::max(0, m_host.Settings().get_int("Settings", "MaxLabelsPerMenu", 12));
  const VSpecSet& specs = vspec_registry();
  int id = gcmd::kInsertColumnFirst;
  for (int i = 0; i < specs.size(); ++i) {
    const VSpec* spec = specs.get(i);
    const char* name = spec->get_name();
    if (name == nullptr || *name == '\0') continue;
    std::string label = spec->get_description() ? spec->get_description() : "";
    if (label.empty() && spec->get_format()) label = spec->get_format();
    if (label == "-") continue;
    // Stops while there is still room for a useful pop-up. If kInsertColumnLast were 100, a kind
    // could start at 98 at the latest, leaving 99 and 100 for two suggestions; the loop below
    // checks the same end.
    if (id >= gcmd::kInsertColumnLast - 1) break;
    std::vector<std::string> names;
    m_doc.GetNameSuggestions(spec->type(), name, names);
    MenuModel kind;
    kind.Append(MenuItem::Command(id, m_host.LoadString(IDS_GRID_ENTER_NAME)));
    m_commands.menu_spec_map().emplace_back(id, i);
    ++id;
    kind.Append(MenuItem::Separator());
    for (int n = 0; n < limit && n < static_cast<int>(names.size()) &&
                    id <= gcmd::kInsertColumnLast;
         ++n) {
      kind.Append(MenuItem::Command(id, quoted(names[static_cast<size_t>(n)])));
      m_commands.menu_spec_map().emplace_back(id, i);
      m_commands.menu_name_map().emplace_back(
          id, names[static_cast<size_t>(n)]);
      ++id;
    }
    popup.Append(MenuItem::Popup(label, std::move(kind)));
  }
}

// Builds the column menu afresh from the current selection: it reduces the selected columns to a
// shared type, alignment and lock, sets the sort texts, greys, fills the generated pop-ups, and
// last removes what the document does not allow. Pop-ups are found through their placeholders, so
// filling comes after lookup.
MenuModel CKDGrid::BuildVieldMenu() {
  thread_log() << "kd: " << "CKDGrid::BuildVieldMenu" << "\n";
  std::vector<int> selected;
  int v = 0;
  for (bool ok = m_sel.columns().first(v); ok; ok = m_sel.columns().next(v)) {
    if (v < 0 || v >= VieldCount()) continue;
    selected.push_back(v);
  }
  // Runs over all columns, not just the selected ones, so marks from an earlier selection are
  // cleared.
  for (int i = 0; i < VieldCount(); ++i)
    GetVield(i).marked = m_sel.columns().test(i);
  int type = 0;
  int align = 0;
  bool locked = false;
  if (!selected.empty()) {
    const CKDGVield& first = GetVield(selected.front());
    type = first.type;
    align = first.viewer().GetAlignment();
    locked = true;
    for (int s : selected) {
      const CKDGVield& x = GetVield(s);
      // A difference drops the type to 0 and it stays there: types 3, 5, 3 give 0 after the second
      // column, and the third differs from 0 as well. Type 0 then leaves the sort texts empty and
      // greys "Show as...".
      if (x.type != type) type = 0;
      if (x.viewer().GetAlignment() != align) align = 0;
      if (!x.lock) locked = false;
    }
  }
  MenuModel menu = column_menu();
  // Sort texts.
  std::string up;
  std::string down;
  // The flag column on its own has its own wording, whatever its type; in a larger selection the
  // shared type decides.
  if (selected.size() == 1 && GetVield(selected.front()).field == kColNewmark) {
    const std::string flag = m_host.LoadString(kStrFlagSort);
    up = item_of(flag, 0);
    down = item_of(flag, 1);
  } else if (type != 0) {
    up = item_of(m_host.LoadString(kStrSortUp), type);
    down = item_of(m_host.LoadString(kStrSortDown), type);
  }
  fill_dollar(menu, gcmd::kSortAscending, up);
  fill_dollar(menu, gcmd::kSortDescending, down);
  // Greying.
  std::vector<int> gray;
  if (selected.empty()) {
    gray = {-1, -2, -3, gcmd::kSortAscending, gcmd::kSortDescending,
            gcmd::kRename, gcmd::kFit, gcmd::kShrink, gcmd::kLock,
            gcmd::kDeleteColumn};
  }
  // One such column among the selected is enough to grey these commands for the whole selection.
  for (int s : selected) {
    const int f = GetVield(s).field;
    if (f == kColSeq)
      gray.insert(gray.end(), {-1, -2, gcmd::kRename, gcmd::kDeleteColumn});
    if (f == kColNewmark)
      gray.insert(gray.end(), {-2, gcmd::kRename, gcmd::kDeleteColumn});
  }
  GrayMenuItems(menu, gray);
  if (MenuModel* group = popup_holding(menu, gcmd::kGroupByFirst)) {
    // Grouping modes belong to a single column, so none or several selected grey the pop-up, and
    // the placeholder inside stays.
    if (selected.size() == 1) {
      FillGroupByMenu(*group, selected.front());
    } else {
      menu.at(static_cast<size_t>(popup_position(menu, gcmd::kGroupByFirst))).grayed = true;
    }
  }
  if (MenuModel* show_as = popup_holding(menu, gcmd::kShowAsFirst)) {
    const int at = popup_position(menu, gcmd::kShowAsFirst);
    if (type != 0) {
      FillShowAsMenu(*show_as, type);
    } else {
      menu.at(static_cast<size_t>(at)).grayed = true;
    }
  }
  if (MenuModel* hidden = popup_holding(menu, gcmd::kShowHiddenFirst))
    FillShowHiddenMenu(*hidden);
  // Taken before BuildInsertColumnMenu removes the placeholder; afterwards a search by this id
  // could fail. The index is used again further down.
  const int insert_at = popup_position(menu, gcmd::kInsertColumnFirst);
  if (insert_at >= 0) {
    MenuItem& insert = menu.at(static_cast<size_t>(insert_at));
    if (selected.empty()) insert.text = m_host.LoadString(IDS_GRID_ADD_NEW_COLUMN);
    BuildInsertColumnMenu(*insert.sub);
  }
  // The size test comes first and guards front() against an empty selection.
  if (MenuItem* rename = menu.FindCommand(gcmd::kRename))
    rename->grayed = selected.size() != 1 ||
                     !m_doc.IsColumnRenamable(GetVield(selected.front()).field);
  // Must come before "Delete column" is removed. That item stands above this pop-up, so removing
  // it first would shift the pop-up from 12 to 11 and insert_at would point past it.
  if (!m_doc.CanAddColumns() && insert_at >= 0)
    menu.Remove(static_cast<size_t>(insert_at));
  if (!m_doc.CanDeleteColumns()) remove_command(menu, gcmd::kDeleteColumn);
  if (MenuItem* lock = menu.FindCommand(gcmd::kLock)) {
    lock->grayed = selected.empty();
    lock->checked = !selected.empty() && locked;
  }
  // The last visible column cannot be hidden, whatever is selected.
  if (MenuItem* hide = menu.FindCommand(gcmd::kHide)) hide->grayed = VieldCount() <= 1;
  if (MenuItem* left = menu.FindCommand(gcmd::kAlignLeft)) left->checked = align == kAlignLeft;
  if (MenuItem* centre = menu.FindCommand(gcmd::kAlignCenter))
    centre->checked = align == kAlignCenter;
  if (MenuItem* right = menu.FindCommand(gcmd::kAlignRight)) right->checked = align == kAlignRight;
  // Waits until the pop-ups are filled, as one may have lost its placeholder and gained nothing.
  // The separator goes last, because removing "Insert new column" leaves one at the end.
  GrayEmptyPopups(menu);
  RemoveTrailingMenuSeparator(menu);
  return menu;
}

// Refreshes the column menu in place, so the caller's pop-up object stays the same. Returns the
// position of the sort command, or -1 when the pop-up is not the column menu. While nothing has
// marked the menu dirty, the old items are kept and the cost of samples and name suggestions is
// saved.
int CKDGrid::UpdateColumnPopup(MenuModel& popup) {
  const int at = popup.PositionOf(gcmd::kSortAscending);
  if (at < 0) return -1;
  if (!m_column_menu_dirty) return at;
  MenuModel fresh = BuildVieldMenu();
  popup.Clear();
  for (size_t i = 0; i < fresh.size(); ++i) popup.Append(std::move(fresh.at(i)));
  m_column_menu_dirty = false;
  return popup.PositionOf(gcmd::kSortAscending);
}

void CKDGrid::BuildCellContextMenu(MenuModel& menu) {
  menu.Clear();
  menu.Append(MenuItem::Command(gcmd::kEditCut, "Cu&t"));
  menu.Append(MenuItem::Command(gcmd::kEditCopy, "&Copy"));
  menu.Append(MenuItem::Command(gcmd::kEditPaste, "&Paste"));
  menu.Append(MenuItem::Separator());
  menu.Append(MenuItem::Command(gcmd::kEditDelete, "&Delete"));
  menu.Append(MenuItem::Command(gcmd::kEditUndelete, "Undelete"));
  menu.Append(MenuItem::Separator());
  menu.Append(MenuItem::Command(gcmd::kEditSelectAll, "Select &All"));
  menu.Append(MenuItem::Command(gcmd::kEditClearSelection, "Clear Selection"));
  std::vector<int> gray;
  // With no rows, columns or cells selected, the editing commands have nothing to act on; the two
  // selection commands stay available.
  if (!m_sel.rows().any() && !m_sel.columns().any() && !m_sel.cells().any())
    gray = {gcmd::kEditCut, gcmd::kEditCopy, gcmd::kEditPaste, gcmd::kEditDelete,
            gcmd::kEditUndelete};
  if (!m_doc.CanEditValues())
    gray.insert(gray.end(), {gcmd::kEditCut, gcmd::kEditCopy, gcmd::kEditPaste});
  // Undelete's state is asked of the command object, so the menu greys it by the same test the
  // command itself uses.
  GridCommandState undelete;
  m_commands.UpdateUndelete(gcmd::kEditUndelete, undelete);
  if (!undelete.enabled) gray.push_back(gcmd::kEditUndelete);
  GrayMenuItems(menu, gray);
}
