/*
 * Reads power, monitor, resistance, table name and digit input data with library calls and copies
 * the records into plain values. Where several racks are read, a channel's rack number is the
 * position of its handle in the list, and the first failing call ends the read with its return
 * code. Entries whose slot is out of range are left out without failing the read.
 */
#include "RackReads.h"

#include <algorithm>
#include <cstring>

#include "RackSlots.h"

namespace kvrack {

namespace {

// The library writes at most this many settings items and state bytes.
constexpr int kPowerChannels = 16;

// The readings are copied even when the number becomes 0, so whoever uses them looks at the number
// first.
MonitorChannel Channel(std::uint8_t number, const ChannelMonitorData& data) {
  MonitorChannel c;
  // Only 1 and 2 name a channel of the slot.
  c.number = number == 1 || number == 2 ? number : 0;
  c.voltage = data.voltage;
  c.sourceCurrent = data.sourceCurrent;
  c.sinkCurrent = data.sinkCurrent;
  return c;
}

}  // namespace

// Three reads and then a join: the settings say which channels there are and in which mode, the
// two state reads add on and enabled. Channels are added only after every read succeeded, so a
// failed status brings none.
PowerStatus ReadPowerStatus(const std::vector<kvpage::LinkHandle>& handles) {
  PowerStatus s;
  const auto fail = [&s](PowerStatusFailure failed, int rc) {
    s.failed = failed;
    s.rc = rc;
    return s;
  };
  std::vector<std::vector<PowerChannelFormat>> settings;
  for (const kvpage::LinkHandle& handle : handles) {
    PowerChannelFormat items[kPowerChannels];
    // Below 0 is a failure code, otherwise the number of items. It is cut to the room in the
    // array: 20 would copy 16.
    const int n = GetPowerCardFormatConfigInfo(items, handle);
    if (n < 0) return fail(PowerStatusFailure::kSettings, n);
    settings.emplace_back(items, items + std::min(n, kPowerChannels));
  }
  using States = std::array<std::uint8_t, kPowerChannels>;
  std::vector<States> on(handles.size()), enabled(handles.size());
  const struct {
    int (*read)(std::uint8_t*, unsigned int);
    std::vector<States>* into;
    PowerStatusFailure failure;
  } stateReads[] = {{GetPowerCardOnOffStatusInfo, &on, PowerStatusFailure::kOnOff},
                    {GetPowerCardEnableDisableStatusInfo, &enabled, PowerStatusFailure::kEnable}};
  // Each read over every rack before the next one.
  for (const auto& states : stateReads) {
    for (std::size_t r = 0; r < handles.size(); ++r) {
      const int rc = states.read((*states.into)[r].data(), handles[r]);
      if (rc != 0) return fail(states.failure, rc);
    }
  }
  for (std::size_t r = 0; r < settings.size(); ++r) {
    for (const PowerChannelFormat& item : settings[r]) {
      // The state arrays hold two bytes per slot: channels A and B only.
      if (item.mode == KV_MODE_NONE || item.slot >= kSlots || item.channel > 1) continue;
      PowerChannelStatus c;
      c.rack = static_cast<int>(r);
      c.slot = item.slot;
      c.channel = item.channel;
      c.mode = item.mode;
      // Copied out of the packed record value by value, never through a pointer into it.
      for (int i = 0; i < KV_MV_COUNT; ++i) c.values[static_cast<std::size_t>(i)] = item.values.values[i];
      // Slot 3, channel 1 is byte 7 in both state arrays.
      const std::size_t k = static_cast<std::size_t>(c.slot * 2 + c.channel);
      c.on = on[r][k];
      c.enabled = enabled[r][k];
      s.channels.push_back(c);
    }
  }
  return s;
}

MonitorSample ReadMonitor(const kvpage::LinkHandle& handle) {
  MonitorSample m;
  PowerCardMonitorInfo info;
  m.rc = GetPowerCardMonitorInfo(&info, handle);
  if (!m.Ok()) return m;
  // Slots not present are skipped, so an element's position says nothing about its slot; its slot
  // field does.
  for (const SlotMonitorInfo& e : info.slot) {
    if (!e.present || e.slot >= kSlots) continue;
    MonitorSlot slot;
    slot.slot = e.slot;
    slot.present = e.present;
    slot.a = Channel(e.channelA, e.dataA);
    slot.b = Channel(e.channelB, e.dataB);
    m.elements.push_back(slot);
  }
  return m;
}

ResistanceStatus ReadResistanceStatus(const std::vector<kvpage::LinkHandle>& handles) {
  ResistanceStatus s;
  for (std::size_t r = 0; r < handles.size(); ++r) {
    ResistanceSlotStatus states[kSlots];
    const int rc = GetResistanceStatusInfo(states, handles[r]);
    if (rc != 0) {
      // Unlike in ReadPowerStatus, channels of the racks read before stay in the result, so rc
      // must be looked at before the list is taken as complete.
      s.rc = rc;
      return s;
    }
    for (const ResistanceSlotStatus& state : states) {
      if (!state.valid || state.slot >= kSlots) continue;
      for (const ResistanceChannelInfo& item : state.channels) {
        if (item.channel >= kResistanceChannels) continue;
        ResistanceChannelState c;
        c.rack = static_cast<int>(r);
        c.slot = state.slot;
        c.channel = item.channel;
        c.mode = item.mode;
        c.value = item.value;
        s.channels.push_back(c);
      }
    }
  }
  return s;
}

TableNames ReadTableNames(const kvpage::LinkHandle& handle) {
  constexpr int kMaxTables = 10;
  char fields[kMaxTables * KV_RESIS_FILE_NAME_SIZE] = {};
  TableNames t;
  // The return value serves as the count. A negative one keeps the loop from running and gives no
  // fields; 12 would give ten.
  t.rc = GetResisConfigFileName(fields, handle);
  // The count comes from the rack: no more than the room it was given.
  for (int n = 0; n < std::min(t.rc, kMaxTables); ++n) {
    std::array<char, KV_RESIS_FILE_NAME_SIZE> field{};
    std::memcpy(field.data(), fields + n * KV_RESIS_FILE_NAME_SIZE, field.size());
    t.fields.push_back(field);
  }
  return t;
}

std::string TableNames::Name(std::size_t i) const {
  // An index past the fields throws. A name that fills its whole field has no closing zero, hence
  // the bounded length.
  const auto& f = fields.at(i);
  return std::string(f.data(), strnlen(f.data(), f.size()));
}

// Switches the query on, waits while the card measures, reads, and switches the query off again.
// When switching on fails, nothing else is sent and opened is not called.
DigitInputs ReadDigitInputs(kvpage::Job& job, const kvpage::LinkHandle& handle,
                            const std::function<void(const SwitchAnswer&)>& opened) {
  DigitInputs r;
  r.open.rc = SetDigitCardInputInfoQuerySwitch(1, &r.open.result, handle);
  if (!r.open.Ok()) return r;
  // Runs on the thread doing the work, before the pause, so the answer can be shown while the
  // measuring goes on. It must not be an empty function.
  opened(r.open);
  r.read = job.Pause(kDigitMeasure);
  if (r.read) r.count = GetDigitMonitor(r.items, handle);
  // Also done when the pause was cut short, or the query would stay on. For this to go out after
  // the page went, the handle must be a held one; after a disconnect it reads 0 and nothing is
  // sent.
  r.close.rc = SetDigitCardInputInfoQuerySwitch(0, &r.close.result, handle);
  return r;
}

}  // namespace kvrack
