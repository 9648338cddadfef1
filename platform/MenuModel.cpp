/*
 * Builds, copies and searches menu trees held as plain data. A MenuModel owns a vector of items
 * and a pop-up item owns a further MenuModel, so copying, moving and searching follow that
 * nesting.
 */
#include "platform/MenuModel.h"

#include <utility>

MenuItem::MenuItem(const MenuItem& other)
    : id(other.id),
      data(other.data),
      text(other.text),
      grayed(other.grayed),
      checked(other.checked),
      separator(other.separator),
      sub(other.sub ? std::make_unique<MenuModel>(*other.sub) : nullptr) {}

MenuItem& MenuItem::operator=(const MenuItem& other) {
  // The copy is complete before anything here is released, so an item can be assigned from one
  // inside its own sub-menu.
  if (this != &other) {
    MenuItem copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Defined here because destroying sub needs the complete MenuModel, which is only declared ahead
// of MenuItem.
MenuItem::~MenuItem() = default;

MenuItem MenuItem::Command(int id, std::string text) {
  MenuItem item;
  item.id = id;
  item.text = std::move(text);
  return item;
}

MenuItem MenuItem::Separator() {
  MenuItem item;
  item.separator = true;
  return item;
}

MenuItem MenuItem::Popup(std::string text, MenuModel sub) {
  MenuItem item;
  item.text = std::move(text);
  item.sub = std::make_unique<MenuModel>(std::move(sub));
  return item;
}

// The reference returned points into the vector; a later Append, Insert or Take can invalidate it.
MenuItem& MenuModel::Append(MenuItem item) {
  items_.push_back(std::move(item));
  return items_.back();
}

MenuItem& MenuModel::Insert(std::size_t pos, MenuItem item) {
  return *items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(pos),
                        std::move(item));
}

MenuItem MenuModel::Take(std::size_t pos) {
  // at throws for a position out of range, before anything is moved or erased.
  MenuItem item = std::move(items_.at(pos));
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos));
  return item;
}

int MenuModel::PositionOf(int id) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const MenuItem& item = items_[i];
    if (!item.separator && !item.is_popup() && item.id == id)
      return static_cast<int>(i);
  }
  return -1;
}

const MenuItem* MenuModel::FindCommand(int id) const {
  for (const MenuItem& item : items_) {
    if (item.is_popup()) {
      // A pop-up's own id is not compared, so an id that a pop-up shares with a command still
      // finds the command.
      if (const MenuItem* found = item.sub->FindCommand(id)) return found;
    } else if (!item.separator && item.id == id) {
      return &item;
    }
  }
  return nullptr;
}

MenuItem* MenuModel::FindCommand(int id) {
  return const_cast<MenuItem*>(std::as_const(*this).FindCommand(id));
}
