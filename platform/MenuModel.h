// MenuModel: a menu as plain data, so that the code that builds and edits
// menus (greying, copying, filling in lists) runs and is tested without a
// window. `realize` (platform/MenuRealize.h) mirrors a model into a QMenu
// just before it shows.
//
// An item is a command (id > 0), a separator, or a pop-up (an item with a
// sub-model; its id is free for the owner's use, such as the first id of a
// dynamic range). Each item owns its sub-model; moving an item moves its
// sub-menu with it. Copying a model copies its sub-models too.
//
// Threads: a model is plain data; one thread at a time.

#ifndef QUARNEL_PLATFORM_MENUMODEL_H_
#define QUARNEL_PLATFORM_MENUMODEL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MenuModel;

struct MenuItem {
  int id = 0;
  // The owner's value for the item (an account's id, a row's number).
  std::int64_t data = 0;
  // Text as a menu shows it: "&" marks the mnemonic, a tab starts the
  // shortcut column.
  std::string text;
  bool grayed = false;
  bool checked = false;
  bool separator = false;
  std::unique_ptr<MenuModel> sub;

  MenuItem() = default;
  MenuItem(const MenuItem& other);
  MenuItem& operator=(const MenuItem& other);
  MenuItem(MenuItem&&) noexcept = default;
  MenuItem& operator=(MenuItem&&) noexcept = default;
  ~MenuItem();

  static MenuItem Command(int id, std::string text);
  static MenuItem Separator();
  static MenuItem Popup(std::string text, MenuModel sub);

  bool is_popup() const { return sub != nullptr; }
};

class MenuModel {
 public:
  MenuModel() = default;

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  // REQUIRES: pos < size().
  MenuItem& at(std::size_t pos) { return items_.at(pos); }
  const MenuItem& at(std::size_t pos) const { return items_.at(pos); }
  const std::vector<MenuItem>& items() const { return items_; }

  MenuItem& Append(MenuItem item);
  // Inserts in front of pos; pos == size() appends.
  // REQUIRES: pos <= size().
  MenuItem& Insert(std::size_t pos, MenuItem item);
  // REQUIRES: pos < size().
  MenuItem Take(std::size_t pos);
  void Remove(std::size_t pos) { Take(pos); }
  void Clear() { items_.clear(); }

  // Position in this menu of the first command with this id (pop-ups and
  // separators never match); -1 when absent.
  int PositionOf(int id) const;
  // The first command with this id here or in any sub-menu, searched in
  // order, depth first; nullptr when absent.
  MenuItem* FindCommand(int id);
  const MenuItem* FindCommand(int id) const;

 private:
  std::vector<MenuItem> items_;
};

#endif  // QUARNEL_PLATFORM_MENUMODEL_H_
