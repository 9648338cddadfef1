// The add-column dialog (template 354), which adds one column after another
// to a list, and its quick variant (template 355), which inserts one column
// at a given place.
//
// The dialogs reach the list's document and grid only through
// CKDAddColumnSite, so that they do not depend on how those are built; the
// list window gives them a site over its document and grid.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDADDCOLUMNDLG_H_
#define QUARNEL_CLIENT_KD_DOCS_KDADDCOLUMNDLG_H_

#include <string>
#include <vector>

#include "client/kd/ui/KDDialog.h"
#include "client/kd/ui/HelpTopics.h"

class GridDoc;
class QComboBox;
class QPushButton;
class VSpec;

inline constexpr int kTemplateAddColumn = 354;
inline constexpr int kTemplateAddColumnQuick = 355;
inline constexpr int kIdAddKind = 1062;
inline constexpr int kIdAddName = 1063;
inline constexpr int kIdAddPosition = 1064;
inline constexpr int kIdAddButton = 1100;
inline constexpr int kIdAddPane = 1101;
inline constexpr int kIdAddPicture = 1102;
inline constexpr int kIdAddUndo = 1103;
// Cancel's answer after columns were added and not undone.
inline constexpr int kAddColumnClosed = 8;
// The sound of an added column.
inline constexpr int kSoundColumnAdded = 357;

// What the dialogs need of the list's document and grid.
class CKDAddColumnSite {
 public:
  struct Place {
    std::string name;  // the vield's name
    int position;      // the insert position behind it
  };

  virtual ~CKDAddColumnSite() = default;
  // The document's name suggestions for a type and a viewer definition.
  virtual std::vector<std::string> GetNameSuggestions(int type, const std::string& spec_name) = 0;
  // The name, or the name with the next free number, that no column has.
  virtual std::string MakeUniqueColumnName(const std::string& name) = 0;
  // Undoes the document's last change; false when it did not.
  virtual bool Undo() = 0;
  // The grid's position for a new column.
  virtual int GetInsertColumnPosition() = 0;
  // Each shown vield of a real field (pseudo-fields left out), in order.
  virtual std::vector<Place> GetInsertPlaces() = 0;
  // Inserts a column of the definition at the position; false (errors on
  // the thread's stack) when none was inserted.
  virtual bool InsertColumn(const VSpec& spec, int position, const std::string& name) = 0;
};

// The document half of a site: names and Undo come from the list's
// document; positions, places and inserting stay to the grid.
class CKDDocColumnSite : public CKDAddColumnSite {
 public:
  // REQUIRES: doc outlives the site.
  explicit CKDDocColumnSite(GridDoc& doc) : m_doc(doc) {}

  std::vector<std::string> GetNameSuggestions(int type, const std::string& spec_name) override;
  std::string MakeUniqueColumnName(const std::string& name) override;
  bool Undo() override;

 protected:
  GridDoc& m_doc;
};

class CKDAddColumnDlg : public CKDDialog {
  Q_OBJECT

 public:
  std::string HelpTopic() const override { return std::string(help::kLists); }
  // The full dialog, at the grid's insert position.
  explicit CKDAddColumnDlg(CKDAddColumnSite& site, QWidget* parent = nullptr);

  bool OnInitDialog() override;

  // The first column added and not undone; -1 when none.
  int GetFirstAddedPosition() const;
  int insert_position() const { return m_insert_position; }

  QComboBox* kinds() const { return m_kind; }
  QComboBox* names() const { return m_name; }
  QComboBox* positions() const { return m_position; }

  // Adds a column of the selected kind at the position; false when no kind
  // is selected or the grid inserted nothing.
  bool AddColumn(int position);
  void OnAdd();
  void OnUndo();

 protected:
  CKDAddColumnDlg(CKDAddColumnSite& site, int position, QWidget* parent);
  void OnButton(int id) override;
  // Answers 8 while added columns remain.
  void OnCancel() override;

  CKDAddColumnSite& m_site;
  int m_insert_position;

 private:
  void Build(bool quick);
  void FillKinds();
  void FillNames();
  void FillPositions();
  void ShowAddedText();
  const VSpec* SelectedSpec() const;

  QComboBox* m_kind = nullptr;
  QComboBox* m_name = nullptr;
  QComboBox* m_position = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_undo = nullptr;
  bool m_name_follows_kind = true;
  bool m_columns_added = false;
  bool m_filling = false;
  std::vector<int> m_added;
  std::vector<std::string> m_added_names;  // the name each was added under
};

class CKDAddColumnQuickDlg : public CKDAddColumnDlg {
  Q_OBJECT

 public:
  CKDAddColumnQuickDlg(CKDAddColumnSite& site, int position, QWidget* parent = nullptr);

 protected:
  // Adds the column at the given position and closes with IDOK.
  void OnOK() override;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_KDADDCOLUMNDLG_H_
