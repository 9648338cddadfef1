/*
 * Appends the items of a string-table list to a combo box, keeping existing entries.
 */
#include "client/kd/ui/StringListCombo.h"

#include <QComboBox>
#include <QString>

#include "client/kd/text/TextHelpers.h"

void FillComboFromStringList(QComboBox* combo, int id) {
  CStringListRes list(id, 0);
  for (const std::string& item : list.items()) combo->addItem(QString::fromStdString(item));
}
