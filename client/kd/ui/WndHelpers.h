// Helpers on widgets that the grid, the pages and the dialogs share:
// recognising edit fields and their selection (Cut and Copy), the
// clipboard, the start of a mouse drag, text measures in a widget's font,
// the program's sounds, turning the desktop theme off for one control,
// checking port and folder fields, and a scoped call trace for the log.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_UI_WNDHELPERS_H_
#define QUARNEL_CLIENT_KD_UI_WNDHELPERS_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QFontMetrics>
#include <QPoint>
#include <QPointer>
#include <QStyle>

class OutTape;
class QLineEdit;
class QMimeData;
class QWidget;

// ------------------------------------------------------------ edits

// 1 for a plain edit field (QLineEdit, QPlainTextEdit), 2 for a rich one
// (QTextEdit), 0 for anything else, an HTML pane (IsHtmlControl) or no
// widget.
int GetEditKind(const QWidget* widget);
// Enabled, an edit, and a non-empty selection.
bool CanCutEdit(const QWidget* widget);
// An edit with a non-empty selection.
bool CanCopyEdit(const QWidget* widget);
// Selects all; with collapse the caret then goes to the end. The caret is
// scrolled into view.
void SelectAllEditText(QWidget* edit, bool collapse);
// The widget's text (an edit's content, a button's or label's text, else
// its window title) as UTF-8.
std::string GetWindowTextString(const QWidget* widget);

// ------------------------------------------------------------ clipboard

// One clipboard copy: every format added goes on the clipboard together
// when Commit runs (a copy replaces the whole clipboard).
class ClipboardCopy {
 public:
  ClipboardCopy();
  ~ClipboardCopy();
  ClipboardCopy(const ClipboardCopy&) = delete;
  ClipboardCopy& operator=(const ClipboardCopy&) = delete;

  // format: a MIME type ("text/plain" for text).
  void Add(std::string_view text, std::string_view format = "text/plain");
  // False when there is no clipboard.
  bool Commit();

 private:
  std::unique_ptr<QMimeData> data_;
};

// A copy of one text in one format.
bool CopyTextToClipboard(std::string_view text,
                         std::string_view format = "text/plain");
bool CopyTapeToClipboard(const OutTape& tape, std::string_view format = "text/plain");

// Installs the core's clipboard reader (the clipboard's text as UTF-8).
void InstallClipboardReader();

// ------------------------------------------------------------ drag

// After a button press at point (widget coordinates): watches the widget's
// events until the mouse moves beyond the desktop's drag distance (true) or
// a button is released or the widget loses the mouse (false; the release is
// posted to the widget again). Other events are processed meanwhile.
bool DetectDrag(QWidget* widget, QPoint point);

// ------------------------------------------------------------ fonts

// The measures of a widget's own font.
class CFontDC {
 public:
  explicit CFontDC(const QWidget* widget);
  const QFontMetrics& metrics() const { return metrics_; }
  // "caption (a, b...)" as wide as fits in width in this font.
  std::string FitListLabel(int width, std::string_view caption,
                           const std::vector<std::string>& items) const;

 private:
  QFontMetrics metrics_;
};

// ------------------------------------------------------------ sounds

// The program's sounds.
enum SoundId { kSoundNotice = 265, kSoundDone = 266, kSoundAlert = 268 };
// Plays the sound asynchronously when "Settings"/"PlaySFX" (default on)
// is set; true when it plays (or would: on the offscreen platform of the
// tests nothing is heard).
bool PlaySoundEffect(int sound_id);

// ------------------------------------------------------------ theme

// Draws one control without the desktop theme (the Fusion style).
class CUxTheme {
 public:
  static void DisableTheme(QWidget* widget);
};

// ------------------------------------------------------------ fields

// 0 when the text is a port number 1..65535, else 1115.
int CheckPortText(std::string_view text);
// 0 when the folder exists (and, with writable, takes a new file), else
// 1113 (no folder) or 1114 (cannot create files).
int CheckFolderText(std::string_view text, bool writable);

// Shows error code with the text in the error box over the field's window
// (its own error stack, captioned "Please check your input", stop icon),
// then focuses the field, selects all its text and shows the caret.
void ReportFieldError(QLineEdit* edit, int code, const std::string& text);
// CheckPortText / CheckFolderText on the field's text, reported there.
bool ValidatePortField(QLineEdit* edit);
bool ValidateFolderField(QLineEdit* edit, bool writable);

// ------------------------------------------------------------ trace

// Logs the name and "()" indented by the current depth on entry, and
// keeps the depth one deeper until it ends. The depth is per thread.
class CCallTrace {
 public:
  explicit CCallTrace(std::string_view name);
  ~CCallTrace();
  CCallTrace(const CCallTrace&) = delete;
  CCallTrace& operator=(const CCallTrace&) = delete;

  static int depth();
};

#endif  // QUARNEL_CLIENT_KD_UI_WNDHELPERS_H_
