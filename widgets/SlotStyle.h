#pragma once

#include <QString>

#include <QStringList>

class QGroupBox;
class QLabel;
class QLineEdit;

// The colour vocabulary shared by the slot widgets, kept in one place.
namespace SlotStyle {

// Frame of a slot widget: default and chosen.
extern const char kFrameDefault[];
extern const char kFrameChosen[];
// Inner group box without a visible border.
extern const char kFrameInner[];
// Channel state label.
extern const char kStateOn[];
extern const char kStateOff[];
// Fields and channel-number label of a disabled channel.
extern const char kFieldDisabled[];
extern const char kLabelDisabled[];
// Channel-number label of an enabled power channel.
extern const char kChannelLabel[];

// "插槽-" followed by the 1-based slot number.
QString SlotTitle(int slot);

// Frame state of a slot widget's group box.
void SetFrame(QGroupBox* frame, bool chosen);

// "ON" on green or "OFF" on red.
void SetStateLabel(QLabel* label, bool on);

// The state label doubles as the on/off state; compared without case.
bool StateLabelIsOn(const QLabel* label);

// The forms' sizes were drawn for fonts this system does not have: a text
// field asks its layout for the width of the widest of `samples` and of the
// text it shows, in its own font, so that no text it shows is cut.
void FitTextWidth(QLineEdit* edit, const QStringList& samples = {});

// Title and frames of the forms that have an outer groupBox_2 around an
// inner groupBox (relay, resistance and plain slot widgets).
template <class Form>
void InitOuterFrame(Form& ui, int slot) {
  ui.label_slotNum->setText(SlotTitle(slot));
  SetFrame(ui.groupBox_2, false);
  ui.groupBox->setStyleSheet(QString::fromUtf8(kFrameInner));
}

}  // namespace SlotStyle
