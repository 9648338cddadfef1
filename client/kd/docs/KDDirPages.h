// The two pages of the directory window's head: My Lists, a fixed welcome
// text, and Updates, the report of what the latest check for updates found
// and of the errors of the last round of fetches (dirpages::UpdatesReport),
// rebuilt lazily whenever the directory changes. A finished check or new
// fetch errors bring the Updates tab to the front without moving the focus.
//
// Ownership: the head owns its pages; a page points at the directory
// document. Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDDIRPAGES_H_
#define QUARNEL_CLIENT_KD_DOCS_KDDIRPAGES_H_

#include <cstdint>
#include <string>

#include "client/kd/docs/KDTabPage.h"

inline constexpr int kTemplateDirMyLists = 207;
inline constexpr int kTemplateDirUpdates = 208;
inline constexpr int kIdMyListsPane = 1012;
inline constexpr int kIdUpdatesPane = 1013;

class CKDDirPageMyLists : public CKDDirPage {
  Q_OBJECT

 public:
  explicit CKDDirPageMyLists(QWidget* parent = nullptr);
  bool OnInitDialog() override;

 protected:
  // The pane keeps equal margins.
  void resizeEvent(QResizeEvent* event) override;
};

class CKDDirPageUpdates : public CKDDirPage {
  Q_OBJECT

 public:
  explicit CKDDirPageUpdates(QWidget* parent = nullptr);
  bool OnInitDialog() override;

  // The report into the pane, logged with its number and times.
  void RegenContent(intptr_t argument) override;
  // Refresh (0), a changed directory (announcement 1), a finished check
  // (39) and grown fetch errors (1000) ask for a rebuild; the last two
  // also bring the page to the front.
  void OnDocUpdate(int hint, const Anno* anno) override;
  // "clear:" empties the fetch errors and rebuilds.
  bool OnLink(int control_id, const std::string& link, int scheme,
              const std::string& argument) override;

  // Rebuilds of this run, counting from 1.
  static int regen_count();

 protected:
  // The pane reaches the right and bottom edges.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BringToFront();
};

// The directory page of that template (a plain one for another id).
CKDDirPage* MakeDirPage(int template_id, QWidget* parent);

#endif  // QUARNEL_CLIENT_KD_DOCS_KDDIRPAGES_H_
