/*
 * Lays a grid out in pages of 1/1440 inch units, paints those pages onto a printer, file or image,
 * and runs the print commands around that. The page layout lives in the grid's print job, which
 * CKDGridPrinter starts in Begin, reads in PrintPage and closes in End, so Begin must succeed
 * before a page can be drawn. PrintGrid is the bare loop over the pages and feeds the preview.
 * PrintJob adds the progress box, the page range and the temporary file, and PrintAndReport tells
 * the user how it went. The commands share one session printer, which gets its job title and
 * default file name before a dialog opens or a job starts.
 */
#include "client/kd/grid/GridPrinter.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageRanges>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTimer>

#include <ctime>
#include <optional>
#include <vector>

#include "client/kd/base/ErrorCodes.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/ui/ErrorBox.h"
#include "client/kd/ui/KDMessageBox.h"
#include "client/kd/ui/PrintSetup.h"
#include "client/kd/base/StyleKeys.h"
#include "client/kd/res/string_ids_print.h"
#include "client/kd/res/strings.h"
#include "client/kd/grid/model/DrawAlign.h"
#include "client/kd/grid/model/GridLayout.h"
#include "client/kd/grid/GridPainter.h"
#include "client/kd/ui/KDDrawHelp.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/grid/QtGridSeams.h"
#include "client/kd/grid/model/GridDoc.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/fileutils.h"
#include "core/tls.h"
#include "platform/BoxStyle.h"
#include "platform/Prompter.h"

namespace {

constexpr char kPrintStyle[] = "print-default";
// With this many units to the inch, one pixel at 96 dpi is 15 units.
constexpr int kUnitsPerInch = 1440;

QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

}  // namespace

CKDGridPrinter::CKDGridPrinter(CKDGrid& grid) : m_grid(grid) {}

CKDGridPrinter::~CKDGridPrinter() { End(); }

// Closes a job left on by an earlier call, then gathers the style's numbers and the page size in
// print units and hands both to the grid's print job. A missing style adds an error to the stack,
// so a caller can tell that failure from a cancelled layout by the error count, as PrintJob does.
bool CKDGridPrinter::Begin(QPagedPaintDevice& device, const PrintProgressFn& progress) {
  End();
  m_style.reset(CStyleBox::get_style(kPrintStyle, kStyleListPrint));
  if (!m_style) {
    add_error(kErrUnknownStyle, kPrintStyle);
    return false;
  }
  m_device = &device;
  const int dpi = std::max(1, device.logicalDpiX());
  // Turns device pixels into print units: at 600 dpi a pixel is 2.4 units, so a page 4800 pixels
  // wide is laid out 11520 units wide, which is 8 inches.
  m_units_per_pixel = static_cast<double>(kUnitsPerInch) / dpi;
  PrintOptions options;
  options.metrics = StyleMetricsFrom(*m_style, false);
  options.fill_last_page = m_style->get_int(sk::FillLastPage);
  options.min_extra_lines = m_style->get_int(sk::MinExtraLines);
  options.header_html = m_style->get_string(sk::PageHeaderHTML);
  options.footer_html = m_style->get_string(sk::PageFooterHTML);
  const GSize page{static_cast<int>(device.width() * m_units_per_pixel),
                   static_cast<int>(device.height() * m_units_per_pixel)};
  QtMeasurer measurer(*m_style, &device, true);
  if (!m_grid.print_job().Begin(options, page, measurer, static_cast<int64_t>(std::time(nullptr)),
                            progress)) {
    End();
    return false;
  }
  return true;
}

int CKDGridPrinter::PageCount() const { return m_grid.print_job().PageCount(); }

// May be called with no job on, as Begin and the destructor do. The job belongs to the grid and
// not to this object, so ending it here ends it for every CKDGridPrinter on the same grid.
void CKDGridPrinter::End() {
  m_grid.print_job().End();
  m_style.reset();
  m_device = nullptr;
}

void CKDGridPrinter::DrawHtmlBlock(QPainter& painter, const std::string& html, const GRect& rect) {
  if (html.empty() || rect.width() <= 0 || rect.height() <= 0) return;
  // In device pixels, where the HTML's fonts keep their point sizes.
  painter.save();
  // The rectangle must be mapped while the print-unit transform is still in force; the reset below
  // discards it. At 600 dpi a block 1440 units wide becomes 600 pixels.
  const QRect device_rect = painter.combinedTransform().mapRect(ToQRect(rect));
  painter.resetTransform();
  painter.setWindow(painter.viewport());
  QTextDocument doc;
  // The layout takes its resolution from this device, so that point sizes come out right; it has
  // to be set before the text is laid out to a width.
  doc.documentLayout()->setPaintDevice(painter.device() ? painter.device() : m_device);
  doc.setHtml(qs(html));
  doc.setTextWidth(device_rect.width());
  painter.translate(device_rect.topLeft());
  // Drawing is clipped to the block, so HTML taller than its band is cut off and does not run into
  // the lines.
  doc.drawContents(&painter, QRectF(0, 0, device_rect.width(), device_rect.height()));
  painter.restore();
}

// Fills the header band and draws the bottom rule and the column rules in print units, but the
// titles in device pixels. For that it saves the unit transform, drops it for the text and brings
// it back for the rules.
void CKDGridPrinter::DrawColumnHeader(QPainter& painter) {
  const CKDGPrintLayout& layout = *m_grid.print_job().layout();
  const StyleMetrics& metrics = m_grid.print_job().options().metrics;
  const GRect& box = layout.column_header;
  painter.save();
  DrawGradientRect(painter, ToQRect(box), m_style->get_fill(sk::HeaderFill), true);
  const auto& segments = layout.columns.segments();
  // Stays within both lists, since the loops below index the segments and the grid's vields with
  // the same number.
  const int n = std::min(static_cast<int>(segments.size()), m_grid.VieldCount());
  // Titles in device pixels.
  const QTransform to_device = painter.combinedTransform();
  const QRect window = painter.window();
  const QRect viewport = painter.viewport();
  painter.resetTransform();
  painter.setWindow(painter.viewport());
  painter.setFont(m_style->get_font(sk::HeaderFont));
  painter.setPen(m_style->get_color(sk::HeaderTextColor));
  for (int v = 0; v < n; ++v) {
    const CKDGVield& vield = m_grid.GetVield(v);
    const GRect cell{segments[static_cast<size_t>(v)].pos + metrics.val_margins.left, box.top,
                     segments[static_cast<size_t>(v)].pos + segments[static_cast<size_t>(v)].width -
                         metrics.val_margins.right,
                     box.bottom};
    // Uses the transform captured before the reset, so the title lands over its column although
    // the painter now works in pixels.
    const QRect r = to_device.mapRect(ToQRect(cell));
    const int align = vield.viewer().GetAlignment();
    const Qt::Alignment a = (align == kAlignCenter  ? Qt::AlignHCenter
                             : align == kAlignRight ? Qt::AlignRight
                                                    : Qt::AlignLeft) |
                            Qt::AlignVCenter;
    painter.drawText(r, static_cast<int>(a) | Qt::TextSingleLine,
                     qs(m_grid.doc().GetColumnTitle(vield.field)));
  }
  painter.setWindow(window);
  painter.setViewport(viewport);
  painter.restore();
  painter.save();
  // The columns' rules go through the header as they go through the rows.
  for (int v = 0; v + 1 < n; ++v) {
    const LayoutStrip::Segment& s = segments[static_cast<size_t>(v)];
    const int right = s.pos + s.width;
    const int rule = m_grid.GetVield(v).rule;
    if (rule == 1) {
      const QPen& col = m_style->get_pen(sk::ColPen);
      // DrawPenLineV centres the pen on x, so half the width is added to make the rule start at
      // the column's right edge. With right = 3000 and a pen of 15, x is 3007 and the rule covers
      // 3000 to 3014.
      DrawPenLineV(painter, col, right + std::max(1, col.width()) / 2, box.top, box.bottom);
    } else if (rule == 2) {
      const QPen& seq = m_style->get_pen(sk::SeqPen);
      const int w = std::max(1, seq.width());
      DrawPenLineV(painter, seq, right + w / 2, box.top, box.bottom);
      // The second line of the double rule ends where the rule's space ends. With right = 3000, a
      // pen of 15 and dbl_line_width 45, x is 3037 and the line covers 3030 to 3044, while the
      // first covers 3000 to 3014.
      DrawPenLineV(painter, seq, right + metrics.dbl_line_width - w / 2 - 1, box.top, box.bottom);
    }
  }
  QPen pen = m_style->get_pen(sk::HeaderPen);
  pen.setWidth(std::max(1, metrics.header_pen));
  // Keeps the rule inside the box: with bottom = 600 and a pen of 15, y is 592 and the rule covers
  // 585 to 599.
  DrawPenLineH(painter, pen, box.bottom - metrics.header_pen / 2 - 1, box.left, box.right);
  painter.restore();
}

// Draws one page's lines in two passes, first the lines themselves and then their rules at full
// width. A page number the layout does not know draws nothing.
void CKDGridPrinter::DrawLines(QPainter& painter, int page) {
  const CKDGPrintLayout& layout = *m_grid.print_job().layout();
  const CKDGPage* p = layout.Page(page);
  if (p == nullptr) return;
  const StyleMetrics& metrics = m_grid.print_job().options().metrics;
  // GridPainter keeps a reference to the texts, so they need a named local that outlives it; a
  // temporary would dangle.
  CaptionTexts texts = CaptionTexts::Load(*m_style);
  GridPainter painter_(m_grid, painter, *m_style, metrics, texts, true);
  std::vector<ColumnSegment> columns;
  for (const LayoutStrip::Segment& s : layout.columns.segments())
    columns.push_back({s.pos, s.width});
  painter_.set_columns(std::move(columns));
  // Overrides the default, which follows the grid's activity on screen, so that focus colours and
  // focus rectangles stay off the paper.
  painter_.set_focused(false);
  m_grid.paint_state().ResetRevisionCache();
  const auto& segments = p->strip.segments();
  for (size_t i = 0; i < segments.size(); ++i) {
    const int line = p->first_line + static_cast<int>(i);
    // The line's own band: its rule goes into the gap under it.
    const GRect rect{layout.lines_rect.left, segments[i].pos, layout.lines_rect.right,
                     std::min(segments[i].pos + segments[i].width, layout.lines_rect.bottom)};
    painter_.DrawLine(line, rect);
  }
  // Each line's rule once more across the whole lines rectangle: a row's
  // own rule ends with its last column.
  for (size_t i = 0; i < segments.size(); ++i) {
    const int line = p->first_line + static_cast<int>(i);
    const int key = CKDGrid::GetLinePenKey(m_grid.GetLine(line).Kind());
    const QPen& pen = m_style->get_pen(key);
    const int bottom = segments[i].pos + segments[i].width;
    // A line that reaches the bottom of the rectangle, or was cut there, gets no rule, which would
    // fall outside the lines' area.
    if (bottom >= layout.lines_rect.bottom) continue;
    DrawPenLineH(painter, pen, bottom + std::max(1, pen.width()) / 2, layout.lines_rect.left,
                 layout.lines_rect.right);
  }
}

// Does nothing unless a job is on. The painter's state is saved and restored, so one painter can
// draw page after page.
void CKDGridPrinter::PrintPage(QPainter& painter, int page) {
  const CKDGPrintLayout* layout = m_grid.print_job().layout();
  if (layout == nullptr || m_device == nullptr) return;
  painter.save();
  painter.setWindow(0, 0, layout->page_size.cx, layout->page_size.cy);
  // The painter's own device: a page may also go into an image.
  QPaintDevice* target = painter.device() ? painter.device() : m_device;
  // Window and viewport together scale the page to whatever the painter draws on: an 11520-unit
  // page on an image 768 pixels wide gets 15 units to a pixel.
  painter.setViewport(0, 0, target->width(), target->height());
  painter.setBackgroundMode(Qt::TransparentMode);
  const PrintOptions& options = m_grid.print_job().options();
  DrawHtmlBlock(painter, m_grid.SubstitutePrintVariables(options.header_html, page),
                layout->page_header);
  DrawLines(painter, page);
  // Drawn after the lines, so the header's fill lies over anything of theirs that reaches into its
  // band.
  DrawColumnHeader(painter);
  DrawHtmlBlock(painter, m_grid.SubstitutePrintVariables(options.footer_html, page),
                layout->page_footer);
  painter.restore();
}

// The job is ended by the printer's destructor on each way out. The progress function is asked
// during layout, not between the pages.
bool PrintGrid(CKDGrid& grid, QPagedPaintDevice& device, const PrintProgressFn& progress) {
  CKDGridPrinter printer(grid);
  if (!printer.Begin(device, progress)) return false;
  QPainter painter;
  if (!painter.begin(&device)) return false;
  for (int page = 0; page < printer.PageCount(); ++page) {
    // The device starts on its first page, so a new page is needed just before the second and
    // later ones.
    if (page > 0) device.newPage();
    printer.PrintPage(painter, page);
  }
  painter.end();
  return true;
}

PrintProgressFn PrintProgressDialog(QProgressDialog& dialog) {
  return [&dialog](int done, int total) {
    // A maximum of 0 would turn the bar into a busy indicator, so an empty total counts as 1.
    dialog.setMaximum(std::max(total, 1));
    // On a modal dialog setValue also processes waiting events, which is how a click on Cancel
    // gets through to the check after it. The false that results stops the layout.
    dialog.setValue(done);
    return !dialog.wasCanceled();
  };
}

namespace {

// An unknown id gives an empty text, because a std::string must not be built from a null pointer.
std::string load(int id) {
  const char* text = LoadString(id);
  return text != nullptr ? text : "";
}

// What the printer is called in an error: the file it writes, else its name.
std::string printer_label(const QPrinter& printer, const QString& file) {
  if (!file.isEmpty()) return file.toStdString();
  return printer.printerName().toStdString();
}

// The job's title and, for a file, its default name: the title in the
// folder the last file went to (the documents folder at first).
void prepare_printer(QPrinter& printer, const std::string& title) {
  const QString name = qs(title.empty() ? std::string("print") : title);
  printer.setDocName(name);
  // A real printer needs the title alone; the file name below is for PDF output.
  if (printer.outputFormat() != QPrinter::PdfFormat) return;
  QString folder;
  if (!printer.outputFileName().isEmpty())
    folder = QFileInfo(printer.outputFileName()).absolutePath();
  if (folder.isEmpty() || !QFileInfo(folder).isDir())
    folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The last resort when neither the previous folder nor the documents folder exists as a
  // directory.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  printer.setOutputFileName(folder + QLatin1Char('/') +
                            qs(safe_filename(name.toStdString())) + QStringLiteral(".pdf"));
}

// The print dialog over parent on printer, asked by the print command's id.
bool ask_print_dialog(QPrinter& printer, QWidget* parent) {
  QPrintDialog dialog(&printer, parent);
  PromptRequest request;
  request.id = kCmdFilePrint;
  request.style = MB_OKCANCEL;
  request.caption = dialog.windowTitle().toStdString();
  return prompter().box(request, [&] {
    // Asked for from outside (a print the command line handed over), the
    // dialog must not open behind the windows the person works in.
    QTimer::singleShot(0, &dialog, [&dialog] {
      dialog.raise();
      dialog.activateWindow();
    });
    return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
  }) == IDOK;
}

}  // namespace

PrintOutcome PrintJob(CKDGrid& grid, QPrinter& printer, QWidget* parent) {
  // A file is written as every file of the user's is: beside it first, in
  // place only once whole. The printer keeps the name the user chose.
  const QString target = printer.outputFileName();
  std::optional<SafeFile> file;
  if (!target.isEmpty()) {
    file = safe_create(target.toStdString());
    if (!file) {
      add_error(kErrCantWritePrint, target.toStdString().c_str());
      return PrintOutcome::kFailed;
    }
    // Must happen before the painter begins, since a QPrinter does not accept a new file name
    // while it is printing.
    printer.setOutputFileName(qs(file->temp_path()));
  }
  // Puts the chosen name back on every return. Were the temporary path left in place, another
  // PrintJob on this printer would take it for its target.
  struct Restore {
    QPrinter& printer;
    const QString& target;
    ~Restore() {
      if (!target.isEmpty()) printer.setOutputFileName(target);
    }
  } restore{printer, target};

  // The box shows while pages are laid out and printed; its Cancel stops.
  QProgressDialog progress(qs(load(IDS_PRINT_PREPARING)), QObject::tr("Cancel"), 0, 1, parent);
  progress.setWindowTitle(qs(load(IDS_PRINT_CAPTION)));
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  // Layout drives the bar to its maximum before the first page is printed; with automatic reset
  // and close the box would vanish at that point.
  progress.setAutoReset(false);
  progress.setAutoClose(false);
  progress.show();
  const PrintProgressFn report = PrintProgressDialog(progress);

  CKDGridPrinter job(grid);
  // The stack may already hold older errors, so a failed Begin counts as an error only when the
  // stack has grown; otherwise the user cancelled.
  const int errors_before = static_cast<int>(tls().errors().size());
  if (!job.Begin(printer, report)) {
    if (static_cast<int>(tls().errors().size()) > errors_before) return PrintOutcome::kFailed;
    return PrintOutcome::kCancelled;
  }
  QPainter painter;
  if (!painter.begin(&printer)) {
    add_error(kErrCantPrint, printer_label(printer, target).c_str());
    return PrintOutcome::kFailed;
  }
  const int pages = job.PageCount();
  // The pages the person asked for in the dialog; all of them by default.
  const QPageRanges wanted = printer.pageRanges();
  progress.setMaximum(std::max(pages, 1));
  bool first = true;
  for (int page = 0; page < pages; ++page) {
    // Page ranges count from 1 and the loop from 0. With the range 3-4 of 10 pages, just page = 2
    // and page = 3 are printed, labelled as 3 and 4 of 10.
    if (!wanted.isEmpty() && !wanted.contains(page + 1)) continue;
    std::string label = load(IDS_PRINT_PAGE);
    ReplaceAll(label, "$page$", std::to_string(page + 1));
    ReplaceAll(label, "$npages$", std::to_string(pages));
    progress.setLabelText(qs(label));
    progress.setValue(page);
    if (progress.wasCanceled()) {
      // Aborted while the painter is still active, because ending it first would finish the job.
      // The early return also skips the commit, so the target file is not replaced.
      printer.abort();
      painter.end();
      return PrintOutcome::kCancelled;
    }
    // Asked of the first page printed, not of page 0: with the range 3-4, page 3 goes on the sheet
    // already open and no blank one comes before it.
    if (!first && !printer.newPage()) break;
    first = false;
    job.PrintPage(painter, page);
  }
  // Ending the painter finishes the output, so errors can still surface here and the file is
  // complete only afterwards. The commit has to follow it.
  const bool painted = painter.end();
  progress.setValue(pages);
  if (!painted || printer.printerState() == QPrinter::Error) {
    add_error(kErrCantPrint, printer_label(printer, target).c_str());
    return PrintOutcome::kFailed;
  }
  if (file && !file->commit()) {
    add_error(kErrCantWritePrint, target.toStdString().c_str());
    return PrintOutcome::kFailed;
  }
  return PrintOutcome::kPrinted;
}

// A successful print shows no box, and a failure shows one only when there are errors to tell.
PrintOutcome PrintAndReport(CKDGrid& grid, QPrinter& printer, QWidget* parent) {
  const PrintOutcome outcome = PrintJob(grid, printer, parent);
  if (outcome == PrintOutcome::kCancelled) {
    ShowMessageBox(parent, html_escape(load(IDS_PRINT_CANCELLED)), load(IDS_PRINT_CAPTION),
                   MB_OK | MB_ICONASTERISK, IDS_PRINT_CANCELLED);
  } else if (outcome == PrintOutcome::kFailed && any_errors()) {
    ShowErrorBox(parent);
  }
  return outcome;
}

// True means that the id was a print command, not that something was printed; a cancelled dialog
// also answers true.
bool RunPrintCommand(CKDGrid& grid, int id, QWidget* parent) {
  if (id != kCmdFilePrint && id != kCmdFilePrintDirect && id != kCmdFilePrintPreview) return false;
  QPrinter& printer = SessionPrinter();
  prepare_printer(printer, grid.GetPrintTitle());
  if (id == kCmdFilePrintPreview) {
    // The preview draws the very pages a print makes.
    QPrintPreviewDialog preview(&printer, parent);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, [&grid](QPrinter* target) {
      PrintGrid(grid, *target);
    });
    // Its Print button is the print command: the print dialog, then the
    // job with its progress box (Qt's own would write a file unasked).
    bool print = false;
    for (QAction* action : preview.findChildren<QAction*>()) {
      if (action->text() != QPrintPreviewDialog::tr("Print")) continue;
      // Cuts the button's own link to the preview dialog, so that the handler connected next
      // replaces the built-in printing and does not run beside it.
      QObject::disconnect(action, nullptr, &preview, nullptr);
      QObject::connect(action, &QAction::triggered, &preview, [&] {
        // Only notes the wish and closes the preview; the print dialog and the job follow once the
        // preview's event loop has ended.
        print = true;
        preview.accept();
      });
    }
    PromptRequest request;
    request.id = id;
    request.style = MB_OKCANCEL;
    request.caption = preview.windowTitle().toStdString();
    prompter().box(request, [&] { return preview.exec() == QDialog::Accepted ? IDOK : IDCANCEL; });
    // PrintGrid's result is not looked at while the preview paints, so errors it left on the stack
    // are shown here, before any real print starts.
    if (any_errors()) ShowErrorBox(parent);
    if (print && ask_print_dialog(printer, parent)) PrintAndReport(grid, printer, parent);
    return true;
  }
  if (id == kCmdFilePrint) {
    if (ask_print_dialog(printer, parent)) PrintAndReport(grid, printer, parent);
  } else {
    // PrintNow can also be called on its own and so prepares the printer again; for a PDF, the
    // second pass starts from the folder the first one set.
    PrintNow(grid, parent);
  }
  return true;
}

PrintOutcome PrintNow(CKDGrid& grid, QWidget* parent) {
  QPrinter& printer = SessionPrinter();
  prepare_printer(printer, grid.GetPrintTitle());
  // Straight to a printer; where there is none to go to (a file, or no
  // printer at all) the person chooses in the dialog.
  if (!PrintsOnPrinter(printer) && !ask_print_dialog(printer, parent))
    return PrintOutcome::kCancelled;
  return PrintAndReport(grid, printer, parent);
}
