// Small controls of the shell: the start-up splash window, the program's
// version record, an edit that shows a formatted number, a folder browser
// and the resolution of shortcut files.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_UI_SMALLCONTROLS_H_
#define QUARNEL_CLIENT_KD_UI_SMALLCONTROLS_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QRegion>
#include <QSplashScreen>

class QPropertyAnimation;

// ------------------------------------------------------------ images

// The program's image of that id (from the built-in resources); a null
// pixmap when there is none or it cannot be read.
QPixmap LoadImageResource(int id);

// ------------------------------------------------------------ splash

// The region of an image's pixels whose colour differs from key, one
// rectangle per horizontal run; empty when every pixel is the key colour.
QRegion RegionWithoutColor(const QImage& image, QColor key);

// A borderless start-up picture that hides itself after its show time.
// It deletes itself once hidden (Hide), like the window it stands for.
class CSplashScreenEx : public QSplashScreen {
 public:
  enum Style {
    kFadeIn = 0x01,          // 500 ms
    kFadeOut = 0x02,         // 200 ms
    kShadow = 0x04,          // left to the window manager here
    kCenterScreen = 0x08,
    kCenterParent = 0x10,
    kHideOnInput = 0x20,     // any button or key hides it
  };

  CSplashScreenEx();
  ~CSplashScreenEx() override;

  // Remembers parent, text, show time (0 = until Hide) and style; the
  // window stays hidden until Show.
  bool Create(QWidget* parent, const std::string& text, int show_ms, int style);
  // Takes the picture and its size; unless one of r, g, b is -1, the
  // window shows only the pixels that differ from (r, g, b).
  bool SetBitmap(const QPixmap& bitmap, int r, int g, int b);
  // The image resource of that id (LoadImageResource); false when missing.
  bool SetBitmap(int resource_id, int r, int g, int b);
  void SetTextRect(const QRect& rect) { text_rect_ = rect; }
  void SetTextColor(QColor color) { text_color_ = color; }

  void Show();
  // Hides (fading out with kFadeOut) and deletes the object afterwards.
  void Hide();

  const QRegion& region() const { return region_; }
  QPoint TargetPosition() const;

 protected:
  void drawContents(QPainter* painter) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Finish();

  QWidget* parent_ = nullptr;
  QString text_;
  int show_ms_ = 2000;
  int style_ = 0;
  QRect text_rect_;
  QColor text_color_ = Qt::black;
  QRegion region_;
  bool hiding_ = false;
};

// ------------------------------------------------------------ version

// The version record of a module. Only the program itself has one: its
// values come from the build.
class CModuleVersion {
 public:
  // module: nullptr or "" for the program; another name has no record.
  bool GetFileVersionInfo(const char* module = nullptr);
  // A value such as "FileVersion", "ProductName", "LegalCopyright"; empty
  // when absent or when no record was read.
  std::string GetValue(std::string_view name) const;

  int language() const { return language_; }
  int code_page() const { return code_page_; }

 private:
  std::map<std::string, std::string, std::less<>> values_;
  int language_ = 0;
  int code_page_ = 1252;
};

// The build's version texts.
const char* GetVersionText();        // "1.0.15.1"
const char* GetBuildNumber();        // "15"
const char* GetBuildConfiguration(); // "Release"
const char* GetBuildDate();          // the compiler's __DATE__

// ------------------------------------------------------------ numeric edit

class CNumericEdit : public QLineEdit {
 public:
  explicit CNumericEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

  // The number formatted with format, else the control's format, else
  // "%d". The text is replaced only when it differs, so an unchanged value
  // sends no change signal. REQUIRES: the format is the program's own and
  // takes one int.
  void SetValue(int number, const char* format = nullptr);
  void SetFormat(std::string format) { format_ = std::move(format); }

 private:
  std::string format_;
};

// ------------------------------------------------------------ folders

// A folder browser: a non-native directory dialog, asked through the
// prompter (a folder request) so that tests answer it.
class CDirDialog {
 public:
  virtual ~CDirDialog() = default;

  // Whether OK may be pressed for this folder; may set a status text.
  virtual bool OnSelChanged(const std::string& path, std::string& status) {
    (void)path, (void)status;
    return true;
  }

  // False on Cancel, when the root folder does not exist, or for a choice
  // that is not a folder; true with m_strPath set otherwise.
  bool DoBrowse(QWidget* owner);

  std::string m_strWindowTitle;
  std::string m_strPath;
  std::string m_strInitDir;    // root of the browse; empty = anywhere
  std::string m_strSelDir;     // folder to pre-select
  std::string m_strTitle = "Open";  // prompt above the folder view
  bool m_bStatus = false;

  // Where the browser starts: the pre-selection without one trailing
  // slash, else the root.
  std::string StartFolder() const;
};

// ------------------------------------------------------------ shortcuts

// A symbolic link's target (made absolute against the link's folder).
// A ".lnk" file, or a path that is no link, gives false, an empty target
// and error 2003 with the path on the thread's stack.
bool ResolveShortcut(const std::string& shortcut_path, std::string& target);

#endif  // QUARNEL_CLIENT_KD_UI_SMALLCONTROLS_H_
