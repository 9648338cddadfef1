// The shell's document host once the frames exist: the list documents'
// host (opening lists, through the list document template) whose lists
// show in CKDListFrames, and the one directory document with its window.
//
// The directory document is made on first use and kept for the whole run,
// with or without its window; closing the window keeps the document (its
// placement goes into the view state), and the next Show makes a new
// window. While the host lives, request threads report progress to the
// active frame.
//
// Ownership: the application owns the host; the host owns the directory
// document, the list template (through its base) and, as the installed
// factory, the way list frames are made. Frames own themselves. Threads:
// the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_DOCS_KDFRAMESHOST_H_
#define QUARNEL_CLIENT_KD_DOCS_KDFRAMESHOST_H_

#include <QPointer>

#include <functional>
#include <memory>

#include "client/kd/docs/DocView.h"
#include "client/kd/docs/KDListDocTemplate.h"

class CKDDirDoc;
class CKDDirFrame;

// Makes, shows and activates CKDListFrames for the template.
class CKDListFrameMaker : public CKDListFrameFactory {
 public:
  CKDDocFrame* CreateNewFrame(CKDListDoc& doc) override;
  void InitialUpdateFrame(CKDDocFrame& frame, CKDListDoc& doc, bool make_visible) override;
  void ActivateFrame(CKDDocFrame& frame) override;
  // The directory document every frame made here consults, those made
  // before included; empty: none (a frame may outlive the one who set it).
  void SetDirectory(std::function<CKDDirDoc*()> directory) { *m_directory = std::move(directory); }

 private:
  std::shared_ptr<std::function<CKDDirDoc*()>> m_directory =
      std::make_shared<std::function<CKDDirDoc*()>>();
};

class KDFramesHost : public KDListDocHost {
 public:
  // Gives its template the list frame factory, whose frames consult the
  // host's directory document; installs the progress target.
  // app: the application, for every document and frame of the host.
  explicit KDFramesHost(std::shared_ptr<CKDDocsApp> app = NoApplication());
  // Closes the directory window and document (CloseKeptDocuments) while
  // the engine still runs; after it, the document goes without a close.
  ~KDFramesHost() override;

  // Every frame shown and not closing, the directory's included.
  int CountOpenDocuments() override;
  // The directory window when it exists.
  QWidget* DirectoryWindow() override;
  // The directory window, made (with its placement) when missing; the
  // shell shows it. NULL when the directory cannot be made.
  QWidget* ShowDirectoryWindow() override;
  DTSet* DirectorySet() override;
  // The list opens without a window and prints on the session's printer
  // (the print dialog first when there is none to print on), then closes.
  // True when it printed.
  bool PrintFile(const std::string& path) override;
  // The directory window goes and the directory document closes.
  void CloseKeptDocuments() override;

  // The directory document, made on first use; NULL when it cannot be.
  CKDDirDoc* directory();

 private:
  // The template's frame factory, the one the host gave it.
  CKDListFrameMaker& list_frames() {
    return static_cast<CKDListFrameMaker&>(*list_template().frame_factory());
  }

  CKDDocManager m_dir_docs;
  CKDDirDoc* m_dir = nullptr;
  QPointer<CKDDirFrame> m_dir_frame;
};

#endif  // QUARNEL_CLIENT_KD_DOCS_KDFRAMESHOST_H_
