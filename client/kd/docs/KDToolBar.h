// CKDToolBar: the tool bar of the document windows.
//
// A tool bar is one of the three tool bar resources (127 the base, 128 a
// list's, 129 the directory's): buttons by command id in order, with
// separators. Its images are cut from the bitmap of the same id; a button
// shows the text its command's string gives after the tip (SetButtonTexts)
// under its image. A drop-down button opens a menu that its builder fills
// each time it opens; the button itself runs its command.
//
// Ownership: the frame owns the tool bar (Qt parent). Threads: the
// user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDTOOLBAR_H_
#define QUARNEL_CLIENT_KD_DOCS_KDTOOLBAR_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QPixmap>
#include <QToolBar>

class MenuModel;
class QAction;
class QToolButton;

// The buttons of a tool bar resource, 0 for a separator; empty when there
// is no such tool bar.
const std::vector<int>& ToolBarButtons(int toolbar_id);

// A button's text from its command's string: the second piece after
// "\n", or the third when there are three or more; empty for one piece.
std::string ToolButtonText(std::string_view command_string);

class CKDToolBar : public QToolBar {
  Q_OBJECT

 public:
  // id: the command; data: what the menu item carries (0 for a button).
  using CommandFn = std::function<void(int id, int64_t data)>;

  explicit CKDToolBar(QWidget* parent = nullptr);
  ~CKDToolBar() override;

  // The buttons of the resource; false when there is none such.
  bool LoadToolBar(int toolbar_id);
  // The images from the bitmap of that id, in button order; false when
  // the bitmap is missing. Square images of the bitmap's height, except
  // that 15-pixel bitmaps have 16-pixel-wide images; magenta is
  // transparent, light grey in the 15-pixel ones. The buttons show them,
  // plain and greyed, so that they stand out from the bar's background.
  bool LoadImages(int bitmap_id);
  // The buttons take the images' size.
  void SizeButtons();
  // Every button's text from its command's string.
  void SetButtonTexts();

  // The button opens a menu that build fills as it opens.
  void SetDropDown(int command, std::function<void(MenuModel&)> build);
  // Where the buttons and menu items go.
  void SetCommandHandler(CommandFn handler) { m_on_command = std::move(handler); }

  int image_width() const { return m_image_width; }
  int image_height() const { return m_image_height; }
  int image_count() const { return m_image_count; }
  QPixmap image(int index) const;
  // NULL when the tool bar has no button of that command.
  QAction* ActionOf(int command) const;
  QToolButton* ButtonOf(int command) const;
  // The commands of the buttons, separators left out.
  std::vector<int> Commands() const;

 protected:
  // No menu on a right click.
  void contextMenuEvent(QContextMenuEvent* event) override;
  // A new palette draws the pictures again for the bar's background.
  void changeEvent(QEvent* event) override;

 private:
  void Run(int id, int64_t data);
  // Each button's picture, plain and greyed, for the bar's background.
  void ApplyIcons();

  int m_toolbar_id = 0;
  int m_image_width = 0;
  int m_image_height = 0;
  int m_image_count = 0;
  int m_bitmap_id = 0;  // the strip the images came from
  std::vector<QPixmap> m_images;
  std::vector<QAction*> m_buttons;  // in order; NULL for a separator
  CommandFn m_on_command;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_KDTOOLBAR_H_
