// CKDDialog: the base of the application's dialogs and tab pages.
//
// It gives each dialog HTML panes whose initial text may name a system
// catalog entry ("@" and the key), place-holders between dollar signs in
// those texts, actions for links clicked in its panes (the pane schemes of
// client/kd/base/AppLinks.h), validation of what the user entered, the user's
// remembered answers, and the layout operations the boxes use. Controls are
// children addressed by control id (SetControlId); dialogs build them in
// code, at positions in dialog units of the dialog's font.
//
// Life: OnInitDialog runs once, before the dialog is first shown (DoModal
// or Prepare). A dialog that ends during it (EndDialog) is never shown.
// Every dialog is on the list of open dialogs from construction to
// destruction.
//
// Posted commands ("app:" and "list:" links) are queued calls that run in
// the command guard and are routed to the dialog (OnCommand), then to the
// first ancestor that is a CommandTarget, then to the application.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_UI_KDDIALOG_H_
#define QUARNEL_CLIENT_KD_UI_KDDIALOG_H_

#include <QDialog>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/kd/ui/DialogLayout.h"

class HtmlPane;
class QComboBox;
class QCheckBox;
class QLabel;
class QPushButton;

// Control ids the base and the boxes know.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
inline constexpr int kIdRememberCheck = 1039;
inline constexpr int kIdRememberCombo = 1045;
inline constexpr int kIdIcon = 1046;
inline constexpr int kIdText = 1047;

// A window that handles commands routed from the dialogs it owns.
class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  // True when handled.
  virtual bool OnCommand(int command) = 0;
};

class CKDDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CKDDialog(QWidget* parent = nullptr);
  ~CKDDialog() override;

  // ---- the virtual operations, in order
  // Acts on a clicked link; true when not handled, so that the pane
  // follows it itself.
  virtual bool OnLink(int control_id, const std::string& link, int scheme,
                      const std::string& argument);
  // Replaces "$sysdirurl$" and "$userdirurl$" by the folders' file URLs.
  virtual void SubstituteVariables(std::string& text);
  // Fills the panes whose text is "@" and a catalog key.
  virtual void ReplaceMessageKeys();
  // Selects item 0 of combo box 1045 when there is one.
  virtual void InitControls();
  // Sets a pane's text; with grow, fits the pane and the dialog to it.
  virtual void SetHtmlText(HtmlPane* pane, const std::string& text, bool grow);
  virtual void SetItemHtml(int control_id, const std::string& text, bool grow);
  virtual bool WantsAutoSize(int control_id);
  // Checks the fields after the data exchange; may FailValidation.
  virtual bool Validate();
  // The help topic F1 opens (ShowHelpTopic, a name of HelpTopics.h);
  // a dialog about one subject names its own.
  virtual std::string HelpTopic() const;

  // ---- framework
  // Runs ReplaceMessageKeys and InitControls. True when the focus is left
  // to the dialog.
  virtual bool OnInitDialog();
  // Runs OnInitDialog once; true when the dialog ended during it.
  bool Prepare();
  // Prepare, then modal unless it ended; the code it ended with.
  int DoModal();
  // Ends with code (at once when shown, else before it is shown).
  void EndDialog(int code);
  bool ended() const { return m_ended; }
  int end_code() const { return m_end_code; }

  // The system catalog's entry, passed through SubstituteVariables.
  std::string GetMessageText(std::string_view key);
  // The data exchange from the controls (UpdateData), then Validate; a
  // FailValidation during either gives false.
  bool UpdateAndValidate();
  // Shows the message (string 255 around it) in the control library's box
  // with this dialog as owner, puts the focus on the control (its text
  // selected) and aborts the data exchange. Never returns.
  [[noreturn]] void FailValidation(const std::string& message, int control_id);
  [[noreturn]] void FailValidation(int message_id, int control_id);
  // FailValidation when the control's text is empty.
  void RequireText(int message_id, int control_id);
  // The remembered answer of a warning; while Shift is held it is forgotten
  // and nothing is answered.
  bool RecallAnswer(int warning_id, std::string& answer);
  // Remembers it when check box 1039 is checked, for the time chosen in
  // combo 1045 (ever when there is none).
  void RememberAnswer(int warning_id, const std::string& answer);

  // ---- layout (client pixels)
  void MoveControlsBelow(int y, int dy);
  void CenterControlOn(int control_id, int reference_id);
  void BeginButtonRow(int count, int focus_position);
  void PlaceButton(int button_id);

  QWidget* GetDlgItem(int control_id) const;
  DialogUnits units() const;

  // Posts a command, routed as described above.
  void PostCommand(int command);
  // The dialog's own command handling; true when handled.
  virtual bool OnCommand(int command);

  // Every dialog alive, oldest first.
  static const std::vector<CKDDialog*>& OpenDialogs();
  // The System and User folders whose URLs SubstituteVariables puts in.
  static void SetFolders(std::string system_folder, std::string user_folder);

 protected:
  // Each show names the fields from their captions (NameFieldsByCaptions).
  bool event(QEvent* event) override;
  // Builders for dialogs made in code; rectangles in dialog units.
  HtmlPane* AddHtmlPane(int id, const QRect& du, const std::string& text = {});
  QPushButton* AddButton(int id, const QString& text, const QRect& du);
  QLabel* AddIcon(int id, const QRect& du);
  QCheckBox* AddCheckBox(int id, const QString& text, const QRect& du);
  // made: a combo box of a subclass, made by the caller with this as parent.
  QComboBox* AddComboBox(int id, const QRect& du, QComboBox* made = nullptr);
  void SetClientSize(int du_width, int du_height);

  // The data exchange from the controls; the base has none.
  virtual bool UpdateData();
  // A button with that control id was pressed.
  virtual void OnButton(int id);
  virtual void OnOK();
  virtual void OnCancel();
  virtual void OnRememberCheck();
  // A pane's link: ParseLink, then OnLink. True follows it.
  bool OnHtmlNotify(HtmlPane& pane, const std::string& link);

  void accept() override;
  void reject() override;
  void done(int code) override;

 private:
  void RouteCommand(int command);
  void ConnectPanes();

  bool m_prepared = false;
  bool m_ended = false;
  int m_end_code = 0;
  // Button row state.
  int m_placed = 0;
  int m_focus_position = 1;
  int m_next_x = 0;
  int m_button_width = 0;
  QRect m_reference;
};

#endif  // QUARNEL_CLIENT_KD_UI_KDDIALOG_H_
