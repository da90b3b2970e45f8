/*
 * Shows relay states by colouring labels that the constructor looks up by name in the form. The
 * card data is not used, so the indicators start grey until SetRelayState is called.
 */
#include "RelayWidget.h"

#include <QPalette>

#include "SlotStyle.h"

namespace {
constexpr int kRelayCount = 32;
}

RelayWidget::RelayWidget(int slot, SlotCardData data, QWidget* parent) : QWidget(parent) {
  Q_UNUSED(data);
  setObjectName(QStringLiteral("Relay"));
  ui.setupUi(this);
  SlotStyle::InitOuterFrame(ui, slot);
  // Appending in number order puts relay k at index k - 1. The list must be filled before
  // InitRelayLabels, as SetRelayState ignores numbers beyond its size.
  for (int k = 1; k <= kRelayCount; ++k)
    m_relayLabels.append(ui.groupBox->findChild<QLabel*>(QStringLiteral("label_%1").arg(k)));
  InitRelayLabels();
}

RelayWidget::~RelayWidget() = default;

void RelayWidget::InitRelayLabels() {
  for (int k = 1; k <= kRelayCount; ++k) SetRelayState(k, false);
}

void RelayWidget::SetRelayState(int relay, bool on) {
  if (relay < 1 || relay > m_relayLabels.size()) return;
  QLabel* label = m_relayLabels.at(relay - 1);
  QPalette palette;
  palette.setColor(QPalette::Window, on ? QColor(Qt::green) : QColor(Qt::gray));
  // A label does not fill its background by default, so the palette colour would not show.
  label->setAutoFillBackground(true);
  label->setPalette(palette);
}

void RelayWidget::SetDefaultState() { SlotStyle::SetFrame(ui.groupBox_2, false); }

void RelayWidget::SetChooseState() { SlotStyle::SetFrame(ui.groupBox_2, true); }
