/*
 * Loads images, runs the splash window, fills version records, formats numbers, browses for
 * folders and follows links, with little shared between these parts. The splash goes through
 * Create, SetBitmap and Show; the show timer, a click or a key then ends in Hide, which leads, at
 * once or after a fade, to Finish. Finish schedules the object's own deletion, so a splash must be
 * made with new. The folder browser hands its Qt dialog to the prompter as a callback and checks
 * the answer.
 */
#include "client/kd/ui/SmallControls.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "client/kd/base/ErrorCodes.h"
#include "core/ErrorContext.h"
#include "core/fileutils.h"
#include "platform/Prompter.h"

// ------------------------------------------------------------ images

QPixmap LoadImageResource(int id) {
  QPixmap pixmap;
  if (!pixmap.load(QStringLiteral(":/quarnel/images/%1.png").arg(id)))
    return QPixmap();
  return pixmap;
}

// ------------------------------------------------------------ splash

QRegion RegionWithoutColor(const QImage& image, QColor key) {
  // RGB32 gives one 32-bit value per pixel, which lets the scan read a line as QRgb; the top byte
  // is no part of the colour and is masked off in each comparison.
  QImage img = image.convertToFormat(QImage::Format_RGB32);
  const QRgb k = key.rgb() & 0xFFFFFF;
  QRegion region;
  std::vector<QRect> runs;
  for (int y = 0; y < img.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    int x = 0;
    while (x < img.width()) {
      while (x < img.width() && (line[x] & 0xFFFFFF) == k) ++x;
      // In a line of 6 pixels with the key colour at 0, 1 and 5, start is 2 and x stops at 5,
      // giving a rectangle 3 wide. The next round ends with start and x both 6, which is why an
      // empty run has to be dropped.
      int start = x;
      while (x < img.width() && (line[x] & 0xFFFFFF) != k) ++x;
      if (x > start) runs.emplace_back(start, y, x - start, 1);
    }
  }
  // setRects needs rectangles sorted by y, then x, with no overlap or touching within a line; the
  // scan order yields just that, so keep it if the loop changes.
  region.setRects(runs.data(), static_cast<int>(runs.size()));
  return region;
}

CSplashScreenEx::CSplashScreenEx()
    : QSplashScreen(QPixmap(), Qt::WindowStaysOnTopHint | Qt::SplashScreen |
                                   Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_ShowWithoutActivating);
}

CSplashScreenEx::~CSplashScreenEx() {
  if (parent_ != nullptr) parent_->removeEventFilter(this);
  qApp->removeEventFilter(this);
}

bool CSplashScreenEx::Create(QWidget* parent, const std::string& text,
                             int show_ms, int style) {
  parent_ = parent;
  text_ = QString::fromStdString(text);
  show_ms_ = show_ms;
  style_ = style;
  // The filter sits on the application because a press in another of the program's windows counts
  // too, not only one on the splash.
  if (style_ & kHideOnInput) qApp->installEventFilter(this);
  return true;
}

bool CSplashScreenEx::SetBitmap(const QPixmap& bitmap, int r, int g, int b) {
  if (bitmap.isNull()) return false;
  setPixmap(bitmap);
  resize(bitmap.size());
  if (r != -1 && g != -1 && b != -1) {
    region_ = RegionWithoutColor(bitmap.toImage(), QColor(r, g, b));
    setMask(region_);
  } else {
    region_ = QRegion(bitmap.rect());
    clearMask();
  }
  move(TargetPosition());
  return true;
}

bool CSplashScreenEx::SetBitmap(int resource_id, int r, int g, int b) {
  return SetBitmap(LoadImageResource(resource_id), r, g, b);
}

QPoint CSplashScreenEx::TargetPosition() const {
  QRect area;
  if ((style_ & kCenterParent) && parent_ != nullptr && parent_->isVisible()) {
    area = parent_->frameGeometry();
  } else if (style_ & kCenterScreen) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) area = screen->geometry();
  }
  if (area.isEmpty()) return pos();
  // QRect::center() rounds down, hence the added 1: on a 1920 x 1080 screen at the origin the
  // centre is (959, 539), and a 400 x 300 picture goes to (760, 390), with equal space on both
  // sides.
  return area.center() - QPoint(width() / 2, height() / 2) + QPoint(1, 1);
}

void CSplashScreenEx::Show() {
  move(TargetPosition());
  if (style_ & kFadeIn) {
    // Transparent before show(), or the picture would flash up fully before the fade.
    setWindowOpacity(0.0);
    show();
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(500);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  } else {
    show();
  }
  // Passing this as the context cancels the timer when the splash is deleted first; the time
  // includes any fade-in.
  if (show_ms_ != 0) QTimer::singleShot(show_ms_, this, [this] { Hide(); });
}

void CSplashScreenEx::Hide() {
  // A timer firing after a click, or a second click, must not start another fade. The flag is not
  // reset, so a splash can be hidden just once.
  if (hiding_) return;
  hiding_ = true;
  if ((style_ & kFadeOut) && isVisible()) {
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(200);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] { Finish(); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    return;
  }
  Finish();
}

void CSplashScreenEx::Finish() {
  hide();
  // Deferred, since Hide may be running inside one of this object's own event handlers.
  deleteLater();
}

void CSplashScreenEx::drawContents(QPainter* painter) {
  if (text_.isEmpty()) return;
  painter->setPen(text_color_);
  painter->setFont(QApplication::font());
  QRect r = text_rect_.isEmpty() ? rect() : text_rect_;
  painter->drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text_);
}

void CSplashScreenEx::mousePressEvent(QMouseEvent* event) {
  // QSplashScreen hides on any click; only the hide-on-input style may.
  if (style_ & kHideOnInput) Hide();
  event->accept();
}

void CSplashScreenEx::keyPressEvent(QKeyEvent* event) {
  if (style_ & kHideOnInput) Hide();
  event->accept();
}

bool CSplashScreenEx::eventFilter(QObject* watched, QEvent* event) {
  if ((style_ & kHideOnInput) && isVisible() &&
      (event->type() == QEvent::MouseButtonPress ||
       event->type() == QEvent::NonClientAreaMouseButtonPress ||
       event->type() == QEvent::KeyPress)) {
    Hide();
    // Swallowed, so the click or key that dismisses the splash does not also act on the window it
    // was meant for; this goes on during a fade-out, while the splash is still visible.
    return true;
  }
  return QSplashScreen::eventFilter(watched, event);
}

// ------------------------------------------------------------ version

const char* GetVersionText() { return "1.0.15.1"; }
const char* GetBuildNumber() { return "15"; }
const char* GetBuildConfiguration() { return "Release"; }
const char* GetBuildDate() { return __DATE__; }

bool CModuleVersion::GetFileVersionInfo(const char* module) {
  values_.clear();
  if (module != nullptr && *module != '\0') return false;
  language_ = 0x0409;
  code_page_ = 1252;
  values_ = {
      {"CompanyName", "ZEK Software"},
      {"FileDescription", "Quarnel shared lists"},
      {"FileVersion", GetVersionText()},
      {"InternalName", "quarnel"},
      {"LegalCopyright", "Copyright \xC2\xA9 ZEK Software"},
      {"OriginalFilename", "quarnel"},
      {"ProductName", "Quarnel"},
      {"ProductVersion", GetVersionText()},
  };
  return true;
}

std::string CModuleVersion::GetValue(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::string() : it->second;
}

// ------------------------------------------------------------ numeric edit

void CNumericEdit::SetValue(int number, const char* format) {
  const char* f = format != nullptr    ? format
                  : !format_.empty() ? format_.c_str()
                                     : "%d";
  char buf[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(buf, sizeof buf, f, number);
#pragma GCC diagnostic pop
  QString text = QString::fromUtf8(buf);
  if (text != this->text()) setText(text);
}

// ------------------------------------------------------------ folders

namespace {

std::string run_dir_dialog(QWidget* owner, CDirDialog& self,
                           const QString& start) {
  QFileDialog dlg(owner);
  // The code below needs Qt's own layout and button box, which a native dialog does not offer.
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setOption(QFileDialog::ShowDirsOnly, true);
  dlg.setFileMode(QFileDialog::Directory);
  if (!self.m_strWindowTitle.empty())
    dlg.setWindowTitle(QString::fromStdString(self.m_strWindowTitle));
  dlg.setLabelText(QFileDialog::LookIn, QString::fromStdString(self.m_strTitle));
  dlg.setDirectory(start);
  QLabel* status = nullptr;
  if (self.m_bStatus) {
    status = new QLabel(&dlg);
    if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout()))
      grid->addWidget(status, grid->rowCount(), 0, 1, grid->columnCount());
  }
  QDialogButtonBox* box = dlg.findChild<QDialogButtonBox*>();
  auto changed = [&](const QString& path) {
    std::string text;
    bool ok = self.OnSelChanged(path.toStdString(), text);
    if (box != nullptr)
      for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) b->setEnabled(ok);
    if (status != nullptr) status->setText(QString::fromStdString(text));
  };
  QObject::connect(&dlg, &QFileDialog::currentChanged, &dlg, changed);
  // Run once by hand: currentChanged reports later changes only, and the OK button and the status
  // must be right for the start folder too.
  changed(start);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
    return {};
  return dlg.selectedFiles().first().toStdString();
}

}  // namespace

std::string CDirDialog::StartFolder() const {
  std::string sel = m_strSelDir;
  // One slash only, and not when it is the sole character: "/home/a/" becomes "/home/a", while "/"
  // stays.
  if (sel.size() > 1 && (sel.back() == '/' || sel.back() == '\\')) sel.pop_back();
  return !sel.empty() ? sel : m_strInitDir;
}

bool CDirDialog::DoBrowse(QWidget* owner) {
  if (!m_strInitDir.empty() && dir_status(m_strInitDir) == 0) return false;
  PromptRequest request;
  request.kind = PromptRequest::kFolder;
  request.text = !m_strWindowTitle.empty() ? m_strWindowTitle : m_strTitle;
  QString start = QString::fromStdString(StartFolder());
  std::vector<std::string> chosen = prompter().paths(request, [&] {
    std::string path = run_dir_dialog(owner, *this, start);
    return path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path};
  });
  if (chosen.empty() || chosen[0].empty() || dir_status(chosen[0]) == 0) return false;
  m_strPath = chosen[0];
  return true;
}

// ------------------------------------------------------------ shortcuts

bool ResolveShortcut(const std::string& shortcut_path, std::string& target) {
  target.clear();
  std::filesystem::path p(shortcut_path);
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::error_code ec;
  // A ".lnk" name is refused even when it is a symbolic link; the error_code overloads report a
  // failure instead of throwing.
  if (ext != ".lnk" && std::filesystem::is_symlink(p, ec)) {
    std::filesystem::path t = std::filesystem::read_symlink(p, ec);
    if (!ec && !t.empty()) {
      // A relative target counts from the link's folder: /home/u/a pointing to ../b gives
      // /home/u/../b, normalised to /home/b. This works on the text alone, so the target need not
      // exist.
      if (t.is_relative()) t = p.parent_path() / t;
      target = t.lexically_normal().string();
      return true;
    }
  }
  add_error(kErrBadShortcut, shortcut_path.c_str());
  return false;
}
