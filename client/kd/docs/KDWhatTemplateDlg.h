// CKDWhatTemplateDlg: asks which parts of a list template a new list takes
// over (users, structure, data, publishing policy), and whether to
// remember the choice for that template.
//
// Only what the template has can be checked; data goes only with the
// structure it fills. The labels name what each part holds, fitted to the
// width of their check boxes.
//
// Ownership: the dialog holds a claim on the template list for its life.
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDWHATTEMPLATEDLG_H_
#define QUARNEL_CLIENT_KD_DOCS_KDWHATTEMPLATEDLG_H_

#include <string>

#include "client/ccore/KList.h"
#include "client/kd/ui/KDDialog.h"
#include "client/kd/ui/HelpTopics.h"

class QCheckBox;
class QPushButton;

inline constexpr int kTemplateWhatTemplate = 222;
inline constexpr int kIdWhatUsers = 1060;
inline constexpr int kIdWhatStructure = 1057;
inline constexpr int kIdWhatData = 1058;
inline constexpr int kIdWhatPolicy = 1062;
inline constexpr int kIdWhatRemember = 1061;
inline constexpr int kIdWhatPane = 1059;

// The chosen bits: 1 remember, 2 users, 4 structure, 12 data (with its
// structure), 16 publishing policy.
inline constexpr int kWhatRemember = 1;

// The parts of a template's content flags that a copy can take over: data
// only together with live columns.
int UsableTemplateContent(int content);

class CKDWhatTemplateDlg : public CKDDialog {
  Q_OBJECT

 public:
  std::string HelpTopic() const override { return std::string(help::kTemplates); }
  // REQUIRES: list != nullptr.
  CKDWhatTemplateDlg(KList* list, QWidget* parent = nullptr);
  ~CKDWhatTemplateDlg() override;

  bool OnInitDialog() override;
  // After OK; 0 before.
  int chosen() const { return m_chosen; }
  // The parts the template has (data only with live columns).
  int content() const { return m_content; }

  QCheckBox* check(int id) const;
  QPushButton* ok_button() const { return m_ok; }

 protected:
  void SubstituteVariables(std::string& text) override;
  void OnButton(int id) override;
  bool UpdateData() override;

 private:
  void UpdateChecks();
  void FitLabels();

  KListClaim m_list;
  int m_content = 0;
  int m_chosen = 0;
  QCheckBox* m_users = nullptr;
  QCheckBox* m_structure = nullptr;
  QCheckBox* m_data = nullptr;
  QCheckBox* m_policy = nullptr;
  QCheckBox* m_remember = nullptr;
  QPushButton* m_ok = nullptr;
};

// Runs the dialog through the prompter (id 222); the code it ended with.
int RunWhatTemplateDialog(CKDWhatTemplateDlg& dlg);

#endif  // QUARNEL_CLIENT_KD_DOCS_KDWHATTEMPLATEDLG_H_
