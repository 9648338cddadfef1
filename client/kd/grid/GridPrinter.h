// The grid's print job on Qt: the print style "print-default", the page
// renderer (page header and footer HTML, column header, lines) and the
// three print commands.
//
// Coordinates: the grid lays pages out in print units (1/1440 inch); the
// painter maps them onto the device with setWindow/setViewport. HTML and
// the header titles are drawn in device pixels, where fonts keep their
// point sizes.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_GRIDPRINTER_H_
#define QUARNEL_CLIENT_KD_GRID_GRIDPRINTER_H_

#include <memory>
#include <string>

#include "client/kd/ui/StyleBox.h"
#include "client/kd/grid/model/GridPrint.h"

class CKDGrid;
class QPagedPaintDevice;
class QPainter;
class QWidget;

inline constexpr int kCmdFilePrint = 57607;
inline constexpr int kCmdFilePrintDirect = 57608;
inline constexpr int kCmdFilePrintPreview = 57609;

class CKDGridPrinter {
 public:
  // REQUIRES: grid outlives the printer.
  explicit CKDGridPrinter(CKDGrid& grid);
  // Ends the job when it is still on (the screen comes back as it was).
  ~CKDGridPrinter();
  CKDGridPrinter(const CKDGridPrinter&) = delete;
  CKDGridPrinter& operator=(const CKDGridPrinter&) = delete;

  // Takes the print style and lays the pages out for device. False with
  // error 1111 when the style is missing, false when progress cancelled.
  bool Begin(QPagedPaintDevice& device, const PrintProgressFn& progress = nullptr);
  int PageCount() const;
  // Draws page (from 0) with painter, scaled to the painter's device (the
  // job's device, or an image of the page's shape).
  void PrintPage(QPainter& painter, int page);
  void End();

 private:
  void DrawHtmlBlock(QPainter& painter, const std::string& html,
                     const GRect& rect);
  void DrawColumnHeader(QPainter& painter);
  void DrawLines(QPainter& painter, int page);

  CKDGrid& m_grid;
  StylePtr m_style;
  QPagedPaintDevice* m_device = nullptr;
  double m_units_per_pixel = 1.0;
};

// The whole job onto device: every page, a new page between them. False
// (errors on the stack for a missing style) when nothing was printed.
bool PrintGrid(CKDGrid& grid, QPagedPaintDevice& device,
               const PrintProgressFn& progress = nullptr);

class QProgressDialog;
// A progress function over dialog: its bar follows the lines laid out, its
// Cancel cancels. REQUIRES: dialog outlives the function.
PrintProgressFn PrintProgressDialog(QProgressDialog& dialog);

class QPrinter;
enum class PrintOutcome { kPrinted, kCancelled, kFailed };

// One print job of the grid on printer, with a progress box over parent
// while the pages are laid out and printed (its Cancel stops the job). A
// file is written atomically: beside its place first, moved there once
// whole; a cancelled or failed job leaves the old file as it was.
// kFailed leaves why on the thread's error stack.
PrintOutcome PrintJob(CKDGrid& grid, QPrinter& printer, QWidget* parent);
// PrintJob, then the box that tells the outcome: "Printing was
// cancelled." or the error box.
PrintOutcome PrintAndReport(CKDGrid& grid, QPrinter& printer, QWidget* parent);

// The print commands on the session's printer (PrintSetup.h), whose job
// is named after the grid's print title and whose default file is that
// title in the folder of the last file: 57607 asks with the print dialog
// and then prints; 57608 prints at once on the printer, or asks first
// when there is no printer to print on; 57609 shows the preview. False for
// another id.
bool RunPrintCommand(CKDGrid& grid, int id, QWidget* parent);
// Print Now (57608): on the session's printer at once, or through the
// print dialog when there is no printer to print on; kCancelled also when
// that dialog was cancelled.
PrintOutcome PrintNow(CKDGrid& grid, QWidget* parent);

#endif  // QUARNEL_CLIENT_KD_GRID_GRIDPRINTER_H_
