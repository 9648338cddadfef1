// DesktopSeams: the seams of the desktop in one record, as EngineServices
// (client/ccore/ccore_hooks.h) is for the engine. The lower parts of the
// desktop (dialogs, threads, tips, menus, frames, heads) call through it
// for what only a higher part or a test can give: the clock, whether Shift
// is held, how a worker starts, the application's tips and menu lists,
// how frames, pages and grid panes are made, how a pair is resigned.
//
// A member left empty means the default:
//   clock              the system clock
//   shift_held         the keyboard's modifiers
//   cursor_pos         the pointer's position (QCursor::pos())
//   launch_thread      a std::thread on the worker's entry
//   dialog_parent      no parent
//   add_thread, cancel_thread                 no thread table: nothing runs
//   present_summary    a modal error box over dialog_parent()
//   command_tip        no tip
//   menu_lists         empty list pop-ups
//   make_dir_grid_pane, make_list_grid_pane   the frame's grid window
//   copy_list_doc      no copy (the caller reports it)
//   make_dir_page, make_list_page             the plain page
//   resign             a resign cannot start
//   list_frame_factory none: the templates open no frames
//   docs_app           no application: the documents' commands and
//                      requests that need one do nothing
//
// Who fills what: the application (CKDApp) docs_app, dialog_parent, the
// thread table, command_tip and menu_lists while it lives, and empties them and the clock as it goes;
// the frames host the frame factory and the copy maker; the directory
// document the resigner; the page module the page factories; tests
// whatever they replace, emptying it again when they end.
//
// Threads: the user-interface thread only.
#ifndef QUARNEL_CLIENT_KD_BASE_DESKTOPSEAMS_H_
#define QUARNEL_CLIENT_KD_BASE_DESKTOPSEAMS_H_

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <QPoint>

#include "client/kd/ui/MenuBuild.h"
#include "core/utctime.h"

class CKDDirFrame;
class CKDDirPage;
class CKDDocsApp;
class CKDGridPane;
class CKDListDoc;
class CKDListFrame;
class CKDListFrameFactory;
class CKDListPage;
class CKDThread;
class QWidget;
struct DestID;

struct DesktopSeams {
  std::function<UTCtime()> clock;
  std::function<bool()> shift_held;
  std::function<QPoint()> cursor_pos;
  std::function<std::thread(CKDThread* thread)> launch_thread;
  // The parent of the boxes the application shows.
  std::function<QWidget*()> dialog_parent;
  // The application's thread table (CKDApp::AddThread, CancelThread):
  // add_thread takes the thread and gives its index.
  std::function<int(CKDThread* thread)> add_thread;
  std::function<bool(int index)> cancel_thread;
  // The box of a request whose several tasks were hit by errors: caption,
  // HTML body and the newest error's code (the prompter's id).
  std::function<void(const std::string& caption, const std::string& body, int code)>
      present_summary;
  // A command's tip in a menu or on a tool button.
  std::function<std::string(int command, bool enabled)> command_tip;
  // The directory and the registration of the list pop-ups' entries.
  std::function<MenuLists()> menu_lists;

  std::function<CKDGridPane*(CKDDirFrame& frame)> make_dir_grid_pane;
  std::function<CKDGridPane*(CKDListFrame& frame)> make_list_grid_pane;
  // A new document holding a full copy of the list, not shown; NULL with
  // the error on the thread's stack when none can be made.
  std::function<CKDListDoc*(CKDListDoc& doc)> copy_list_doc;
  std::function<CKDDirPage*(int template_id, QWidget* parent)> make_dir_page;
  std::function<CKDListPage*(int template_id, QWidget* parent)> make_list_page;
  // Resigns a pair on the server: true when the resign started; false with
  // its error on the thread's stack.
  std::function<bool(const DestID& pair)> resign;
  // Makes the list templates' frames.
  std::shared_ptr<CKDListFrameFactory> list_frame_factory;
  // The application as the documents see it (client/kd/base/DocsApp.h); not
  // owned.
  CKDDocsApp* docs_app = nullptr;
};

// The one record; a member is set or emptied in place.
inline DesktopSeams& desktop_seams() {
  static DesktopSeams seams;
  return seams;
}

// Replaces the record whole; an empty record restores every default.
inline void InstallDesktopSeams(DesktopSeams seams) { desktop_seams() = std::move(seams); }

#endif  // QUARNEL_CLIENT_KD_BASE_DESKTOPSEAMS_H_
