/*
 * Builds one row per channel from the card data and later rewrites single rows by channel number.
 * The rows are added to the form's grid in channel order, and m_channels keeps the same order for
 * lookup.
 */
#include "ResistanceWidget.h"

#include <QGridLayout>

#include "SlotStyle.h"
#include "SubWidget.h"

namespace {
constexpr int kChannelCount = 8;
}

ResistanceWidget::ResistanceWidget(int slot, SlotCardData data, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ResistanceWidget"));
  ui.setupUi(this);
  InitChannels(data);
  SlotStyle::InitOuterFrame(ui, slot);
}

ResistanceWidget::~ResistanceWidget() = default;

void ResistanceWidget::InitChannels(SlotCardData data) {
  auto* grid = qobject_cast<QGridLayout*>(ui.groupBox->layout());
  if (!grid) return;
  for (int i = 0; i < kChannelCount; ++i) {
    // A missing key gives an empty string and adds nothing to the map.
    const QString text = data.channelTexts.value(i);
    QString shown = text;
    // Only the exact texts "0" and "1" are replaced, by the words for short and open circuit; "10"
    // is shown as it is.
    if (text == QLatin1String("0"))
      shown = QStringLiteral("短路");
    else if (text == QLatin1String("1"))
      shown = QStringLiteral("开路 ");
    auto* row = new SubWidget(QStringLiteral("R"), i + 1, shown);
    // The layout gives the row a parent widget, which then owns it, so m_channels must not delete
    // it.
    grid->addWidget(row, i, 0);
    m_channels.append(row);
  }
}

void ResistanceWidget::SetSlotNumber(int slot) { ui.label_slotNum->setText(SlotStyle::SlotTitle(slot)); }

void ResistanceWidget::SetChannelText(int channel, QString text) {
  // The channel number comes from the rack's reply; never index past the rows.
  if (channel < 1 || channel > m_channels.size()) return;
  // The text is passed on unchanged, without the replacement InitChannels makes.
  m_channels[channel - 1]->SetValue(text);
}

void ResistanceWidget::SetDefaultState() { SlotStyle::SetFrame(ui.groupBox_2, false); }

void ResistanceWidget::SetChooseState() { SlotStyle::SetFrame(ui.groupBox_2, true); }
