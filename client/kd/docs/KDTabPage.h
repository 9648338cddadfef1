// CKDTabPage: the base of every page of a head (the upper pane of a
// document window), and the page bases of the two heads.
//
// A page is a dialog shown as a plain child on white. It knows its height
// (its size hint: the template size given in dialog units, else its
// layout's), rebuilds its content lazily (RequestRegen: at most once, and a
// hidden page only when it is next shown), and moves the focus itself: Tab
// and Enter go to the next control, Shift+Tab to the previous, and leaving
// the first or last control hands the focus out of the page (the head
// passes it to the grid). A control that wants Tab or Enter (a
// QPlainTextEdit that keeps tabs, a multi-line edit) keeps them. Escape
// never closes a page.
//
// CKDDirPage and CKDListPage add the document the page shows. A list page
// marks its document modified when the user changes one of its edits, and
// hears the document's updates through its head (OnDocUpdate).
//
// Ownership: the head owns its pages (Qt children); a page points at its
// document, which outlives it or detaches it first. Threads: the
// user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDTABPAGE_H_
#define QUARNEL_CLIENT_KD_DOCS_KDTABPAGE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QColor>
#include <QSize>

#include "client/kd/ui/KDDialog.h"

struct Anno;
class CKDDirDoc;
class CKDListDoc;

class CKDTabPage : public CKDDialog {
  Q_OBJECT

 public:
  // template_id is the page's identity (CKDHead::FindPageById).
  explicit CKDTabPage(int template_id, QWidget* parent = nullptr);
  ~CKDTabPage() override;

  int template_id() const { return m_template_id; }
  // F1 on a page without a topic of its own opens what the window's Help
  // (F1 in its menu) opens: the page about lists, or the overview.
  std::string HelpTopic() const override;

  // ---- virtual operations
  // Pixels: the height of the size hint.
  virtual int GetPageHeight() const;
  // Rebuilds the content; the base has none.
  virtual void RegenContent(intptr_t argument);

  // The size in dialog units of the page's font that sizeHint reports.
  void SetTemplateSize(int du_width, int du_height);
  QSize sizeHint() const override;
  QColor background() const { return m_background; }

  // Nothing while a regeneration is pending; otherwise marks one and, on
  // a visible page, queues it. A hidden page regenerates when shown.
  void RequestRegen(intptr_t argument = 0);
  bool regen_pending() const { return m_regen_pending; }
  // The Users page places its first focus once with it.
  bool first_focus_pending = true;

  // Moves the focus to the next (previous) tab stop of the page; from the
  // last (first) one the focus leaves the page instead.
  void MoveFocus(bool backwards);
  // The page's tab stops in focus order; the first is "the first tab
  // stop".
  std::vector<QWidget*> TabStops() const;
  // Who hears that the focus leaves the page (the head); backwards: by
  // Shift+Tab from the first tab stop.
  void SetLeaveHandler(std::function<void(CKDTabPage& page, bool backwards)> handler) {
    m_on_leave = std::move(handler);
  }

  // ---- edit routines. Qt edits hold LF, as everything here does.
  // Sets the text and clears the edit's modified flag.
  static void SetEditText(QWidget* edit, const std::string& text);
  // True (text set, modified flag cleared) only when the user changed the
  // edit since the last SetEditText.
  static bool GetEditTextIfModified(QWidget* edit, std::string& text);

 protected:
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void LeavePage(bool backwards);

  int m_template_id;
  // The page's background from the palette (white on a light one).
  void ApplyBackground();
  QColor m_background{Qt::white};
  QSize m_template_du;  // invalid: the layout's size hint
  bool m_regen_pending = false;
  std::function<void(CKDTabPage&, bool)> m_on_leave;
};

// A page of the directory's head.
class CKDDirPage : public CKDTabPage {
  Q_OBJECT

 public:
  using CKDTabPage::CKDTabPage;
  virtual void SetDocument(CKDDirDoc* document);
  CKDDirDoc* document() const { return m_doc; }
  bool attached() const { return m_attached; }
  // The document's update, as the head hears it (the Updates page
  // follows the directory's fetch errors); nothing in the base.
  virtual void OnDocUpdate(int /*hint*/, const Anno* /*anno*/) {}

 protected:
  CKDDirDoc* m_doc = nullptr;
  bool m_attached = false;
};

// A page of a list's head.
class CKDListPage : public CKDTabPage {
  Q_OBJECT

 public:
  using CKDTabPage::CKDTabPage;
  // A second document (Save As) is logged.
  virtual void SetDocument(CKDListDoc* document);
  // The document is gone: the page no longer reaches it.
  void DetachDocument() {
    m_doc = nullptr;
    m_attached = false;
  }
  CKDListDoc* document() const { return m_doc; }
  bool attached() const { return m_attached; }
  // Hints 0 and 3 refresh; hint 1 refreshes on announcement 1 and, on 32
  // (the list is closing), detaches the page.
  virtual void OnDocUpdate(int hint, const Anno* anno);
  // Fills the controls from the document; nothing in the base.
  virtual void RefreshFromDocument() {}
  // Writes pending edits into the document before it acts; nothing in
  // the base.
  virtual void OnCommitEdits() {}
  // The text on the clipboard; false, with error 1210 shown over the frame,
  // when there is no clipboard.
  bool CopyToClipboard(const std::string& text);
  // Where error boxes of the page go (the frame's error display); the
  // head sets it.
  void SetErrorDisplay(std::function<void()> show) { m_show_errors = std::move(show); }

 protected:
  // Hooks the edits made so far so that a user's change marks the
  // document modified; edits added later are hooked when the page shows.
  void WatchEdits();
  void showEvent(QShowEvent* event) override;

  CKDListDoc* m_doc = nullptr;
  bool m_attached = false;

 private:
  void OnEditChanged(QWidget* edit);
  std::function<void()> m_show_errors;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_KDTABPAGE_H_
