#include "client/kd/app/KDProgram.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QIcon>

#include "client/kd/app/KDApp.h"
#include "client/kd/docs/DocsDialogHost.h"
#include "client/kd/docs/KDFramesHost.h"

namespace {

bool has_display() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
}

// The desktop theme's icon when it has one, else the program's own PNGs
// (linked into `quarnel` as resources).
QIcon program_icon() {
  QIcon own;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QString file = QStringLiteral(":/quarnel/quarnel-%1.png").arg(size);
    if (QFile::exists(file)) own.addFile(file, QSize(size, size));
  }
  return QIcon::fromTheme(QStringLiteral("quarnel"), own);
}

}  // namespace

int RunQuarnel(int argc, char** argv,
               const std::function<void(CKDApp&)>& before_start,
               const std::function<void(CKDApp&)>& after_start) {
  if (!has_display()) {
    std::fprintf(stderr,
                 "quarnel: no display to show windows on (neither DISPLAY nor "
                 "WAYLAND_DISPLAY is set); start it in a desktop session, or "
                 "try it with: xvfb-run -a %s\n",
                 argv[0]);
    return 1;
  }
  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quarnel"));
  QApplication::setOrganizationName(QStringLiteral("ZEK Software"));
  QApplication::setDesktopFileName(QStringLiteral("quarnel"));
  QApplication::setWindowIcon(program_icon());
  // The program lives on in the tray; closing windows decides by itself.
  QApplication::setQuitOnLastWindowClosed(false);

  // Qt took its own options out of argv.
  std::vector<std::string> args(argv + 1, argv + argc);
  CKDApp app;
  app.SetDialogHost(std::make_unique<KDDocsDialogHost>(app.docs_app()));
  app.SetDocumentHost(std::make_unique<KDFramesHost>(app.docs_app()));
  if (before_start) before_start(app);
  if (!app.InitInstance(args)) return app.ExitInstance();
  if (after_start) after_start(app);
  // A signal during start-up already asked to end; exec would forget it.
  if (!app.quitting()) QApplication::exec();
  return app.ExitInstance();
}
