// A stand-in for the list's document and grid under the add-column
// dialogs: the columns behind the sequence column (position 0); inserting
// puts a name at a position, Undo takes the newest insert back.
#ifndef QUARNEL_TESTS_KD_DOCS_ADD_COLUMN_SITE_H_
#define QUARNEL_TESTS_KD_DOCS_ADD_COLUMN_SITE_H_

#include <algorithm>
#include <string>
#include <vector>

#include "client/kd/docs/KDAddColumnDlg.h"

// Keeps column names in a vector where index i is position i + 1, and the positions of inserts in
// a second one used as a stack. Tests set the fields to steer the answers.
struct FakeSite : CKDAddColumnSite {
  std::vector<std::string> columns = {"Title", "Due"};  // positions 1, 2
  std::vector<int> inserted;
  // Not moved by inserts; 3 is right behind the two starting columns.
  int insert_position = 3;
  bool undo_works = true;

  std::vector<std::string> GetNameSuggestions(int, const std::string& spec_name) override {
    if (spec_name == "text") return {"Name", "Notes", "Owner"};
    return {"Amount"};
  }
  std::string MakeUniqueColumnName(const std::string& name) override {
    std::string base = name;
    // Drops a trailing number first: "Due 2" becomes "Due", which is taken, so the result is "Due
    // 2" again and not "Due 2 2".
    if (size_t blank = name.rfind(' '); blank != std::string::npos &&
                                        name.find_first_not_of("0123456789", blank + 1) == std::string::npos)
      base = name.substr(0, blank);
    std::string unique = base;
    for (int n = 2; std::find(columns.begin(), columns.end(), unique) != columns.end(); ++n)
      unique = base + " " + std::to_string(n);
    return unique;
  }
  bool Undo() override {
    if (!undo_works || inserted.empty()) return false;
    // Correct only newest first, as later inserts shift positions.
    columns.erase(columns.begin() + (inserted.back() - 1));
    inserted.pop_back();
    return true;
  }
  int GetInsertColumnPosition() override { return insert_position; }
  std::vector<Place> GetInsertPlaces() override {
    std::vector<Place> places;
    // The place behind a column: "Title" at position 1 gives 2.
    for (size_t i = 0; i < columns.size(); ++i) places.push_back({columns[i], static_cast<int>(i) + 2});
    return places;
  }
  bool InsertColumn(const VSpec&, int position, const std::string& name) override {
    // position must lie between 1 and the column count plus 1.
    columns.insert(columns.begin() + (position - 1), name);
    inserted.push_back(position);
    return true;
  }
};

#endif  // QUARNEL_TESTS_KD_DOCS_ADD_COLUMN_SITE_H_
