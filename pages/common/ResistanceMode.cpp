/*
 * Turns resistance modes and read results into what a page shows; the mode choice counts from 0
 * but a channel's state from 1, so a resistance value is 2 in one and 3 in the other.
 */
#include "ResistanceMode.h"

#include <QWidget>

#include "pages/common/ApiErrorText.h"

namespace kvpage {

void ShowResistanceModeGroups(int mode, QWidget* valueGroup, QWidget* temperatureGroup) {
  // An index of -1, as from a combo box with no selection, leaves both groups as they were.
  if (mode < 0 || mode > 3) return;
  valueGroup->setVisible(mode == 2);
  temperatureGroup->setVisible(mode == 3);
}

QString ResistanceStateText(int mode, int value, const QString& gap) {
  switch (mode) {
    case 1:
      return QStringLiteral("短路");
    case 2:
      return QStringLiteral("开路");
    case 3:
      return QString::number(value) + gap + QStringLiteral("Ω");
    case 4:
      return QString::number(value) + gap + QStringLiteral("℃");
    default:
      return QString();
  }
}

QStringList ResistanceStatusLines(const kvrack::ResistanceStatus& s) {
  QStringList lines;
  if (s.rc == 0) return lines;
  lines << QStringLiteral("获取电阻板信息失败");
  AddCodeText(&lines, s.rc, kContextGeneric);
  return lines;
}

}  // namespace kvpage
