/*
 * Draws a row of page tabs and manages the stacked pages beneath it, for a directory head and a
 * list head. A head's OnInitialUpdate adds its pages and then calls InitialLayout, which opens the
 * way for updates, sends a first refresh and shows page 0. Page changes from the tab bar,
 * CyclePage or an undo announcement end in ShowPage, which keeps m_shown, the focus and the layout
 * in step. The bar and the pages hand the focus to each other, and the site is told when it leaves
 * the head. The list head also runs edit commands on its focused text field, undo falling back to
 * the document.
 */
#include "client/kd/docs/KDHead.h"
#include "client/kd/ui/PaletteColours.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QStackedWidget>

#include <utility>

#include "client/kd/base/StyleKeys.h"
#include "client/kd/ui/WndHelpers.h"
#include "client/kd/docs/KDDirDoc.h"
#include "client/kd/docs/KDDirPages.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/docs/KDListPages.h"
#include "client/kd/res/string_ids_docs.h"
#include "client/kd/res/string_ids_frames.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"

namespace {

QString string_text(int id) {
  const char* text = LoadString(id);
  return QString::fromUtf8(text != nullptr ? text : "");
}

// The focused widget when it is inside root.
QWidget* focus_in(const QWidget* root) {
  QWidget* w = QApplication::focusWidget();
  return w != nullptr && (w == root || root->isAncestorOf(w)) ? w : nullptr;
}

}  // namespace

// ------------------------------------------------------------ tab control

CKDTabCtrl::CKDTabCtrl(QWidget* parent) : QTabBar(parent) {
  setDrawBase(false);
  setExpanding(false);
  // Without tracking, moves arrive only while a button is held, and the hot tab would not follow
  // the mouse.
  setMouseTracking(true);
  setUsesScrollButtons(true);
  // The bar is a stop in the pages' Tab order; its arrows choose a page.
  setFocusPolicy(Qt::TabFocus);
  CreateImageListFromBitmap(m_pieces, m_piece, fid::kTabPieces, 9);
  m_style.reset(CStyleBox::get_style("tab-default", kStyleListTab));
  if (m_style != nullptr) setFont(m_style->get_font(sk::TabFont));
}

CKDTabCtrl::~CKDTabCtrl() = default;

// Gives the first of three consecutive pieces: left end, repeated middle, right end. The sets
// start at 0 for the current tab, 3 for the one under the mouse and 6 for the rest, so piece 8 is
// the last used. The current tab is tested first and keeps its look while hovered.
int CKDTabCtrl::PieceSet(int index) const {
  if (index == currentIndex()) return 0;
  if (index == m_hot) return 3;
  return 6;
}

QSize CKDTabCtrl::tabSizeHint(int index) const {
  // Half a piece of margin each side of the text, never narrower than the
  // two end pieces.
  const int text = fontMetrics().horizontalAdvance(tabText(index));
  // The floor of 4 leaves a margin round the text when there is no piece to measure. With pieces
  // 10 wide, a text of 30 gives a tab of 40, and a text of 5 gives 20 rather than 15.
  const int pw = std::max(m_piece.width(), 4);
  return {std::max(text + pw, 2 * pw), TabHeight()};
}

int CKDTabCtrl::TabHeight() const {
  return std::max(kTabHeight, fontMetrics().height() + 8);
}

// One colour standing for a whole tab: paintEvent fills with it when it draws no pieces, and
// measures the text's contrast against it in both cases.
QColor CKDTabCtrl::TabFill(int set) const {
  const QPalette& pal = palette();
  if (IsDarkPalette(pal) || m_pieces.empty()) {
    // The selected tab is of a piece with the page below it.
    if (set == 0) return pal.color(QPalette::Window);
    if (set == 3) return pal.color(QPalette::Midlight);
    return pal.color(QPalette::Button);
  }
  // The centre pixel of the set's middle piece stands for the fill, since that piece is what
  // repeats behind the text.
  const QImage middle = m_pieces.image(set + 1).toImage();
  return middle.isNull() ? pal.color(QPalette::Button)
                         : middle.pixelColor(middle.width() / 2, middle.height() / 2);
}

// The minimum equals the full size, so a narrow bar brings up the scroll buttons instead of
// squeezing the tabs below their text.
QSize CKDTabCtrl::minimumTabSizeHint(int index) const { return tabSizeHint(index); }

// With a handler set the key counts as used whatever the handler did, so Qt does not move the
// focus a second time.
bool CKDTabCtrl::focusNextPrevChild(bool next) {
  if (!m_on_tab_key) return QTabBar::focusNextPrevChild(next);
  m_on_tab_key(next);
  return true;
}

void CKDTabCtrl::mouseMoveEvent(QMouseEvent* event) {
  // tabAt gives -1 off the tabs, the same value that stands for no hot tab. The bar is repainted
  // only when the hot tab changes, not on each move.
  int hot = tabAt(event->position().toPoint());
  if (hot != m_hot) {
    m_hot = hot;
    update();
  }
  QTabBar::mouseMoveEvent(event);
}

void CKDTabCtrl::leaveEvent(QEvent* event) {
  if (m_hot != -1) {
    m_hot = -1;
    update();
  }
  QTabBar::leaveEvent(event);
}

void CKDTabCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor band = palette().color(QPalette::Button);
  QColor text_color = palette().color(QPalette::ButtonText);
  QColor border = palette().color(QPalette::Mid);
  int border_height = 2;
  // The style's colours are the light desktop's; a dark one keeps its own.
  if (m_style != nullptr && !IsDarkPalette(palette())) {
    band = m_style->get_color(sk::TabBgColor);
    text_color = m_style->get_color(sk::TabTextColor);
    border = m_style->get_color(sk::TabBorderColor);
    border_height = m_style->get_int(sk::TabBorderHeight);
  }
  // QRect::bottom() is the last row inside the rectangle, hence the 1: a tab at 0 with height 24
  // has bottom 23, and the band ends at 24.
  const int band_bottom = count() > 0 ? tabRect(0).bottom() + 1 : height();
  painter.fillRect(0, 0, width(), band_bottom, band);
  painter.fillRect(0, band_bottom - border_height, width(), border_height, border);

  const int pw = m_piece.width();
  // The pieces are drawn for a light desktop: a dark one fills the tabs
  // with its own colours instead.
  const bool pieces = !m_pieces.empty() && pw > 0 && !IsDarkPalette(palette());
  for (int i = 0; i < count(); ++i) {
    const QRect r = tabRect(i);
    const int set = PieceSet(i);
    if (pieces) {
      painter.save();
      painter.setClipRect(r);
      const int h = m_piece.height();
      const auto draw = [&](int piece, int x) {
        painter.drawPixmap(QRect(x, r.top(), pw, r.height()), m_pieces.image(piece),
                           QRect(0, 0, pw, h));
      };
      draw(set, r.left());
      // The middle pieces are clipped to the space between the ends, as the last may overrun it.
      // For a tab at 0, 35 wide, with pieces 10 wide, middles start at 10 and 20, the second is
      // cut at 25, and the right end is drawn there.
      painter.setClipRect(QRect(r.left() + pw, r.top(), std::max(0, r.width() - 2 * pw),
                                r.height()));
      for (int x = r.left() + pw; x < r.right() + 1 - pw; x += pw) draw(set + 1, x);
      painter.setClipRect(r);
      draw(set + 2, r.right() + 1 - pw);
      painter.restore();
    } else {
      painter.fillRect(r.adjusted(1, 2, -1, 0), TabFill(set));
      painter.fillRect(r.left(), r.top() + 2, 1, r.height() - 2, border);
      painter.fillRect(r.right(), r.top() + 2, 1, r.height() - 2, border);
      painter.fillRect(r.left(), r.top() + 1, r.width(), 1, border);
    }
    // The tab has just been painted over the border line, so the line is drawn again. The selected
    // tab goes without it and opens into the page below.
    if (set != 0)
      painter.fillRect(r.left(), band_bottom - border_height, r.width(), border_height, border);
    // Contrast is taken against this tab's own fill, not the band's, because the fill differs from
    // set to set.
    painter.setPen(WithContrast(text_color, TabFill(set), kTextContrast));
    painter.drawText(QRect(r.left() + pw / 2, r.top(), r.width() - pw / 2, r.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, tabText(i));
  }
}

// ------------------------------------------------------------ head

CKDHead::CKDHead(int template_id, QWidget* parent)
    : QWidget(parent),
      m_template_id(template_id),
      m_tabs(new CKDTabCtrl(this)),
      m_stack(new QStackedWidget(this)) {
  setMinimumSize(0, 0);
  // Only changes made on the bar itself arrive here: AddPage and SelectPage block the signal while
  // they alter the bar.
  connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
    // Arrows on the focused bar leave the focus on it; a click moves it in.
    if (index >= 0 && index != m_shown) ShowPage(index, !m_tabs->hasFocus());
  });
  // Tab from the bar goes into the page, Shift+Tab back to the grid.
  m_tabs->SetTabKeyHandler([this](bool next) {
    if (next) FocusPageStart();
    else if (m_site != nullptr) m_site->OnPaneNotify(this);
  });
}

CKDHead::~CKDHead() = default;

// Demands an index in range; ShowPage calls it for that check alone.
CKDTabPage* CKDHead::Page(int index) const {
  DEMAND_IN("IndArray<class CKDTabPage>::get", index >= 0 && index < PageCount(),
            "IndArray subscript out of range");
  return m_pages[static_cast<size_t>(index)];
}

// Page and tab share one index, which the rest of the head relies on: the page is pushed first, so
// the second page makes PageCount() 2 and its tab goes in at 1.
void CKDHead::AddPage(CKDTabPage* page, int string_id) {
  m_pages.push_back(page);
  page->SetLeaveHandler([this](CKDTabPage& p, bool backwards) { ForwardNotify(p, backwards); });
  m_stack->addWidget(page);
  page->Prepare();
  // The first tab put into an empty QTabBar becomes current and signals it. Unblocked, that would
  // show the page before InitialLayout has run.
  const bool blocked = m_tabs->blockSignals(true);
  m_tabs->insertTab(PageCount() - 1, string_text(string_id));
  m_tabs->blockSignals(blocked);
}

void CKDHead::OnInitialUpdate() {}

// The flag must be set first: until then Layout does nothing and the derived heads' OnUpdate
// returns at once. The refresh reaches the pages before the first of them is shown.
void CKDHead::InitialLayout() {
  m_initialised = true;
  OnUpdate(nullptr, kHintRefresh, nullptr);
  if (PageCount() > 0) SelectPage(0, true);
  Layout();
}

void CKDHead::OnUpdate(CKDView*, int, const Anno*) {}

// With the signal blocked, ShowPage runs once and with the caller's choice of focus, not the one
// the signal handler would make.
void CKDHead::SelectPage(int index, bool focus) {
  const bool blocked = m_tabs->blockSignals(true);
  m_tabs->setCurrentIndex(index);
  m_tabs->blockSignals(blocked);
  ShowPage(index, focus);
}

// Asking for the page already shown does nothing, not even move the focus. An index of -1 records
// that no page is shown, and the needed height then falls back to kHeightWithoutPage.
void CKDHead::ShowPage(int index, bool focus) {
  if (index == m_shown) return;
  if (index >= 0) Page(index);  // the range demand
  // The focus is read before the pages are switched, because hiding the old page makes Qt take the
  // focus from its fields.
  QWidget* had_focus = QApplication::focusWidget();
  const bool tabs_had_focus = had_focus == m_tabs;
  // The tab bar is left out, so that arrowing through the tabs keeps the focus on the bar unless
  // the caller asks otherwise.
  const bool head_had_focus =
      !tabs_had_focus && had_focus != nullptr && (had_focus == this || isAncestorOf(had_focus));
  m_shown = index;
  if (index >= 0) {
    CKDTabPage* page = m_pages[static_cast<size_t>(index)];
    m_stack->setCurrentWidget(page);
    page->raise();
    page->show();
    if (focus || head_had_focus) {
      // A page returned to gives the focus back to the child that last had it, otherwise to its
      // first tab stop, or to the page itself when it has none.
      QWidget* target = page->focusWidget();
      if (target == nullptr || !page->isAncestorOf(target)) {
        std::vector<QWidget*> stops = page->TabStops();
        target = stops.empty() ? page : stops.front();
      }
      target->setFocus(Qt::OtherFocusReason);
    }
  }
  // Pages differ in height, so the site hears of the change after m_shown is set and
  // GetNeededHeight answers for the new page.
  Layout();
  if (m_site != nullptr) m_site->ShowHeadPane();
}

int CKDHead::FindPageById(int template_id) const {
  for (int i = 0; i < PageCount(); ++i)
    if (m_pages[static_cast<size_t>(i)]->template_id() == template_id) return i;
  return -1;
}

int CKDHead::GetNeededHeight() const {
  if (m_shown < 0) return kHeightWithoutPage;
  const int tab = m_tabs->count() > 0 ? m_tabs->TabHeight() : 0;
  return tab + m_pages[static_cast<size_t>(m_shown)]->GetPageHeight();
}

void CKDHead::FocusCurrentPage() {
  // Searching back from the page's first child wraps to its last stop.
  FocusPageEnd(true);
}

// Does nothing while no page is shown. A page without tab stops takes the focus itself, so the
// keyboard still lands in it.
void CKDHead::FocusPageEnd(bool last) {
  if (m_shown < 0) return;
  CKDTabPage* page = m_pages[static_cast<size_t>(m_shown)];
  std::vector<QWidget*> stops = page->TabStops();
  if (stops.empty()) page->setFocus(last ? Qt::OtherFocusReason : Qt::TabFocusReason);
  else if (last) stops.back()->setFocus(Qt::BacktabFocusReason);
  else stops.front()->setFocus(Qt::TabFocusReason);
}

// Runs when the focus leaves a page at either end. Going forwards, or backwards with no visible
// tab bar, it leaves the head by way of the site.
void CKDHead::ForwardNotify(CKDTabPage&, bool backwards) {
  // Before a page's first field comes its tab bar.
  if (backwards && m_tabs->count() > 0 && m_tabs->isVisible()) {
    m_tabs->setFocus(Qt::BacktabFocusReason);
    return;
  }
  if (m_site != nullptr) m_site->OnPaneNotify(this);
}

void CKDHead::FocusPageStart() { FocusPageEnd(false); }

bool CKDHead::HasFocusInside() const { return focus_in(this) != nullptr; }

void CKDHead::CyclePage(int step) {
  const int count = PageCount();
  if (count == 0) return;
  const int from = m_shown < 0 ? 0 : m_shown;
  // % keeps the sign of its left side in C++, so the count is added before the second one: from
  // page 0 of 3 with step -1, -1 becomes 2, the last page.
  const int to = ((from + step) % count + count) % count;
  if (to == m_shown) return;
  const bool tabs_focused = m_tabs->hasFocus();
  // HasFocusInside also counts the tab bar; excluding it leaves the focus on the bar while pages
  // are cycled from there.
  SelectPage(to, HasFocusInside() && !tabs_focused);
}

void CKDHead::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

// Without tabs the bar gets height 0 and the stack the whole head. A head lower than its bar gives
// the stack 0 rather than a negative height.
void CKDHead::Layout() {
  if (!m_initialised) return;
  const int tab = m_tabs->count() > 0 ? m_tabs->TabHeight() : 0;
  m_tabs->setGeometry(0, 0, width(), tab);
  m_stack->setGeometry(0, tab, width(), std::max(0, height() - tab));
}

bool CKDHead::OnCommand(int) { return false; }
bool CKDHead::OnUpdateCommand(int, CommandState&) { return false; }

// ------------------------------------------------------------ directory head

CKDDirHead::CKDDirHead(QWidget* parent) : CKDHead(206, parent) {}

void CKDDirHead::OnInitialUpdate() {
  const auto make = [this](int id) { return MakeDirPage(id, this); };
  m_my_lists = make(fid::kDirMyLists);
  AddPage(m_my_lists, IDS_DIR_DOC_TITLE);
  m_updates = make(fid::kDirUpdates);
  AddPage(m_updates, IDS_TAB_UPDATES);
  // The document must be set before InitialLayout, whose refresh goes straight to this page. The
  // cast gives null for a document of another kind.
  m_updates->SetDocument(dynamic_cast<CKDDirDoc*>(GetDocument()));
  InitialLayout();
}

void CKDDirHead::OnUpdate(CKDView*, int hint, const Anno* anno) {
  if (!initialised() || m_updates == nullptr) return;
  m_updates->OnDocUpdate(hint, anno);
}

// ------------------------------------------------------------ list head

CKDListHead::CKDListHead(QWidget* parent) : CKDHead(214, parent) {}

CKDListDoc* CKDListHead::list_doc() const { return dynamic_cast<CKDListDoc*>(GetDocument()); }

void CKDListHead::OnInitialUpdate() {
  const auto make = [this](int id) { return MakeListPage(id, this); };
  // The order fixes the page indices that OnUpdate selects by number: summary 0, users 1,
  // publishing 2.
  const std::pair<int, int> pages[] = {
      {fid::kListSummary, IDS_TAB_SUMMARY},
      {fid::kListUsers, IDS_TAB_USERS},
      {fid::kListPublish, IDS_TAB_PUBLISHING}};
  for (const auto& [id, tab] : pages) AddPage(make(id), tab);
  // The pages get their document before InitialLayout sends them the first refresh. The static
  // casts here and below rely on MakeListPage being the source of every page in this head.
  for (int i = 0; i < PageCount(); ++i)
    static_cast<CKDListPage*>(Page(i))->SetDocument(list_doc());
  InitialLayout();
}

void CKDListHead::OnUpdate(CKDView*, int hint, const Anno* anno) {
  if (!initialised()) return;
  if (hint == kHintAnno && anno != nullptr &&
      (anno->code == kAnnoUndone || anno->code == kAnnoRedone)) {
    // An undo or redo brings up the page for the action's number: 1 and 2 the summary, 5 the
    // users; other numbers leave the page as it is. If that page is already shown, the focus does
    // not move.
    const int act = anno->arg1;
    if (act == 1 || act == 2) SelectPage(0, true);
    else if (act == 5) SelectPage(1, true);
  }
  // The pages are given the document anew before the hint reaches them, so that they do not answer
  // it from the one replaced.
  if (hint == kHintReplaced)
    for (int i = 0; i < PageCount(); ++i)
      static_cast<CKDListPage*>(Page(i))->SetDocument(list_doc());
  for (int i = 0; i < PageCount(); ++i)
    static_cast<CKDListPage*>(Page(i))->OnDocUpdate(hint, anno);
}

// Needs no test of initialised(): before the pages are added the loop has nothing to visit.
void CKDListHead::OnDocumentGone() {
  for (int i = 0; i < PageCount(); ++i) static_cast<CKDListPage*>(Page(i))->DetachDocument();
}

void CKDListHead::CommitEdits() {
  if (!initialised()) return;
  for (int i = 0; i < PageCount(); ++i) static_cast<CKDListPage*>(Page(i))->OnCommitEdits();
}

namespace {

// OnCommand and OnUpdateCommand share this gate, so the head answers for the same set of commands
// in both.
bool is_edit_command(int id) {
  switch (id) {
    case cmd::kEditUndo:
    case cmd::kEditCut:
    case cmd::kEditCopy:
    case cmd::kEditPaste:
    case cmd::kEditDelete:
    case cmd::kEditSelectAll:
      return true;
    default:
      return false;
  }
}

// False for null and for widgets that are not text fields. OnCommand relies on this: when the
// answer is true and the widget is no line edit, it is a plain text edit.
bool can_undo(QWidget* w) {
  if (auto* line = qobject_cast<QLineEdit*>(w)) return line->isUndoAvailable();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return plain->document()->isUndoAvailable();
  return false;
}

bool is_writable(QWidget* w) {
  if (auto* line = qobject_cast<QLineEdit*>(w)) return !line->isReadOnly();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return !plain->isReadOnly();
  return false;
}

}  // namespace

// An edit command counts as handled even when no field has the focus and nothing happens, so the
// caller is not told to look elsewhere.
bool CKDListHead::OnCommand(int id) {
  if (!is_edit_command(id)) return false;
  QWidget* w = focus_in(this);
  auto* line = qobject_cast<QLineEdit*>(w);
  auto* plain = qobject_cast<QPlainTextEdit*>(w);
  switch (id) {
    case cmd::kEditUndo:
      // The field's own typing is undone first; only when it has nothing left does undo go to the
      // document.
      if (can_undo(w)) {
        if (line != nullptr) line->undo();
        else plain->undo();
      } else if (CKDListDoc* doc = list_doc()) {
        doc->OnCommand(ID_EDIT_UNDO);
      }
      break;
    case cmd::kEditCut:
      if (line != nullptr) line->cut();
      else if (plain != nullptr) plain->cut();
      break;
    case cmd::kEditCopy:
      if (line != nullptr) line->copy();
      else if (plain != nullptr) plain->copy();
      break;
    case cmd::kEditPaste:
      if (line != nullptr) line->paste();
      else if (plain != nullptr) plain->paste();
      break;
    case cmd::kEditDelete:
      if (line != nullptr) line->del();
      else if (plain != nullptr) plain->textCursor().removeSelectedText();
      break;
    case cmd::kEditSelectAll:
      if (line != nullptr) line->selectAll();
      else if (plain != nullptr) plain->selectAll();
      break;
  }
  return true;
}

bool CKDListHead::OnUpdateCommand(int id, CommandState& state) {
  if (!is_edit_command(id)) return false;
  QWidget* w = focus_in(this);
  state = CommandState{};
  switch (id) {
    case cmd::kEditUndo: {
      CommandState doc_state;
      CKDListDoc* doc = list_doc();
      // The document is asked only when the focused field has nothing to undo, matching the order
      // in OnCommand. Its reason is passed on only if undo ends up disabled.
      state.enabled = can_undo(w) ||
                      (doc != nullptr && doc->OnUpdateCommand(ID_EDIT_UNDO, doc_state) &&
                       doc_state.enabled);
      if (!state.enabled) state.reason_id = doc_state.reason_id;
      break;
    }
    case cmd::kEditCut:
    case cmd::kEditDelete:
      state.enabled = CanCutEdit(w);
      break;
    case cmd::kEditCopy:
      state.enabled = CanCopyEdit(w);
      break;
    case cmd::kEditPaste:
      state.enabled = is_writable(w);
      break;
    case cmd::kEditSelectAll:
      state.enabled = GetEditKind(w) != 0;
      break;
  }
  return true;
}
