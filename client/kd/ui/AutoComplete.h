// Completion for text fields: CAutoCompleter offers candidates for the
// token under the caret of a line edit in a drop-down list (CAcListBox);
// CComboCompletion completes an editable combo box from its own items.
//
// The drop-down is a frameless top-level list that never takes the focus,
// shown under the token's first character; while it shows, the edit's hook
// takes the keys that work the list (Up, Down, pages, Delete, the wheel)
// and accepts with Tab or Enter before the dialog sees them.
//
// Ownership: the completer owns its drop-down; neither owns the edit.
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_UI_AUTOCOMPLETE_H_
#define QUARNEL_CLIENT_KD_UI_AUTOCOMPLETE_H_

#include <memory>
#include <string>
#include <string_view>

#include <QComboBox>
#include <QListWidget>

#include "client/kd/ui/SubclassWnd.h"

class QLineEdit;

class CAcListBox : public QListWidget {
 public:
  static constexpr int kMaxRows = 5;
  static constexpr int kMinWidth = 50;
  static constexpr int kMaxWidth = 400;
  static constexpr QRgb kFrameColor = 0xFFC0C0FF;  // light blue

  explicit CAcListBox(QLineEdit* edit);

  // Places the list under character `index` of the edit's text (kept
  // inside the edit's width) and shows it without taking the focus.
  void ShowAtCaret(int index);
  void Close();
  // Fits the height to the item count (at most kMaxRows rows).
  void Resize();
  bool shown() const { return shown_; }

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QLineEdit* edit_;
  bool shown_ = false;
};

class CAutoCompleter : public CSubclassWnd {
 public:
  // The separators of the users page.
  static constexpr std::string_view kSeparators = ";";
  // What an accepted candidate is followed by.
  static constexpr std::string_view kAcceptSuffix = "; ";

  CAutoCompleter();
  ~CAutoCompleter() override;

  // Hooks the edit (NULL detaches) and clears the token bounds.
  void Attach(QLineEdit* edit);
  QLineEdit* edit() const { return edit_; }
  // The owner calls this when the user changed the text (textEdited).
  void OnEditChange();

  // The token around the caret: the separator-delimited part without its
  // surrounding blanks; a quoted part (quotes kept) and a backslash with
  // the character after it never split or end a token.
  virtual void FindToken(std::string_view text, std::string_view separators, int caret,
                         int& start, int& length) const;

  CAcListBox* list() const { return list_.get(); }
  bool dropped() const { return list_ && list_->shown(); }
  int token_start() const { return token_start_; }
  int token_length() const { return token_length_; }

 protected:
  // Adds up to limit candidates for the token; the base offers none.
  virtual void FillCandidates(CAcListBox& list, const std::string& token, int limit);
  // The user deleted a candidate from the drop-down.
  virtual void Forget(const std::string& text);

  bool WindowProc(QEvent* event) override;

 private:
  void Accept();
  void CloseList();
  void DeleteCandidate();

  QLineEdit* edit_ = nullptr;
  std::unique_ptr<CAcListBox> list_;
  int token_start_ = 0;
  int token_length_ = 0;
  std::string failed_token_;
};

class CComboCompletion : public QComboBox {
 public:
  explicit CComboCompletion(QWidget* parent = nullptr);
  bool completing() const { return complete_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnEditUpdate(const QString& typed);

  bool complete_ = true;
};

#endif  // QUARNEL_CLIENT_KD_UI_AUTOCOMPLETE_H_
