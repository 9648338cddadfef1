// The session's printer: one QPrinter that every print, print preview and
// the page set-up share, so that what the user chose in one (the printer,
// the paper, its orientation and margins) holds for the next until the
// program ends.
//
// Ownership: made on first use, deleted when the application object goes.
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_UI_PRINTSETUP_H_
#define QUARNEL_CLIENT_KD_UI_PRINTSETUP_H_

class QPrinter;
class QWidget;

// REQUIRES: a QCoreApplication exists.
QPrinter& SessionPrinter();

// Print Setup (57606): the page set-up dialog over parent on the session's
// printer (Qt's for a printer; for Qt's PDF printer a small one of paper
// size and orientation), asked through the prompter by the command's id.
// True when the choices were taken.
bool RunPrintSetup(QWidget* parent);

// Whether printer prints on a printer the system knows, rather than into a
// file (Qt's "Print to File" or no printer at all).
bool PrintsOnPrinter(const QPrinter& printer);

#endif  // QUARNEL_CLIENT_KD_UI_PRINTSETUP_H_
