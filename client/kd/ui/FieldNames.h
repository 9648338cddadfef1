// Accessible names for a window's fields from the captions beside them:
// a field (edit, combo box, spin box, list) that has no name takes the
// text of the label or push button on its left on the same row, or of
// the label just above it, as a reader would pair them by eye. A label
// becomes the field's buddy, so a reader also gets the "labelled by"
// relation (how combo boxes are announced by their question).
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_UI_FIELDNAMES_H_
#define QUARNEL_CLIENT_KD_UI_FIELDNAMES_H_

#include <QString>

class QWidget;

// Names the unnamed fields among root's descendants shown with it.
void NameFieldsByCaptions(QWidget* root);
// A caption's text as a name: no mnemonic marks, markup or trailing colon.
QString CaptionToName(const QString& caption);

#endif  // QUARNEL_CLIENT_KD_UI_FIELDNAMES_H_
