/*
 * Supplies the slot widgets with style sheets, titles and small helpers for frames, state labels
 * and field widths. SetStateLabel and StateLabelIsOn belong together, since the text one writes is
 * the state the other reads. FitTextWidth keeps working after it returns, through a connection to
 * the field.
 */
#include "SlotStyle.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

namespace SlotStyle {

const char kFrameDefault[] = "QGroupBox{border: 1px solid #a1a3a6; border-radius: 5px;}";
const char kFrameChosen[] = "QGroupBox{border: 3px solid #0000FF; border-radius: 5px;}";
const char kFrameInner[] = "QGroupBox{border: 0px solid #a1a3a6; border-radius: 5px;}";
const char kStateOn[] = "color: rgb(239, 239, 239);background-color: rgb(0, 170, 0);";
const char kStateOff[] = "color: rgb(239, 239, 239);background-color: rgb(170, 0, 0);";
const char kFieldDisabled[] = "QLineEdit{background-color: #a1a3a6;}";
const char kLabelDisabled[] = "QLabel{background-color: #a1a3a6;}";
const char kChannelLabel[] = "color: rgb(239, 239, 239);background-color: rgb(100, 120, 100);";

void FitTextWidth(QLineEdit* edit, const QStringList& samples) {
  // The samples are captured by copy because the lambda outlives this call. With edit as the
  // context object, the connection ends when the field is destroyed.
  const auto fit = [edit, samples] {
    const QFontMetrics fm(edit->font());
    int text = fm.horizontalAdvance(edit->text());
    for (const QString& s : samples) text = qMax(text, fm.horizontalAdvance(s));
    // Frame, QLineEdit's own 2 px a side, the text margins and a pixel to spare.
    const int frame = 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
    const QMargins m = edit->textMargins();
    // A 40 px text with a 1 px frame and no margins gives 40 + 2 + 4 + 2 = 48.
    const int width = text + frame + 4 + m.left() + m.right() + 2;
    // The minimum follows the text both ways, but does not fall below what the widest sample
    // needs.
    if (width != edit->minimumWidth()) edit->setMinimumWidth(width);
  };
  fit();
  QObject::connect(edit, &QLineEdit::textChanged, edit, fit);
}

QString SlotTitle(int slot) { return QStringLiteral("插槽-") + QString::number(slot); }

void SetFrame(QGroupBox* frame, bool chosen) {
  frame->setStyleSheet(QString::fromUtf8(chosen ? kFrameChosen : kFrameDefault));
}

void SetStateLabel(QLabel* label, bool on) {
  label->setText(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
  label->setStyleSheet(QString::fromUtf8(on ? kStateOn : kStateOff));
}

bool StateLabelIsOn(const QLabel* label) {
  return label->text().compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0;
}

}  // namespace SlotStyle
