// DocsSeams: the documents' own seams in one record: how frames, pages and
// grid panes are made, how a list is copied and a pair resigned, which a
// part of the documents asks of another that is made later, or of a test.
// The application is not among them: documents get it handed in
// (client/kd/net/DocsApp.h).
//
// A member left empty means the default:
//   make_dir_grid_pane, make_list_grid_pane   the frame's grid window
//   copy_list_doc      no copy (the caller reports it)
//   make_dir_page, make_list_page             the plain page
//   resign             a resign cannot start
//
// Who fills what: the frames host the copy maker; the
// directory document the resigner; the page module the page factories;
// tests whatever they replace, emptying it again when they end.
//
// Threads: the user-interface thread only.
#ifndef QUARNEL_CLIENT_KD_DOCS_DOCSSEAMS_H_
#define QUARNEL_CLIENT_KD_DOCS_DOCSSEAMS_H_

#include <functional>

class CKDDirFrame;
class CKDDirPage;
class CKDGridPane;
class CKDListDoc;
class CKDListFrame;
class CKDListPage;
class QWidget;
struct DestID;

struct DocsSeams {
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
};

// The one record; a member is set or emptied in place.
inline DocsSeams& docs_seams() {
  static DocsSeams seams;
  return seams;
}

#endif  // QUARNEL_CLIENT_KD_DOCS_DOCSSEAMS_H_
