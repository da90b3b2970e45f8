// What the pages that set resistance cards share on the Qt side: the mode's
// field groups, a channel's state as text, and the lines of a failed status
// read.
#pragma once

#include <QString>
#include <QStringList>

#include "pages/common/core/RackReads.h"

class QWidget;

namespace kvpage {

// A resistance card's mode choice shows the group its mode needs: 0 and 1
// (short and open circuit) need neither, 2 the resistance value, 3 the
// temperature table. Other indexes change nothing.
void ShowResistanceModeGroups(int mode, QWidget* valueGroup, QWidget* temperatureGroup);

// A channel's state: mode 1 "短路", 2 "开路", 3 the value, gap and "Ω", 4 the
// value, gap and "℃"; empty for any other mode.
QString ResistanceStateText(int mode, int value, const QString& gap = QString());

// A status read that failed: "获取电阻板信息失败" and the code's text. Nothing
// when every rack was read.
QStringList ResistanceStatusLines(const kvrack::ResistanceStatus& s);

}  // namespace kvpage
