#pragma once

#include "widgets/SlotRecords.h"

// One live sample of a power channel, as the monitoring poll hands it on.
inline CardInfo Sample(int channel, float voltage, float source, float sink) {
  CardInfo i;
  i.present = 1;
  i.channel = channel;
  i.voltage = voltage;
  i.sourceCurrent = source;
  i.sinkCurrent = sink;
  return i;
}
