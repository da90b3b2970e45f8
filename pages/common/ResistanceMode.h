#pragma once

class QWidget;

namespace kvpage {

// A resistance card's mode choice shows the group its mode needs: 0 and 1
// (short and open circuit) need neither, 2 the resistance value, 3 the
// temperature table. Other indexes change nothing.
void ShowResistanceModeGroups(int mode, QWidget* valueGroup, QWidget* temperatureGroup);

}  // namespace kvpage
