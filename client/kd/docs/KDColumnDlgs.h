// The small dialogs that the grid runs on its columns and lines: the
// rename-column dialog (which also asks the name of a new column), the sort
// dialog with three keys, and the go-to-line dialog.
//
// Each is modal; the caller fills the inputs, runs DoModal (IDOK, 1, for
// OK) and reads the outputs. Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDCOLUMNDLGS_H_
#define QUARNEL_CLIENT_KD_DOCS_KDCOLUMNDLGS_H_

#include <QDialog>

#include <array>
#include <string>
#include <vector>

#include "client/kd/ui/KDDialog.h"
#include "client/kd/ui/HelpTopics.h"
#include "core/Boolset.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QRadioButton;

inline constexpr int kTemplateRenameColumn = 219;
inline constexpr int kIdColumnName = 1005;
inline constexpr int kIdRenamePane = 1042;

// Template 219: the name of a column, in a combo of suggestions with
// completion. Mode 0 renames a column; mode 1 asks for a new column's name.
class CKDRenameColumnDlg : public CKDDialog {
  Q_OBJECT

 public:
  std::string HelpTopic() const override { return std::string(help::kLists); }
  enum Mode { kRename = 0, kNewName = 1 };
  explicit CKDRenameColumnDlg(int mode, QWidget* parent = nullptr);

  // The name shown at the start.
  void SetColumnName(const std::string& name) { m_name = name; }
  // The entered name after OK.
  const std::string& name() const { return m_name; }

  // Filled by the caller (CKDDoc::GetNameSuggestions); the first
  // "Settings"/"MaxLabelsPerDropdown" (default 20) are offered.
  std::vector<std::string> m_suggestions;

  bool OnInitDialog() override;

  QComboBox* combo() const { return m_combo; }

 protected:
  bool UpdateData() override;

 private:
  int m_mode;
  std::string m_name;
  QComboBox* m_combo = nullptr;
};

inline constexpr int kTemplateSort = 223;

// Template 223: up to three sort keys, each a name offered by the caller
// and a direction. A key after one on the sequence column is not offered
// (that order is already complete).
class CKDSortDlg : public QDialog {
  Q_OBJECT

 public:
  struct Key {
    int index = -1;     // into m_names; -1 none
    int direction = 0;  // 1 ascending, -1 descending, 0 neither
  };

  explicit CKDSortDlg(QWidget* parent = nullptr);

  // Inputs, filled before DoModal: the names (entry 0 stands for "none"),
  // the names that stand for the sequence column, the preset keys. After
  // OK, m_keys holds what the user chose.
  std::vector<std::string> m_names;
  Boolset m_sequence_names;
  std::array<Key, 3> m_keys{};

  // Fills the combos from the inputs (once), then runs modally. The code
  // it ended with.
  int DoModal();
  // The set-up DoModal runs, for tests that work the dialog unshown.
  void Prepare();

  QComboBox* combo(int key) const { return m_combos[key]; }
  QRadioButton* ascending(int key) const { return m_up[key]; }
  QRadioButton* descending(int key) const { return m_down[key]; }

  void accept() override;

 private:
  void OnSelChange(int key);
  void UpdateControls();
  bool IsSequence(int key) const;

  bool m_prepared = false;
  std::array<QComboBox*, 3> m_combos{};
  std::array<QRadioButton*, 3> m_up{};
  std::array<QRadioButton*, 3> m_down{};
  std::array<QButtonGroup*, 3> m_groups{};
};

inline constexpr int kTemplateGotoLine = 212;
inline constexpr int kIdGotoLine = 1028;

// Template 212: a line number, 1-based as typed.
class CGotoLineDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CGotoLineDlg(QWidget* parent = nullptr);

  int32_t m_line = 0;

  int DoModal();
  QLineEdit* edit() const { return m_edit; }

  // Takes the number; text that is not one is refused with the integer
  // message (the box asked by id IDS_PARSE_INT) and the field selected.
  void accept() override;

 private:
  QLineEdit* m_edit = nullptr;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_KDCOLUMNDLGS_H_
