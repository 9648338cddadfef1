// The head: the upper pane of a document window, a bar of tabs over one
// page per tab (CKDTabPage). CKDDirHead holds the directory's pages (My
// Lists, Updates), CKDListHead a list's (Summary, Users, Publishing).
//
// The head is a view of the frame's document: it passes the document's
// updates to its pages, asks them to write pending edits into the
// document (CommitEdits), runs the edit commands on the control that has
// the focus, tells the frame how tall it wants to be (GetNeededHeight,
// then CKDPaneSite::ShowHeadPane whenever another page shows), and hands
// the focus to the frame's other pane when it leaves a page at either end.
//
// The pages are the page modules' (MakeDirPage, MakeListPage); an id they
// do not know gives a plain page.
//
// Ownership: the head owns its pages and its tab bar (Qt children).
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDHEAD_H_
#define QUARNEL_CLIENT_KD_DOCS_KDHEAD_H_

#include <functional>
#include <vector>

#include <QTabBar>
#include <QWidget>

#include "client/kd/ui/StyleBox.h"
#include "client/kd/docs/DocView.h"
#include "client/kd/base/command_ids.h"
#include "client/kd/docs/FrameIds.h"
#include "client/kd/docs/KDTabPage.h"
#include "client/kd/ui/KDDrawHelp.h"

class QStackedWidget;
struct CommandState;

// What the head and the grid ask of the frame that holds them.
class CKDPaneSite {
 public:
  virtual ~CKDPaneSite() = default;
  // Gives the head pane the head's needed height.
  virtual void ShowHeadPane() = 0;
  // The focus left pane (head or grid) at an end: the other pane takes it.
  virtual void OnPaneNotify(QWidget* pane) = 0;
};

// The tab bar, drawn from the nine tab pieces of bitmap 137 (selected,
// hot, normal; each left, middle, right) in the style "tab-default".
class CKDTabCtrl : public QTabBar {
  Q_OBJECT

 public:
  // The tabs' height with a small font; a larger font makes them taller.
  static constexpr int kTabHeight = 28;
  explicit CKDTabCtrl(QWidget* parent = nullptr);
  ~CKDTabCtrl() override;

  // Pixels: kTabHeight, or the caption's line and a margin when taller.
  int TabHeight() const;

  int piece_width() const { return m_piece.width(); }
  // The piece set a tab is drawn with: 0 selected, 3 hot, 6 normal.
  int PieceSet(int index) const;
  int hot_tab() const { return m_hot; }
  bool focusNextPrevChild(bool next) override;
  // Tab and Shift+Tab on the bar go to fn (true for Tab).
  void SetTabKeyHandler(std::function<void(bool)> fn) { m_on_tab_key = std::move(fn); }

 protected:
  QSize tabSizeHint(int index) const override;
  QSize minimumTabSizeHint(int index) const override;
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // What a tab of that piece set is filled with: the piece's own colour
  // under a light palette, the palette's under a dark one.
  QColor TabFill(int set) const;

  ImageStrip m_pieces;
  QSize m_piece;
  StylePtr m_style;
  int m_hot = -1;
  std::function<void(bool)> m_on_tab_key;
};

class CKDHead : public QWidget, public CKDView {
  Q_OBJECT

 public:
  static constexpr int kHeightWithoutPage = 175;

  // template_id: 210 by default, 206 the directory's, 214 a list's.
  explicit CKDHead(int template_id = 210, QWidget* parent = nullptr);
  ~CKDHead() override;

  int template_id() const { return m_template_id; }
  void SetPaneSite(CKDPaneSite* site) { m_site = site; }
  CKDPaneSite* pane_site() const { return m_site; }

  // Appends the page and a tab with the string's text.
  void AddPage(CKDTabPage* page, int string_id);
  // Marks the head laid out, refreshes it (OnUpdate 0) and shows page 0
  // with the focus. Before it the head ignores updates and sizes.
  void InitialLayout();
  void SelectPage(int index, bool focus);
  // Shows the page (nothing when it is shown already) and asks the site
  // for the needed height. REQUIRES: -1 <= index < PageCount() ("IndArray
  // subscript out of range").
  void ShowPage(int index, bool focus);
  // -1 when none.
  int FindPageById(int template_id) const;
  int GetNeededHeight() const;
  // The focus goes into the shown page (its last tab stop, as the focus
  // coming back from the grid expects).
  void FocusCurrentPage();
  // The focus left page at an end: the frame's other pane takes it.
  void ForwardNotify(CKDTabPage& page, bool backwards);
  // The frame hands the focus to the head.
  virtual void OnTakeFocus() { FocusCurrentPage(); }
  // The focus goes to the shown page's first tab stop (F6).
  void FocusPageStart();
  // The next page (step 1) or the one before (-1), round the ends; the
  // focus follows into it when it was in the head (Ctrl+PgDn, Ctrl+PgUp).
  void CyclePage(int step);
  bool HasFocusInside() const;

  // The edit commands; false when the head has no such command.
  virtual bool OnCommand(int id);
  virtual bool OnUpdateCommand(int id, CommandState& state);

  int PageCount() const { return static_cast<int>(m_pages.size()); }
  CKDTabPage* Page(int index) const;
  int shown_page() const { return m_shown; }
  bool initialised() const { return m_initialised; }
  CKDTabCtrl* tab_ctrl() const { return m_tabs; }

  // Makes the pages (OnInitialUpdate); the base makes none.
  virtual void OnInitialUpdate();
  void OnUpdate(CKDView* sender, int hint, const Anno* anno) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void Layout();

 private:
  // The focus to the shown page's last stop, or its first.
  void FocusPageEnd(bool last);

  int m_template_id;
  CKDTabCtrl* m_tabs;
  QStackedWidget* m_stack;
  int m_shown = -1;
  std::vector<CKDTabPage*> m_pages;
  bool m_initialised = false;
  CKDPaneSite* m_site = nullptr;
};

class CKDDirDoc;
class CKDListDoc;

class CKDDirHead : public CKDHead {
  Q_OBJECT

 public:
  explicit CKDDirHead(QWidget* parent = nullptr);

  // My Lists (207, tab 184) and Updates (208, tab 41, attached to the
  // document), then the initial layout.
  void OnInitialUpdate() override;
  // Passes the update to the Updates page.
  void OnUpdate(CKDView* sender, int hint, const Anno* anno) override;

  CKDDirPage* my_lists() const { return m_my_lists; }
  CKDDirPage* updates() const { return m_updates; }

 private:
  CKDDirPage* m_my_lists = nullptr;
  CKDDirPage* m_updates = nullptr;
};

class CKDListHead : public CKDHead {
  Q_OBJECT

 public:
  explicit CKDListHead(QWidget* parent = nullptr);

  // Summary (216, tab 215), Users (217, tab 216), Publishing (362, tab
  // 106), each attached to the document, then the initial layout.
  void OnInitialUpdate() override;
  // Undo and redo of a title or description act select Summary, of a user
  // act Users; hint 3 attaches every page to the current document; every
  // page hears the update.
  void OnUpdate(CKDView* sender, int hint, const Anno* anno) override;
  // Every page writes its pending edits.
  void CommitEdits() override;
  // Every page lets the document go.
  void OnDocumentGone() override;
  // Undo, Cut, Copy, Paste, Clear and Select All on the focused edit;
  // Undo without an edit that can undo is the document's.
  bool OnCommand(int id) override;
  bool OnUpdateCommand(int id, CommandState& state) override;

  CKDListDoc* list_doc() const;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_KDHEAD_H_
