#include "client/kd/grid/GridPrinter.h"

#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QTextDocument>

#include <ctime>
#include <vector>

#include "client/kd/StyleKeys.h"
#include "client/kd/grid/DrawAlign.h"
#include "client/kd/grid/GridLayout.h"
#include "client/kd/grid/GridPainter.h"
#include "client/kd/grid/KDDrawHelp.h"
#include "client/kd/grid/KDGrid.h"
#include "client/kd/grid/KDTValViewer.h"
#include "client/kd/grid/QtGridSeams.h"
#include "client/kd/grid/GridDoc.h"
#include "core/ErrorContext.h"
#include "platform/BoxStyle.h"
#include "platform/Prompter.h"

namespace {

constexpr int kErrUnknownStyle = 1111;
constexpr char kPrintStyle[] = "print-default";
constexpr int kUnitsPerInch = 1440;

QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

}  // namespace

CKDGridPrinter::CKDGridPrinter(CKDGrid& grid) : m_grid(grid) {}

CKDGridPrinter::~CKDGridPrinter() { End(); }

bool CKDGridPrinter::Begin(QPagedPaintDevice& device, const PrintProgressFn& progress) {
  End();
  m_style.reset(CStyleBox::get_style(kPrintStyle, kStyleListPrint));
  if (!m_style) {
    add_error(kErrUnknownStyle, kPrintStyle);
    return false;
  }
  m_device = &device;
  const int dpi = std::max(1, device.logicalDpiX());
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
  if (!m_grid.BeginPrinting(options, page, measurer, static_cast<int64_t>(std::time(nullptr)),
                            progress)) {
    End();
    return false;
  }
  return true;
}

int CKDGridPrinter::PageCount() const { return m_grid.PrintPageCount(); }

void CKDGridPrinter::End() {
  m_grid.EndPrinting();
  m_style.reset();
  m_device = nullptr;
}

void CKDGridPrinter::DrawHtmlBlock(QPainter& painter, const std::string& html, const GRect& rect) {
  if (html.empty() || rect.width() <= 0 || rect.height() <= 0) return;
  // In device pixels, where the HTML's fonts keep their point sizes.
  painter.save();
  const QRect device_rect = painter.combinedTransform().mapRect(ToQRect(rect));
  painter.resetTransform();
  painter.setWindow(painter.viewport());
  QTextDocument doc;
  doc.documentLayout()->setPaintDevice(painter.device() ? painter.device() : m_device);
  doc.setHtml(qs(html));
  doc.setTextWidth(device_rect.width());
  painter.translate(device_rect.topLeft());
  doc.drawContents(&painter, QRectF(0, 0, device_rect.width(), device_rect.height()));
  painter.restore();
}

void CKDGridPrinter::DrawColumnHeader(QPainter& painter) {
  const CKDGPrintLayout& layout = *m_grid.print_layout();
  const StyleMetrics& metrics = m_grid.print_options().metrics;
  const GRect& box = layout.column_header;
  painter.save();
  DrawGradientRect(painter, ToQRect(box), m_style->get_fill(sk::HeaderFill), true);
  const auto& segments = layout.columns.segments();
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
  QPen pen = m_style->get_pen(sk::HeaderPen);
  pen.setWidth(std::max(1, metrics.header_pen));
  DrawPenLineH(painter, pen, box.bottom - metrics.header_pen / 2 - 1, box.left, box.right);
  painter.restore();
}

void CKDGridPrinter::DrawLines(QPainter& painter, int page) {
  const CKDGPrintLayout& layout = *m_grid.print_layout();
  const CKDGPage* p = layout.Page(page);
  if (p == nullptr) return;
  const StyleMetrics& metrics = m_grid.print_options().metrics;
  CaptionTexts texts = CaptionTexts::Load(*m_style);
  GridPainter painter_(m_grid, painter, *m_style, metrics, texts, true);
  std::vector<ColumnSegment> columns;
  for (const LayoutStrip::Segment& s : layout.columns.segments())
    columns.push_back({s.pos, s.width});
  painter_.set_columns(std::move(columns));
  painter_.set_focused(false);
  m_grid.ResetRevisionCache();
  const auto& segments = p->strip.segments();
  for (size_t i = 0; i < segments.size(); ++i) {
    const int line = p->first_line + static_cast<int>(i);
    const int pen = metrics.pen_width(CKDGrid::GetLinePenKey(m_grid.GetLine(line).Kind()));
    const GRect rect{layout.lines_rect.left, segments[i].pos, layout.lines_rect.right,
                     std::min(segments[i].pos + segments[i].width + pen, layout.lines_rect.bottom)};
    painter_.DrawLine(line, rect);
  }
}

void CKDGridPrinter::PrintPage(QPainter& painter, int page) {
  const CKDGPrintLayout* layout = m_grid.print_layout();
  if (layout == nullptr || m_device == nullptr) return;
  painter.save();
  painter.setWindow(0, 0, layout->page_size.cx, layout->page_size.cy);
  // The painter's own device: a page may also go into an image.
  QPaintDevice* target = painter.device() ? painter.device() : m_device;
  painter.setViewport(0, 0, target->width(), target->height());
  painter.setBackgroundMode(Qt::TransparentMode);
  const PrintOptions& options = m_grid.print_options();
  DrawHtmlBlock(painter, m_grid.SubstitutePrintVariables(options.header_html, page),
                layout->page_header);
  DrawLines(painter, page);
  DrawColumnHeader(painter);
  DrawHtmlBlock(painter, m_grid.SubstitutePrintVariables(options.footer_html, page),
                layout->page_footer);
  painter.restore();
}

bool PrintGrid(CKDGrid& grid, QPagedPaintDevice& device, const PrintProgressFn& progress) {
  CKDGridPrinter printer(grid);
  if (!printer.Begin(device, progress)) return false;
  QPainter painter;
  if (!painter.begin(&device)) return false;
  for (int page = 0; page < printer.PageCount(); ++page) {
    if (page > 0) device.newPage();
    printer.PrintPage(painter, page);
  }
  painter.end();
  return true;
}

PrintProgressFn PrintProgressDialog(QProgressDialog& dialog) {
  return [&dialog](int done, int total) {
    dialog.setMaximum(std::max(total, 1));
    dialog.setValue(done);
    return !dialog.wasCanceled();
  };
}

bool RunPrintCommand(CKDGrid& grid, int id, QWidget* parent) {
  if (id != kCmdFilePrint && id != kCmdFilePrintDirect && id != kCmdFilePrintPreview) return false;
  QPrinter printer(QPrinter::HighResolution);
  // Laying out a long list takes a while: it shows and may be cancelled.
  QProgressDialog progress(QObject::tr("Preparing pages..."), QObject::tr("Cancel"), 0, 1, parent);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(500);
  const PrintProgressFn report = PrintProgressDialog(progress);
  // The dialogs are asked through the prompter by the command's id.
  PromptRequest request;
  request.id = id;
  request.style = MB_OKCANCEL;
  if (id == kCmdFilePrint) {
    QPrintDialog dialog(&printer, parent);
    request.caption = dialog.windowTitle().toStdString();
    const int answer = prompter().box(
        request, [&] { return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL; });
    if (answer != IDOK) return true;
    PrintGrid(grid, printer, report);
  } else if (id == kCmdFilePrintDirect) {
    PrintGrid(grid, printer, report);
  } else {
    QPrintPreviewDialog preview(&printer, parent);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested,
                     [&grid, &report](QPrinter* target) { PrintGrid(grid, *target, report); });
    request.caption = preview.windowTitle().toStdString();
    prompter().box(request, [&] { return preview.exec() == QDialog::Accepted ? IDOK : IDCANCEL; });
  }
  return true;
}
