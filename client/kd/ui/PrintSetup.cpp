/*
 * Keeps one printer for the whole session and lets the user change its page settings.
 * SessionPrinter makes the printer on first use and ties its deletion to the end of the
 * application object. RunPrintSetup picks a dialog by the printer's output format and runs it
 * through the prompter; the dialog writes the choices straight into the shared printer, so they
 * need no copying afterwards.
 */
#include "client/kd/ui/PrintSetup.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <memory>

#include "client/kd/res/string_ids.h"
#include "platform/BoxStyle.h"
#include "platform/Prompter.h"

namespace {

QPrinter* g_printer = nullptr;

void delete_printer() {
  // Clearing the pointer lets a later SessionPrinter call make a new printer instead of returning
  // the deleted one.
  delete g_printer;
  g_printer = nullptr;
}

// Qt's page set-up serves printers only; Qt's PDF printer (the one there
// is without a printer) gets its paper and orientation chosen here.
class PaperDialog : public QDialog {
 public:
  PaperDialog(QPrinter& printer, QWidget* parent) : QDialog(parent), m_printer(printer) {
    setWindowTitle(QObject::tr("Page Setup"));
    auto* form = new QFormLayout(this);
    m_size = new QComboBox(this);
    m_size->setObjectName(QStringLiteral("paper"));
    for (QPageSize::PageSizeId id : {QPageSize::A4, QPageSize::Letter, QPageSize::Legal,
                                     QPageSize::A3, QPageSize::A5, QPageSize::Tabloid})
      m_size->addItem(QPageSize::name(id), static_cast<int>(id));
    const int at = m_size->findData(static_cast<int>(printer.pageLayout().pageSize().id()));
    // findData gives -1 for a paper that is not in the list; the box then starts at the first
    // entry, A4.
    m_size->setCurrentIndex(at >= 0 ? at : 0);
    m_orientation = new QComboBox(this);
    m_orientation->setObjectName(QStringLiteral("orientation"));
    m_orientation->addItem(QObject::tr("Portrait"), static_cast<int>(QPageLayout::Portrait));
    m_orientation->addItem(QObject::tr("Landscape"), static_cast<int>(QPageLayout::Landscape));
    // The comparison serves as the index, 0 or 1, so Portrait must stay the first entry and
    // Landscape the second.
    m_orientation->setCurrentIndex(printer.pageLayout().orientation() == QPageLayout::Landscape);
    form->addRow(QObject::tr("&Paper size:"), m_size);
    form->addRow(QObject::tr("&Orientation:"), m_orientation);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    // accept is virtual, so this connection reaches the override below.
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  }
  // The printer is written to only here; Cancel leaves it untouched.
  void accept() override {
    m_printer.setPageSize(
        QPageSize(static_cast<QPageSize::PageSizeId>(m_size->currentData().toInt())));
    m_printer.setPageOrientation(
        static_cast<QPageLayout::Orientation>(m_orientation->currentData().toInt()));
    QDialog::accept();
  }

 private:
  QPrinter& m_printer;
  QComboBox* m_size;
  QComboBox* m_orientation;
};

}  // namespace

QPrinter& SessionPrinter() {
  if (g_printer == nullptr) {
    g_printer = new QPrinter(QPrinter::HighResolution);
    // Post routines run while the application object is being destroyed, so the printer goes
    // before static destruction, when Qt can no longer be relied on.
    qAddPostRoutine(delete_printer);
  }
  return *g_printer;
}

bool RunPrintSetup(QWidget* parent) {
  QPrinter& printer = SessionPrinter();
  std::unique_ptr<QDialog> owned;
  if (printer.outputFormat() == QPrinter::NativeFormat)
    owned = std::make_unique<QPageSetupDialog>(&printer, parent);
  else
    owned = std::make_unique<PaperDialog>(printer, parent);
  QDialog& dialog = *owned;
  PromptRequest request;
  request.id = IDS_CMD_PRINT_SETUP;
  request.caption = dialog.windowTitle().toStdString();
  request.style = MB_OKCANCEL;
  // The callback holds the dialog by reference, so owned has to live until box returns.
  return prompter().box(request, [&] {
    return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
  }) == IDOK;
}

bool PrintsOnPrinter(const QPrinter& printer) {
  // An output file name means printing to a file even in the native format. The name is tested
  // before the look-up, and a name the system does not know yields a null info.
  return printer.outputFormat() == QPrinter::NativeFormat && printer.outputFileName().isEmpty() &&
         !printer.printerName().isEmpty() && !QPrinterInfo::printerInfo(printer.printerName()).isNull();
}
