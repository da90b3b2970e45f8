#include "ResistanceMode.h"

#include <QWidget>

namespace kvpage {

void ShowResistanceModeGroups(int mode, QWidget* valueGroup, QWidget* temperatureGroup) {
  if (mode < 0 || mode > 3) return;
  valueGroup->setVisible(mode == 2);
  temperatureGroup->setVisible(mode == 3);
}

}  // namespace kvpage
