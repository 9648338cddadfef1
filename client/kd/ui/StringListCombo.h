// Filling a combo box from a "\n"-separated list of the string table.
//
// Threads: user-interface thread.

#ifndef QUARNEL_CLIENT_KD_UI_STRINGLISTCOMBO_H_
#define QUARNEL_CLIENT_KD_UI_STRINGLISTCOMBO_H_

class QComboBox;

// Adds every item of string list id to the combo, in order.
void FillComboFromStringList(QComboBox* combo, int id);

#endif  // QUARNEL_CLIENT_KD_UI_STRINGLISTCOMBO_H_
