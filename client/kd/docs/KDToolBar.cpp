/*
 * Fills a tool bar from a fixed table of command ids and gives its buttons pictures, texts and
 * drop-down menus. LoadToolBar must come first, because the pictures, texts and menus are attached
 * to the actions it creates; LoadImages must precede SizeButtons, which uses the picture size.
 * Clicks and menu choices both end in Run, which passes them to the one command handler. When the
 * palette changes, the icons are made again from the stored pictures.
 */
#include "client/kd/docs/KDToolBar.h"

#include <QAction>
#include <QBitmap>
#include <QContextMenuEvent>
#include <QEvent>
#include <QImage>
#include <QMenu>
#include <QToolButton>

#include <map>
#include <tuple>
#include <utility>

#include "client/kd/ui/PaletteColours.h"
#include "client/kd/base/command_ids.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/docs/FrameIds.h"
#include "client/kd/res/strings.h"
#include "platform/MenuModel.h"
#include "platform/MenuRealize.h"

// The tables and the empty list are static, so the returned reference stays valid after the call,
// for an unknown id too.
const std::vector<int>& ToolBarButtons(int toolbar_id) {
  using namespace cmd;
  using fid::kToolBarBase, fid::kToolBarDir, fid::kToolBarList;
  static const std::map<int, std::vector<int>> tables = {
      {kToolBarBase,
       {kFileNew, kFileOpen, kFileSave, 0, kEditCut, kEditCopy, kEditPaste, 0, kFilePrint,
        kAppAbout, kViewFont}},
      {kToolBarList,
       {kListPost, kListRetrieve, kFileSave, kFileClose, 0, kFilePrint, 0, kEditCut, kEditCopy,
        kEditPaste, kEditDitto, 0, kAddNewColumn, kEditUndo, kEditRedo, 0, kViewSort, kViewRefresh,
        kAckAll, 0, kHelp}},
      {kToolBarDir, {kFileNew, kFileOpen, kCheckUpdates, 0, kViewSort, 0, kHelp, kLogo}},
  };
  static const std::vector<int> none;
  auto it = tables.find(toolbar_id);
  return it == tables.end() ? none : it->second;
}

// "A\nB\nC" gives "C", "A\nB" gives "B", and "A" alone gives an empty text. Pieces after the third
// are ignored.
std::string ToolButtonText(std::string_view command_string) {
  std::vector<std::string> pieces;
  int n = SplitLines(command_string, pieces);
  if (n >= 3) return pieces[2];
  if (n == 2) return pieces[1];
  return {};
}

CKDToolBar::CKDToolBar(QWidget* parent) : QToolBar(parent) {
  setMovable(false);
  setFloatable(false);
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
}

CKDToolBar::~CKDToolBar() = default;

bool CKDToolBar::LoadToolBar(int toolbar_id) {
  const std::vector<int>& buttons = ToolBarButtons(toolbar_id);
  // Tested before anything is cleared, so an unknown id leaves the present buttons in place.
  if (buttons.empty()) return false;
  m_toolbar_id = toolbar_id;
  clear();
  m_buttons.clear();
  for (int id : buttons) {
    if (id == 0) {
      addSeparator();
      // A separator keeps a null place in m_buttons, so loops over the list must test for null
      // before using an entry.
      m_buttons.push_back(nullptr);
      continue;
    }
    QAction* action = addAction(QString());
    // The command id stored in the action is what ActionOf, Commands and SetButtonTexts read back
    // later.
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { Run(id, 0); });
    m_buttons.push_back(action);
  }
  return true;
}

bool CKDToolBar::LoadImages(int bitmap_id) {
  QImage picture(QStringLiteral(":/quarnel/images/toolbar%1.png").arg(bitmap_id));
  // A missing bitmap returns here, before any member changes, so the earlier pictures stay in use.
  if (picture.isNull()) return false;
  m_image_height = picture.height();
  m_image_width = m_image_height == 15 ? 16 : m_image_height;
  const QColor mask = m_image_height == 15 ? QColor(192, 192, 192) : QColor(255, 0, 255);
  // A strip 15 high and 320 wide gives 320 / 16 = 20 pictures; one 24 high and 240 wide gives 240
  // / 24 = 10. A remainder narrower than one picture is dropped.
  m_image_count = picture.width() / m_image_width;
  m_bitmap_id = bitmap_id;
  QPixmap all = QPixmap::fromImage(picture);
  all.setMask(QBitmap::fromImage(picture.createMaskFromColor(mask.rgb(), Qt::MaskInColor)));
  m_images.clear();
  for (int i = 0; i < m_image_count; ++i)
    m_images.push_back(all.copy(i * m_image_width, 0, m_image_width, m_image_height));
  ApplyIcons();
  return true;
}

namespace {

// A picture of a strip as it shows on a background, plain and greyed:
// made once for each, since every window's bar shows the same ones.
// Kept as images, which outlive the application safely.
const std::pair<QImage, QImage>& ShownPicture(int bitmap_id, size_t index, const QPixmap& picture,
                                              const QColor& background) {
  // The background is part of the key, so a new palette adds entries and does not reuse pictures
  // drawn for the old one. Entries are never removed, and a std::map keeps its elements in place,
  // so returned references stay valid as it grows.
  static std::map<std::tuple<int, size_t, QRgb>, std::pair<QImage, QImage>> made;
  const auto key = std::make_tuple(bitmap_id, index, background.rgba());
  auto it = made.find(key);
  if (it == made.end())
    it = made.emplace(key, std::make_pair(IconOnBackground(picture, background, false).toImage(),
                                          IconOnBackground(picture, background, true).toImage()))
             .first;
  return it->second;
}

}  // namespace

void CKDToolBar::ApplyIcons() {
  const QColor background = palette().color(backgroundRole());
  size_t image = 0;
  for (QAction* action : m_buttons) {
    // Separators use up no picture. In the base bar kEditCut is entry 4 of m_buttons but takes
    // picture 3, because the separator before it is skipped.
    if (action == nullptr) continue;
    if (image < m_images.size()) {
      const auto& [normal, greyed] = ShownPicture(m_bitmap_id, image, m_images[image], background);
      QIcon icon;
      icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
      icon.addPixmap(QPixmap::fromImage(greyed), QIcon::Disabled);
      action->setIcon(icon);
    }
    // Counts on even when the strip has run out; buttons beyond its end keep the icon they had.
    ++image;
  }
}

void CKDToolBar::changeEvent(QEvent* event) {
  QToolBar::changeEvent(event);
  // Before LoadImages has run there is nothing to draw again.
  if (event->type() == QEvent::PaletteChange && !m_images.empty()) ApplyIcons();
}

QPixmap CKDToolBar::image(int index) const {
  if (index < 0 || index >= static_cast<int>(m_images.size())) return {};
  return m_images[static_cast<size_t>(index)];
}

void CKDToolBar::SizeButtons() {
  // The width is 0 until LoadImages succeeds, and the icon size is then left alone.
  if (m_image_width > 0) setIconSize(QSize(m_image_width, m_image_height));
}

void CKDToolBar::SetButtonTexts() {
  for (QAction* action : m_buttons) {
    if (action == nullptr) continue;
    const int id = action->data().toInt();
    if (id == cmd::kNoCommand) continue;
    const char* text = LoadString(id);
    // A command without a string keeps its present text.
    if (text == nullptr) continue;
    action->setText(QString::fromStdString(ToolButtonText(text)));
    // Ampersands in the texts are no mnemonics on a button.
    action->setIconText(action->text());
  }
}

// Does nothing when the bar has no button for the command, so the buttons must be loaded before.
// The menu belongs to the button and goes with it.
void CKDToolBar::SetDropDown(int command, std::function<void(MenuModel&)> build) {
  QToolButton* button = ButtonOf(command);
  if (button == nullptr) return;
  auto* menu = new QMenu(button);
  realize_on_show(menu, std::move(build));
  connect(menu, &QMenu::triggered, this, [this](QAction* chosen) {
    const int id = menu_action_id(chosen);
    // An item without a command id is ignored; one without the itemData property passes 0 as its
    // data.
    if (id != 0) Run(id, chosen->property("itemData").toLongLong());
  });
  button->setMenu(menu);
  // Only the arrow part opens the menu; a click on the button itself still triggers its action and
  // so its own command.
  button->setPopupMode(QToolButton::MenuButtonPopup);
}

QAction* CKDToolBar::ActionOf(int command) const {
  for (QAction* action : m_buttons)
    if (action != nullptr && action->data().toInt() == command) return action;
  return nullptr;
}

QToolButton* CKDToolBar::ButtonOf(int command) const {
  QAction* action = ActionOf(command);
  // The bar may hold another kind of widget for an action, or none; the cast turns both into null.
  return action == nullptr ? nullptr : qobject_cast<QToolButton*>(widgetForAction(action));
}

std::vector<int> CKDToolBar::Commands() const {
  std::vector<int> ids;
  for (QAction* action : m_buttons)
    if (action != nullptr) ids.push_back(action->data().toInt());
  return ids;
}

// Accepting the event stops it from reaching the parent, where a main window would offer its own
// menu of tool bars.
void CKDToolBar::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void CKDToolBar::Run(int id, int64_t data) {
  // Without a handler, commands are dropped silently.
  if (m_on_command) m_on_command(id, data);
}
